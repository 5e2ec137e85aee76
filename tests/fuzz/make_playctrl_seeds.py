#!/usr/bin/env python3
"""Seeds of playctrl_fuzz: make_playctrl_seeds.py <dir>. A program stream with a stream map and
G.711 audio made here, and (with ffmpeg) H.264 in an MPEG program stream and as Annex-B, each
behind its piece-size byte."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def pes(stream_id, pts, payload):
    head = bytes([0x80, 0x80, 5, 0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF,
                  0x01 | ((pts >> 14) & 0xFE), (pts >> 7) & 0xFF, 0x01 | ((pts << 1) & 0xFE)])
    return b'\x00\x00\x01' + bytes([stream_id]) + struct.pack('>H', len(head) + len(payload)) + head + payload


pack = b'\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8'
body = b'\xe0\xff\x00\x00\x00\x08' + b'\x1b\xe0\x00\x00' + b'\x90\xc0\x00\x00' + b'\x00' * 4
psm = b'\x00\x00\x01\xbc' + struct.pack('>H', len(body)) + body
stream = pack + psm + b''.join(pack + pes(0xC0, 3600 * i, bytes(range(i, i + 160))) for i in range(4))
with open(os.path.join(out, 'seed_ps_g711'), 'wb') as f:
    f.write(bytes([5]) + stream)
if shutil.which('ffmpeg'):
    with tempfile.TemporaryDirectory() as tmp:
        for name, fmt in (('ps_h264', 'mpeg'), ('annexb_h264', 'h264')):
            path = os.path.join(tmp, 'clip')
            cmd = ['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10',
                   '-frames:v', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-f', fmt, path]
            if subprocess.call(cmd) != 0:
                continue
            with open(path, 'rb') as src, open(os.path.join(out, 'seed_' + name), 'wb') as f:
                f.write(bytes([7]) + src.read())
