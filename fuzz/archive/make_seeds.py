#!/usr/bin/env python3
"""Writes the seed archives of the archive fuzz target into the folder given (made at build time,
so that no binary seed sits in the repository): a few of Python's writer, and one of every zip
tool and option of the zip corpus (tests/archive/corpus/make_zip.sh) over a small folder."""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_ZIP = os.path.join(HERE, "..", "..", "tests", "archive", "corpus", "make_zip.sh")


def archive(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name, (2019, 6, 15, 11, 20, 30)), b"")
            else:
                z.writestr(zipfile.ZipInfo(name, (2019, 6, 15, 11, 20, 30)), data, compress_type=method)
    return out.getvalue()


def tool_seeds(folder):
    """One archive per kind of make_zip.sh, of a folder with a blank, letters outside ASCII, an
    empty file and an empty folder."""
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        for path, data in [("bin/read me.txt", b"hello\r\n" * 40), ("bin/lib/core.dll", bytes(range(256)) * 8),
                           ("bin/empty.dat", b""), ("caf\u00e9/\u0395\u03bb\u03ad\u03bd\u03b7.txt", b"name")]:
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(tree, "empty folder"))
        stub = os.path.join(work, "stub.bin")
        # The fuzz target takes an input with an odd first byte for a description of entries,
        # not for an archive: the self-extractors' program starts with the other MS-DOS mark.
        with open(stub, "wb") as f:
            f.write(b"ZM" + bytes(510))
        kinds = subprocess.run([MAKE_ZIP, "--kinds"], check=True, capture_output=True, text=True).stdout.split()
        for kind in kinds:
            out = os.path.join(folder, "seed-tool-" + kind + ".zip")
            subprocess.run([MAKE_ZIP, kind, out, stub], cwd=tree, check=True)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    text = b"card room table seat chip deal river\r\n" * 20
    seeds = {
        "three": archive([("bin.zip", text), ("media/", b""), ("a/b/7za.exe", b"tool")]),
        "stored": archive([("plain.txt", b"stored bytes"), ("dir\\x.txt", b"x")], zipfile.ZIP_STORED),
        "names": archive([("ok.txt", b"ok"), ("../up.txt", b"e"), ("NUL", b"n"), ("a.txt:s", b"s"), ("dot.", b"d")]),
        "empty": archive([]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name + ".zip"), "wb") as f:
            f.write(data)
    tool_seeds(folder)


if __name__ == "__main__":
    main()
