#!/usr/bin/env python3
"""Seeds of camera_sample_fuzz: camera_sample_seeds.py <dir>. A head (format, size, orientation,
picture type, cut) before a sample of that format: raw pictures made here, JPEG pictures by
ffmpeg (4:2:0, 4:2:2, 4:4:4) when it is there."""
import os
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def head(fmt, w, h, orientation, ptype):
    return bytes([fmt, (w + 2) & 0xff, ((w + 2) >> 8) & 0x03, (h + 2) & 0xff, ((h + 2) >> 8) & 0x03,
                  orientation, ptype, 0])


w, h = 64, 48
raw = {0: bytes(range(256)) * (w * h * 2 // 256), 1: bytes(range(256)) * (w * h * 3 // 256),
       2: bytes(range(256)) * (w * h * 3 // 2 // 256)}
for fmt, sample in raw.items():
    for orientation, ptype in ((0x00, 2), (0x24, 1), (0x32, 2), (0x43, 1)):
        with open(os.path.join(out, 'seed_%d_%02x_%d' % (fmt, orientation, ptype)), 'wb') as f:
            f.write(head(fmt, w, h, orientation, ptype) + sample)
if shutil.which('ffmpeg'):
    with tempfile.TemporaryDirectory() as tmp:
        for pix in ('yuvj420p', 'yuvj422p', 'yuvj444p'):
            path = os.path.join(tmp, pix + '.jpg')
            cmd = ['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=%dx%d:rate=1' % (w, h),
                   '-frames:v', '1', '-pix_fmt', pix, '-c:v', 'mjpeg', '-f', 'image2', path]
            if subprocess.call(cmd) != 0:
                continue
            with open(path, 'rb') as src, open(os.path.join(out, 'seed_mjpeg_' + pix), 'wb') as f:
                f.write(head(3, w, h, 0x24, 1) + src.read())
