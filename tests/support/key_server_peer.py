#!/usr/bin/env python3
"""A key-server host on 127.0.0.1 for the crypto tests, as the gateway reaches it: Kvp frames
(32-bit big-endian length with the header, 32-bit type, body). Each 5080 body (text, value,
data) goes through the key-server stand-in of the crypto device library (cmkdc_process, loaded
with ctypes) and its answer comes back as 5082 on the same connection, with the same text and
value. Heartbeats (type 21) are read and dropped.

It also keeps call ids and registered users: 5083 (session, value, self id) allocates the next
call id for the self id and answers 5084; 5087 (session, value, self id, peer id) answers 5088
with the call id the peer last allocated, or result -1 when it has none; 5110 (session, value,
user id) registers the user and answers 5111 with 0, or -1 when the user is already known. The
answers carry result, description, session, 0 and (5084, 5088) the call id.

usage: key_server_peer.py LIBRARY MODE USER:HEXKEY...
  MODE answer   every request answered by the stand-in
       silent   requests read, never answered
       garbage  every request answered with 48 bytes of 0x5a

Prints "port P" first, then one line per event: "conn K", "request K LEN" (the data's length,
never its bytes), "answer K LEN", "callid K alloc|query RESULT ID", "adduser K RESULT", "eof K".
"""
import asyncio
import ctypes
import struct
import sys

REQUEST = 5080
ANSWER = 5082
HEARTBEAT = 21
CREATE_CALL_ID, CREATE_CALL_ID_ANSWER = 5083, 5084
GET_CALL_ID, GET_CALL_ID_ANSWER = 5087, 5088
ADD_USER, ADD_USER_ANSWER = 5110, 5111
FIRST_CALL_ID = 1001
MAX_FRAME = 1 << 20


def say(*parts):
    print(*parts, flush=True)


def text(body, pos):
    (n,) = struct.unpack_from(">I", body, pos)
    if pos + 4 + n > len(body):
        raise ValueError("string past the body")
    return body[pos + 4:pos + 4 + n], pos + 4 + n


def string(b):
    return struct.pack(">I", len(b)) + b


def main():
    lib = ctypes.CDLL(sys.argv[1])
    mode = sys.argv[2]
    lib.cmkdc_add_user.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib.cmkdc_process.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    for entry in sys.argv[3:]:
        user, key = entry.split(":", 1)
        key = bytes.fromhex(key)
        if lib.cmkdc_add_user(user.encode(), key, len(key)) != 0:
            sys.exit("user %s refused" % user)
    count = 0
    users = {entry.split(":", 1)[0].encode() for entry in sys.argv[3:]}
    calls = {}  # self id -> the call id it last allocated
    next_call = FIRST_CALL_ID

    def owk(k, ftype, body):
        """The answer (type, body) to a call-id or add-user request."""
        nonlocal next_call
        session, _ = struct.unpack_from(">ii", body, 0)
        first, pos = text(body, 8)
        if ftype == CREATE_CALL_ID:
            calls[first] = next_call
            next_call += 1
            result, describe, call = 0, b"", calls[first]
            say("callid", k, "alloc", result, call)
        elif ftype == GET_CALL_ID:
            peer, _ = text(body, pos)
            call = calls.get(peer, 0)
            result, describe = (0, b"") if call else (-1, b"no call id")
            say("callid", k, "query", result, call)
        else:
            result, describe = (-1, b"user exists") if first in users else (0, b"")
            users.add(first)
            say("adduser", k, result)
            return ADD_USER_ANSWER, struct.pack(">i", result) + string(describe) + struct.pack(">ii", session, 0)
        answer = CREATE_CALL_ID_ANSWER if ftype == CREATE_CALL_ID else GET_CALL_ID_ANSWER
        return answer, struct.pack(">i", result) + string(describe) + struct.pack(">iii", session, 0, call)

    def serve(data):
        if mode == "garbage":
            return b"\x5a" * 48
        out = ctypes.create_string_buffer(256)
        n = lib.cmkdc_process(data, len(data), out, 256)
        return out.raw[:n] if n > 0 else b""

    async def on_conn(reader, writer):
        nonlocal count
        count += 1
        k = count
        say("conn", k)
        try:
            while True:
                length, ftype = struct.unpack(">II", await reader.readexactly(8))
                if length < 8 or length > MAX_FRAME:
                    break
                body = await reader.readexactly(length - 8)
                if ftype in (CREATE_CALL_ID, GET_CALL_ID, ADD_USER):
                    if mode == "silent":
                        continue
                    atype, reply = owk(k, ftype, body)
                    writer.write(struct.pack(">II", len(reply) + 8, atype) + reply)
                    await writer.drain()
                    continue
                if ftype != REQUEST:
                    continue
                label, pos = text(body, 0)
                (value,) = struct.unpack_from(">i", body, pos)
                data, _ = text(body, pos + 4)
                say("request", k, len(data))
                if mode == "silent":
                    continue
                answer = serve(data)
                reply = string(label) + struct.pack(">i", value) + string(answer)
                writer.write(struct.pack(">II", len(reply) + 8, ANSWER) + reply)
                await writer.drain()
                say("answer", k, len(answer))
        except (asyncio.IncompleteReadError, ConnectionError, ValueError, struct.error):
            pass
        say("eof", k)
        writer.close()

    async def run():
        server = await asyncio.start_server(on_conn, "127.0.0.1", 0)
        say("port", server.sockets[0].getsockname()[1])
        async with server:
            await server.serve_forever()

    asyncio.run(run())


if __name__ == "__main__":
    main()
