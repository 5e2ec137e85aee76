"""The court's services behind the start and hearing pages' controls, on the web port:

  GET /ping                   the network test's address: 200 and a short JSON body, no login
  GET /web/announce.wav       the hearing's announcement (a chime, made here once)
  GET /web/api/update         the update offer of a logged-in page: version, message, the
                              package's address and its SHA-256
  GET /downloads/NAME         the offered package (fixed bytes; nothing else is served there)
"""
import hashlib
import io
import math
import struct
import wave

UPDATE_VERSION = "V100R001B30_20240601_090000"
UPDATE_PACKAGE = "jurisline-V100R001B30.pkg"
ANNOUNCE_RATE = 16000
ANNOUNCE_SECONDS = 4


def make_chime():
    """Three falling notes and a held fourth, 16-bit mono WAV."""
    notes = [(784, 0.5), (659, 0.5), (523, 0.5), (392, ANNOUNCE_SECONDS - 1.5)]
    samples = bytearray()
    for hz, secs in notes:
        n = int(ANNOUNCE_RATE * secs)
        for i in range(n):
            fade = min(1.0, i / 400.0, (n - i) / 800.0)
            samples += struct.pack("<h", int(9000 * fade * math.sin(2 * math.pi * hz * i / ANNOUNCE_RATE)))
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(ANNOUNCE_RATE)
        w.writeframes(bytes(samples))
    return out.getvalue()


class Services:
    def __init__(self):
        self.package = b"".join(b"Jurisline %s update package of the court stand-in, block %04d\n" %
                                (UPDATE_VERSION.encode(), i) for i in range(512))
        self.digest = hashlib.sha256(self.package).hexdigest()
        self.chime = None

    def route(self, web, req):
        """(status, body, extra) for the paths above, None for any other."""
        p = req.path
        if req.method != "GET":
            return None
        if p == "/ping":
            return 200, {"code": 0, "court": web.court.domain_code}, {}
        if p == "/web/announce.wav":
            if self.chime is None:
                self.chime = make_chime()
            return 200, self.chime, {"content_type": "audio/wav"}
        if p == "/web/api/update":
            if web.page_user(req) is None:
                return 401, {"error": "no login"}, {}
            return 200, {"code": 0, "offer": {
                "versionCode": "100001030", "versionName": UPDATE_VERSION, "isForcedUpdate": 0,
                "message": "Jurisline %s: the court's current client." % UPDATE_VERSION,
                "path": "http://127.0.0.1:%d/downloads/%s" % (web.port, UPDATE_PACKAGE),
                "sha256": self.digest}}, {}
        if p == "/downloads/" + UPDATE_PACKAGE:
            return 200, self.package, {"content_type": "application/octet-stream", "headers": [
                'Content-Disposition: attachment; filename="%s"' % UPDATE_PACKAGE]}
        return None
