#!/usr/bin/env python3
"""The server a node's gateway plug-in logs in to, on 127.0.0.1, for end-to-end tests of the
client with the real SDK; reports on stdout, one line per event.

Kvp frames: 32-bit big-endian length (with the 8-byte header), 32-bit type, body. Heartbeats
(type 21) are answered with a heartbeat. Every carrier (type 35: text length, JSON text, message
type, sequence number, sender, notify flag, big-endian) is reported as
    "carrier K TYPE SEQ SENDER NOTIFY JSON"
and these are answered under the request's number and sender ("answer K TYPE SEQ RESULT"):
    54001 registration -> 54003: result 0 with --domain, "Peer court" and the token "tok-peer-N"
          (N counts the registrations), or the refusal set for it (see below) with the other
          login's token "tok-other";
    54005 logout -> 54007, 54009 keep-alive -> 54011, 54013 reconnect -> 54015,
    54017 kick-out -> 54019: result 0;
    with --live-url URL (only then) the two steps of a live play of a client whose plays count as
    a terminal's: 584 media address -> 585: result 0, 127.0.0.1 and --media-port (default the
    peer's own port) as the media server, no relay;
    383 a live service's address -> 384: result 0 and URL as "strDynamicUrl", whatever service
        and stream the request names.
--answers TABLE (a JSON object, text or @file) answers further carriers: {"422": [423, TEXT]}
answers a 422 with a 423 whose JSON text is TEXT, "{seq}" in it replaced by the request's
sequence number; a TEXT that is not JSON is sent as it stands.
Other carriers are only reported. "port P" comes first; "conn K" and "eof K" per connection; a
frame longer than the cap or not a carrier it can read closes its connection ("bad K").

--refuse CODE refuses the first registration with CODE; --live-url and --media-port as above.
--seed-password PW makes every 54003 carry secrets as a careless server might: PW under an
escaped name ("str\u0050assword"), its MD5 digest as "strUserPwd", and the token under the
escaped name "strUserToken\u0049D" (which a JSON reader takes for "strUserTokenID"); a client
must log none of them. Control lines on stdin:
    refuse CODE   the next registration is refused with CODE ("ok")
The peer ends when its stdin closes.
"""
import argparse
import asyncio
import hashlib
import json
import struct
import sys

HEARTBEAT = 21
CARRIER = 35
MAX_FRAME = 1 << 20
ANSWERS = {54005: 54007, 54009: 54011, 54013: 54015, 54017: 54019}


def say(*parts):
    print(*parts, flush=True)


def frame(ftype, body):
    return struct.pack(">II", len(body) + 8, ftype) + body


def read_carrier(body):
    """(text, type, seq, sender, notify) of a carrier body, or None."""
    if len(body) < 4:
        return None
    (n,) = struct.unpack_from(">I", body, 0)
    if len(body) != n + 17:
        return None
    text = body[4:4 + n].decode("utf-8", "replace")
    mtype, seq, sender, notify = struct.unpack_from(">iiiB", body, 4 + n)
    return text, mtype, seq, sender, notify != 0


def carrier(text, mtype, seq, sender):
    data = text.encode("utf-8")
    return frame(CARRIER, struct.pack(">I", len(data)) + data + struct.pack(">iiiB", mtype, seq, sender, 0))


