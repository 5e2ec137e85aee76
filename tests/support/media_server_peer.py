#!/usr/bin/env python3
"""A media server stand-in on 127.0.0.1 for the publisher tests: Kvp frames (32-bit big-endian
length with the header, 32-bit type, body); reports on stdout, one line per event.

Prints "port P control C" first. Per publisher connection k: "conn k"; every frame received
"frame k TYPE BODYHEX" (the stream-init requests and announcements are also decoded, see
describe()); the publisher closing "eof k".

The control port takes one line per command and answers "ok" when it is done:
    send TYPE HEX     a frame to the newest connection
    raw HEX           bytes as they stand, in one write
    split HEX N       the first N bytes, a pause, then the rest (two reads on the other side)
    close             closes the newest connection
"""
import asyncio
import struct
import sys


def say(*parts):
    print(*parts, flush=True)


def frame(ftype, body):
    return struct.pack(">II", len(body) + 8, ftype) + body


def text(body, pos):
    (n,) = struct.unpack_from(">I", body, pos)
    return body[pos + 4:pos + 4 + n].decode("latin-1"), pos + 4 + n


def describe(ftype, body):
    """The decoded fields of the requests a publisher sends, for the test to read."""
    try:
        if ftype in (4744, 4886):
            sid, pos = text(body, 0)
            values = struct.unpack_from(">10i", body, pos)
            pos += 40
            extra = ""
            if ftype == 4886:
                (kind,) = struct.unpack_from(">i", body, pos)
                addr, pos = text(body, pos + 4)
                extra = " kind=%d addr=%s" % (kind, addr)
            return "sid=%s values=%s%s" % (sid, ",".join(map(str, values)), extra)
        if ftype == 54609:
            sid, pos = text(body, 0)
            video, audio = struct.unpack_from(">ii", body, pos)
            return "sid=%s video=%d audio=%d" % (sid, video, audio)
        if ftype == 4746:
            sid, _ = text(body, 0)
            return "sid=%s" % sid
    except (struct.error, UnicodeDecodeError):
        return "undecodable"
    return ""


async def main():
    conns = []
    count = 0

    async def on_conn(reader, writer):
        nonlocal count
        count += 1
        k = count
        conns.append(writer)
        say("conn", k)
        try:
            while True:
                head = await reader.readexactly(8)
                length, ftype = struct.unpack(">II", head)
                body = await reader.readexactly(length - 8)
                extra = describe(ftype, body)
                say("frame", k, ftype, body.hex() if len(body) <= 64 else "len%d" % len(body), extra)
        except (asyncio.IncompleteReadError, ConnectionError):
            say("eof", k)
            writer.close()

    async def on_control(reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                return
            parts = line.decode().split()
            target = conns[-1] if conns else None
            if parts[0] == "send" and target:
                target.write(frame(int(parts[1]), bytes.fromhex(parts[2] if len(parts) > 2 else "")))
                await target.drain()
            elif parts[0] == "raw" and target:
                target.write(bytes.fromhex(parts[1]))
                await target.drain()
            elif parts[0] == "split" and target:
                data, n = bytes.fromhex(parts[1]), int(parts[2])
                target.write(data[:n])
                await target.drain()
                await asyncio.sleep(0.2)
                target.write(data[n:])
                await target.drain()
            elif parts[0] == "close" and target:
                target.close()
            writer.write(b"ok\n")
            await writer.drain()

    server = await asyncio.start_server(on_conn, "127.0.0.1", 0)
    control = await asyncio.start_server(on_control, "127.0.0.1", 0)
    say("port", server.sockets[0].getsockname()[1], "control", control.sockets[0].getsockname()[1])
    async with server, control:
        await asyncio.gather(server.serve_forever(), control.serve_forever())


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
