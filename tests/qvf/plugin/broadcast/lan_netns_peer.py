#!/usr/bin/env python3
"""A LAN device that never answers, for the namespace tests: lan_netns_peer.py [port].

Binds 0.0.0.0 at port (4985 unless given), so that it hears searches sent to the limited and to
the subnet broadcast address as well as its own, and prints "ready". Then one line per datagram:
    dgram SRC DST ID TYPE LEN
SRC the sender's address, DST the address the datagram was sent to (from IP_PKTINFO), ID and
TYPE the header's first and third big-endian words (0 for a datagram shorter than 12 bytes).
Requests waiting for a reply are resent by their sender, one datagram per resend, so the lines
count the resends.
"""
import socket
import struct
import sys

IP_PKTINFO = 8  # Linux; the socket module does not name it everywhere

port = int(sys.argv[1]) if len(sys.argv) > 1 else 4985
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
sock.bind(('0.0.0.0', port))
print('ready', flush=True)
while True:
    data, ancillary, _, (src, _) = sock.recvmsg(2048, 256)
    dst = '?'
    for level, kind, value in ancillary:
        # struct in_pktinfo: interface index, local address, header destination address.
        if level == socket.IPPROTO_IP and kind == IP_PKTINFO and len(value) >= 12:
            dst = socket.inet_ntoa(value[8:12])
    ident, _, mtype = struct.unpack('>III', data[:12]) if len(data) >= 12 else (0, 0, 0)
    print('dgram', src, dst, ident, mtype, len(data), flush=True)
