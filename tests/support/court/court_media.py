"""The media side of the court: the relay program (relay/court_relay), the virtual participants'
clips and their feeds, and recordings.

  - The relay is started once and told, line by line, which login tokens may open RTC links
    ("allow"/"revoke") and which play keys name which stream ("grant"/"ungrant"); it reports
    publishers and plays back.
  - Every virtual participant gets a clip made by ffmpeg at set-up (a moving test picture with
    its name burnt in, a tone of its own pitch; H.264 and Opus) in the clip folder, made once
    and kept; an ffmpeg process loops it into the relay's source ports as plain RTP.
  - A recording copies one stream (the chair's camera, else the first participant's) from the
    relay to a local ffmpeg that writes it as MP4 under records/; the seeded recordings are cut
    from the clips at set-up.
"""
import asyncio
import json
import os
import secrets
import signal
import socket

import court_records

CLIP_SECONDS = 10
CLIP_SIZE = (640, 360)
CLIP_FPS = 25
AUDIO_RATE = 48000
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def free_udp_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def drawtext_text(name):
    # Names come from the seed; only plain characters reach the filter graph.
    return "".join(c for c in name if c.isalnum() or c in " .-")


class Media:
    def __init__(self, court, relay_path, state_dir, clip_dir, log):
        self.court, self.relay_path, self.log = court, relay_path, log
        self.state_dir = state_dir
        self.clip_dir = clip_dir or os.path.join(state_dir, "clips")
        self.record_dir = os.path.join(state_dir, "records")
        self.proc = None
        self.ports = None  # (link, audio, video)
        self.http_port = 0
        self.feeds = []
        self.recorders = {}  # meeting id -> (process, record id, user)
        self.waiters = {}
        self.publishers = {}  # (user, kind) -> parameters the relay reported
        self.records = court_records.Records(self, log)

    # ---- the relay ----

    async def start(self):
        os.makedirs(self.clip_dir, exist_ok=True)
        os.makedirs(self.record_dir, exist_ok=True)
        args = [self.relay_path]
        saved = os.path.join(self.state_dir, "relay.json")
        if os.path.exists(saved):
            # A restarted court keeps its addresses, so the clients' links and URLs stay good.
            with open(saved) as f:
                p = json.load(f)
            args += ["--port", str(p[0]), "--audio-port", str(p[1]), "--video-port", str(p[2])]
        self.proc = await asyncio.create_subprocess_exec(*args, stdin=asyncio.subprocess.PIPE,
                                                         stdout=asyncio.subprocess.PIPE)
        first = (await asyncio.wait_for(self.proc.stdout.readline(), 10)).decode().split()
        if len(first) != 4 or first[0] != "relay":
            raise RuntimeError("the relay did not start")
        self.ports = tuple(int(x) for x in first[1:])
        with open(saved, "w") as f:
            json.dump(self.ports, f)
        asyncio.get_running_loop().create_task(self.read_events())
        for reg in self.court.registrations.values():
            self.control("allow %s %s" % (reg.token, reg.user.user_id))
        for key, (token, user, kind) in self.court.grants.items():
            self.control("grant %s %s %s %s" % (key, token, user, kind))
        await self.make_clips()
        for user in self.court.users.values():
            if user.virtual:
                await self.start_feed(user)
        await self.make_seeded_records()
        await self.records.start()

    def control(self, line):
        if self.proc is not None and self.proc.returncode is None:
            self.proc.stdin.write((line + "\n").encode())

    async def read_events(self):
        while True:
            line = await self.proc.stdout.readline()
            if not line:
                return
            text = line.decode("utf-8", "replace").rstrip()
            self.log("relay " + text)
            words = text.split()
            if words and words[0] == "source" and len(words) == 5:
                fut = self.waiters.pop((words[1], words[2]), None)
                if fut is not None and not fut.done():
                    fut.set_result((int(words[3]), int(words[4])))

    async def stop(self):
        await self.records.stop()
        for p in self.feeds + [r[0] for r in self.recorders.values()]:
            if p.returncode is None:
                p.send_signal(signal.SIGINT)
        for p in self.feeds + [r[0] for r in self.recorders.values()]:
            try:
                await asyncio.wait_for(p.wait(), 5)
            except asyncio.TimeoutError:
                p.kill()
                await p.wait()
        if self.proc is not None and self.proc.returncode is None:
            self.proc.stdin.close()
            try:
                await asyncio.wait_for(self.proc.wait(), 5)
            except asyncio.TimeoutError:
                self.proc.kill()
                await self.proc.wait()

    def address(self):
        return ("127.0.0.1", self.ports[0]) if self.ports else None

    # ---- tokens and grants ----

    def allow(self, token, user_id):
        self.control("allow %s %s" % (token, user_id))

    def revoke(self, token):
        self.control("revoke %s" % token)
        self.records.revoke(token)

    def grant(self, token, user_id, kind):
        for key, g in self.court.grants.items():
            if tuple(g) == (token, user_id, kind):
                return key
        key = secrets.token_hex(16)
        self.court.grants[key] = (token, user_id, kind)
        self.court.save()
        self.control("grant %s %s %s %s" % (key, token, user_id, kind))
        return key

    def ungrant(self, key):
        if self.court.grants.pop(key, None) is not None:
            self.court.save()
        self.control("ungrant %s" % key)

    def url(self, key):
        return "rtc://127.0.0.1:%d/court/%s" % (self.ports[0], key)

    # ---- virtual participants ----

    def clip_path(self, user):
        return os.path.join(self.clip_dir, "%s-%d.mkv" % (user.user_id, user.tone))

    async def run(self, *args):
        proc = await asyncio.create_subprocess_exec(*args, stdin=asyncio.subprocess.DEVNULL,
                                                    stdout=asyncio.subprocess.DEVNULL,
                                                    stderr=asyncio.subprocess.PIPE)
        _, err = await proc.communicate()
        if proc.returncode != 0:
            raise RuntimeError("%s failed: %s" % (args[0], err.decode("utf-8", "replace")[-400:]))

    async def make_clips(self):
        jobs = []
        for user in self.court.users.values():
            if user.virtual and not os.path.exists(self.clip_path(user)):
                jobs.append(self.make_clip(user))
        await asyncio.gather(*jobs)

    async def make_clip(self, user):
        w, h = CLIP_SIZE
        colour = user.colour.replace("0x", "#")
        video = ("testsrc2=size=%dx%d:rate=%d,drawbox=x=0:y=ih-64:w=iw:h=64:color=%s@0.85:t=fill,"
                 "drawtext=fontfile=%s:text='%s':fontcolor=white:fontsize=40:x=(w-tw)/2:y=h-54"
                 % (w, h, CLIP_FPS, colour, FONT, drawtext_text(user.name)))
        tmp = "%s.%d.part.mkv" % (self.clip_path(user), os.getpid())
        await self.run("ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                       "-f", "lavfi", "-i", video,
                       "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d" % (user.tone, AUDIO_RATE),
                       "-t", str(CLIP_SECONDS), "-c:v", "libx264", "-profile:v", "baseline", "-preset", "veryfast",
                       "-tune", "zerolatency", "-g", str(CLIP_FPS), "-bf", "0", "-pix_fmt", "yuv420p",
                       "-b:v", "600k", "-x264-params", "repeat-headers=1", "-c:a", "libopus", "-ac", "1",
                       "-b:a", "32k", tmp)
        os.replace(tmp, self.clip_path(user))

    async def start_feed(self, user):
        await self.loop_clip(user.user_id, self.clip_path(user))

    async def loop_clip(self, source, path):
        """Loops the clip at path into the relay as the camera stream of source."""
        fut = asyncio.get_running_loop().create_future()
        self.waiters[(source, "camera")] = fut
        self.control("source %s camera %d %d %d %d 1" % (source, CLIP_SIZE[0], CLIP_SIZE[1], CLIP_FPS, AUDIO_RATE))
        vport, aport = await asyncio.wait_for(fut, 10)
        proc = await asyncio.create_subprocess_exec(
            "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", path,
            "-map", "0:v", "-c", "copy", "-f", "rtp", "-payload_type", "96", "-ssrc", "1",
            "rtp://127.0.0.1:%d?pkt_size=1100" % vport,
            "-map", "0:a", "-c", "copy", "-f", "rtp", "-payload_type", "97", "-ssrc", "2",
            "rtp://127.0.0.1:%d?pkt_size=1100" % aport,
            stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL, stderr=asyncio.subprocess.DEVNULL)
        self.feeds.append(proc)
        self.log("feed %s on %d %d" % (source, vport, aport))

    # ---- recordings ----

    def record_file(self, rid):
        return os.path.join(self.record_dir, "%d.mp4" % rid)

    def record_url(self, rid):
        return "http://127.0.0.1:%d/records/%d.mp4" % (self.http_port, rid)

    def record_size(self, rid):
        try:
            return os.path.getsize(self.record_file(rid))
        except OSError:
            return 0

    async def make_seeded_records(self):
        for rid, rec in sorted(self.court.recordings.items()):
            path = self.record_file(rid)
            user = self.court.users.get(rec.get("user", ""))
            if os.path.exists(path) or user is None or not user.virtual:
                continue
            await self.run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", self.clip_path(user),
                           "-t", str(min(int(rec.get("seconds", 6)), CLIP_SECONDS)), "-c", "copy", path)

    def record_start(self, h):
        who = h.participants.get(h.chair)
        if who is None or not who.joined:
            joined = h.joined()
            who = joined[0] if joined else None
        if who is None:
            return
        vport, aport = free_udp_ports(2)
        sdp = os.path.join(self.record_dir, "%d.sdp" % h.record_id)
        with open(sdp, "w") as f:
            f.write("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=%d\nc=IN IP4 127.0.0.1\nt=0 0\n"
                    "m=video %d RTP/AVP 96\na=rtpmap:96 H264/90000\na=fmtp:96 packetization-mode=1\n"
                    "m=audio %d RTP/AVP 97\na=rtpmap:97 opus/48000/2\n" % (h.record_id, vport, aport))
        rid, user_id = h.record_id, who.user.user_id

        async def go():
            proc = await asyncio.create_subprocess_exec(
                "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-protocol_whitelist", "file,udp,rtp",
                "-i", sdp, "-c", "copy", self.record_file(rid),
                stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
                stderr=asyncio.subprocess.DEVNULL)
            self.recorders[h.meeting_id] = (proc, rid, user_id)
            await asyncio.sleep(0.3)  # the recorder's sockets first
            self.control("tap %s camera %d %d" % (user_id, vport, aport))
        asyncio.get_running_loop().create_task(go())

    def record_stop(self, h):
        entry = self.recorders.pop(h.meeting_id, None)
        if entry is None:
            return
        proc, rid, user_id = entry
        self.control("untap %s camera" % user_id)

        async def finish():
            if proc.returncode is None:
                proc.send_signal(signal.SIGINT)
                try:
                    await asyncio.wait_for(proc.wait(), 10)
                except asyncio.TimeoutError:
                    proc.kill()
            rec = self.court.recordings.get(rid)
            if rec is not None:
                rec["ready"] = os.path.exists(self.record_file(rid))
                self.court.save()
        asyncio.get_running_loop().create_task(finish())
