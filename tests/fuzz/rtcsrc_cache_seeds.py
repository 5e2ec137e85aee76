#!/usr/bin/env python3
"""Seeds for rtcsrc_cache_fuzz: both paths with the source's default configuration (cache 200,
maximum 1000), frames at 30 per second with steady and jittering arrival, a bit rate above
1200 kbit/s, round trips and a cache change of the clock."""
import os
import struct
import sys


def config(neteq, cache=200, maximum=1000):
    return struct.pack(">Bhh", 1 if neteq else 0, cache, maximum // 4)


def frame(ts, step, size):
    return struct.pack(">IHHI", ts, 0, step, size)


def flagged(flag, value):
    return struct.pack(">IBBHI", 0, flag << 6, 0, 0, value)


def frames(jitter):
    out = b""
    for i in range(60):
        step = 33 + (((i * 37) % 7) * jitter if i % 3 else 0)
        out += frame(i * 3000, step, 4000 + (30000 if i % 30 == 0 else 0))
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "frames_steady": config(False) + frames(0),
        "frames_jitter": config(False) + frames(40),
        "neteq_rate": config(True) + flagged(2, 5200) + frames(25),
        "neteq_rtt_clock": config(True, 100, 3000) + flagged(3, 120) + flagged(1, 400 << 12) + frames(60),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
