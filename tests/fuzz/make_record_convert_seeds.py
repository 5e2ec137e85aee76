#!/usr/bin/env python3
"""Seeds of record_convert_fuzz: a codec record and the records of a few RTP packets (H.264
parameter sets, a slice split in FU-A fragments, G.711 and AAC audio), in the harness's second
form (first byte 0: codec record, then the records)."""
import os
import struct
import sys


def rtp(pt, seq, ts, payload, marker=True):
    return struct.pack('>BBHII', 0x80, (0x80 if marker else 0) | pt, seq, ts, 0) + payload


def record(kind, pkt):
    return struct.pack('<II', kind, len(pkt)) + pkt


def seed(audio_type, audio_payload):
    codec = struct.pack('<10I', 25, 160, 120, 600000, 1, 90000, audio_type, 16, 1, 8000)
    sps = bytes([0x67, 0x42, 0xC0, 0x0D, 0xDA, 0x05, 0x07, 0xEC, 0x04, 0x40, 0x00, 0x00, 0x03, 0x00, 0x40,
                 0x00, 0x00, 0x0C, 0xA3, 0xC5, 0x0A, 0xA8])
    pps = bytes([0x68, 0xCE, 0x3C, 0x80])
    body = record(4738, rtp(96, 0, 0, sps)) + record(4738, rtp(96, 1, 0, pps))
    body += record(4738, rtp(96, 2, 0, bytes([0x7C, 0x85]) + bytes(range(1, 200)), False))
    body += record(4738, rtp(96, 3, 0, bytes([0x7C, 0x45]) + bytes(range(1, 100))))
    for i in range(8):
        body += record(4739, rtp(8, i, i * 160, audio_payload))
        body += record(4738, rtp(96, 4 + i, 3600 * (i + 1), bytes([0x41, 0x9A]) + bytes(40)))
    return b'\x00' + codec + body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'pcma'), 'wb') as f:
        f.write(seed(2, bytes([0xD5]) * 160))
    with open(os.path.join(out, 'aac'), 'wb') as f:
        f.write(seed(1, bytes([0x00, 0x10, 0x01, 0x00]) + bytes([0x21, 0x10]) + bytes(30)))


if __name__ == '__main__':
    main()
