#!/usr/bin/env python3
"""Writes SPS units (no start code) as the seed corpus of h264_sps_fuzz: make_sps_seeds.py <dir>."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = [
    '6742c00dda05825b011000000300100000030320f142aa',          # x264 baseline 352x288 25 fps
    '67640028acd940780227e5c044000003000400000300c83c60c658',  # x264 high 1920x1080 (cropped)
    '6764001eacd940b424d8088000000300800000190f8a14cb',        # x264 high 720x576 interlaced
    '67f4000c919b282a10f1f1f80880000003008000000f078a14cb',    # x264 high 4:4:4 322x242
    '6742000003ddc4',                                          # 16x16, emulation byte after level
]
for i, hexes in enumerate(seeds):
    with open(os.path.join(out, 'seed%d.sps' % i), 'wb') as f:
        f.write(bytes.fromhex(hexes))
