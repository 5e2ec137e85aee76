"""The court's IP cameras: the integration server's device and channel lists the client's device
manager asks for (/qel/httpjson/...), the live address of a channel (gateway 383 -> 384) and the
channel's stream, served through the relay over the RTC transport like a participant's.

  - Every seeded camera is one device with its channels; a channel has one stream, "0".
  - A channel's stream is a looped clip (a moving test picture with the camera's and channel's
    names burnt in, silent audio), made by ffmpeg at the first play of that channel and kept in
    the clip folder; one ffmpeg process loops it into the relay as plain RTP from then on.
  - A live address is a play grant of the relay for the asking login's token alone: another
    client's link cannot open it.
"""
import asyncio
import os
import re

import court_state as cs
from court_wire import Fields
from court_media import AUDIO_RATE, CLIP_FPS, CLIP_SIZE, CLIP_SECONDS, FONT, drawtext_text

STREAM_CODE = "0"
# Device and channel codes travel inside a hyphen-separated service URL: no hyphen in them.
CODE = re.compile(r"^[A-Za-z0-9_.]{1,32}$")
LISTS = {"get_domain_device_list", "get_channel_list_by_name", "get_device_type_list", "get_grouplist",
         "get_channel_by_group_ex", "get_recording_device_list", "get_recording_status"}


class Cameras:
    def __init__(self, court, media, log):
        self.court, self.media, self.log = court, media, log
        self.devices = []
        for cam in court.cameras:
            code = cam.get("deviceCode", "")
            channels = [ch for ch in cam.get("channels", []) if CODE.match(ch.get("channelCode", ""))]
            if not CODE.match(code):
                raise cs.SeedError("camera %r: a device code is letters, digits, '_' or '.'" % code)
            self.devices.append((code, cam.get("name", code), channels))
        self.feeds = {}  # source id -> task starting its feed

    # ---- the lists ----

    def channel_json(self, code, ch):
        return {"strDomainCode": self.court.domain_code, "strDeviceCode": code,
                "strChannelCode": ch["channelCode"], "strChannelName": ch.get("name", ch["channelCode"]),
                "nChannelType": 1, "nOnlineState": 1,
                "streamList": [{"strStreamCode": STREAM_CODE, "strStreamName": "main", "nStreamType": 1}]}

    def device_json(self, code, name, channels):
        return {"strDomainCode": self.court.domain_code, "strDeviceCode": code, "strDeviceName": name,
                "strDeviceIP": "127.0.0.1", "nDevicePort": 0, "nDevFormType": 1, "nProtocolType": 0,
                "nTransferProtocolType": 0, "nOnlineState": 1,
                "channelList": [self.channel_json(code, ch) for ch in channels]}

    def http_json(self, name, f):
        """The answer to one of LISTS, with the paging the request asks for."""
        ok = {"nResultCode": 0, "strResultDescribe": "OK"}
        domain = f.text("strDomainCode", required=False)
        if domain and domain != self.court.domain_code:
            return dict(ok, nTotalSize=0, deviceList=[], lstChannel=[])
        if name == "get_domain_device_list":
            rows = [self.device_json(*d) for d in self.devices]
            return dict(ok, nTotalSize=len(rows), deviceList=self.page(rows, f))
        if name in ("get_channel_list_by_name", "get_channel_by_group_ex"):
            words = f.text("strName", required=False).lower()
            rows = [dict(self.channel_json(code, ch), strDeviceName=dname)
                    for code, dname, chans in self.devices for ch in chans
                    if not words or words in ch.get("name", "").lower() or words in dname.lower()]
            return dict(ok, nTotalSize=len(rows), lstChannel=self.page(rows, f), channelList=self.page(rows, f))
        if name == "get_device_type_list":
            return dict(ok, lstDeviceType=[{"nDevFormType": 1, "strDevFormName": "IP camera"}])
        if name == "get_grouplist":
            return dict(ok, nTotalSize=0, lstGroup=[])
        return dict(ok, nTotalSize=0, lstRecordingDevice=[], lstRecordingStatus=[])

    @staticmethod
    def page(rows, f):
        page, size = f.int("nPage", required=False, default=0), f.int("nSize", required=False, default=0)
        return rows[page * size:(page + 1) * size] if size > 0 and page >= 0 else rows

    # ---- live addresses ----

    def channel(self, device, channel):
        for code, dname, chans in self.devices:
            if code == device:
                for ch in chans:
                    if ch["channelCode"] == channel:
                        return dname, ch
        return None

    @staticmethod
    def source_id(device, channel):
        return "%s.%s" % (device, channel)

    def dynamic_url(self, reg, f):
        """The play address of the channel a 383 names, granted to reg's token alone."""
        url = f.obj.get("serviceUrl")
        if not isinstance(url, dict):
            raise cs.Refusal(cs.NO_STREAM_ADDRESS)
        u = Fields(url)
        domain, device = u.text("strDomainCode", required=False), u.text("strDeviceCode", required=False)
        channel, stream = u.text("strChannelCode", required=False), u.text("strStreamCode", required=False)
        found = self.channel(device, channel) if domain == self.court.domain_code else None
        if found is None or stream not in ("", STREAM_CODE) or self.media.address() is None:
            raise cs.Refusal(cs.NO_STREAM_ADDRESS)
        source = self.source_id(device, channel)
        self.start_feed(source, found[1].get("name", channel))
        key = self.media.grant(reg.token, source, "camera")
        return {"strDynamicUrl": self.media.url(key), "m_DevProtocolType": 0}

    # ---- the streams ----

    def clip_path(self, source):
        return os.path.join(self.media.clip_dir, "camera-%s.mkv" % source)

    def start_feed(self, source, title):
        """Starts the channel's feed once; a play that comes first waits in the relay for it."""
        if source not in self.feeds:
            self.feeds[source] = asyncio.get_running_loop().create_task(self.feed(source, title))

    async def feed(self, source, title):
        try:
            path = self.clip_path(source)
            if not os.path.exists(path):
                await self.make_clip(path, title)
            await self.media.loop_clip(source, path)
        except (RuntimeError, OSError, asyncio.TimeoutError) as e:
            self.log("camera %s not served: %s" % (source, str(e)[:200]))
            self.feeds.pop(source, None)

    async def make_clip(self, path, title):
        w, h = CLIP_SIZE
        video = ("testsrc2=size=%dx%d:rate=%d,drawbox=x=0:y=0:w=iw:h=56:color=#202020@0.85:t=fill,"
                 "drawtext=fontfile=%s:text='%s':fontcolor=white:fontsize=32:x=(w-tw)/2:y=12"
                 % (w, h, CLIP_FPS, FONT, drawtext_text(title)))
        tmp = "%s.%d.part.mkv" % (path, os.getpid())
        await self.media.run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video,
                             "-f", "lavfi", "-i", "anullsrc=r=%d:cl=mono" % AUDIO_RATE,
                             "-t", str(CLIP_SECONDS), "-c:v", "libx264", "-profile:v", "baseline",
                             "-preset", "veryfast", "-tune", "zerolatency", "-g", str(CLIP_FPS), "-bf", "0",
                             "-pix_fmt", "yuv420p", "-b:v", "600k", "-x264-params", "repeat-headers=1",
                             "-c:a", "libopus", "-ac", "1", "-b:a", "16k", tmp)
        os.replace(tmp, path)
