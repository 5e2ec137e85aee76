#!/usr/bin/env python3
"""Seeds for bbr_feedback_fuzz: well-formed transport feedbacks with each chunk kind."""
import os
import struct
import sys


def feedback(base, count, ref, chunks, deltas):
    body = struct.pack(">iHH", 400, base, count) + struct.pack(">I", ref & 0xFFFFFF)[1:] + b"\x09"
    body += b"".join(struct.pack(">H", c) for c in chunks) + bytes(deltas)
    return struct.pack(">II", len(body) + 8, 0xB15B) + body


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "run": feedback(100, 3, 0, [0x2003], [4, 8, 2]),
        "large": feedback(7, 2, 0x7FFFFF, [0x4002], [0xFF, 0xF0, 0x01, 0x00]),
        "twobit": feedback(10, 3, 0x800000, [0xC000 | 1 << 12 | 2 << 8], [5, 0, 7]),
        "onebit": feedback(65530, 16, 5, [0x8000 | 0x2001, 0x2002], [1, 2, 3, 4]),
        "lost": feedback(5, 4, 1, [0x0003, 0x2001], [9]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
