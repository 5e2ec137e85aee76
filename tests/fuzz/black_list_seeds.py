#!/usr/bin/env python3
"""Seeds for black_list_fuzz: black-list files, whole, cut and out of bounds."""
import os
import struct
import sys


def record(pic, person, feature, size=None):
    return (struct.pack("<I", len(pic)) + pic + struct.pack("<I", len(person)) + person +
            struct.pack("<i", len(feature) if size is None else size) + feature)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
head = b"1.0.0\0\0\0"
cases = [
    head,
    head + record(b"p1", b"m1", b"\x01\x02\x03") + record(b"", b"", b"\xff" * 64),
    head + record(b"p" * 63, b"m", b"\x00"),
    head + record(b"p1", b"m1", b"\x01") + record(b"p" * 64, b"m", b"\x00"),
    head + record(b"p1", b"m1", b"", 0),
    head + record(b"p1", b"m1", b"", -4),
    head + record(b"p1", b"m1", b"\x01\x02", 9),
    b"1.0.1\0\0\0" + record(b"p1", b"m1", b"\x01"),
    b"1.0.0\0\0",
]
for i, data in enumerate(cases):
    with open(os.path.join(out, "seed_%d" % i), "wb") as f:
        f.write(data)
