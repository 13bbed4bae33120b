#!/usr/bin/env python3
"""Fails when a delay-loaded import of a linked PE image would be called at address zero.

Each slot of a delay-load import table starts out pointing at the small stub that loads the
library. The GNU linker drops a stub whose function is only called through its import slot
(the way a declaration marked dllimport calls it), and leaves the slot zero: the first such
call would jump to address zero. The build calls the system libraries without dllimport
for that reason; this check keeps it so.
    check_delay_imports.py IMAGE MAP
"""
import re
import struct
import sys

DESCRIPTOR = re.compile(r"^\s+0x([0-9a-f]+)\s+_?_DELAY_IMPORT_DESCRIPTOR_(\S+)\s*$", re.M)


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            sys.exit("check_delay_imports: not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        self.base = struct.unpack_from("<I", data, optional + 28)[0]
        self.sections = []
        for i in range(sections):
            entry = optional + optional_size + 40 * i
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def word(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return struct.unpack_from("<I", self.data, raw + rva - start)[0]
        sys.exit(f"check_delay_imports: address {rva:#x} is in no section")

    def name(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                text = self.data[raw + rva - start:]
                return text[:text.index(0)].decode("ascii", "replace")
        return "?"


def zero_slots(image, descriptor_rva):
    attributes, dll, _, iat, names = struct.unpack_from("<5I", bytes(
        b for i in range(5) for b in struct.pack("<I", image.word(descriptor_rva + 4 * i))))
    if attributes & 1 == 0:
        sys.exit("check_delay_imports: a descriptor without relative addresses")
    missing = []
    index = 0
    while True:
        entry = image.word(names + 4 * index)
        if entry == 0:
            break
        if image.word(iat + 4 * index) == 0:
            function = f"#{entry & 0xFFFF}" if entry & 0x80000000 else image.name(entry + 2)
            missing.append(f"{image.name(dll)}!{function}")
        index += 1
    return missing


def main():
    image_path, map_path = sys.argv[1], sys.argv[2]
    with open(map_path) as f:
        descriptors = [int(m.group(1), 16) for m in DESCRIPTOR.finditer(f.read())]
    with open(image_path, "rb") as f:
        image = Image(f.read())
    missing = [slot for address in descriptors for slot in zero_slots(image, address - image.base)]
    if missing:
        sys.exit("check_delay_imports: delay-loaded functions called through dllimport, their slots are zero: "
                 + ", ".join(missing))


if __name__ == "__main__":
    main()
