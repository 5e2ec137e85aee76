#!/usr/bin/env python3
"""Seeds for rtc_dispatch_fuzz: two running streams (audio and video queues), then audio with a
gap (the loss tracker asks again), video through the queued connection, a PING, a NACK request,
a packet of an unknown SSRC, a short one, drains, a state change and a stream leaving."""
import os
import struct
import sys

SSRC_A, SSRC_B = 0x11223344, 0x55667788


def stream(session, ssrc, state=5, mode=3, queues=3):
    return struct.pack(">bIBBB", session, ssrc, state, mode, queues)


def rtp(seq, ts, ssrc, payload=b"\x00" * 16):
    return struct.pack(">BBHII", 0x80, 96, seq, ts, ssrc) + payload


def packet(kind, body):
    return struct.pack(">II", 8 + len(body), kind) + body


def send(data, video=False, nat=False):
    op = 0x80 if video else 0
    if nat:
        op |= 0x40
    return bytes([op]) + struct.pack(">H", len(data)) + data


def nat_text(ip, port):
    return struct.pack(">I", len(ip)) + ip + struct.pack(">I", port)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    table = bytes([2]) + stream(0, SSRC_A) + stream(1, SSRC_B, mode=1, queues=1)
    audio = b"".join(send(packet(4739, rtp(seq, seq * 960, SSRC_A))) for seq in (1, 2, 6, 7, 9))
    video = b"".join(send(packet(4738, rtp(seq, seq * 3000, SSRC_A)), video=True) for seq in (1, 2, 3)) + b"\x01"
    ping = send(packet(55120, nat_text(b"127.0.0.8", 6000) + struct.pack(">II", 5, 99)))
    nack = send(packet(55075, struct.pack(">I", 4) + b"uuid" + struct.pack(">II", 0, 2) + struct.pack(">HH", 3, 4)))
    seeds = {
        "audio_gap": table + audio + b"\x02\x00",
        "video_queued": table + video + b"\x02\x00",
        "control": table + ping + nack + send(packet(55121, b"")),
        "unknown_short": table + send(packet(4739, rtp(1, 0, 0xDEAD))) + send(packet(4739, b"\x80\x60")),
        "changes": table + audio + b"\x03\x00\x01\x00\x00\x00\x02" + audio + b"\x04\x01" + audio + b"\x02\x01",
        "nat_source": table + send(packet(55072, nat_text(b"1.2.3.4", 1) + nat_text(b"5.6.7.8", 2)), nat=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
