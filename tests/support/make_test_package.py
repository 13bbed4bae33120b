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
  signed/             packages with a manifest bundle.sig signed by the brand's P-256 key
                      (package-key.pem; package-key.b64 is its tail value, other-key.b64 another
                      key's) for client version p-1-en-4-7.30-0-31: bundle.zip as signed, and
                      the refused ones: dll-changed.zip (one byte of a DLL in bin.zip),
                      media-changed.zip and extractor-changed.zip (one byte of each, in place),
                      media-replaced.zip, other-key.zip, no-manifest.zip, extra-archive.zip and
                      other-version.zip (signed for p-1-en-4-7.24-0-26)

  make_test_package.py --extractor 7za.exe --client sample_client.exe --name vesko_sample --out DIR
"""
import argparse
import base64
import hashlib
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


def archive(members, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()


def der_integer(data, at):
    assert data[at] == 0x02
    length = data[at + 1]
    value = int.from_bytes(data[at + 2:at + 2 + length], "big")
    return value, at + 2 + length


def sign_manifest(body, key, folder):
    """The manifest: its lines and R||S of openssl's ECDSA signature over them."""
    path = os.path.join(folder, "manifest.body")
    with open(path, "wb") as f:
        f.write(body)
    der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, path], check=True,
                         stdout=subprocess.PIPE).stdout
    os.remove(path)
    assert der[0] == 0x30
    r, at = der_integer(der, 2)
    s, _ = der_integer(der, at)
    return body + b"signature " + (r.to_bytes(32, "big") + s.to_bytes(32, "big")).hex().encode() + b"\n"


def manifest_body(version, files):
    lines = [b"format 1", b"version " + version.encode()]
    for name, data in files:
        lines.append(b"%s %d %s" % (name.encode(), len(data), hashlib.sha256(data).hexdigest().encode()))
    return b"\n".join(lines) + b"\n"


def new_key(folder, name):
    key = os.path.join(folder, name + ".pem")
    run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         stdout=subprocess.PIPE).stdout
    with open(os.path.join(folder, name + ".b64"), "w") as f:
        f.write(base64.b64encode(der).decode())
    return key


def signed_packages(folder, launcher, name, media_zip, extractor):
    os.makedirs(folder, exist_ok=True)
    key = new_key(folder, "package-key")
    other = new_key(folder, "other-key")
    version = "p-1-en-4-7.30-0-31"
    dll = b"MZ" + bytes(range(256)) * 16

    # Stored, so that a changed byte keeps the archive's size and only its hash tells.
    def bin_archive(library):
        return archive([(name + ".exe", launcher), ("lib/helper.dll", library), ("lib/settings.txt", b"tables=3\r\n")],
                       zipfile.ZIP_STORED)

    bin_zip = bin_archive(dll)
    files = [("bin.zip", bin_zip), ("media.zip", media_zip), ("7za.exe", extractor)]
    manifest = sign_manifest(manifest_body(version, files), key, folder)
    changed = bytearray(dll)
    changed[1000] ^= 1
    other_media = archive([("Utils/logo.ico", icon()), ("readme.txt", b"another brand's media\r\n")])
    def changed_in_place(data):
        data = bytearray(data)
        data[len(data) // 2] ^= 1
        return bytes(data)

    variants = {
        "bundle.zip": files + [("bundle.sig", manifest)],
        "media-changed.zip": [files[0], ("media.zip", changed_in_place(media_zip)), files[2], ("bundle.sig", manifest)],
        "extractor-changed.zip": files[:2] + [("7za.exe", changed_in_place(extractor)), ("bundle.sig", manifest)],
        "dll-changed.zip": [("bin.zip", bin_archive(bytes(changed)))] + files[1:] + [("bundle.sig", manifest)],
        "media-replaced.zip": [files[0], ("media.zip", other_media), files[2], ("bundle.sig", manifest)],
        "other-key.zip": files + [("bundle.sig", sign_manifest(manifest_body(version, files), other, folder))],
        "no-manifest.zip": files,
        "extra-archive.zip": files + [("bundle.sig", manifest), ("extra.zip", archive([("x.txt", b"x")]))],
        "other-version.zip": files + [("bundle.sig", sign_manifest(manifest_body("p-1-en-4-7.24-0-26", files), key,
                                                                   folder))],
    }
    for file_name, members in variants.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(archive(members))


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
    signed_packages(os.path.join(a.out, "signed"), launcher, a.name, media_zip, extractor)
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
