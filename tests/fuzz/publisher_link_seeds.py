#!/usr/bin/env python3
"""Seeds for publisher_link_fuzz: a read-size byte, then Kvp frames of the server's answers,
sync points and heartbeats, and a bad length."""
import os
import struct
import sys


def text(s):
    return struct.pack(">I", len(s)) + s


def frame(ftype, body):
    return struct.pack(">II", len(body) + 8, ftype) + body


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "init": frame(4745, struct.pack(">i", 0) + text(b"ok")),
        "sync": frame(4765, text(b"session")) + frame(21, b"\x00\x01"),
        "ex": frame(4887, struct.pack(">i", 0) + text(b"") + text(b"10.0.0.1") + struct.pack(">ii", 9000, 7)),
        "dual": frame(54607, struct.pack(">i", 0) + text(b"") + text(b"10.0.0.1") + struct.pack(">iiii", 1, 2, 3, 4)),
        "bbr": frame(54879, struct.pack(">i", 0) + text(b"") + text(b"10.0.0.1") + struct.pack(">ii", 5, 6)),
        "short": struct.pack(">II", 7, 4765),
        "huge_text": frame(4765, struct.pack(">I", 0xFFFFFFF0) + b"abc"),
    }
    for i, (name, body) in enumerate(seeds.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([i * 13 % 97]) + body)


if __name__ == "__main__":
    main(sys.argv[1])
