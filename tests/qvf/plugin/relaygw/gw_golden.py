#!/usr/bin/env python3
"""Golden bodies of the gateway's messages, written with struct: one "name hex" line each.
The values match the records the codec test fills."""
import struct


def i(v):
    return struct.pack(">i", v)


def s(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack(">I", len(b)) + b


def flag(v):
    return struct.pack(">B", 1 if v else 0)


def d(v):
    return struct.pack(">d", v)


def h(v):
    return struct.pack(">h", v)


def ptr(v):
    return struct.pack("<Q", v)


URL = s("dom") + s("dev") + s("ch") + s("st")
# Request head as constructed: five empty strings, 0, 0, empty, 100, three empty strings.
HEAD = s("") * 5 + i(0) + i(0) + s("") + i(100) + s("") * 3
SPAN = s("20240101") + s("20240102") + i(2)
MARK = i(9) + s("m") + i(30) + s("u") + s("t") + s("r")
PLAYBACK = s("st") + i(11) + i(2048) + i(1) + SPAN + i(5) + s("rtsp://p") + i(1) + MARK + i(96)

BODIES = [
    ("K1", s('{"a":1}') + i(54001) + i(7) + i(1) + flag(False)),
    ("K1empty", s("") + i(0) + i(-1) + i(-1) + flag(False)),
    ("K2", i(1) + i(5)),
    ("K3", URL + i(3) + i(0) + i(0) + s("tok") + HEAD),
    ("K4", URL + i(12) + i(4) + i(0) + s("tok") + HEAD),
    ("K5", i(5) + s("rtsp://x") + i(86400)),
    ("K6", i(6) + s("dom") + i(77)),
    ("K7", s("kt") + i(0) + s(b"\x00\x01\xff")),
    ("K8", i(8) + i(0) + s("self")),
    ("K9", i(9) + i(0) + s("self") + s("peer")),
    ("K10", i(10) + i(0) + s("user")),
    ("K11", i(11) + i(0) + i(3)),
    ("K12", i(12) + i(0) + s("grp")),
    ("K13", i(13) + s("id1") + s("id2") + i(0) + HEAD + s("pic") + i(2)),
    ("K14", i(14) + s("id1") + s("id2") + i(0) + HEAD + s("per") + s("pic") + s(b"\xff\xd8") + i(1)),
    ("K15", i(15) + i(0) + i(99) + i(1)),
    ("S1", s("rtsp://d") + i(0) + s("ok") + i(2) + i(0) + i(21) + i(0)),
    ("S2", PLAYBACK + s("ok") + i(0) + i(22) + i(0)),
    ("S3", i(23) + i(0) + s("ok") + s("a") + i(4) + s("b") + h(1) + h(2) + h(15264) + h(1)),
    ("S4", i(24) + i(-1) + s("bad") + s("a") + i(4) + s("b") + s("c")),
    ("S5", i(25) + i(0) + s("dom") + i(88)),
    ("S6", i(26) + i(-1)),
    ("S7", i(0) + s("ok") + i(27) + i(0) + i(77)),
    ("S8", i(5) + s("no") + i(28) + i(0)),
    ("S9", i(0) + s("ok") + i(29) + i(0) + i(2) + s("p1") + s(b"\x01\x02") + s("e1") + s("p2") + s(b"") + s("e2")),
    ("S10", i(0) + s("ok") + i(30) + i(0) + s(b"\xff\xd8\xff")),
    ("S11", i(0) + s("ok") + i(31) + i(0) + s("pic")),
    ("S12", i(0) + s("ok") + s(b"\xff\xd8") + i(32)),
    ("L1", i(1) + i(54001) + i(7) + i(-2) + s("delivery req msg to server timer out")),
    ("L2", i(33) + s("/x/black.dat") + i(0) + s("ok")),
    ("L3", ptr(0x1234) + i(3) + i(0) + s("127.0.0.1") + i(9000) + s("kt")),
    ("L4", i(34) + i(77) + i(1) + i(0) + s("ok")),
    ("L5", i(35) + i(0) + s("ok")),
    ("L6", i(36) + i(2) + i(-1) + s("bad")),
    ("L7", i(-1) + s("can not write file") + s("") + i(37)),
    ("L8", i(38) + s("grp") + s("/x/black.dat")),
    ("L9", s("id1") + s("id2") + s("per") + s("pic") + s("/x/p.jpg") + i(1) + i(39)),
    ("L10", s("id1") + s("id2") + s("pic") + s("/x/p.jpg") + i(0) + i(40)),
    ("R1", i(41) + s("rtsp://x") + i(60) + s("127.0.0.1") + i(8000)),
    ("R2", i(4) + i(9)),
    ("R3", i(0)),
    ("G1", i(1) + i(2) + s("tok") + flag(True) + d(116.4) + d(39.9) + flag(True) + s("2024") + flag(False)
     + flag(True) + d(3.5) + flag(False) + flag(True) + i(2)),
    ("C45443", i(42) + s("user") + s("127.0.0.1") + i(9000)),
    ("C45451", i(43) + s("127.0.0.1") + i(9000) + i(3)),
]

if __name__ == "__main__":
    for name, body in BODIES:
        print(name, body.hex())
