#!/usr/bin/env python3
"""Writes the sources of the demo settings package into Settings/ beside this script.

The demo package brands the updater for an imaginary customer product, the "Nimbus" USB
keypad, that ships in two hardware revisions:

  VID 0x1A2B PID 0x0A01  chip MCU-A01 (group 0),  firmware FWFiles/nimbus_a01.kmf
  VID 0x1A2B PID 0x0A32  chip MCU-A32 (group 16), firmware FWFiles/nimbus_a32.hex

Run it again after changing anything here; the outputs are committed, and CMake zips them.
Everything is deterministic: the same script writes the same bytes.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Settings")
MAGENTA = (255, 0, 255)

# ---------------------------------------------------------------------------------------------
# UISettings.ini: UTF-16LE with a byte-order mark, CR LF line ends, every key set.

INI_LINES = [
    "; Demo branding of the one-button updater (Nimbus USB keypad).",
    "[UISettings]",
    "ISPTitle=Nimbus Keypad Updater",
    "ISPStartMSG=Updating, please keep the keypad plugged in",
    "ISPSuccessMSG=Update complete.\\r\\nYou can unplug the keypad now.",
    "ISPFailMSG=The update did not finish.\\r\\nReplug the keypad and try again.",
    "ISPMSGFontColorR=32",
    "ISPMSGFontColorG=196",
    "ISPMSGFontColorB=120",
    "ISPMSGFontColorSize=22",
    "ISPWarningMSG=Do not unplug the keypad while it updates.",
    "ISPWarningMSG2=The keys stay dark until the update ends.",
    "ISPFWUpdatedMsg=Your keypad already runs the newest firmware.",
    "StartButtonString=Update",
    "DeviceButtonString=Device info",
    "ISPProgramText=Ready to update",
    "ProgramOneTime=0",
    "CloseSetting=0",
    "CurVersion=0x0200",
    "ACPowerCheck=0",
    "ACPowerCheckWarningMsg=Please connect the power adapter before updating.",
    "CheckDeviceCmd=AA55A55AFF0033CC",
    "CheckBootLoaderID=1",
    "DeviceChangeCheck=1",
    "ShowMessageBox=0",
    "NewUserFWVersion=0x0200",
    "CopyrightText=Demo package of praxor-isp. Nimbus is an imaginary product.",
    "MessageBoxTitle=Nimbus Keypad Updater",
    "NoDeviceFoundMsg=No Nimbus keypad found. Plug it in and start the updater again.",
    "ProgressInfoText=Updating",
    "LastVersionMsg=The keypad already runs this version. Update it anyway?",
    "NewVersionAvailableMsg=A new firmware version is available. Update now?",
    "UpdateFinishedText=Finished",
    "",
    "[SpecialPID]",
    "Count=2",
    "",
    "[SpecialPID0]",
    "VID=0x1A2B",
    "PID=0x0A01",
    "ChipName=MCU-A01",
    "FWName=nimbus_a01.kmf",
    "FWType=KMF",
    "CodeSecurity=0",
    "",
    "[SpecialPID1]",
    "VID=0x1A2B",
    "PID=0x0A32",
    "ChipName=MCU-A32",
    "FWName=nimbus_a32.hex",
    "FWType=HEX",
    "CodeSecurity=1",
    "",
    "[CountryCode]",
    "Count=4",
    "Country0=International",
    "Country1=Deutschland",
    "Country2=France",
    "Country3=日本",
]


def write_ini(path):
    text = "\r\n".join(INI_LINES) + "\r\n"
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))


# ---------------------------------------------------------------------------------------------
# Firmware files. The boot loaders of the simulator report the group's ID bytes as their version
# (00 01 00 00 for group 0, 00 0C 00 00 for group 16); the images carry the same stamp at byte
# 2 x version word. Code-option bytes are left erased (0xFF), as the simulated chips hold them.


def program_bytes(count, seed):
    """Deterministic bytes that look like code (an LCG, not random-looking zeros)."""
    out = bytearray()
    x = seed
    for _ in range(count):
        x = (1103515245 * x + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return out


def write_kmf(path):
    # Group 0, variant row 0: 0x5000 data bytes (words 0 to 0x27FF).
    header = b"KMF demo firmware - model MCU-A01 - Nimbus keypad v2.00"
    header = header + bytes(256 - len(header))
    data = bytearray(b"\xff" * 0x5000)
    data[0x0000:0x0010] = bytes(16)  # words 0-7: the boot loader's entry vectors
    data[0x0010:0x4000] = program_bytes(0x4000 - 0x10, seed=0xA01)
    data[0x4018:0x401C] = bytes([0x00, 0x01, 0x00, 0x00])  # stamp at word 0x200C
    with open(path, "wb") as f:
        f.write(header + bytes(data))


def hex_record(address, rtype, payload):
    body = bytes([len(payload), address >> 8, address & 0xFF, rtype]) + bytes(payload)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\r\n"


def write_hex(path):
    # Group 16, variant row 19: 0x3400 verified program bytes, stamp at word 0x3404, the option
    # block (bytes 0x3FE0 to 0x3FFF) erased.
    image = program_bytes(0x3400, seed=0xA32)
    lines = []
    for address in range(0, len(image), 16):
        lines.append(hex_record(address, 0x00, image[address:address + 16]))
    lines.append(hex_record(0x3FE0, 0x00, b"\xff" * 16))
    lines.append(hex_record(0x3FF0, 0x00, b"\xff" * 16))
    lines.append(hex_record(0x6808, 0x00, bytes([0x00, 0x0C, 0x00, 0x00])))
    lines.append(hex_record(0x0000, 0x01, b""))
    with open(path, "w", newline="") as f:
        f.write("".join(lines))


# ---------------------------------------------------------------------------------------------
# Bitmaps: 24-bit BMP, magenta where the window should show through. Edges against magenta are
# hard (no blending), so no pink fringe appears once the magenta is keyed out.


class Canvas:
    def __init__(self, width, height, fill):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def blend(self, x, y, color, alpha):
        if 0 <= x < self.w and 0 <= y < self.h and alpha > 0:
            base = self.px[y][x]
            if base == MAGENTA:
                if alpha < 0.5:
                    return
                alpha = 1.0
            self.px[y][x] = tuple(round(b + (c - b) * min(alpha, 1.0)) for b, c in zip(base, color))

    def save(self, path):
        row_pad = (4 - (self.w * 3) % 4) % 4
        image_size = (self.w * 3 + row_pad) * self.h
        with open(path, "wb") as f:
            f.write(b"BM" + struct.pack("<IHHI", 54 + image_size, 0, 0, 54))
            f.write(struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, image_size,
                                2835, 2835, 0, 0))
            for y in range(self.h - 1, -1, -1):
                row = bytearray()
                for r, g, b in self.px[y]:
                    row += bytes([b, g, r])
                f.write(bytes(row) + bytes(row_pad))


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def rounded_inside(x, y, w, h, r):
    """Coverage of pixel (x, y) by a w x h rectangle with corner radius r (hard edge)."""
    cx = min(max(x + 0.5, r), w - r)
    cy = min(max(y + 0.5, r), h - r)
    return math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r


def stroke_segment(c, x0, y0, x1, y1, width, color):
    """An anti-aliased thick line with round caps (drawn over opaque pixels only)."""
    minx, maxx = int(min(x0, x1) - width), int(max(x0, x1) + width) + 1
    miny, maxy = int(min(y0, y1) - width), int(max(y0, y1) + width) + 1
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1.0
    for y in range(miny, maxy + 1):
        for x in range(minx, maxx + 1):
            px, py = x + 0.5, y + 0.5
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
            d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
            c.blend(x, y, color, width / 2 + 0.5 - d)


def stroke_arc(c, cx, cy, radius, start, end, width, color):
    steps = 48
    points = [(cx + radius * math.cos(start + (end - start) * i / steps),
               cy + radius * math.sin(start + (end - start) * i / steps)) for i in range(steps + 1)]
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        stroke_segment(c, ax, ay, bx, by, width, color)


def button(width, height, top, bottom, border):
    """A pill-shaped button with a soft vertical gradient, magenta outside its outline."""
    c = Canvas(width, height, MAGENTA)
    radius = height / 2
    for y in range(height):
        for x in range(width):
            if not rounded_inside(x, y, width, height, radius):
                continue
            inner = rounded_inside(x - 1, y - 1, width - 2, height - 2, radius - 1) if (
                1 <= x < width - 1 and 1 <= y < height - 1) else False
            shade = mix(top, bottom, y / (height - 1))
            if y < height * 0.45:  # a faint gloss on the upper half
                shade = mix(shade, (255, 255, 255), 0.10 * (1 - y / (height * 0.45)))
            c.px[y][x] = shade if inner else border
    return c


def upload_glyph(c, x, y, size, color):
    stroke_segment(c, x, y + size * 0.45, x, y - size * 0.45, 3.0, color)
    stroke_segment(c, x - size * 0.35, y - size * 0.1, x, y - size * 0.45, 3.0, color)
    stroke_segment(c, x + size * 0.35, y - size * 0.1, x, y - size * 0.45, 3.0, color)


def spinner_glyph(c, x, y, size, color):
    stroke_arc(c, x, y, size * 0.42, -math.pi * 0.5, math.pi * 1.0, 3.0, color)
    head = (x - size * 0.42, y)
    stroke_segment(c, head[0], head[1], head[0] - size * 0.18, head[1] - size * 0.2, 3.0, color)
    stroke_segment(c, head[0], head[1], head[0] + size * 0.18, head[1] - size * 0.2, 3.0, color)


def cross_glyph(c, x, y, size, color):
    d = size * 0.3
    stroke_segment(c, x - d, y - d, x + d, y + d, 2.6, color)
    stroke_segment(c, x - d, y + d, x + d, y - d, 2.6, color)


def start_buttons():
    w, h = 168, 48
    states = {
        "Start.bmp": ((44, 132, 238), (26, 98, 206), (20, 78, 170), (255, 255, 255)),
        "Start_Mo.bmp": ((78, 156, 250), (44, 122, 232), (30, 96, 196), (255, 255, 255)),
        "Start_d.bmp": ((200, 206, 214), (178, 186, 196), (160, 168, 178), (236, 239, 243)),
        "Starting.bmp": ((255, 170, 64), (238, 132, 28), (206, 108, 16), (255, 255, 255)),
        "Starting_Mo.bmp": ((255, 190, 100), (248, 150, 50), (214, 120, 28), (255, 255, 255)),
        "Starting_d.bmp": ((214, 204, 192), (194, 184, 172), (172, 162, 150), (240, 236, 232)),
    }
    for name, (top, bottom, border, glyph) in states.items():
        c = button(w, h, top, bottom, border)
        if name.startswith("Starting"):
            spinner_glyph(c, 30, h / 2, 26, glyph)
        else:
            upload_glyph(c, 30, h / 2, 24, glyph)
        c.save(os.path.join(OUT, "Image", name))


def exit_buttons():
    size = 36
    for name, (top, bottom, border, glyph) in {
        "Exit.bmp": ((236, 240, 245), (214, 220, 228), (182, 190, 202), (90, 100, 116)),
        "Exit_mo.bmp": ((242, 88, 88), (214, 52, 60), (180, 40, 48), (255, 255, 255)),
    }.items():
        c = button(size, size, top, bottom, border)
        cross_glyph(c, size / 2, size / 2, size, glyph)
        c.save(os.path.join(OUT, "Image", name))


def background():
    w, h = 480, 320
    top, bottom = (246, 248, 252), (226, 233, 243)
    c = Canvas(w, h, top)
    for y in range(h):
        row = mix(top, bottom, y / (h - 1))
        for x in range(w):
            c.px[y][x] = row
    band = 64  # the title band
    for y in range(band):
        for x in range(w):
            c.px[y][x] = mix((30, 58, 110), (44, 92, 168), x / (w - 1))
    for x in range(w):
        c.px[band][x] = (76, 140, 236)
    # Two soft circles in the lower right corner: a quiet accent, no text.
    for cx, cy, r, color, strength in ((430, 300, 120, (76, 140, 236), 0.10),
                                       (470, 240, 70, (44, 196, 150), 0.08)):
        for y in range(band + 1, h):
            for x in range(w):
                d = math.hypot(x - cx, y - cy)
                if d < r:
                    c.blend(x, y, color, strength * min(1.0, (r - d) / 2))
    # A thin card outline where the progress and version texts sit.
    for x in range(24, w - 24):
        for y in (band + 24, h - 24):
            c.blend(x, y, (200, 210, 226), 1.0)
    for y in range(band + 24, h - 23):
        for x in (24, w - 25):
            c.blend(x, y, (200, 210, 226), 1.0)
    c.save(os.path.join(OUT, "Image", "Background.bmp"))


def main():
    for sub in ("", "FWFiles", "Image"):
        os.makedirs(os.path.join(OUT, sub), exist_ok=True)
    write_ini(os.path.join(OUT, "UISettings.ini"))
    write_kmf(os.path.join(OUT, "FWFiles", "nimbus_a01.kmf"))
    write_hex(os.path.join(OUT, "FWFiles", "nimbus_a32.hex"))
    background()
    start_buttons()
    exit_buttons()


if __name__ == "__main__":
    main()
