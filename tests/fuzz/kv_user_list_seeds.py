#!/usr/bin/env python3
"""Seeds of the chat session's user-list reader: lists of none, one and two users as the client
writes them (null and empty texts, non-Latin names), and a short one."""
import os
import struct
import sys


def text(s):
    if s is None:
        return struct.pack(">I", 0xFFFFFFFF)
    b = s.encode("utf-16-be")
    return struct.pack(">I", len(b)) + b


def user(uid, name):
    texts = ["court", uid, name, "py", "login", None, "138", "", "", "", "judge", None, "", "", "civil"]
    return b"".join(text(t) for t in texts) + struct.pack(">3d", 120.5, 30.25, 0.0) + struct.pack(">9i", *range(9))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "none": struct.pack(">I", 0),
        "one": struct.pack(">I", 1) + user("u1", "Judge"),
        "two": struct.pack(">I", 2) + user("u1", "\u6cd5\u5b98") + user("u2", "Clerk"),
        "short": struct.pack(">I", 1) + user("u1", "Judge")[:50],
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
