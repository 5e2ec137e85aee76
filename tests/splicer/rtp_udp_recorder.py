#!/usr/bin/env python3
"""Records the RTP packets sent to a UDP port on 127.0.0.1 into a file, each led by its
16-bit big-endian length (the framing of RFC 4571, as rtpstreampay writes it).

    rtp_udp_recorder.py OUT_FILE

Prints the port it listens on, then records until a datagram b"END" arrives (the test sends
it once the sender has finished) or 30 s pass without a datagram. RTCP packets (types 200 to
204), which the sender may aim at the same port, are left out.
"""
import socket
import struct
import sys


def main():
    out_path = sys.argv[1]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(30)
    print(sock.getsockname()[1], flush=True)
    count = 0
    with open(out_path, "wb") as out:
        while True:
            try:
                data = sock.recv(65536)
            except socket.timeout:
                return 1
            if data == b"END":
                break
            if len(data) >= 2 and 200 <= data[1] <= 204:
                continue
            out.write(struct.pack(">H", len(data)) + data)
            count += 1
    print(count, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
