#!/usr/bin/env python3
"""Writes packet sequences as seeds for demux_rtp_fuzz: demux_rtp_seeds.py <dir>."""
import os
import struct
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)


def rtp(pt, seq, ts, payload, marker=True, csrcs=0, ext=b'', padding=0):
    flags = 0x80 | csrcs | (0x20 if padding else 0) | (0x10 if ext else 0)
    head = struct.pack('>BBHII', flags, (0x80 if marker else 0) | pt, seq, ts, 0x11223344)
    head += b''.join(struct.pack('>I', 100 + i) for i in range(csrcs))
    if ext:
        head += struct.pack('>HH', 0xBEDE, len(ext) // 4) + ext
    pad = (b'\0' * (padding - 1) + bytes([padding])) if padding else b''
    return head + payload + pad


def seq_of(settings, packets):
    return bytes([settings]) + b''.join(struct.pack('>H', len(p)) + p for p in packets)


aac2 = struct.pack('>HHH', 32, (3 << 3), (2 << 3)) + b'\x21\x22\x23' + b'\x31\x32'
seeds = [
    seq_of(0, [rtp(96, 1, 100, bytes([0x67, 0x42, 0, 0x1E])), rtp(96, 2, 100, bytes([0x65, 0x88, 0x84])),
               rtp(97, 1, 1600, aac2), rtp(97, 2, 3200, aac2, csrcs=2, padding=3)]),
    seq_of(1 | 4, [rtp(8, 1, 160, b'\xd5' * 160), rtp(0, 2, 320, b'\xff' * 160, ext=b'\1\2\3\4'),
                   rtp(96, 3, 100, bytes([0x65, 0x88]))]),
    seq_of(2, [rtp(96, 1, 100, b'\x00\x00\x01\xba' + b'\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8' +
                   b'\x00\x00\x01\xe0\x00\x0b\x80\x80\x05\x21\x00\x01\x00\x01\x00\x00\x00\x01\x65')]),
    seq_of(3 | 4 | 16, [rtp(97, 1, 960, b'\xfc' * 40), rtp(96, 2, 100, bytes([0x40, 0x01, 0x0c])),
                        rtp(96, 3, 100, bytes([0x26, 0x01, 0xaf]))]),
    seq_of(0, [b'\x80\x60', rtp(97, 1, 1, struct.pack('>H', 0xFFFF) + b'\0' * 8), b'\x8f' + b'\0' * 20]),
]
for i, s in enumerate(seeds):
    with open(os.path.join(out_dir, 'seed%d' % i), 'wb') as f:
        f.write(s)
