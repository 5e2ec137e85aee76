#!/usr/bin/env python3
"""A silent LAN peer for the datagram layer tests: lan_udp_peer.py [host].

Binds a UDP port of the system's choice on host (127.0.0.1 unless given) and prints "port N".
Then one line per datagram received, never answering:
    dgram ID TOTAL TYPE LEN HEX
where ID, TOTAL and TYPE are the header's three big-endian words as struct reads them (all 0 for
a datagram shorter than 12 bytes), LEN the bytes received and HEX the whole datagram.
"""
import socket
import struct
import sys

host = sys.argv[1] if len(sys.argv) > 1 else '127.0.0.1'
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((host, 0))
print('port', sock.getsockname()[1], flush=True)
while True:
    data, _ = sock.recvfrom(65536)
    ident, total, kind = struct.unpack('>III', data[:12]) if len(data) >= 12 else (0, 0, 0)
    print('dgram', ident, total, kind, len(data), data.hex().upper(), flush=True)
