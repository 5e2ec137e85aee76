#!/usr/bin/env python3
"""Seeds of rtp_info_fuzz: first byte even an RTP-Info value (then a NUL and a control URL),
odd an RTCP compound packet."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
sr = struct.pack('>BBHIIIIII', 0x80, 200, 6, 0x11223344, 0xE56F0001, 0x80000000, 90000, 9, 99)
rr = struct.pack('>BBHI', 0x80, 201, 1, 7)
seeds = [
    b'\x00url=rtsp://127.0.0.1:8554/test/stream=0;seq=13297;rtptime=2580734950, '
    b'url=rtsp://127.0.0.1:8554/test/stream=1;seq=7201;rtptime=1094328111\x00stream=1',
    b'\x00url="rtsp://h/a,b;c";rtptime=0;seq=65535,url=trackID=2\x00rtsp://u:p@h/a,b;c',
    b'\x00url=rtsp://h/x,y;seq=5;rtptime=4294967296\x00x,y',
    b'\x01' + rr + sr,
    b'\x01' + sr[:20],
]
for i, s in enumerate(seeds):
    with open(os.path.join(out, 'seed%d' % i), 'wb') as f:
        f.write(s)
