#!/usr/bin/env python3
"""Seeds of adecode_fuzz: adecode_seeds.py <dir>. A-law and µ-law bytes, and AAC (ADTS) and
Opus streams made by ffmpeg, each behind its decoder byte and cut-size byte."""
import os
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, 'seed_alaw'), 'wb') as f:
    f.write(bytes([2, 9]) + bytes(range(256)))
with open(os.path.join(out, 'seed_ulaw'), 'wb') as f:
    f.write(bytes([3, 9]) + bytes(range(255, -1, -1)))
with open(os.path.join(out, 'seed_opus_silence'), 'wb') as f:
    f.write(bytes([4, 0]) + b'\xf8\xff\xfe' * 4)
if shutil.which('ffmpeg'):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'clip.aac')
        cmd = ['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=sample_rate=16000:duration=0.2',
               '-c:a', 'aac', '-b:a', '32k', '-f', 'adts', path]
        if subprocess.call(cmd) == 0:
            with open(path, 'rb') as src, open(os.path.join(out, 'seed_adts'), 'wb') as f:
                f.write(bytes([1, 1]) + src.read())
