#!/usr/bin/env python3
"""Seeds for osd_description_fuzz: a tip-length byte, the tip, then an OSD description."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
cases = [
    ("", "drawtext=text='Court 1'"),
    ("(speaking)", "drawtext=fontfile=%s:text='Judge':x=8:y=8:fontsize=32:fontcolor=white" % font),
    ("O'Neil:50%", "drawtext=fontfile=%s:text='A':box=1:boxcolor=black@0.5" % font),
    ("x", "drawtext=textfile=/etc/hostname"),
    ("", "movie=a.png [m]; [in][m] overlay"),
    ("", "drawtext=/f.ttf:hello:/etc/hostname"),
]
for i, (tip, description) in enumerate(cases):
    data = bytes([len(tip)]) + tip.encode() + description.encode()
    with open(os.path.join(out, "seed_%d" % i), "wb") as f:
        f.write(data)
