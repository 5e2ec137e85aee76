#!/usr/bin/python3
"""The court's recording server: RTSP on 127.0.0.1 over GStreamer's RTSP server, started by the
court (court_records.py) and told on its stdin, one line each, what it may serve:

    serve KEY PATH   the MP4 at PATH becomes rtsp://127.0.0.1:PORT/records/KEY
    drop KEY         that address goes, and every client playing it is cut off
    cut              every client playing a recording is cut off (a download broken mid-way)

It prints "rtsp PORT" once it listens, "served" (or "served none") for each serve line once
the address is up, "playing" when a client starts a recording, and runs until its stdin closes. Each client gets a
pipeline of its own from the file's start, so it seeks (PLAY with a Range) and pauses alone;
at the file's end the RTP session says BYE, as a recording server does, so a client that
fetches a recording knows it has the whole of it. The keys are secrets of the logins they were
given to: they are never printed.
"""
import os
import re
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

KEY = re.compile(r"^[0-9a-f]{32}$")
MAX_LINE = 1024
LAUNCH = ("( filesrc location=\"%s\" ! qtdemux name=d "
          "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=0 "
          "d.audio_0 ! queue ! rtpopuspay name=pay1 pt=97 )")


class Records:
    def __init__(self, server):
        self.server = server
        self.mounts = server.get_mount_points()
        self.keys = set()
        self.playing = {}  # client -> the key it plays
        server.connect("client-connected", self.on_client)

    def on_client(self, server, client):
        client.connect("play-request", self.on_play)
        client.connect("closed", lambda c: self.playing.pop(c, None))

    def on_play(self, client, ctx):
        path = ctx.uri.abspath if ctx.uri is not None else ""
        key = path[len("/records/"):] if path.startswith("/records/") else ""
        if key in self.keys:
            self.playing[client] = key
            print("playing", flush=True)

    def serve(self, key, path):
        if not KEY.match(key) or not os.path.isfile(path) or '"' in path or "\\" in path:
            print("served none", flush=True)
            return
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(LAUNCH % path)
        factory.set_shared(False)
        self.mounts.add_factory("/records/" + key, factory)
        self.keys.add(key)
        print("served", flush=True)

    def drop(self, key):
        if key not in self.keys:
            return
        self.keys.discard(key)
        self.mounts.remove_factory("/records/" + key)
        self.cut(key)

    def cut(self, key=None):
        for client, k in list(self.playing.items()):
            if key is None or k == key:
                self.playing.pop(client, None)
                client.close()


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    records = Records(server)
    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        sys.exit("court_rtsp: cannot listen")
    print("rtsp %d" % server.get_bound_port(), flush=True)

    def command(line):
        words = line.split()
        if len(words) == 3 and words[0] == "serve":
            records.serve(words[1], words[2])
        elif len(words) == 2 and words[0] == "drop":
            records.drop(words[1])
        elif words == ["cut"]:
            records.cut()

    # Commands on the loop itself, ahead of the clients' requests: an address is served before
    # the court hands it out.
    pending = b""

    def on_stdin(fd, condition):
        nonlocal pending
        data = os.read(fd, 4096) if condition & GLib.IOCondition.IN else b""
        if not data:
            loop.quit()
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            command(line.decode("utf-8", "replace"))
        if len(pending) > MAX_LINE:
            pending = b""
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_HIGH, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    loop.run()
    os._exit(0)


if __name__ == "__main__":
    main()
