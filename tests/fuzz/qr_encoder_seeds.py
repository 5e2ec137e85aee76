#!/usr/bin/env python3
"""Seeds for qr_encoder_fuzz: a level/version byte, a mask/switch byte, then a text."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = {
    "url_q": bytes([2, 0x0F]) + b"https://court.example.org:8443/hearing/join?room=4711",
    "hello_m_v1": bytes([1 | (1 << 2), 0x10]) + b"HELLO WORLD",
    "digits_l": bytes([0, 0x03]) + b"0123456789" * 40,
    "mixed": bytes([3, 0x25]) + b"abcD123456/AB12\x88\x9f\x93\xfa\x96\x7bxyz\x00tail",
    "kanji_v10": bytes([2 | (10 << 2), 0x17]) + b"\x93\xfa\x96\x7b" * 30,
    "bytes": bytes([1, 0x0F]) + bytes(range(256)),
}
for name, data in seeds.items():
    with open(os.path.join(out, "seed_" + name), "wb") as f:
        f.write(data)
