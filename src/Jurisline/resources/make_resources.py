#!/usr/bin/env python3
"""Lays out the client's resource bundle in the build tree and writes its .qrc.

names.txt lists one bundle path a line ('#' starts a comment); a line "ALIAS = PATH" gives a listed
path a second name in the .qrc (no second file). A path whose file lies beside the
list (InitConfig.ini, Sql/, Language/) is copied. Every other path takes its content from its line
of artwork.txt (the format is described at the top of that file): a picture rendered with
rsvg-convert from an icon of a Debian icon theme or from one of our SVGs under svg/, a variant
drawn from another picture by a rule, an ICO, a GIF of several frames, or a sound of the
freedesktop sound theme converted with ffmpeg. A listed path with neither a file nor a table
line, a table line for a path the list does not hold, or a line for a path that also has a file
fails the build: no made-up picture can enter the bundle.

Usage:
  make_resources.py NAMES TABLE SOURCE OUTPUT [--rsvg PROG] [--ffmpeg PROG] [--icons DIR]
                    [--sounds DIR] [--jobs N]
  make_resources.py --placeholders NAMES OUTPUT
      writes, for every picture and sound of NAMES, the made-up content that once stood for it
      (a picture filled with the colour of its name, a short tone): only for the test that checks
      no bundle file is one; no table line can ask for it.
"""
import argparse
import concurrent.futures
import hashlib
import math
import os
import re
import struct
import subprocess
import sys
import threading
import zlib

# The accent of the Breeze colour scheme ("Highlight"): the hover colour of the "accent" rule.
ACCENT = (0x3d, 0xae, 0xe9)
# How much the "lighter" rule moves each colour towards white.
LIGHTER = 0.4
# The foreground ("ColorScheme-Text") of each theme: what "fg=" and "accent" recolour.
THEME_TEXT = {'breeze': (0x23, 0x26, 0x29), 'breeze-dark': (0xfc, 0xfc, 0xfc), 'adwaita': (0x2e, 0x34, 0x36),
              'svg': (0xff, 0xff, 0xff)}
THEME_DIRS = {'breeze': 'breeze', 'breeze-dark': 'breeze-dark', 'adwaita': 'Adwaita'}
# A searched theme's contexts, in the order a name is looked for.
CONTEXTS = ('actions', 'status', 'devices', 'places', 'apps', 'emblems', 'animations', 'mimetypes', 'categories',
            'preferences', 'applets', 'emotes', 'legacy', 'ui')
WAV_RATE = 48000
WAV_CHANNELS = 2
# Caps that keep a wrong table line from making a huge file.
MAX_SIDE = 1024
MAX_FRAMES = 64
MAX_SECONDS = 30.0


class TableError(Exception):
    pass


# ---- PNG ----

