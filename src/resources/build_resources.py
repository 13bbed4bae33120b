#!/usr/bin/env python3
"""Makes the program's binary resources: the icon, the animated loader image and the
loading-page archive (preload.html and loader.gif, deflated)."""
import argparse
import math
import os
import struct
import zipfile

SIZE = 32


def lzw_encode(pixels, min_code_size):
    """GIF's variable-width LZW over a list of palette indexes."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0
    code_size = min_code_size + 1

    def emit(code):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += code_size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    current = ()
    for p in pixels:
        candidate = current + (p,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            code_size = min_code_size + 1
        current = (p,)
    if current:
        emit(table[current])
    emit(end)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def spinner_frame(step, steps):
    """Eight dots on a ring; the lit dot moves one place a frame, its trail fades."""
    pixels = [0] * (SIZE * SIZE)
    centre = (SIZE - 1) / 2
    for dot in range(steps):
        age = (step - dot) % steps
        colour = 3 if age == 0 else 2 if age < 3 else 1
        angle = 2 * math.pi * dot / steps
        cx = centre + 11 * math.cos(angle)
        cy = centre + 11 * math.sin(angle)
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 9:
                    pixels[y * SIZE + x] = colour
    return pixels


def make_gif():
    palette = bytes([255, 255, 255, 214, 222, 230, 130, 150, 175, 30, 90, 160])
    steps = 8
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0x81, 0, 0)  # global table of 4 colours
    data += palette
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(steps):
        data += b"\x21\xf9\x04\x00" + struct.pack("<H", 10) + b"\x00\x00"  # 100 ms a frame
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        encoded = lzw_encode(spinner_frame(step, steps), 2)
        data.append(2)
        for i in range(0, len(encoded), 255):
            chunk = encoded[i:i + 255]
            data.append(len(chunk))
            data += chunk
        data.append(0)
    data.append(0x3B)
    return bytes(data)


def make_icon():
    """A 32x32, 16-colour icon: a blue disc with a white 'Q'."""
    palette = [(0, 0, 0), (160, 90, 30), (255, 255, 255)] + [(0, 0, 0)] * 13
    rows = []
    mask_rows = []
    centre = (SIZE - 1) / 2
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        indexes = []
        mask = 0
        for x in range(SIZE):
            r = math.hypot(x - centre, y - centre)
            inside = r <= 15.5
            ring = 6.5 <= r <= 10 or (x > 17 and y > 17 and abs((x - y)) <= 1 and r <= 14)
            indexes.append((2 if ring else 1) if inside else 0)
            if not inside:
                mask |= 1 << (31 - x)
        packed = bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, SIZE, 2))
        rows.append(packed)
        mask_rows.append(struct.pack(">I", mask))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    image = header + b"".join(bytes((b, g, r, 0)) for (b, g, r) in palette) + b"".join(rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--html", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    gif = make_gif()
    write_if_changed(os.path.join(args.out, "loader.gif"), gif)
    write_if_changed(os.path.join(args.out, "quenlo.ico"), make_icon())
    with open(args.html, "rb") as f:
        html = f.read()
    archive = os.path.join(args.out, "preload.zip")
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in (("preload.html", html), ("loader.gif", gif)):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


if __name__ == "__main__":
    main()
