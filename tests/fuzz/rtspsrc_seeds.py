#!/usr/bin/env python3
"""Seeds of rtspsrc_fuzz: the first byte picks the reader (0 Transport server ports,
1 WWW-Authenticate schemes)."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = [
    b'\x00RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A',
    b'\x00server_port=65535-',
    b'\x01Basic realm="cam", Digest realm="cam", nonce="abc", qop="auth"',
    b'\x01Basic realm="Digest \\"zone\\"", title=Basic',
]
for i, s in enumerate(seeds):
    with open(os.path.join(out, 'seed%d' % i), 'wb') as f:
        f.write(s)
