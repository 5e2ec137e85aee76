#!/usr/bin/env python3
"""Seeds for rtc_link_fuzz: records of (2-byte length, action, datagram) with valid segments."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
CONV = 0x11223344


def seg(cmd, sn, data=b"", frg=0, una=0, sender_una=0):
    return struct.pack("<IBBHIIIII", CONV, cmd, frg, 1024, 1000, sn, una, len(data), sender_una) + data


def rec(dgram, action=2):
    return struct.pack(">HB", len(dgram), action) + dgram


pkt = struct.pack(">II", 12, 4738) + b"rtp!"
seeds = {
    "push": rec(seg(81, 0, pkt)),
    "frag": rec(seg(81, 0, pkt[:6], frg=1) + seg(81, 1, pkt[6:])),
    "jump": rec(seg(81, 5, pkt)) + rec(seg(81, 9, pkt, sender_una=8)),
    "ack": rec(seg(82, 0), 3) + rec(seg(83, 0) + seg(84, 0)),
    "bad": rec(struct.pack(">II", 4, 4738), 1),
}


def text(t):
    return struct.pack(">I", len(t)) + t


nat = text(b"10.0.0.2") + struct.pack(">I", 20001) + text(b"1.2.3.4") + struct.pack(">I", 40001)
probe = text(b"1.2.3.4") + struct.pack(">II", 40001, 0) + struct.pack(">I", 123456)
seeds["nat_answer"] = struct.pack(">II", 8 + len(nat), 55072) + nat
seeds["probe_in_kcp"] = rec(seg(81, 0, struct.pack(">II", 8 + len(probe), 55073) + probe))
seeds["nat_long_text"] = struct.pack(">II", 16, 55072) + struct.pack(">I", 0xFFFFFFF0) + b"x"
nack = text(b"client-uuid") + struct.pack(">II", 7, 2) + struct.pack(">HH", 3, 65535)
seeds["nack"] = struct.pack(">II", 8 + len(nack), 55075) + nack
stat = text(b"srv") + struct.pack(">8I", 0, 900, 25, 20, 31, 4, 3, 5000)
seeds["stream_stat"] = struct.pack(">II", 8 + len(stat), 55076) + stat
seeds["stream_stat_short"] = struct.pack(">II", 8 + 15, 55076) + text(b"srv") + struct.pack(">2I", 0, 900)
ctrl = text(b"srv") + struct.pack(">4I", 7, 1, 2, 3)
seeds["stream_ctrl"] = struct.pack(">II", 8 + len(ctrl), 55066) + ctrl
for name, body in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)
