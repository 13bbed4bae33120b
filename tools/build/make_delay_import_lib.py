#!/usr/bin/env python3
"""Makes a delay-load import library for one system DLL from the toolchain's ordinary import
library: the functions it names become a module definition, which dlltool turns into an
import library whose calls load the DLL at their first use.

    make_delay_import_lib.py --nm NM --dlltool DLLTOOL --import-lib libX.a --dll X.dll --out libX_delay.a
"""
import argparse
import os
import re
import subprocess
import sys

# A function of an import library has its thunk (T) and its import address slot (I, "__imp_"
# in front of the thunk's name); data exports have only the slot and cannot load late.
SYMBOL = re.compile(r"^[0-9a-fA-F]+ ([TI]) (\S+)$")


def imported_functions(nm, import_lib):
    listing = subprocess.run([nm, "-g", "--defined-only", import_lib], check=True, capture_output=True,
                             text=True).stdout
    thunks, slots = set(), set()
    for line in listing.splitlines():
        match = SYMBOL.match(line.strip())
        if not match:
            continue
        kind, name = match.groups()
        if kind == "T":
            thunks.add(name)
        elif name.startswith("__imp_"):
            slots.add(name[len("__imp_"):])
    # i686 symbols carry one leading underscore more than the exported name.
    return sorted(name[1:] for name in thunks & slots if name.startswith("_"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--dlltool", required=True)
    parser.add_argument("--import-lib", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    functions = imported_functions(args.nm, args.import_lib)
    if not functions:
        sys.exit(f"{args.import_lib}: no functions found")
    definition = os.path.splitext(args.out)[0] + ".def"
    with open(definition, "w") as out:
        out.write(f"LIBRARY {args.dll}\nEXPORTS\n")
        out.writelines(f"  {name}\n" for name in functions)
    # -k drops the @N of stdcall names from the names looked up in the DLL, as the DLL exports them.
    subprocess.run([args.dlltool, "-k", "--input-def", definition, "--dllname", args.dll, "--output-delaylib",
                    args.out], check=True)


if __name__ == "__main__":
    main()