def png_encode(width, height, rgba):
    stride = width * 4
    raw = b''.join(b'\x00' + bytes(rgba[y * stride:(y + 1) * stride]) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def png_decode(data):
    """8-bit RGBA or RGB, not interlaced (what rsvg-convert writes) -> (width, height, bytearray RGBA)."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise TableError('not a PNG')
    pos, idat, header = 8, bytearray(), None
    while pos + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    if not header:
        raise TableError('PNG without a header')
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise TableError('PNG of an unexpected kind')
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(idat))
    stride = width * bpp
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xff
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xff
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xff
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        out += line
        prev = line
    if bpp == 3:
        rgba = bytearray()
        for i in range(0, len(out), 3):
            rgba += out[i:i + 3] + b'\xff'
        out = rgba
    return width, height, out


# ---- pixel rules ----

def near(pixel, colour, slack=48):
    return max(abs(pixel[0] - colour[0]), abs(pixel[1] - colour[1]), abs(pixel[2] - colour[2])) <= slack


def recolour(rgba, source, target):
    """Pixels of the theme's foreground colour take the target colour; their alpha stays."""
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        if out[i + 3] and near(out[i:i + 3], source):
            out[i:i + 3] = bytes(target)
    return out


def lighter(rgba):
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        if out[i + 3]:
            for k in range(3):
                out[i + k] = int(round(out[i + k] + (255 - out[i + k]) * LIGHTER))
    return out


def parse_colour(line, text):
    m = re.fullmatch(r'#([0-9a-fA-F]{6})', text)
    if not m:
        raise TableError(line.where() + ': colour "%s" is not #rrggbb' % text)
    v = int(m.group(1), 16)
    return (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff


# ---- ICO and GIF ----

def ico_encode(images):
    """images: [(side, rgba)]. 256 px as PNG (as Windows writes it), smaller ones as 32-bit BMP with
    their AND mask."""
    entries, blobs = b'', b''
    offset = 6 + 16 * len(images)
    for side, rgba in images:
        if side >= 256:
            blob = png_encode(side, side, rgba)
        else:
            rows = []
            for y in range(side - 1, -1, -1):
                row = bytearray()
                for x in range(side):
                    r, g, b, a = rgba[(y * side + x) * 4:(y * side + x) * 4 + 4]
                    row += bytes((b, g, r, a))
                rows.append(bytes(row))
            mask_stride = ((side + 31) // 32) * 4
            mask = bytearray()
            for y in range(side - 1, -1, -1):
                bits = bytearray(mask_stride)
                for x in range(side):
                    if rgba[(y * side + x) * 4 + 3] == 0:
                        bits[x // 8] |= 0x80 >> (x % 8)
                mask += bits
            pixels = b''.join(rows)
            blob = struct.pack('<IiiHHIIiiII', 40, side, side * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
            blob += pixels + bytes(mask)
        entries += struct.pack('<BBBBHHII', side % 256, side % 256, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return struct.pack('<HHH', 0, 1, len(images)) + entries + blobs


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    size = min_size + 1

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xff)
            acc >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    nxt = end + 1
    put(clear)
    word = ()
    for k in indices:
        grown = word + (k,)
        if grown in table:
            word = grown
            continue
        put(table[word])
        table[grown] = nxt
        nxt += 1
        if nxt > (1 << size) and size < 12:
            size += 1
        if nxt >= 4096:
            put(clear)
            table = {(i,): i for i in range(clear)}
            nxt, size = end + 1, min_size + 1
        word = (k,)
    if word:
        put(table[word])
    put(end)
    if nbits:
        out.append(acc & 0xff)
    return bytes(out)


def gif_encode(width, height, frames, delay_cs, matte):
    """frames: RGBA bytearrays. Pixels under half alpha become transparent; the others are laid on
    the matte colour (the background the animation is shown on) or, without one, kept as they are.
    One global palette, index 0 transparent; the animation loops for ever."""
    palette, index_of, indexed = [(0, 0, 0)], {}, []
    for rgba in frames:
        idx = bytearray()
        for i in range(0, len(rgba), 4):
            r, g, b, a = rgba[i:i + 4]
            if a < 128:
                idx.append(0)
                continue
            if matte and a < 255:
                r, g, b = (int(round((c * a + m * (255 - a)) / 255)) for c, m in zip((r, g, b), matte))
            key = (r, g, b)
            if key not in index_of:
                if len(palette) == 256:
                    key = min(index_of, key=lambda p: sum((x - y) ** 2 for x, y in zip(p, key)))
                else:
                    index_of[key] = len(palette)
                    palette.append(key)
            idx.append(index_of[key])
        indexed.append(bytes(idx))
    bits = max(1, (len(palette) - 1).bit_length())
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    out = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80 | 0x70 | (bits - 1), 0, 0)
    out += b''.join(bytes(p) for p in palette)
    out += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    min_size = max(2, bits)
    for idx in indexed:
        # Disposal 2 (back to the background) so a frame's transparent pixels show no older frame.
        out += b'\x21\xF9\x04' + struct.pack('<BHB', 0x08 | 0x01, delay_cs, 0) + b'\x00'
        out += b'\x2C' + struct.pack('<HHHHB', 0, 0, width, height, 0)
        data = lzw(idx, min_size)
        out += bytes([min_size])
        for i in range(0, len(data), 255):
            out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
        out += b'\x00'
    return out + b'\x3B'


# ---- the old placeholders ----

def placeholder_colour(name):
    d = hashlib.md5(name.encode('utf-8')).digest()
    return d[0], d[1], d[2]


def placeholder(name):
    rgb = placeholder_colour(name)
    ext = os.path.splitext(name)[1].lower()
    if ext == '.png':
        return png_encode(16, 16, bytearray(bytes(rgb) + b'\xff') * 256)
    if ext == '.ico':
        return ico_encode([(16, bytearray(bytes(rgb) + b'\xff') * 256)])
    if ext == '.gif':
        inverse = tuple(255 - c for c in rgb)
        return gif_encode(8, 8, [bytearray(bytes(c) + b'\xff') * 64 for c in (rgb, inverse)], 50, None)
    if ext == '.wav':
        rate, freq = 8000, 300 + rgb[0] * 4
        samples = b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * freq * i / rate)))
                           for i in range(int(rate * 0.2)))
        return (b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVEfmt '
                + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16) + b'data' + struct.pack('<I', len(samples))
                + samples)
    raise TableError('no placeholder for ' + name)


