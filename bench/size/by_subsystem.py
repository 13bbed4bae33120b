#!/usr/bin/env python3
"""What each part of the program adds to Quenlo.exe, from the linker's map file: the bytes of the
input sections the linker kept, summed by subsystem (src/<folder>), by library and for the
runtime, largest first. Resources and headers are not input sections: the total is below the
file's size.
    by_subsystem.py build/mingw/bin/Quenlo.exe.map"""
import collections
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The program's library keeps only file names: each is looked up in src/ (names are unique there).
FOLDER_OF = {name: os.path.relpath(folder, ROOT).replace(os.sep, "/")
             for folder, _, names in os.walk(os.path.join(ROOT, "src")) for name in names}

LINE = re.compile(r"^\s*(\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def owner(path):
    src = re.search(r"/src/([^/]+)/", path)
    if src:
        return "src/" + src.group(1)
    member = re.search(r"libquenlo_core\.a\((.+)\.obj\)", path)
    if member and member.group(1) in FOLDER_OF:
        return FOLDER_OF[member.group(1)]
    lib = re.search(r"([^/()]+\.a)\(", path) or re.search(r"([^/]+\.a)$", path)
    if lib:
        return lib.group(1)
    if path == "dll stuff":
        return "import tables"
    return "runtime objects (" + path.rsplit("/", 1)[-1] + ")" if path.endswith(".o") else path


def main():
    sizes = collections.Counter()
    in_map = False
    pending = None
    for raw in open(sys.argv[1], errors="replace"):
        line = raw.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        if re.match(r"^ \S+$", line):  # a long section name; its numbers follow on the next line
            pending = line.strip()
            continue
        m = LINE.match(line)
        name = (m.group(1) if m and m.group(1) else pending) if m else None
        pending = None
        if not m or not name or not name.startswith("."):
            continue
        address, size, path = int(m.group(2), 16), int(m.group(3), 16), m.group(4).strip()
        if address == 0 or size == 0 or name.startswith((".debug", ".stab", ".comment")):
            continue
        sizes[owner(path)] += size
    total = sum(sizes.values())
    for who, size in sizes.most_common():
        print(f"{size:9d} bytes {size / 1024:7.1f} KiB  {who}")
    print(f"{total:9d} bytes {total / 1024:7.1f} KiB  in all input sections")


if __name__ == "__main__":
    main()
