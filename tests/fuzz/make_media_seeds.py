#!/usr/bin/env python3
"""Seeds of the media fuzzers: make_media_seeds.py <sdp-dir> <auth-dir> <ps-dir>."""
import os
import struct
import sys

sdp_dir, auth_dir, ps_dir = sys.argv[1:4]
for d in (sdp_dir, auth_dir, ps_dir):
    os.makedirs(d, exist_ok=True)

sdps = [
    'v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nt=0 0\r\na=range:npt=0-3600.5\r\n'
    'm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n'
    'a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,aM48gA==\r\n'
    'a=framerate:25\r\na=control:stream=0\r\n'
    'm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n'
    'a=fmtp:97 mode=AAC-hbr;sizelength=13\r\na=control:rtsp://127.0.0.1/t/trackID=2\r\n',
    'v=0\nm=audio 0 RTP/AVP 8\nm=video 0 RTP/AVP 33\na=range:npt=now-\n',
    'rtsp://admin:p%40ss@127.0.0.1:554/ch1',
]
for i, t in enumerate(sdps):
    with open(os.path.join(sdp_dir, 'seed%d' % i), 'wb') as f:
        f.write(t.encode())

auths = [
    'Digest realm="testrealm@host.com", qop="auth,auth-int", '
    'nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41"',
    'Basic realm="cam", Digest realm="r", nonce="n1", algorithm=SHA-256, '
    'Digest realm="a\\"b", nonce=n2, algorithm=MD5-sess, stale=FALSE',
]
for i, t in enumerate(auths):
    with open(os.path.join(auth_dir, 'seed%d' % i), 'wb') as f:
        f.write(t.encode())


def pts_bytes(pts, prefix=0x21):
    return bytes([prefix | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, ((pts >> 14) & 0xFE) | 1,
                  (pts >> 7) & 0xFF, ((pts << 1) & 0xFE) | 1])


def pes2(sid, payload, pts=None):
    hdr = pts_bytes(pts) if pts is not None else b''
    body = bytes([0x80, 0x80 if pts is not None else 0, len(hdr)]) + hdr + payload
    return b'\x00\x00\x01' + bytes([sid]) + struct.pack('>H', len(body)) + body


def pes1(sid, payload, pts):
    body = b'\xff\xff' + b'\x40\x20' + pts_bytes(pts) + payload
    return b'\x00\x00\x01' + bytes([sid]) + struct.pack('>H', len(body)) + body


pack2 = b'\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8'
pack1 = b'\x00\x00\x01\xba\x21\x00\x01\x00\x01\x80\x1b\x91'
system = b'\x00\x00\x01\xbb\x00\x0c\x80\x1e\xff\xfe\xe1\x7f\xe0\xe0\xe8\xc0\xc0\x20'
psm = (b'\x00\x00\x01\xbc\x00\x12\xe0\xff\x00\x00\x00\x08'
       b'\x1b\xe0\x00\x00\x90\xc0\x00\x00' + b'\x00' * 4)
nal = b'\x00\x00\x00\x01\x67\x42\x00\x1e' + b'\x00\x00\x01\x65' + b'\x88' * 40
seeds = [
    pack2 + system + psm + pes2(0xe0, nal, 9000) + pes2(0xe0, b'\x11' * 30) + pes2(0xc0, b'\xd5' * 160, 9000),
    pack1 + pes1(0xe0, nal, 3600) + pes1(0xc0, b'\xff\xfd' + b'\x00' * 50, 3600) + b'\x00\x00\x01\xb9',
    b'\x00\x00\x01\xe0\x00\x00\x80\x80\x05' + pts_bytes(1234) + nal,
]
for i, b in enumerate(seeds):
    with open(os.path.join(ps_dir, 'seed%d' % i), 'wb') as f:
        f.write(b)
