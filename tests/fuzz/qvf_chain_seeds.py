#!/usr/bin/env python3
"""Writes play and capture chain record bodies as seeds: qvf_chain_seeds.py <dir>. The first byte is the
index of the record in qvf_chain_fuzz.cpp's table."""
import os
import struct
import sys


def s(b):
    return struct.pack('>I', len(b)) + b


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = {
    2: struct.pack('>iii', 7, 1, 0),
    7: struct.pack('>i', 7),
    8: struct.pack('>ii', 7, 3600),
    9: b'',
    10: struct.pack('>Iii', 2, 0, 1) + struct.pack('>I', 2) + struct.pack('<QQ', 1, 2),
    11: struct.pack('>ii', 7, 1),
    12: struct.pack('>ii', 7, 1),
    13: struct.pack('>i', 7) + struct.pack('=I', 9) + struct.pack('>iiii', 5, 15201, 1, 0)
        + s(b'127.0.0.1') + s(b'udp://239.0.0.1:5000') + struct.pack('>i', 0),
    14: struct.pack('>IIi', 7, 3, 1),
    15: struct.pack('>6I', 15, 768000, 0, 30, 2, 1),
    16: struct.pack('>II', 640, 352),
    17: struct.pack('>ii', 0, 0) + s(b'SnapShot Success') + s(b'/tmp/a.jpg'),
    18: s(b'session'),
    19: struct.pack('>?i', True, 500) + s(b'/snap') + struct.pack('>I', 1) + s(b'g1') + s(b'/bl/g1.bin')
        + struct.pack('>HH', 2, 15258) + struct.pack('>HH', 7, 15001),
    20: struct.pack('>i', -1) + s(b'no camera'),
    21: struct.pack('>i', 0) + s(b'ok'),
    22: struct.pack('>i', 0) + s(b'success'),
    23: s(b'H264') + struct.pack('>4i', 640, 368, 25, 800000) + s(b'OPUS') + struct.pack('>3i', 16000, 1, 32000),
    24: struct.pack('>ii', 1, 0),
    25: s(b'') + b'\x00',
    26: b'\x01',
    27: struct.pack('>i', 1) + s(b'x'),
    28: struct.pack('>i', 0) + s(b'success'),
    29: struct.pack('>ii', 3, 0),
    30: struct.pack('>23i', *([0] * 23)) + s(b'') + s(b'') + struct.pack('>i', 0) + bytes(8)
        + struct.pack('>I', 1) + struct.pack('>I', 0x400001) + bytes(16),
    31: struct.pack('>I', 0x400001),
    32: b'\x00',
}
for index, body in seeds.items():
    with open(os.path.join(out, 'seed_%02d' % index), 'wb') as f:
        f.write(bytes([index]) + body)
