#!/usr/bin/env python3
"""Seeds of mp4_demuxer_fuzz: make_mp4_seeds.py <dir>. Tiny MP4 files made by ffmpeg (H.264 with
B-frames and AAC, HEVC, audio only); without ffmpeg only the head of an empty MP4."""
import os
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, 'seed_ftyp'), 'wb') as f:
    f.write(b'\x00\x00\x00\x18ftypisom\x00\x00\x02\x00isomiso2\x00\x00\x00\x08free')
clips = [
    ('h264_aac', ['-f', 'lavfi', '-i', 'testsrc=size=32x24:rate=10', '-f', 'lavfi', '-i',
                  'sine=sample_rate=8000', '-t', '0.4', '-c:v', 'libx264', '-bf', '2', '-pix_fmt',
                  'yuv420p', '-c:a', 'aac']),
    ('hevc', ['-f', 'lavfi', '-i', 'testsrc=size=32x24:rate=10', '-frames:v', '3', '-c:v', 'libx265',
              '-x265-params', 'log-level=error', '-pix_fmt', 'yuv420p']),
    ('audio', ['-f', 'lavfi', '-i', 'sine=sample_rate=8000', '-t', '0.3', '-c:a', 'aac']),
]
if shutil.which('ffmpeg'):
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in clips:
            path = os.path.join(tmp, name + '.mp4')
            if subprocess.call(['ffmpeg', '-v', 'error', '-y'] + args + [path]) != 0:
                continue
            shutil.copy(path, os.path.join(out, 'seed_' + name))
