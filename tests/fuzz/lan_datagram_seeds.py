#!/usr/bin/env python3
"""Writes LAN datagrams as seeds: lan_datagram_seeds.py <dir>. Each is a 12-byte header
(message id, total length, type) and a body of that type."""
import os
import struct
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)


def s(b):
    return struct.pack('>I', len(b)) + b


bodies = {
    4931: s(b'') + struct.pack('>i', 1) + s(b'room') + s(b'desk') + struct.pack('>i', 1),
    4932: s(b'') + s(b'room') + s(b'desk') + struct.pack('>i', 2),
    4933: s(b'10.0.0.2') + s(b'lan://x') + struct.pack('>iiii', 30000, 11, 30002, 12),
    4934: struct.pack('>i', 0) + s(b'ok') + s(b''),
    4935: s(b'10.0.0.2') + struct.pack('>i', 30000),
    4957: s(b'10.0.0.3') + b'\0',
    4963: b'',
    4965: struct.pack('>10I', 25, 1280, 720, 2048, 18, 90000, 7, 16, 2, 48000) + s(b'10.0.0.7')
    + struct.pack('>iiIi', 40000, 40002, 1, 0),
    4967: s(b'') + struct.pack('>II', 1, 2) + s(b'abc'),
    5134: s(b'10.0.0.9') + struct.pack('>II', 0x81, 5) + s(b'\x00\xff\x10'),
    4958: b'',
}
for i, (ty, body) in enumerate(bodies.items()):
    with open(os.path.join(out_dir, 'lan_%d' % ty), 'wb') as f:
        f.write(struct.pack('>III', 1000 + i, 12 + len(body), ty) + body)
