#!/usr/bin/env python3
"""Writes local binary bodies as seeds: qvf_local_seeds.py <dir>. The first byte is the index of
the record's type in kLocalMsgTypes (qvf_local_msg.h), read from that header."""
import os
import re
import struct
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
header = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'qvf', 'message',
                      'qvf_local_msg.h')
text = open(header, encoding='utf-8').read()
table = re.search(r'kLocalMsgTypes\[\] = \{([^}]*)\}', text).group(1)
types = [int(t) for t in re.findall(r'\d+', table)]


def s(b):
    return struct.pack('>I', len(b)) + b


bodies = {
    45004: struct.pack('>iii', 7, 3, 1) + s(b'rtsp://127.0.0.1/a') + s(b'') + s(b'') + bytes(8)
    + struct.pack('>iiiiif', 1, 1, 0, 0, 0, 1.0) + s(b'') + s(b'') + struct.pack('>iii2?', 0, 0, 0, 0, 1)
    + s(b'u') + struct.pack('>ii', 2, 1) + s(b'') + struct.pack('>iii', 0, 0, 0) + s(b'') + bytes(16),
    45457: struct.pack('>III', 2, 10, 11),
    45453: struct.pack('>iI', 9000, 1) + s(b'127.0.0.1') + struct.pack('>I', 0xFFFFFFFF),
    45057: struct.pack('>?iI', True, 500, 0) + struct.pack('>I', 1) + s(b'g') + s(b'p'),
    54262: struct.pack('>ii', 0, 0) + s(b'tk') + b'\1' + struct.pack('>dd', 1.5, 2.5) + b'\1' + s(b'2024')
    + b'\1' + struct.pack('>d', 3.0) + b'\0\1' + struct.pack('>i', 3) + b'\0',
    45003: struct.pack('>iIIIfii', 1, 2, 3, 4, 0.5, 640, 480) + s(b'H264') + s(b'AAC')
    + struct.pack('>IIIfIiiii', 90000, 8000, 1, 2.5, 0, 0, 0, 0, 0) + s(b'tip'),
    45448: struct.pack('>i', 0) + s(b'old') + s(b'new'),
    45458: b'',
    45303: struct.pack('>9i', 0, 0, 25, 0, 0, 640, 480, 4, 0) + struct.pack('>9i', 12, 16, 1, 16000, 32000, 8, 1, 0, 0)
    + bytes(20) + s(b'') + s(b'') + struct.pack('>i', 0) + bytes(8) + struct.pack('>II', 1, 7) + bytes(16)
    + struct.pack('>13i', 1024, 0, 0, 0, 0, 0, 90000, 0, 25, 4, 1, 0, 0) + struct.pack('>I', 0) + s(b'x')
    + s(b'127.0.0.1') + struct.pack('>i', 8554) + s(b'u') + struct.pack('>I', 7) + struct.pack('>4h', 1831, 1, 15263, 1),
}
for ty, body in bodies.items():
    with open(os.path.join(out_dir, 'local%d.bin' % ty), 'wb') as f:
        f.write(bytes([types.index(ty)]) + body)
# The crypto module's records, picked by the first bytes 0xFC to 0xFF.
crypto = {
    0xFC: struct.pack('>I', 1) + bytes(8) + struct.pack('>II', 320, 7) + bytes(8) + struct.pack('>I', 88) + bytes(8),
    0xFD: struct.pack('>I', 1) + bytes(8) + struct.pack('>II', 324, 7) + bytes(8),
    0xFE: struct.pack('>I', 5) + bytes(8) + struct.pack('>II', 100, 3) + bytes(8) + struct.pack('>I', 64) + bytes(8),
    0xFF: struct.pack('>I', 5) + bytes(8) + struct.pack('>II', 100, 0) + bytes(8),
}
for pick, body in crypto.items():
    with open(os.path.join(out_dir, 'crypto%02X.bin' % pick), 'wb') as f:
        f.write(bytes([pick]) + body)