# ---- the table ----

class Line:
    def __init__(self, path, source, size, options, number):
        self.path, self.source, self.size, self.options, self.number = path, source, size, options, number

    def where(self):
        return 'artwork.txt:%d (%s)' % (self.number, self.path)


def read_lines(path):
    lines = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                lines.append(line)
    return lines


def read_list(path):
    """The bundle's paths, without the alias lines."""
    return [line for line in read_lines(path) if '=' not in line]


def read_aliases(path):
    """{alias: path} of the lines "ALIAS = PATH"."""
    aliases = {}
    for line in read_lines(path):
        if '=' in line:
            alias, _, target = line.partition('=')
            aliases[alias.strip()] = target.strip()
    return aliases


def split_words(text, number):
    """The words of a table line: blanks part them, double quotes keep blanks inside a word (a
    path with a blank in its name), and a word that begins with '#' begins a comment
    ("fg=#fcfcfc" is no comment)."""
    words, i, n = [], 0, len(text)
    while i < n:
        if text[i].isspace():
            i += 1
            continue
        if text[i] == '#':
            break
        word = ''
        while i < n and not text[i].isspace():
            if text[i] == '"':
                end = text.find('"', i + 1)
                if end < 0:
                    raise TableError('artwork.txt:%d: a quote is not closed' % number)
                word += text[i + 1:end]
                i = end + 1
            else:
                word += text[i]
                i += 1
        words.append(word)
    return words


def read_table(path):
    lines = {}
    with open(path, encoding='utf-8') as f:
        for number, text in enumerate(f, 1):
            words = split_words(text, number)
            if not words:
                continue
            if len(words) < 2:
                raise TableError('artwork.txt:%d: a path needs a source' % number)
            size = words[2] if len(words) > 2 and '=' not in words[2] else ''
            options = {}
            for word in words[3 if size else 2:]:
                key, eq, value = word.partition('=')
                if not eq:
                    raise TableError('artwork.txt:%d: "%s" is not key=value' % (number, word))
                options[key] = value
            if words[0] in lines:
                raise TableError('artwork.txt:%d: %s has a line already' % (number, words[0]))
            lines[words[0]] = Line(words[0], words[1], size, options, number)
    return lines


def int_option(line, key, default, low, high):
    if key not in line.options:
        return default
    value = line.options[key]
    if not value.isdigit() or not low <= int(value) <= high:
        raise TableError(line.where() + ': %s=%s is not a number from %d to %d' % (key, value, low, high))
    return int(value)


def parse_size(line):
    m = re.fullmatch(r'(\d+)(?:x(\d+))?', line.size)
    if not m:
        raise TableError(line.where() + ': size "%s" is not N or WxH' % line.size)
    w = int(m.group(1))
    h = int(m.group(2) or w)
    if not (1 <= w <= MAX_SIDE and 1 <= h <= MAX_SIDE):
        raise TableError(line.where() + ': size out of range')
    return w, h


