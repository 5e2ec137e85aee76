#!/usr/bin/env python3
"""The court stand-in: the servers a Jurisline client talks to, on 127.0.0.1 only (README.md).

    court.py [--seed FILE] [--settings FILE] [--state DIR] [--clips DIR] [--relay PROGRAM]
             [--gateway-port N] [--http-port N] [--web DIR] [--log FILE]

Prints "gateway P", "http P", "relay L A V" and then "ready" on stdout once everything listens,
then one line per event ("log ..."), unless --log names a file for them. Runs until its stdin
closes, "quit" comes on stdin, or SIGTERM ("cut recordings" on stdin breaks off every play of a
recording, as a server that failed mid-way would); then it stops the relay and the ffmpeg feeds it
started and ends. With --state the court keeps its logins and hearings there and takes them
back when started again on the same ports.
"""
import argparse
import asyncio
import os
import shutil
import signal
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The checkout stays as it was: no compiled modules beside the sources.
sys.dont_write_bytecode = True

import court_cameras  # noqa: E402
import court_gateway  # noqa: E402
import court_http  # noqa: E402
import court_media  # noqa: E402
import court_state  # noqa: E402


def default_relay():
    build = os.environ.get("BUILD_DIR", os.path.join(HERE, "..", "..", "..", "build"))
    return os.path.join(build, "bin", "court_relay")


async def serve(args, log):
    court = court_state.Court(args.seed, args.settings, args.state)
    media = court_media.Media(court, args.relay, args.state, args.clips, log)
    gateway = court_gateway.Gateway(court, media, log)
    web = court_http.Web(court, gateway, media, args.web, log)
    gateway.cameras = web.cameras = court_cameras.Cameras(court, media, log)
    gw_server = await asyncio.start_server(gateway.on_conn, "127.0.0.1", args.gateway_port)
    http_server = await asyncio.start_server(web.on_conn, "127.0.0.1", args.http_port, limit=court_http.MAX_LINE)
    web.port = media.http_port = http_server.sockets[0].getsockname()[1]
    web.gateway_port = gw_server.sockets[0].getsockname()[1]
    await media.start()
    print("gateway %d" % web.gateway_port, flush=True)
    print("http %d" % web.port, flush=True)
    print("relay %d %d %d" % media.ports, flush=True)
    print("ready", flush=True)

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    reader = asyncio.StreamReader(limit=4096)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)

    async def control():
        while True:
            try:
                line = await reader.readline()
            except (ValueError, asyncio.LimitOverrunError):
                continue
            if not line or line.strip() == b"quit":
                stop.set()
                return
            if line.strip() == b"cut recordings":
                media.records.cut()
    loop.create_task(control())
    await stop.wait()
    gw_server.close()
    http_server.close()
    for conn in list(gateway.conns):
        gateway.drop(conn)
    await media.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", default=os.path.join(HERE, "seed.json"))
    parser.add_argument("--settings", default=os.path.join(HERE, "court.ini"))
    parser.add_argument("--state")
    parser.add_argument("--clips")
    parser.add_argument("--relay", default=default_relay())
    parser.add_argument("--gateway-port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0)
    parser.add_argument("--web", default=os.path.join(HERE, "web"))
    parser.add_argument("--log")
    args = parser.parse_args()
    temporary = None
    if not args.state:
        temporary = args.state = tempfile.mkdtemp(prefix="court-")
    os.makedirs(args.state, exist_ok=True)
    out = open(args.log, "a", encoding="utf-8") if args.log else sys.stdout

    def log(text):
        out.write("log %s\n" % text)
        out.flush()
    try:
        asyncio.run(serve(args, log))
    except court_state.SeedError as e:
        print("court: %s" % e, file=sys.stderr)
        sys.exit(2)
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    main()
