#!/usr/bin/env python3
"""What each part of the program adds to Quenlo.exe, from the linker's map file: the bytes of the
input sections the linker kept, summed by subsystem (src/<folder>), by library and for the
runtime, largest first. Resources and headers are not input sections: the total is below the
file's size.

The program's own code is optimised at link time, so the linker sees it as one object. Its
functions still have a section each, named after the function: each is given to the source
file that defines that function in the build's plain objects (the library the tests link).
Functions defined in several files (inline ones) and the data of the optimised object (texts,
tables, zero-filled variables) cannot be given to a file and have lines of their own.
    by_subsystem.py build/mingw/bin/Quenlo.exe.map"""
import collections
import glob
import os
import re
import subprocess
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


SUFFIX = re.compile(r"(\.(constprop|isra|part|lto_priv|cold)(\.\d+)?)+$")
STDCALL = re.compile(r"@\d+$")
UNIFIED = re.compile(r"([CD])4(E|v)")  # the optimiser's one constructor/destructor for all forms
OPTIMISED = "link-time optimised code"
DATA_KINDS = {".rdata": "texts and constant tables", ".data": "variables",
              ".bss": "zero-filled variables, no bytes in the file"}


def defining_files(build):
    """Function symbol (as in a section name) -> the set of plain objects that define it."""
    files = collections.defaultdict(set)
    libraries = glob.glob(os.path.join(build, "*.a")) + glob.glob(os.path.join(build, "src", "*", "*.a"))
    for library in libraries:
        if os.path.basename(library) == "libquenlo_product.a":
            continue
        member = None
        out = subprocess.run(["i686-w64-mingw32-nm", "--defined-only", library], capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            if line.endswith(".obj:"):
                member = line[:-len(".obj:")]
                continue
            parts = line.split()
            if member and len(parts) == 3 and parts[1].lower() == "t":
                symbol = STDCALL.sub("", parts[2][1:] if parts[2].startswith("_") else parts[2])
                files[symbol].add(member)
    return files


def files_of(name, files):
    """The files defining a function of the optimised object: its constructors and destructors
    go by their complete-object names, and a function local to another (a lambda) by that one."""
    name = SUFFIX.sub("", name)
    for candidate in (name, UNIFIED.sub(r"\g<1>2\g<2>", name)):
        if candidate in files:
            return files[candidate]
    if name.startswith("_ZZ"):
        for end in (i for i, c in enumerate(name) if c == "E"):
            if "_Z" + name[3:end] in files:
                return files["_Z" + name[3:end]]
    return set()


def optimised_owner(section, output, files):
    if output != ".text":
        return f"{OPTIMISED}: {DATA_KINDS.get(output, output)} (not by file)"
    name = section.split("$", 1)[1] if "$" in section else ""
    defined = files_of(name, files)
    if len(defined) == 1:
        member = next(iter(defined))
        return FOLDER_OF.get(member, member)
    if defined:
        return f"{OPTIMISED}: functions defined in several files (inline)"
    return f"{OPTIMISED}: functions the plain objects inline or do not have"


def main():
    build = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[1])))
    files = None
    sizes = collections.Counter()
    output = None
    in_map = False
    pending = None
    for raw in open(sys.argv[1], errors="replace"):
        line = raw.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        section = re.match(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+", line)
        if section:
            output = section.group(1)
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
        if path.endswith(".ltrans.o"):
            files = files if files is not None else defining_files(build)
            sizes[optimised_owner(name, output, files)] += size
        else:
            sizes[owner(path)] += size
    total = sum(sizes.values())
    for who, size in sizes.most_common():
        print(f"{size:9d} bytes {size / 1024:7.1f} KiB  {who}")
    print(f"{total:9d} bytes {total / 1024:7.1f} KiB  in all input sections")


if __name__ == "__main__":
    main()