class Builder:
    def __init__(self, args):
        self.args = args
        self.cache, self.lock = {}, threading.Lock()
        self.svg_dir = os.path.join(os.path.abspath(args.source), 'svg')

    # Where an icon's SVG is: the theme's folder of the size nearest the one shown (a larger one on
    # a tie), so a 16 px picture comes from the 16 px drawing.
    def icon_file(self, line, theme, name, side):
        if theme == 'svg':
            path = os.path.normpath(os.path.join(self.svg_dir, name))
            if not path.startswith(self.svg_dir + os.sep) or not os.path.isfile(path):
                raise TableError(line.where() + ': no SVG "%s" under svg/' % name)
            return path
        root = os.path.join(self.args.icons, THEME_DIRS[theme])
        if not os.path.isdir(root):
            raise TableError(line.where() + ': no icon theme at %s (bash scripts/deps.sh installs it)' % root)
        context, _, base = name.rpartition('/')
        if theme == 'adwaita':
            for ctx in ([context] if context else CONTEXTS):
                path = os.path.join(root, 'scalable', ctx, base + '.svg')
                if os.path.isfile(path):
                    return path
            raise TableError(line.where() + ': no "%s" in Adwaita' % name)
        for ctx in ([context] if context else CONTEXTS):
            folder = os.path.join(root, ctx)
            if not os.path.isdir(folder):
                continue
            sizes = [int(d) for d in os.listdir(folder) if d.isdigit() and os.path.isfile(os.path.join(folder, d, base + '.svg'))]
            if sizes:
                best = min(sizes, key=lambda s: (abs(s - side), -s))
                return os.path.join(folder, str(best), base + '.svg')
        raise TableError(line.where() + ': no "%s" in %s' % (name, theme))

    def rsvg(self, line, svg, w, h):
        try:
            png = subprocess.run([self.args.rsvg, '-w', str(w), '-h', str(h), '-a', svg], check=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60).stdout
        except subprocess.CalledProcessError as e:
            raise TableError(line.where() + ': rsvg-convert failed: ' + e.stderr.decode(errors='replace').strip())
        return png_decode(png)

    def render(self, line, ref, w, h):
        """One picture of WxH: the icon fitted in the middle, then the line's colour options. Two
        lines that ask for the same picture (the two logo files) share one rendering."""
        key = (ref, w, h, line.options.get('fg'), line.options.get('drawing'))
        with self.lock:
            if key in self.cache:
                return self.cache[key]
        result = self.render_once(line, ref, w, h)
        with self.lock:
            self.cache[key] = result
        return result

    def render_once(self, line, ref, w, h):
        theme, sep, name = ref.partition(':')
        if not sep or theme not in THEME_TEXT:
            raise TableError(line.where() + ': source "%s" is not breeze:, breeze-dark:, adwaita: or svg:' % ref)
        svg = self.icon_file(line, theme, name, int_option(line, 'drawing', min(w, h), 1, MAX_SIDE))
        iw, ih, rgba = self.rsvg(line, svg, w, h)
        if (iw, ih) != (w, h):
            canvas = bytearray(w * h * 4)
            ox, oy = (w - iw) // 2, (h - ih) // 2
            for y in range(min(ih, h)):
                canvas[((oy + y) * w + ox) * 4:((oy + y) * w + ox + min(iw, w)) * 4] = rgba[y * iw * 4:(y * iw + min(iw, w)) * 4]
            rgba = canvas
        if 'fg' in line.options:
            rgba = recolour(rgba, THEME_TEXT[theme], parse_colour(line, line.options['fg']))
        return rgba, THEME_TEXT[theme]

    def picture(self, line):
        w, h = parse_size(line)
        rgba, _ = self.render(line, line.source, w, h)
        if line.options.get('opaque') == '1' and any(rgba[i] != 255 for i in range(3, len(rgba), 4)):
            raise TableError(line.where() + ': opaque=1, but the drawing does not cover every pixel')
        return png_encode(w, h, rgba)

    def variant(self, line, base_png):
        rule, _, base = line.source.partition(':')
        w, h, rgba = png_decode(base_png)
        if rule == 'lighter':
            out = lighter(rgba)
        else:
            base_line = self.table[base]
            fg = parse_colour(base_line, base_line.options['fg']) if 'fg' in base_line.options else \
                THEME_TEXT[base_line.source.partition(':')[0]]
            out = recolour(rgba, fg, ACCENT)
        if out == rgba:
            raise TableError(line.where() + ': the rule "%s" leaves %s as it is' % (rule, base))
        return png_encode(w, h, out)

    def icon(self, line):
        """The images in the table's order: a reader that takes only the first one (a QPixmap of
        the file) gets the first listed."""
        words = line.size.split(',')
        sides = [int(s) for s in words if s.isdigit()]
        if not sides or len(sides) != len(words) or len(set(sides)) != len(sides) or min(sides) < 1 or max(sides) > 256:
            raise TableError(line.where() + ': an ICO needs distinct sizes like 256,32,16')
        return ico_encode([(s, self.render(line, line.source, s, s)[0]) for s in sides])

    def animation(self, line):
        """The frames of a vertical strip (frames=N, as the themes' animations are drawn) or one
        picture per comma-separated source."""
        w, h = parse_size(line)
        delay = int_option(line, 'delay', 10, 1, 1000)
        matte = parse_colour(line, line.options['matte']) if 'matte' in line.options else None
        strip = int_option(line, 'frames', 0, 2, MAX_FRAMES)
        if strip:
            whole, _ = self.render(line, line.source, w, h * strip)
            frames = [whole[i * w * h * 4:(i + 1) * w * h * 4] for i in range(strip)]
        else:
            theme, _, names = line.source.partition(':')
            refs = [theme + ':' + n for n in names.split(',')]
            if not 2 <= len(refs) <= MAX_FRAMES:
                raise TableError(line.where() + ': an animation needs 2 to %d frames' % MAX_FRAMES)
            frames = [self.render(line, ref, w, h)[0] for ref in refs]
        return gif_encode(w, h, frames, delay, matte)

    def sound(self, line):
        name = line.source.partition(':')[2]
        src = os.path.join(self.args.sounds, name + '.oga')
        if '/' in name or not os.path.isfile(src):
            raise TableError(line.where() + ': no sound "%s" in %s (bash scripts/deps.sh installs it)'
                             % (name, self.args.sounds))
        try:
            seconds = float(line.size.rstrip('s'))
        except ValueError:
            raise TableError(line.where() + ': a sound needs its length in seconds, like 3.04s')
        if not 0 < seconds <= MAX_SECONDS:
            raise TableError(line.where() + ': length out of range')
        frames = int(round(seconds * WAV_RATE))
        fade = min(0.02, seconds / 4)
        # Cut or padded with silence to the table's length, with short fades at both ends, so the
        # sound starts and stops without a click and loops cleanly.
        chain = ('aresample=%d,apad=whole_len=%d,atrim=end_sample=%d,afade=t=in:d=0.005,afade=t=out:st=%.6f:d=%.6f'
                 % (WAV_RATE, frames, frames, frames / WAV_RATE - fade, fade))
        cmd = [self.args.ffmpeg, '-nostdin', '-hide_banner', '-loglevel', 'error', '-i', src, '-map_metadata', '-1',
               '-vn', '-af', chain, '-ac', str(WAV_CHANNELS), '-ar', str(WAV_RATE), '-c:a', 'pcm_s16le',
               '-fflags', '+bitexact', '-flags:a', '+bitexact', '-f', 'wav', '-']
        try:
            data = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120).stdout
        except subprocess.CalledProcessError as e:
            raise TableError(line.where() + ': ffmpeg failed: ' + e.stderr.decode(errors='replace').strip())
        return plain_wav(data)

    def make(self, line):
        kind = line.source.partition(':')[0]
        ext = os.path.splitext(line.path)[1].lower()
        if kind == 'sound':
            if ext != '.wav':
                raise TableError(line.where() + ': a sound goes into a .wav')
            return self.sound(line)
        if ext == '.png':
            return self.picture(line)
        if ext == '.ico':
            return self.icon(line)
        if ext == '.gif':
            return self.animation(line)
        raise TableError(line.where() + ': nothing makes a %s from %s' % (ext, line.source))


