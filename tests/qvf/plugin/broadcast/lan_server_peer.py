#!/usr/bin/env python3
"""LAN peers that talk to a broadcast server: lan_server_peer.py HOST...

Binds one UDP data socket on each HOST (loopback addresses) and a control socket on 127.0.0.1,
then prints "ports CONTROL". Each datagram on the control socket is a command "IDX PORT HEX": the
data socket IDX sends the bytes HEX to 127.0.0.1:PORT. Commands run in the order they come, so the
datagrams reach the server in that order; "sent N" follows the N-th (from 1). Each datagram a data socket receives is printed as
    dgram IDX ID TOTAL TYPE LEN HEX
(the header's three big-endian words as struct reads them, all 0 below 12 bytes). The last socket
is the marker's: before a datagram of it is printed, every datagram already waiting at the others
is, so a reply the server sent before the marker's is printed before it.
"""
import select
import socket
import struct
import sys

ctl = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ctl.bind(('127.0.0.1', 0))
peers = []
for host in sys.argv[1:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 0))
    peers.append(s)
for s in peers:
    s.setblocking(False)


def drain(idx):
    while True:
        try:
            got = peers[idx].recv(65536)
        except BlockingIOError:
            return
        if idx == len(peers) - 1:
            for other in range(len(peers) - 1):
                drain(other)
        ident, total, kind = struct.unpack('>III', got[:12]) if len(got) >= 12 else (0, 0, 0)
        print('dgram', idx, ident, total, kind, len(got), got.hex().upper(), flush=True)


print('ports', ctl.getsockname()[1], flush=True)
sent = 0
while True:
    ready, _, _ = select.select([ctl] + peers, [], [])
    if ctl in ready:
        cmd, _ = ctl.recvfrom(65536)
        idx, port, hexed = cmd.decode().split(' ', 2)
        peers[int(idx)].sendto(bytes.fromhex(hexed.strip()), ('127.0.0.1', int(port)))
        sent += 1
        print('sent', sent, flush=True)
    for idx in range(len(peers)):
        drain(idx)
