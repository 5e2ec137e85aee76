#!/usr/bin/env python3
"""Writes seeds of the broadcast server's fuzzer: lan_server_seeds.py <dir>. The LAN datagram
seeds, each behind a selector byte: sender 127.0.0.1 with the capture-chain manager present
(0x04) and absent (0x00)."""
import os
import subprocess
import sys

out_dir = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
subprocess.run([sys.executable, os.path.join(here, 'lan_datagram_seeds.py'), out_dir], check=True)
for name in sorted(os.listdir(out_dir)):
    if not name.startswith('lan_'):
        continue
    path = os.path.join(out_dir, name)
    with open(path, 'rb') as f:
        dgram = f.read()
    os.remove(path)
    for sel in (0x04, 0x00):
        with open(os.path.join(out_dir, 'srv_%02x_%s' % (sel, name)), 'wb') as f:
            f.write(bytes([sel]) + dgram)
