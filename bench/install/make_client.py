#!/usr/bin/env python3
"""Writes a client for the installation bench: bin/ with BIN_MIB MiB in BIN_FILES files and media/
with MEDIA_MIB MiB in MEDIA_FILES files, in nested folders, from a seeded generator (the same
client every time). About 60 % of the files are text-like (they shrink when packed), the rest
random (they do not), as in a client's programs and media. media/Utils/logo.ico is written by
the caller (the lifecycle driver's icon).
    make_client.py OUT_DIR [BIN_MIB BIN_FILES MEDIA_MIB MEDIA_FILES]      (default 80 3000 120 500)"""
import os
import random
import sys


def write_tree(rng, text, folder, total, count):
    weights = [rng.lognormvariate(0, 1.2) for _ in range(count)]
    scale = total / sum(weights)
    for i, w in enumerate(weights):
        size = max(1, int(w * scale))
        if rng.random() < 0.6:
            start = rng.randrange(0, len(text) - 1)
            data = ((text[start:] + text) * (size // len(text) + 1))[:size]
        else:
            data = rng.randbytes(size)
        sub = os.path.join(folder, "d%02d" % (i % 23), "s%02d" % (i % 7))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "file%04d.dat" % i), "wb") as f:
            f.write(data)


def main():
    out = sys.argv[1]
    bin_mib, bin_files, media_mib, media_files = (int(a) for a in (sys.argv[2:6] or [80, 3000, 120, 500]))
    rng = random.Random(20261218)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    text = b" ".join(rng.choice(words) for _ in range(300000))
    write_tree(rng, text, os.path.join(out, "bin"), bin_mib << 20, bin_files)
    write_tree(rng, text, os.path.join(out, "media"), media_mib << 20, media_files)
    os.makedirs(os.path.join(out, "media", "Utils"), exist_ok=True)


if __name__ == "__main__":
    main()
