#!/usr/bin/env python3
"""Seeds for rtcsrc_audio_fuzz: AAC (mpeg4-generic) RTP packets with one and several AUs, a
forged section length, an extension header, and plain G.711 and Opus packets."""
import os
import struct
import sys


def rtp(pt, seq, ts, payload, ext=None):
    first = 0x80 | (0x10 if ext is not None else 0)
    head = struct.pack(">BBHII", first, pt, seq, ts, 0x11223344)
    if ext is not None:
        head += struct.pack(">HH", 0xBEDE, len(ext) // 4) + ext
    return head + payload


def aac(sizes, bits=None):
    headers = b"".join(struct.pack(">H", s << 3) for s in sizes)
    body = b"".join(bytes([0x20 + i]) * s for i, s in enumerate(sizes))
    return struct.pack(">H", bits if bits is not None else 16 * len(sizes)) + headers + body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    widths = bytes([12, 2, 2])  # 13, 3, 3 after the target's mapping
    seeds = {
        "aac_one": widths + rtp(97, 1, 1024, aac([40])),
        "aac_six": widths + rtp(97, 2, 2048, aac([5, 6, 7, 8, 9, 10])),
        "aac_forged": widths + rtp(97, 3, 3072, aac([40], bits=0xFFF0)),
        "aac_ext": widths + rtp(97, 4, 4096, aac([12, 3]), ext=b"\x01\x02\x03\x04"),
        "pcma": bytes(3) + rtp(8, 5, 160, bytes(160)),
        "opus_empty": bytes(3) + rtp(111, 6, 960, b""),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
