#!/usr/bin/env python3
"""Seeds for render_neteq_fuzz: a rate byte, then records of a 16-bit length and an RTP packet
(length 0: pulls). G.711 mu-law and A-law streams with a gap and a swap, one across the sequence
wrap, packets with CSRCs, an extension and padding, and an Opus stream of libopus-shaped frames."""
import os
import struct
import sys


def rtp(pt, seq, ts, payload, csrc=0, ext=None, pad=0):
    first = 0x80 | csrc | (0x10 if ext is not None else 0) | (0x20 if pad else 0)
    head = struct.pack(">BBHII", first, pt, seq & 0xFFFF, ts & 0xFFFFFFFF, 0x11223344)
    head += b"\x00\x00\x00\x01" * csrc
    if ext is not None:
        head += struct.pack(">HH", 0xBEDE, len(ext) // 4) + ext
    tail = (b"\x00" * (pad - 1) + bytes([pad])) if pad else b""
    return head + payload + tail


def record(packet):
    return struct.pack(">H", len(packet)) + packet


PULL = struct.pack(">H", 0)


def stream(pt, first_seq, count, step, payload, order=None):
    seqs = list(range(count)) if order is None else order
    out = b""
    for i in seqs:
        out += record(rtp(pt, first_seq + i, i * step, payload)) + PULL
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    ulaw = bytes((i * 37) & 0xFF for i in range(160))
    opus = bytes([0x08]) + bytes(range(40))  # TOC: SILK NB 20 ms, one frame
    seeds = {
        "ulaw": bytes([1]) + stream(0, 100, 30, 160, ulaw, [0, 1, 3, 2, 4, 6, 7, 8, 9, 10]),
        "alaw_wrap": bytes([2]) + stream(8, 65530, 12, 160, ulaw),
        "opus": bytes([1]) + stream(111, 5, 20, 960, opus),
        "shapes": bytes([0]) + record(rtp(0, 1, 0, ulaw, csrc=2)) + record(rtp(0, 2, 160, ulaw, ext=b"\x10\x20\x30\x40"))
        + record(rtp(8, 3, 320, ulaw, pad=4)) + PULL + PULL,
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
