#!/usr/bin/env python3
"""Makes the programs and the package the tests install, in one folder:

  cert.pem, key.pem   a test certificate made here, for code signing
  7za.exe             the console extractor, signed with it
  7za-unsigned.exe    the same extractor as built, unsigned
  sample_client.exe   the sample client, signed
  bundle.zip          a package: bin.zip (the sample client as the launcher <name>.exe and a few
                      files in subfolders), media.zip (a few files, Utils\\logo.ico among them)
                      and the signed 7za.exe
  bin.zip, media.zip  the two archives of the package on their own

  make_test_package.py --extractor 7za.exe --client sample_client.exe --name vesko_sample --out DIR
"""
import argparse
import io
import os
import shutil
import struct
import subprocess
import sys
import zipfile


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def sign(source, target, cert, key):
    if os.path.exists(target):
        os.remove(target)
    run("osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Quenlo test package", "-in", source, "-out", target)


def icon():
    """A 16 x 16 icon of one colour, 32 bits a pixel."""
    width = height = 16
    pixels = b"\x30\x80\xe0\xff" * (width * height)
    mask = b"\x00" * (4 * height)
    bitmap = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = bitmap + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(image), 22) + image


def archive(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--extractor", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--name", default="vesko_sample")
    parser.add_argument("--out", required=True)
    a = parser.parse_args()
    os.makedirs(a.out, exist_ok=True)
    cert, key = os.path.join(a.out, "cert.pem"), os.path.join(a.out, "key.pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
        "-subj", "/CN=Quenlo Test Package", "-days", "30")
    sign(a.extractor, os.path.join(a.out, "7za.exe"), cert, key)
    shutil.copyfile(a.extractor, os.path.join(a.out, "7za-unsigned.exe"))
    client = os.path.join(a.out, "sample_client.exe")
    sign(a.client, client, cert, key)

    with open(client, "rb") as f:
        launcher = f.read()
    bin_zip = archive([
        (a.name + ".exe", launcher),
        ("lib/settings.txt", b"tables=3\r\n"),
        ("res/lang/en.txt", b"hello\r\n" * 40),
    ])
    media_zip = archive([
        ("Utils/logo.ico", icon()),
        ("sounds/chip.txt", b"click " * 500),
        ("readme.txt", b"media of the sample client\r\n"),
    ])
    with open(os.path.join(a.out, "7za.exe"), "rb") as f:
        extractor = f.read()
    bundle = archive([("bin.zip", bin_zip), ("media.zip", media_zip), ("7za.exe", extractor)])
    for name, data in (("bin.zip", bin_zip), ("media.zip", media_zip)):
        with open(os.path.join(a.out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(a.out, "bundle.zip.part"), "wb") as f:
        f.write(bundle)
    os.replace(os.path.join(a.out, "bundle.zip.part"), os.path.join(a.out, "bundle.zip"))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except subprocess.CalledProcessError as e:
        sys.stderr.write("make_test_package.py: %s failed: %s\n" % (e.cmd[0], e.stderr.decode(errors="replace")))
        sys.exit(1)
