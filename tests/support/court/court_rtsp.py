#!/usr/bin/python3
"""The court's recording server: RTSP on 127.0.0.1 over GStreamer's RTSP server, started by the
court (court_records.py) and told on its stdin, one line each, what it may serve:

    serve KEY PATH   the MP4 at PATH becomes rtsp://127.0.0.1:PORT/records/KEY
    drop KEY         that address goes, and every client playing it is cut off
    cut              every client playing a recording is cut off (a download broken mid-way)

It prints "rtsp PORT" once it listens, "served" (or "served none") for each serve line once
the address is up, "playing" when a client starts a recording, and runs until its stdin closes.
The clients reach it through a front of its own (Front) that reads their requests whole, capped.
Each client gets a pipeline of its own from the file's start, so it seeks (PLAY with a Range) and pauses alone;
at the file's end the RTP session says BYE, as a recording server does, so a client that
fetches a recording knows it has the whole of it. The keys are secrets of the logins they were
given to: they are never printed.
"""
import os
import re
import socket
import struct
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

KEY = re.compile(r"^[0-9a-f]{32}$")
RECORD_PATH = re.compile(r"/records/([0-9a-f]{32})(/|$)")
MAX_HEAD = 8192
MAX_BODY = 65536
OUT = threading.Lock()


def say(line):
    with OUT:
        print(line, flush=True)

# "npt=S-0": from S to the end, as the client's download asks it.
TO_THE_END = re.compile(r"^npt=([0-9]{1,9}(\.[0-9]{1,6})?)-0(\.0{1,6})?$")
MAX_LINE = 1024
LAUNCH = ("( filesrc location=\"%s\" ! qtdemux name=d "
          "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=0 "
          "d.audio_0 ! queue ! rtpopuspay name=pay1 pt=97 )")


class Front:
    """The address the clients reach: every connection is passed to GStreamer's server, its
    requests read whole and capped. GStreamer's server stops on a Scale it cannot keep and on a
    range that ends at 0 (which the client's download sends for "to the end"), so a recording
    goes out at its own pace and to its end; the court also cuts connections here."""

    def __init__(self, inner_port, keys):
        self.inner_port, self.keys = inner_port, keys
        self.lock = threading.Lock()
        self.conns = {}  # client socket -> the key it asked for
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.sock.accept()
            try:
                inner = socket.create_connection(("127.0.0.1", self.inner_port))
            except OSError:
                client.close()
                continue
            with self.lock:
                self.conns[client] = ""
            threading.Thread(target=self.upstream, args=(client, inner), daemon=True).start()
            threading.Thread(target=self.downstream, args=(client, inner), daemon=True).start()

    @staticmethod
    def downstream(client, inner):
        try:
            while True:
                data = inner.recv(65536)
                if not data:
                    break
                client.sendall(data)
        except OSError:
            pass
        for s in (client, inner):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def upstream(self, client, inner):
        buf = b""
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                buf += data
                while buf:
                    if buf[:1] == b"$":
                        if len(buf) < 4:
                            break
                        n = 4 + struct.unpack(">H", buf[2:4])[0]
                        if len(buf) < n:
                            break
                        inner.sendall(buf[:n])
                        buf = buf[n:]
                        continue
                    end = buf.find(b"\r\n\r\n")
                    if end < 0:
                        if len(buf) > MAX_HEAD:
                            raise ValueError("request head past the cap")
                        break
                    head = buf[:end].decode("latin-1").split("\r\n")
                    length = 0
                    for line in head[1:]:
                        name, _, value = line.partition(":")
                        if name.strip().lower() == "content-length":
                            length = int(value.strip() or "0")
                    if length > MAX_BODY or end + 4 + length > len(buf) + MAX_BODY:
                        raise ValueError("request body past the cap")
                    if len(buf) < end + 4 + length:
                        break
                    body = buf[end + 4:end + 4 + length]
                    buf = buf[end + 4 + length:]
                    inner.sendall(self.rewrite(client, head) + body)
        except (OSError, ValueError, UnicodeError):
            pass
        with self.lock:
            self.conns.pop(client, None)
        for s in (client, inner):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def rewrite(self, client, head):
        words = head[0].split(" ")
        if len(words) == 3:
            m = RECORD_PATH.search(words[1])
            if m:
                with self.lock:
                    if client in self.conns:
                        self.conns[client] = m.group(1)
        out = [head[0]]
        for line in head[1:]:
            name, _, value = line.partition(":")
            name = name.strip().lower()
            if name in ("scale", "speed"):
                continue
            if name == "range":
                m = TO_THE_END.match(value.strip())
                if m:
                    line = "Range: npt=%s-" % m.group(1)
            out.append(line)
        if words[0] == "PLAY":
            say("playing")
        return ("\r\n".join(out) + "\r\n\r\n").encode("latin-1")

    def cut(self, key=None):
        with self.lock:
            victims = [c for c, k in self.conns.items() if k and (key is None or k == key)]
        for c in victims:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Records:
    def __init__(self, server):
        self.server = server
        self.mounts = server.get_mount_points()
        self.keys = set()
        self.front = None

    def serve(self, key, path):
        if not KEY.match(key) or not os.path.isfile(path) or '"' in path or "\\" in path:
            say("served none")
            return
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(LAUNCH % path)
        factory.set_shared(False)
        self.mounts.add_factory("/records/" + key, factory)
        self.keys.add(key)
        say("served")

    def drop(self, key):
        if key not in self.keys:
            return
        self.keys.discard(key)
        self.mounts.remove_factory("/records/" + key)
        self.front.cut(key)

    def cut(self):
        self.front.cut()


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    records = Records(server)
    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        sys.exit("court_rtsp: cannot listen")
    records.front = Front(server.get_bound_port(), records.keys)
    say("rtsp %d" % records.front.port)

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
