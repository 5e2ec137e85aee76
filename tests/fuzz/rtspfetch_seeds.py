#!/usr/bin/env python3
"""Seeds of rtspfetch_fuzz: the first byte picks the reader (0 parameter sets, 1 Session and
Transport values, 2 RTCP, 3 URL)."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = [
    b'\x00Z0IAHpWoLQ9puAgICBA=,aM48gA==',
    b'\x00Z0IAHpWoLQ9puAgICBA=',
    b'\x01RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1A2B3C4D;timeout=60',
    b'\x01interleaved=12',
    b'\x02' + bytes([0x81, 201, 0, 7]) + bytes(28) + bytes([0x81, 203, 0, 1, 0, 0, 0, 1]),
    b'\x02' + bytes([0x81, 200, 0xff, 0xff]) + bytes(8),
    b'\x03rtsp://user:pass@host:554/a@b',
]
for i, s in enumerate(seeds):
    with open(os.path.join(out, 'seed%d' % i), 'wb') as f:
        f.write(s)
