#!/usr/bin/env python3
"""Writes the benchmark archive: FILES files holding MIB MiB in all, deflated, in nested folders.
About 60 % of the bytes are text-like (they shrink), the rest random (they do not), as in a
client's programs and media.
    make_archive.py OUT.zip [MIB [FILES]]"""
import random
import sys
import zipfile


def main():
    out = sys.argv[1]
    total = int(sys.argv[2] if len(sys.argv) > 2 else 300) << 20
    count = int(sys.argv[3] if len(sys.argv) > 3 else 2000)
    rng = random.Random(20261218)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    text = b" ".join(rng.choice(words) for _ in range(300000))
    weights = [rng.lognormvariate(0, 1.2) for _ in range(count)]
    scale = total / sum(weights)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i, w in enumerate(weights):
            size = max(1, int(w * scale))
            if rng.random() < 0.6:
                start = rng.randrange(0, len(text) - 1)
                body = (text[start:] + text) * (size // len(text) + 1)
                data = body[:size]
            else:
                data = rng.randbytes(size)
            z.writestr("client/d%02d/s%02d/file%04d.bin" % (i % 37, i % 11, i), data)


if __name__ == "__main__":
    main()
