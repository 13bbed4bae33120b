#!/usr/bin/env python3
"""Writes the seeds of the start fuzz target into the folder given: whole program files, each a
binary part, the tail block, zero padding to 8 bytes and a stand-in signature, behind the two
leading bytes the target takes for its draw and the stored language (made at build time, so that
no binary seed sits in the repository)."""
import os
import random
import sys

SHIPPED = [
    ("WEB", [("value", "")]),
    ("SKIN", [("value", "4")]),
    ("LANG", [("value", "en")]),
    ("COUNTRY", [("value", "gbr")]),
    ("INSTALLER_HOST_URL", [("value", "http://127.0.0.1:8000/installer")]),
    ("SETUP_HOST_URL", [("value", "http://127.0.0.1:8001")]),
    ("SERIAL", [("value", "CAMPAIGN-0042")]),
    ("TEST_DATA", [("value", "%7B%22utm%22%3A%22x%22%7D")]),
    ("DEFAULTS", [("Default_SKIN", "4"), ("Default_LANG", "0"), ("Default_COUNTRY", "GBR"),
                  ("Default_INSTALLER_HOST_URL", "http://127.0.0.1:8000/default")]),
    ("REPORTING_URL", [("value", "http://127.0.0.1:8002/r")]),
    ("BRAND_ID", [("value", "17")]),
    ("BRAND_NAME", [("value", "Glimmer")]),
    ("BRAND_BACKEND_NAME", [("value", "GlimmerBE")]),
    ("BRAND_DISPLAY_NAME", [("value", "Glimmer Cards")]),
    ("SDL_NAME", [("value", "GlimmerClient")]),
    ("LANGUAGES", [("value", "0,2,3,5,7,8,9,18")]),
    ("SETUPS", [("4.mlcA", "p-1-en-4-7.24-0-26"), ("4.mlcB", "p-1-en-4-7.6-1-1"),
                ("4.mlcA.Percentage", "100"), ("4.mlcB.Percentage", "0")]),
    ("ENV", [("value", "GIB")]),
    ("INSTALLER_HOST_URL_AB", [("value1", "a"), ("value2", "b")]),
    ("INSTALLER_HOST_VER", [("value", "v2 ")]),
    ("Curr_Ver", [("value", '"ver=p-1-en-4-7.24-0;bin=26;"')]),
]


def block(sections, eol=b"\r\n"):
    out = bytearray(eol)
    for name, keys in sections:
        out += b"[" + name.encode("latin-1") + b"]" + eol
        for key, value in keys:
            out += key.encode("latin-1") + b"=" + value.encode("latin-1") + eol
    return bytes(out)


def program(tail, rng):
    # Stray brackets, equals signs and line ends in the binary part, as a real program file has.
    body = bytearray(b"MZ\x90\x00" + bytes(rng.randrange(256) for _ in range(1500)))
    for at in range(40, len(body), 97):
        body[at:at + 12] = b"\n[x]=\r\n=a[]\n"
    out = bytes(body) + tail
    out += b"\x00" * (-len(out) % 8)
    return out + b"\x30\x82\x05\x00" + bytes(rng.randrange(256) for _ in range(200))


def with_values(changes):
    sections = [(n, list(k)) for n, k in SHIPPED]
    for section, key, value in changes:
        for name, keys in sections:
            if name == section:
                keys[:] = [(k, v) for k, v in keys if k != key] + [(key, value)]
                break
        else:
            sections.append((section, [(key, value)]))
    return sections


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(19)
    seeds = {
        "shipped": block(SHIPPED),
        "lf-only": block(SHIPPED, b"\n"),
        "names-to-escape": block(with_values([
            ("BRAND_NAME", "value", 'Gl"im\\mer/\x7f'),
            ("BRAND_DISPLAY_NAME", "value", "Caf\xe9 \x80 \x9f \xff"),
            ("INSTALLER_HOST_URL", "value", "http://127.0.0.1:8000/index.html?x="),
            ("LANGUAGES", "value", "72,-1,99999999999,7,,"),
        ])),
        "long-values": block(with_values([
            ("SERIAL", "value", "S" * 300),
            ("TEST_DATA", "value", "%41" * 400),
            ("INSTALLER_HOST_URL", "value", "http://h/" + "p" * 300),
            ("BRAND_NAME", "value", "B" * 70),
        ])),
        "defaults-only": block([("DEFAULTS", [("Default_INSTALLER_HOST_URL", "'http://d/'"),
                                              ("Default_LANG", "18")]), ("BRAND_NAME", [("value", "d")])]),
        "no-tail": b"",
    }
    for name, tail in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(bytes([rng.randrange(256), rng.randrange(256)]) + program(tail, rng))


if __name__ == "__main__":
    main()
