#!/usr/bin/env python3
"""Seeds of the wave reader: small PCM files of each width, the extensible form, odd chunks."""
import os
import struct
import sys


def chunk(tag, body):
    pad = b"\0" if len(body) % 2 else b""
    return tag + struct.pack("<I", len(body)) + body + pad


def fmt(tag=1, ch=1, rate=8000, bits=16, ext=False):
    align = ch * bits // 8
    body = struct.pack("<HHIIHH", 0xFFFE if ext else tag, ch, rate, align * rate, align, bits)
    if ext:
        body += struct.pack("<HHI", 22, bits, 3) + bytes.fromhex("0100000000001000800000aa00389b71")
    return chunk(b"fmt ", body)


def riff(chunks):
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "pcm16": riff(fmt() + chunk(b"data", bytes(range(64)))),
        "pcm8_stereo": riff(fmt(ch=2, bits=8, rate=22050) + chunk(b"data", bytes(range(33)))),
        "pcm24_ext": riff(fmt(ch=2, bits=24, rate=48000, ext=True) + chunk(b"data", bytes(60))),
        "list_first": riff(fmt(ch=2) + chunk(b"LIST", b"abc") + chunk(b"data", b"\1\2\3\4\5")),
        "no_data": riff(fmt()),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
