#!/usr/bin/env python3
"""Lays out the panel library's resource bundle in the build tree and writes its .qrc.

names.txt lists one bundle path a line ('#' starts a comment). A path whose file exists in
this folder is copied; any other gets a placeholder made from its name: a PNG filled with the
name's colour (the first three bytes of the MD5 of the path), a two-frame GIF, an ICO or a
short WAV tone.

A line may name a theme icon after the path: "icons/1000.png breeze:actions/22/x.svg 20
232629=eff0f1" renders /usr/share/icons/breeze/actions/22/x.svg as a 20 x 20 PNG with
rsvg-convert, each colour left of '=' in the SVG ("#232629") replaced by the one right of it
(the themes draw with their text colour, which a dark bar needs light). "own:svg/x.svg" takes
an SVG of the source folder instead; a size "22x20" centres the picture on a canvas of that
size.

Usage: make_resources.py <names.txt> <source folder> <output folder> [bundle name]
The bundle name (default jurisline) names the .qrc; any other name also becomes its prefix
("/view_panel"), so two bundles in one process never share a path.
"""
import hashlib
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib


def colour(name):
    d = hashlib.md5(name.encode('utf-8')).digest()
    return d[0], d[1], d[2]


def png(rgb, w=16, h=16):
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def gif(rgb, w=8, h=8):
    """Two frames: the name's colour, then its inverse. LZW with a clear code before every two
    pixels keeps the code width at 3 bits."""
    inverse = tuple(255 - c for c in rgb)
    palette = bytes(rgb) + bytes(inverse) + b'\x00\x00\x00' * 2
    out = b'GIF89a' + struct.pack('<HHBBB', w, h, 0xF1, 0, 0) + palette
    out += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    for index in (0, 1):
        out += b'\x21\xF9\x04\x00\x32\x00\x00\x00'  # 0.5 s a frame
        out += b'\x2C' + struct.pack('<HHHHB', 0, 0, w, h, 0)
        codes = []
        for i in range(w * h):
            if i % 2 == 0:
                codes.append(4)
            codes.append(index)
        codes.append(5)
        bits, nbits, data = 0, 0, bytearray()
        for c in codes:
            bits |= c << nbits
            nbits += 3
            while nbits >= 8:
                data.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            data.append(bits & 0xFF)
        out += b'\x02'
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out += bytes([len(block)]) + bytes(block)
        out += b'\x00'
    return out + b'\x3B'


def ico(rgb, size=16):
    """One 32-bit BMP entry."""
    r, g, b = rgb
    pixels = bytes([b, g, r, 255]) * (size * size)
    mask = b'\x00' * (((size + 31) // 32) * 4 * size)
    dib = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(dib), 22) + dib


def wav(rgb, rate=8000, seconds=0.2):
    freq = 300 + rgb[0] * 4
    n = int(rate * seconds)
    samples = b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * freq * i / rate))) for i in range(n))
    return (b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16)
            + b'data' + struct.pack('<I', len(samples)) + samples)


MAKERS = {'.png': png, '.gif': gif, '.ico': ico, '.wav': wav}
THEMES = '/usr/share/icons'


def themed(spec, size, swaps, source):
    """A theme's (or the source folder's own) SVG icon rendered as a PNG of the size, with its
    colours swapped."""
    theme, rel = spec.split(':', 1)
    path = os.path.join(source, rel) if theme == 'own' else os.path.join(THEMES, theme, rel)
    if not os.path.isfile(path):
        sys.exit('no icon ' + path)
    with open(path, encoding='utf-8') as f:
        svg = f.read()
    for swap in swaps:
        old, new = swap.split('=', 1)
        svg = svg.replace('#' + old, '#' + new)
    width, _, height = size.partition('x')
    height = height or width
    if width != height:
        # The canvas of the size, the picture centred in it at its own proportions.
        svg = re.sub(r'<svg\b([^>]*?)\s(width|height)="[^"]*"', r'<svg\1', svg, count=2)
        svg = re.sub(r'<svg\b', '<svg width="%s" height="%s" preserveAspectRatio="xMidYMid meet"' % (width, height),
                     svg, count=1)
    out = subprocess.run(['rsvg-convert', '-w', width, '-h', height, '-f', 'png'], input=svg.encode('utf-8'),
                         stdout=subprocess.PIPE, check=True)
    return out.stdout


def read_names(names_file):
    """(path, theme words) per line; '#' starts a comment."""
    names = []
    with open(names_file, encoding='utf-8') as f:
        for line in f:
            words = line.split('#', 1)[0].split()
            if words:
                names.append((words[0], words[1:]))
    return names


def main():
    names_file, source, output = sys.argv[1:4]
    bundle = sys.argv[4] if len(sys.argv) > 4 else 'jurisline'
    entries = read_names(names_file)
    names = [name for name, _ in entries]
    for name, theme in entries:
        target = os.path.join(output, name)
        os.makedirs(os.path.dirname(target) or output, exist_ok=True)
        if theme:
            data = themed(theme[0], theme[1], theme[2:], source)
            if not os.path.isfile(target) or open(target, 'rb').read() != data:
                with open(target, 'wb') as f:
                    f.write(data)
            continue
        src = os.path.join(source, name)
        if os.path.isfile(src):
            shutil.copyfile(src, target)
            continue
        maker = MAKERS.get(os.path.splitext(name)[1].lower())
        if not maker:
            sys.exit('no file and no placeholder maker for ' + name)
        data = maker(colour(name))
        if not os.path.isfile(target) or open(target, 'rb').read() != data:
            with open(target, 'wb') as f:
                f.write(data)
    prefix = '/' if bundle == 'jurisline' else '/' + bundle
    qrc = '<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="%s">\n' % prefix
    qrc += ''.join('  <file>%s</file>\n' % n for n in names)
    qrc += '</qresource>\n</RCC>\n'
    path = os.path.join(output, bundle + '.qrc')
    if not os.path.isfile(path) or open(path, encoding='utf-8').read() != qrc:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(qrc)


if __name__ == '__main__':
    main()
