#!/usr/bin/env python3
"""Points the load-configuration entry of a linked PE image at its _load_config_used record.

The GNU linker of the toolchain does not fill that data-directory entry itself, so the build
finds the record's address in the link map and writes the entry after linking.
    set_load_config.py IMAGE MAP
"""
import re
import struct
import sys

LOAD_CONFIG = 10
XP_COMPATIBLE_SIZE = 64  # older loaders accept only this directory size for 32-bit images


def main():
    image_path, map_path = sys.argv[1], sys.argv[2]
    with open(map_path) as f:
        match = re.search(r"^\s+0x([0-9a-f]+)\s+_?_load_config_used\s*$", f.read(), re.M)
    if not match:
        sys.exit("set_load_config: __load_config_used not in the link map")
    address = int(match.group(1), 16)
    with open(image_path, "r+b") as f:
        data = bytearray(f.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            sys.exit("set_load_config: not a PE image")
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x10B:
            sys.exit("set_load_config: not a 32-bit image")
        image_base = struct.unpack_from("<I", data, optional + 28)[0]
        directory = optional + 96 + LOAD_CONFIG * 8
        struct.pack_into("<II", data, directory, address - image_base, XP_COMPATIBLE_SIZE)
        f.seek(0)
        f.write(data)


if __name__ == "__main__":
    main()
