#!/usr/bin/env python3
"""Seeds for the crypto device fuzzers: cm_seeds.py <device dir> <response dir> [<stream dir>
[<command stream dir>]]. Device inputs
are runs of (16-bit length, 16-bit answer limit, command frame); response inputs one frame."""
import os
import struct
import sys


def frame(code, payload, seq=7):
    length = (len(payload) + 4 + 3) & ~3
    body = struct.pack('>HHHHHH', 0x0651, length, 0, seq, code, len(payload)) + payload
    return body + bytes(length + 8 - len(body))


def user(uid):
    return uid[:20].rjust(20, b'\0')


T = struct.pack('>I', 1700000000)
commands = {
    'wake': frame(0xCE01, b'\2\0\0\0' + user(b'alice')),
    'login': frame(0xCE02, T + user(b'alice') + b'\2' + b'pw'.ljust(12, b'\0')),
    'change': frame(0xCE03, T + b'\2\3' + b'pw' + b'new'),
    'lowpower': frame(0xCE05, b''),
    'reset': frame(0xCE0F, T + user(b'alice')),
    'bind': frame(0xDD04, user(b'alice')),
    'unbind': frame(0xDD05, user(b'alice')),
    'query': frame(0xDD06, user(b'alice')),
    'destroy': frame(0xBB05, T),
    'encrypt': frame(0xFF01, b'\2\1' + T + struct.pack('>IH', 0xFEEDBEEF, 5) + b'hello'),
    'decrypt': frame(0xFF02, b'\2\1' + T + struct.pack('>IH', 0xFEEDBEEF, 33) + bytes(33)),
}
responses = {
    'login': frame(0xCE12, b'\0'),
    'wake': frame(0xCE11, b'\0' + bytes(8) + struct.pack('>I', 2304) + b'\0'),
    'change': frame(0xCE13, b'\0\0'),
    'query': frame(0xDD16, b'\0' + user(b'alice')),
    'key': frame(0xEE14, b'\0\0\0' + struct.pack('>I', 9)),
    'kdc': frame(0xBB16, b'\0abc'),
    'invite': frame(0xCC11, b'\0' + struct.pack('>I', 5) + b'xy'),
    'confirm': frame(0xCC12, b'\0' + struct.pack('>I', 5)),
    'encrypted': frame(0xFF11, b'\0\0\0\0' + bytes(33)),
    'decrypted': frame(0xFF12, b'\0\0' + struct.pack('>H', 5) + b'hello'),
    'failed': frame(0xFF11, b'\x10\0\0\0'),
}
dev_dir, rsp_dir = sys.argv[1], sys.argv[2]
os.makedirs(dev_dir, exist_ok=True)
os.makedirs(rsp_dir, exist_ok=True)
run = b''
for name, f in commands.items():
    one = struct.pack('>HH', len(f), 1024) + f
    run += one
    open(os.path.join(dev_dir, name), 'wb').write(one)
open(os.path.join(dev_dir, 'all'), 'wb').write(run)
open(os.path.join(dev_dir, 'state'), 'wb').write(
    b'\xffcmdevice 1\nkey ' + b'11' * 32 + b'\nwakeup 2304\nbound -\ndestroyed 0\n'
    b'user 616c696365 ' + b'07' * 16 + b' 1 ' + b'ab' * 32 + b' ' + b'ab' * 32 + b'\n')
for name, f in responses.items():
    open(os.path.join(rsp_dir, name), 'wb').write(f)
# The network device's stream: every response back to back, behind the 4 bytes that choose
# the cuts (3 reads of 7-byte steps; never dropped) and once dropped after the second frame.
if len(sys.argv) > 3:
    tcp_dir = sys.argv[3]
    os.makedirs(tcp_dir, exist_ok=True)
    stream = b''.join(responses.values())
    open(os.path.join(tcp_dir, 'stream'), 'wb').write(b'\x02\x00\x07\xff' + stream)
    open(os.path.join(tcp_dir, 'dropped'), 'wb').write(b'\x07\x00\x01\x02' + stream)
# The simulator's side: every command back to back, behind the 3 bytes that choose the cuts.
if len(sys.argv) > 4:
    cmd_dir = sys.argv[4]
    os.makedirs(cmd_dir, exist_ok=True)
    stream = b''.join(commands.values())
    open(os.path.join(cmd_dir, 'stream'), 'wb').write(b'\x03\x00\x05' + stream)
    open(os.path.join(cmd_dir, 'whole'), 'wb').write(b'\x00\x00\x00' + stream)
# Encrypted frames (16-bit little-endian block lengths) and the same as message texts in Base64.
if len(sys.argv) > 5:
    import base64
    frame_dir = sys.argv[5]
    os.makedirs(frame_dir, exist_ok=True)
    frames = {
        'one_byte': b'\x01\x00z',
        'three_blocks': b''.join(struct.pack('<H', n) + bytes(n) for n in (40, 4028, 1)),
        'overrun': b'\x02\x00z',
        'empty_block': b'\x00\x00',
        'long_block': struct.pack('<H', 10129) + bytes(10129),
    }
    for name, f in frames.items():
        open(os.path.join(frame_dir, name), 'wb').write(f)
        open(os.path.join(frame_dir, name + '.b64'), 'wb').write(base64.b64encode(f))