class Peer:
    def __init__(self, args):
        self.domain = args.domain
        self.live_url = args.live_url
        self.media_port = args.media_port
        self.port = 0
        self.refusals = [args.refuse] if args.refuse is not None else []
        self.registrations = 0
        self.count = 0
        self.seed = args.seed_password
        self.table = {}
        if args.answers:
            text = args.answers
            if text.startswith("@"):
                with open(text[1:], encoding="utf-8") as f:
                    text = f.read()
            self.table = {int(k): (int(v[0]), str(v[1])) for k, v in json.loads(text).items()}

    def answer(self, mtype):
        """(answer type, its JSON, result) for a request the server answers, or None."""
        if mtype == 54001:
            self.registrations += 1
            if self.refusals:
                code = self.refusals.pop(0)
                return 54003, {"nResultCode": code, "strResultDescribe": "refused",
                               "strUserTokenID": "tok-other"}, code
            return 54003, {"nResultCode": 0, "strResultDescribe": "", "strUserDomainCode": self.domain,
                           "strUserDomainName": "Peer court", "strUserTokenID": "tok-peer-%d" % self.registrations,
                           "nUserTimeout": 60}, 0
        if mtype in ANSWERS:
            return ANSWERS[mtype], {"nResultCode": 0, "strResultDescribe": ""}, 0
        if mtype == 584 and self.live_url:
            return 585, {"nResultCode": 0, "strResultDescribe": "", "strIP": "127.0.0.1",
                         "nPort": self.media_port or self.port,
                         "streamUrl": "", "strPassServerIP": "", "nPassServerPort": 0}, 0
        if mtype == 383 and self.live_url:
            return 384, {"nResultCode": 0, "strResultDescribe": "", "strDynamicUrl": self.live_url,
                         "m_DevProtocolType": 0}, 0
        return None

    def text(self, rtype, rjson):
        """The answer's JSON text, with the seeded secrets when asked for."""
        if rtype == 54003 and self.seed is not None:
            rjson = dict(rjson, strPasswordSeed=self.seed,
                         strUserPwd=hashlib.md5(self.seed.encode("utf-8")).hexdigest())
        text = json.dumps(rjson, separators=(",", ":"))
        if rtype == 54003 and self.seed is not None:
            text = text.replace('"strPasswordSeed"', '"str\\u0050assword"')
            text = text.replace('"strUserTokenID"', '"strUserToken\\u0049D"')
        return text

    async def on_conn(self, reader, writer):
        self.count += 1
        k = self.count
        say("conn", k)
        try:
            while True:
                head = await reader.readexactly(8)
                length, ftype = struct.unpack(">II", head)
                if length < 8 or length > MAX_FRAME:
                    say("bad", k)
                    break
                body = await reader.readexactly(length - 8)
                if ftype == HEARTBEAT:
                    writer.write(frame(HEARTBEAT, body[:2].ljust(2, b"\0")))
                    await writer.drain()
                    continue
                got = read_carrier(body) if ftype == CARRIER else None
                if got is None:
                    say("bad", k)
                    break
                text, mtype, seq, sender, notify = got
                say("carrier", k, mtype, seq, sender, int(notify), text.replace("\n", " "))
                if mtype in self.table:
                    rtype, rtext = self.table[mtype]
                    writer.write(carrier(rtext.replace("{seq}", str(seq)), rtype, seq, sender))
                    await writer.drain()
                    say("answer", k, rtype, seq, 0)
                    continue
                reply = self.answer(mtype)
                if reply is None:
                    continue
                rtype, rjson, result = reply
                writer.write(carrier(self.text(rtype, rjson), rtype, seq, sender))
                await writer.drain()
                say("answer", k, rtype, seq, result)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        say("eof", k)
        writer.close()

    async def control(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                return
            words = line.decode("utf-8", "replace").split()
            if len(words) == 2 and words[0] == "refuse" and words[1].lstrip("-").isdigit():
                self.refusals.append(int(words[1]))
                say("ok")
            elif words:
                say("unknown", " ".join(words))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--refuse", type=int)
    parser.add_argument("--domain", default="QD")
    parser.add_argument("--seed-password")
    parser.add_argument("--live-url")
    parser.add_argument("--media-port", type=int, default=0)
    parser.add_argument("--answers")
    peer = Peer(parser.parse_args())
    server = await asyncio.start_server(peer.on_conn, "127.0.0.1", 0)
    peer.port = server.sockets[0].getsockname()[1]
    say("port", peer.port)
    async with server:
        await peer.control()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
