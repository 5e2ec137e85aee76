#!/usr/bin/env python3
"""Writes black-list files: black_list.py OUT VERSION ITEM... [:: OUT VERSION ITEM...]...

VERSION is the header text ("-" writes no header). Each ITEM is either
  PIC|PERSON|HEX      a record whose feature is the bytes HEX
  PIC|PERSON|@FILE    a record whose feature is the bytes of FILE
  raw:HEX             bytes appended as they are
"""
import struct
import sys


def write(out, version, items):
    data = b"" if version == "-" else version.encode().ljust(8, b"\0")[:8]
    for item in items:
        if item.startswith("raw:"):
            data += bytes.fromhex(item[4:])
            continue
        pic, person, feat = item.split("|")
        if feat.startswith("@"):
            with open(feat[1:], "rb") as f:
                feature = f.read()
        else:
            feature = bytes.fromhex(feat)
        data += struct.pack("<I", len(pic)) + pic.encode()
        data += struct.pack("<I", len(person)) + person.encode()
        data += struct.pack("<i", len(feature)) + feature
    with open(out, "wb") as f:
        f.write(data)


args = sys.argv[1:]
while args:
    end = args.index("::") if "::" in args else len(args)
    write(args[0], args[1], args[2:end])
    args = args[end + 1:]
