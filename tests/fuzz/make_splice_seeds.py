#!/usr/bin/env python3
"""Writes packet sequences as seeds for splice_fuzz: make_splice_seeds.py <dir>."""
import os
import struct
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)


def rtp(seq, ts, marker, payload, padding=0, ext=b''):
    flags = 0x80 | (0x20 if padding else 0) | (0x10 if ext else 0)
    head = struct.pack('>BBHII', flags, (0x80 if marker else 0) | 96, seq & 0xFFFF, ts & 0xFFFFFFFF, 0x1234)
    if ext:
        head += struct.pack('>HH', 0xBEDE, len(ext) // 4) + ext
    pad = (b'\0' * (padding - 1) + bytes([padding])) if padding else b''
    return head + payload + pad


def seq_of(settings, packets, kind=0):
    return bytes([settings, kind]) + b''.join(struct.pack('>H', len(p)) + p for p in packets)


sps = bytes([0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x68, 0x40])
pps = bytes([0x68, 0xCE, 0x38, 0x80])
stap = bytes([0x18]) + struct.pack('>H', len(sps)) + sps + struct.pack('>H', len(pps)) + pps
seeds = [
    (0x30, [rtp(1, 100, False, stap), rtp(2, 100, False, bytes([0x7C, 0x85, 0x88, 1])),
            rtp(3, 100, True, bytes([0x7C, 0x45, 2])), rtp(4, 200, True, bytes([0x41, 0xE0, 3]))]),
    (0x35, [rtp(65535, 0xFFFFFFF0, False, bytes([0x9C, 0x85, 0xA1])),
            rtp(0, 0xFFFFFFF0, True, bytes([0x9C, 0x45, 0xA2])),
            rtp(2, 0x10, True, bytes([0x81, 0xC1]), padding=4)]),
    (0x46, [rtp(10, 1000, True, bytes([0x65, 0x88, 0x84]), ext=b'\1\2\3\4'),
            rtp(9, 1000, True, bytes([0x09, 0xF0])), rtp(12, 4000, True, bytes([0x41, 0x40]))]),
    (0x8C, [rtp(n, 90 * n, n % 3 == 0, bytes([0x41, 0xE0 if n % 3 == 1 else 0x40, n])) for n in range(1, 40)]),
]
# HEVC (kind 1): VPS, an aggregation packet, a fragmented IDR; TS (kind 5): PAT, PMT, PES.
hevc = [rtp(1, 100, False, bytes([0x40, 0x01, 0x0C, 0x01])),
        rtp(2, 100, False, bytes([0x60, 0x01, 0x00, 0x03, 0x42, 0x01, 0x01, 0x00, 0x02, 0x44, 0x01])),
        rtp(3, 100, False, bytes([0x62, 0x01, 0x93, 0xAF])), rtp(4, 100, True, bytes([0x62, 0x01, 0x53, 0xB0])),
        rtp(5, 200, True, bytes([0x02, 0x01, 0xD0]))]
pat = bytes([0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00])
pmt = bytes([0x47, 0x50, 0x00, 0x10, 0x00, 0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00,
             0x1B, 0xE1, 0x00, 0xF0, 0x00])
pes = bytes([0x47, 0x41, 0x00, 0x10, 0x00, 0x00, 0x01, 0xE0])
ts_payload = b''.join(p + b'\xff' * (188 - len(p)) for p in (pat, pmt, pes))
for i, (settings, packets) in enumerate(seeds):
    with open(os.path.join(out_dir, 'seed%d.bin' % i), 'wb') as f:
        f.write(seq_of(settings, packets))
with open(os.path.join(out_dir, 'seed_hevc.bin'), 'wb') as f:
    f.write(seq_of(0x30, hevc, 1))
with open(os.path.join(out_dir, 'seed_ts.bin'), 'wb') as f:
    f.write(seq_of(0x30, [rtp(1, 0, True, ts_payload), rtp(2, 0, True, ts_payload)], 5))
