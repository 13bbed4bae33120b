#!/usr/bin/env python3
"""Writes the seed archives of the archive fuzz target into the folder given (made at build time,
so that no binary seed sits in the repository)."""
import io
import os
import sys
import zipfile


def archive(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name, (2019, 6, 15, 11, 20, 30)), b"")
            else:
                z.writestr(zipfile.ZipInfo(name, (2019, 6, 15, 11, 20, 30)), data, compress_type=method)
    return out.getvalue()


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


if __name__ == "__main__":
    main()
