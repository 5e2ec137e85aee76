#!/usr/bin/env python3
"""Seeds for rtc_tcp_cut_fuzz: a piece-size byte, then RTC packets as the TCP link carries them
(media, ignored, control), a frame split over pieces, a length below the header and one above
the cap."""
import os
import struct
import sys


def packet(length, kind, body=b""):
    return struct.pack(">II", length, kind) + body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "mixed": b"\x07" + packet(16, 4738, b"12345678") + packet(12, 4739, b"abcd") + packet(8, 21)
        + packet(10, 55066, b"xy"),
        "short_length": b"\x00" + packet(3, 4738),
        "split": b"\x40" + packet(300, 4738, b"q" * 292) + packet(9, 100, b"z"),
        "over_cap": b"\x10" + packet(10 * 1024 * 1024 + 1, 4738, b"\x00" * 8),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
