#!/usr/bin/env python3
"""Seeds of ffdec_fuzz: make_video_seeds.py <dir>. Short elementary streams made by ffmpeg, each
behind its codec byte and cut-size byte (H.264 also fed at unit ends, codec byte 4); without
ffmpeg only a hand-made H.264 start."""
import os
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
streams = [
    (0, ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-bf', '2'], 'h264'),
    (1, ['-c:v', 'libx265', '-x265-params', 'log-level=error', '-pix_fmt', 'yuv420p'], 'hevc'),
    (2, ['-c:v', 'mpeg4'], 'm4v'),
    (3, ['-c:v', 'mpeg2video'], 'mpeg2video'),
    (4, ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-bf', '0', '-x264-params', 'slices=2'], 'h264'),
]
with open(os.path.join(out, 'seed_h264_bare'), 'wb') as f:
    f.write(bytes([0, 7]) + b'\x00\x00\x00\x01\x67\x42\xc0\x1e\xd9\x00\xa0\x47\xfe\xc8' +
            b'\x00\x00\x00\x01\x68\xce\x3c\x80\x00\x00\x00\x01\x65\x88\x84\x00\x33')
if shutil.which('ffmpeg'):
    with tempfile.TemporaryDirectory() as tmp:
        for code, args, fmt in streams:
            path = os.path.join(tmp, 'clip')
            cmd = ['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10',
                   '-frames:v', '4'] + args + ['-f', fmt, path]
            if subprocess.call(cmd) != 0:
                continue
            with open(path, 'rb') as src, open(os.path.join(out, 'seed_%s%s' % (fmt, '_units' if code & 4 else '')), 'wb') as f:
                f.write(bytes([code, 3]) + src.read())
