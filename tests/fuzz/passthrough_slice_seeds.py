#!/usr/bin/env python3
"""Writes seeds for passthrough_slice_fuzz: passthrough_slice_seeds.py <dir>. An even first byte
picks the slice-type reader (the rest is one recorded frame), an odd one the ini reader."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = [
    b'\x00' + bytes([0, 0, 0, 1, 0x67, 0x42, 0, 0x1E]),
    b'\x00' + bytes([0, 0, 0, 1, 0x65, 0x88, 0x84]),
    b'\x00' + bytes([0, 0, 0, 1, 0x41, 0x9A, 0x02]),
    b'\x00' + bytes([0, 0, 0, 1, 0x41, 0, 0, 3, 1, 0, 0, 3, 0, 0x20]),
    b'\x01' + b'Width=1280\nHeight=720\nFilePath=/tmp/cam.pcap\n',
    b'\x01' + b'FilePath=\r\nWidth=-4\n',
]
for i, s in enumerate(seeds):
    with open(os.path.join(out, 'seed_%02d' % i), 'wb') as f:
        f.write(s)
