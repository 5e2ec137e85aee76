#!/usr/bin/env python3
"""A peer of the 8-byte-header framed protocols (Kvp, Owk) on 127.0.0.1 for the service tests;
reports on stdout, one line per event.

server: listens on a port of the system's choice ("port N"); per connection k ("conn k"):
    heartbeats are reported ("hb k COUNT"), every other frame too ("frame k TYPE BODYHEX")
    and echoed back with type + 1; type 9001 closes the connection ("closed k"); type 9002 stops
    reading it and, half a second later, resets it ("reset k"); a peer that closes gives
    "eof k".
client PORT N: opens N connections one after the other, sends type 500 + i with body "c<i>" on
    connection i and reports the echo ("reply i TYPE BODYHEX"); keeps them open until killed.
"""
import asyncio
import struct
import sys

CLOSE_TYPE = 9001
STALL_RESET_TYPE = 9002
HEARTBEAT = 21


def say(*parts):
    print(*parts, flush=True)


async def read_frame(reader):
    head = await reader.readexactly(8)
    length, ftype = struct.unpack(">iI", head)
    body = await reader.readexactly(length - 8)
    return ftype, body


def frame(ftype, body):
    return struct.pack(">iI", len(body) + 8, ftype) + body


async def serve():
    count = 0

    async def on_conn(reader, writer):
        nonlocal count
        count += 1
        k = count
        say("conn", k)
        try:
            while True:
                ftype, body = await read_frame(reader)
                if ftype == HEARTBEAT:
                    say("hb", k, struct.unpack(">h", body[:2])[0] if len(body) >= 2 else -1)
                    continue
                say("frame", k, ftype, body.hex())
                if ftype == CLOSE_TYPE:
                    writer.close()
                    say("closed", k)
                    return
                if ftype == STALL_RESET_TYPE:
                    await asyncio.sleep(0.5)
                    writer.transport.abort()
                    say("reset", k)
                    return
                writer.write(frame(ftype + 1, body))
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            say("eof", k)
            writer.close()

    server = await asyncio.start_server(on_conn, "127.0.0.1", 0)
    say("port", server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


async def client(port, n):
    keep = []
    for i in range(1, n + 1):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        keep.append(writer)
        writer.write(frame(500 + i, b"c%d" % i))
        await writer.drain()
        while True:
            ftype, body = await read_frame(reader)
            if ftype != HEARTBEAT:
                break
        say("reply", i, ftype, body.hex())
    await asyncio.Event().wait()


def main():
    if sys.argv[1] == "server":
        asyncio.run(serve())
    else:
        asyncio.run(client(int(sys.argv[2]), int(sys.argv[3])))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