def plain_wav(data):
    """ffmpeg's WAV with only its fmt and data chunks (44-byte header), as the player reads it."""
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise TableError('ffmpeg wrote no WAV')
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        kind, length = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if kind == b'data' and length in (0, 0xffffffff):
            length = len(data) - pos - 8  # written to a pipe: ffmpeg could not go back to fill it in
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b'fmt ':
            fmt = chunk[:16]
        elif kind == b'data':
            body = chunk
        pos += 8 + length + (length & 1)
    if fmt is None or body is None:
        raise TableError('ffmpeg wrote a WAV without fmt or data')
    fmt = struct.pack('<HHIIHH', *struct.unpack('<HHIIHH', fmt))
    return (b'RIFF' + struct.pack('<I', 36 + len(body)) + b'WAVEfmt ' + struct.pack('<I', 16) + fmt
            + b'data' + struct.pack('<I', len(body)) + body)


def write_if_changed(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.isfile(path):
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)


def check(names, table, source, aliases=None):
    problems = []
    listed = set(names)
    for alias, target in (aliases or {}).items():
        if not alias or not target:
            problems.append('"%s = %s": an alias line needs both names' % (alias, target))
        elif alias in listed or alias in table:
            problems.append('%s: an alias that is also a path of the bundle' % alias)
        elif target not in listed:
            problems.append('%s: the alias of "%s", which names.txt does not list' % (alias, target))
    for name in names:
        has_file = os.path.isfile(os.path.join(source, name))
        if has_file and name in table:
            problems.append('%s: has a file beside the list and a table line; keep one' % name)
        elif not has_file and name not in table:
            problems.append('%s: listed in names.txt without a line in artwork.txt or a file beside it' % name)
    for path, line in table.items():
        if path not in listed:
            problems.append(line.where() + ': not listed in names.txt')
    return problems


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--placeholders':
        for name in read_list(sys.argv[2]):
            if os.path.splitext(name)[1].lower() in ('.png', '.ico', '.gif', '.wav'):
                write_if_changed(os.path.join(sys.argv[3], name), placeholder(name))
        return
    p = argparse.ArgumentParser(description='Lays out the client\'s resource bundle.')
    p.add_argument('names')
    p.add_argument('table')
    p.add_argument('source')
    p.add_argument('output')
    p.add_argument('--rsvg', default='rsvg-convert')
    p.add_argument('--ffmpeg', default='ffmpeg')
    p.add_argument('--icons', default='/usr/share/icons')
    p.add_argument('--sounds', default='/usr/share/sounds/freedesktop/stereo')
    p.add_argument('--jobs', type=int, default=len(os.sched_getaffinity(0)))
    args = p.parse_args()

    names = read_list(args.names)
    aliases = read_aliases(args.names)
    try:
        table = read_table(args.table)
    except TableError as e:
        sys.exit('make_resources: ' + str(e))
    problems = check(names, table, args.source, aliases)
    if problems:
        sys.exit('make_resources: the bundle is incomplete:\n  ' + '\n  '.join(problems))
    builder = Builder(args)
    builder.table = table

    for name in names:
        if name not in table:
            with open(os.path.join(args.source, name), 'rb') as f:
                write_if_changed(os.path.join(args.output, name), f.read())
    # Variants are drawn from their base once it is made.
    made, errors = {}, []
    first = [l for l in table.values() if l.source.partition(':')[0] not in ('lighter', 'accent')]
    second = [l for l in table.values() if l not in first]
    for line in second:
        base = line.source.partition(':')[2]
        if base not in table or table[base] in second or os.path.splitext(base)[1].lower() != '.png':
            errors.append(line.where() + ': the base "%s" is no picture of the table' % base)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for batch in (first, [] if errors else second):
            jobs = {}
            for line in batch:
                if line in second:
                    jobs[pool.submit(builder.variant, line, made[line.source.partition(':')[2]])] = line
                else:
                    jobs[pool.submit(builder.make, line)] = line
            for job, line in jobs.items():
                try:
                    made[line.path] = job.result()
                except TableError as e:
                    errors.append(str(e))
            if errors:
                break
    if errors:
        sys.exit('make_resources: ' + '\n  '.join(sorted(errors)))
    for path, data in made.items():
        write_if_changed(os.path.join(args.output, path), data)

    qrc = '<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/">\n'
    qrc += ''.join('  <file>%s</file>\n' % n for n in names)
    qrc += ''.join('  <file alias="%s">%s</file>\n' % (a, t) for a, t in sorted(aliases.items()))
    qrc += '</qresource>\n</RCC>\n'
    write_if_changed(os.path.join(args.output, 'jurisline.qrc'), qrc.encode('utf-8'))


if __name__ == '__main__':
    main()
