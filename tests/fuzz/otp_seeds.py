#!/usr/bin/env python3
"""Writes seed streams of the long connection's control messages and type lists: otp_seeds.py <dir>."""
import os
import struct
import sys


def msg(mtype, src, dst, body):
    return struct.pack('>ii4h4h', 24 + len(body), mtype, *src, *dst) + body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = [
        msg(19, (7001, 5, 0, 0), (0, 0, 0, 0), b'\0' * 4),
        msg(20, (7001, 5, 0, 0), (0, 0, 0, 0), b'\1') + msg(777, (7001, 5, 1, 1), (1831, 1, 2, 1), b'hi'),
        msg(20, (7001, 0, 0, 0), (0, 0, 0, 0), b'\1'),
        msg(30, (7001, 5, 0, 0), (0, 1, 0, 0), struct.pack('>iii', 2, 46020, 46020)),
        msg(30, (7001, 5, 0, 0), (0, 1, 0, 0), struct.pack('>Ii', 0xffffffff, 7)),
        msg(30, (7001, 5, 0, 0), (0, 1, 0, 0), b'\0\0'),
        msg(21, (7001, 5, 0, 0), (1831, 1, 0, 0), b'\0' * 4) + msg(22, (7001, 5, 0, 0), (1831, 1, 0, 0), b'\0' * 4),
        struct.pack('>i', 23) + b'\0' * 19,
        struct.pack('>ii', 0x7fffffff, 777),
    ]
    for i, s in enumerate(seeds):
        with open(os.path.join(out, 'seed%d.bin' % i), 'wb') as f:
            f.write(s)


if __name__ == '__main__':
    main()
