"""The court's recordings over RTSP: court_rtsp.py, a GStreamer RTSP server on 127.0.0.1, serves
each recording at an address of its own per login (rtsp://127.0.0.1:PORT/records/KEY, KEY a
random secret given only in an answer on that login's own gateway link). A login that ends
takes its addresses with it, and whoever still plays one is cut off.
"""
import asyncio
import os
import secrets

HERE = os.path.dirname(os.path.abspath(__file__))
# GStreamer's python bindings are Debian's: the system's python3, whatever python3 is first.
PYTHON = "/usr/bin/python3"


class Records:
    def __init__(self, media, log):
        self.media, self.log = media, log
        self.proc = None
        self.port = 0
        self.keys = media.court.record_keys  # key -> (token, record id), kept in the court's state
        self.waiting = []  # per serve line not yet acknowledged: what runs once it is

    async def start(self):
        self.proc = await asyncio.create_subprocess_exec(
            PYTHON, os.path.join(HERE, "court_rtsp.py"), stdin=asyncio.subprocess.PIPE,
            stdout=asyncio.subprocess.PIPE)
        first = (await asyncio.wait_for(self.proc.stdout.readline(), 20)).decode().split()
        if len(first) != 2 or first[0] != "rtsp":
            raise RuntimeError("the recording server did not start")
        self.port = int(first[1])
        asyncio.get_running_loop().create_task(self.read_events())

    async def read_events(self):
        while True:
            line = await self.proc.stdout.readline()
            if not line:
                return
            text = line.decode("utf-8", "replace").rstrip()
            self.log("rtsp " + text)
            if text.startswith("served") and self.waiting:
                then = self.waiting.pop(0)
                if then is not None:
                    then()

    def control(self, line):
        if self.proc is not None and self.proc.returncode is None:
            self.proc.stdin.write((line + "\n").encode())

    async def stop(self):
        if self.proc is None or self.proc.returncode is not None:
            return
        self.proc.stdin.close()
        try:
            await asyncio.wait_for(self.proc.wait(), 5)
        except asyncio.TimeoutError:
            self.proc.kill()
            await self.proc.wait()

    def url(self, token, rid):
        """The address of recording rid for the login of token; empty when it has no file."""
        path = self.media.record_file(rid)
        if not self.port or not os.path.isfile(path):
            return ""
        for key, grant in self.keys.items():
            if grant == (token, rid):
                break
        else:
            key = secrets.token_hex(16)
            self.keys[key] = (token, rid)
            self.media.court.save()
            self.control("serve %s %s" % (key, path))
            self.waiting.append(None)
            self.log("recording %d served" % rid)
        return "rtsp://127.0.0.1:%d/records/%s" % (self.port, key)

    def when_served(self, then):
        """then() once every address handed out so far is served: an answer that names one goes
        after it, so the client never asks before the server knows the address."""
        if self.waiting:
            self.waiting[-1] = then if self.waiting[-1] is None else self._both(self.waiting[-1], then)
        else:
            then()

    @staticmethod
    def _both(first, second):
        def run():
            first()
            second()
        return run

    def revoke(self, token):
        gone = [k for k, g in self.keys.items() if g[0] == token]
        for key in gone:
            del self.keys[key]
            self.control("drop %s" % key)
        if gone:
            self.media.court.save()

    def cut(self):
        """Every play of a recording ends here, as a server that broke off would end it."""
        self.control("cut")
        self.log("recordings cut")
