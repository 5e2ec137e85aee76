"""The court stand-in as a client meets it over loopback: one real court (court.py with its relay)
per test class, spoken to with raw sockets.

  - bytes it cannot read close that link alone, and say why in its log;
  - a login needs the page's login with the password's digest; a second login of the same user
    is refused with a public handle, never the first login's token, and may take over;
  - a token serves only the link it was given on, and over HTTP only the process of that link;
  - leaving a watched hearing ends the watch;
  - only the chair or the manager directs a hearing;
  - a pass-through message reaches the user it names and nobody else;
  - the HTTP server refuses what it cannot read or may not serve, with the right status;
  - a camera is listed to a login and its live address granted to that login's token alone;
  - the pages' services (network test, update offer and package, announcement) answer;
  - a recording plays over RTSP only at the address given to a login of one of its hearing's
    participants, whole and ended by a BYE, until that login ends or the court breaks it off;
  - no password, digest, token or session id ever reaches its log.

Needs BUILD_DIR (the build tree, for bin/court_relay and the clip cache). Run:
  BUILD_DIR=build python3 -m unittest -v court_test     (in tests/support/court)
"""
import configparser
import hashlib
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import court_state as cs  # noqa: E402
import court_wire  # noqa: E402

WAIT_S = 30


def passwords():
    ini = configparser.ConfigParser()
    ini.read(os.path.join(HERE, "court.ini"))
    return dict(ini["passwords"])


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class Court:
    """court.py as a child process on free loopback ports, its output lines kept."""

    def __init__(self):
        build = os.environ.get("BUILD_DIR", os.path.join(HERE, "..", "..", "..", "build"))
        self.state = tempfile.TemporaryDirectory(prefix="court-test-")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "court.py"), "--state", self.state.name,
             "--clips", os.path.join(build, "court", "clips"), "--relay", os.path.join(build, "bin", "court_relay")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(120):
            self.stop()
            raise RuntimeError("the court did not start")
        words = dict(line.split(" ", 1) for line in self.output() if line.startswith(("gateway ", "http ")))
        self.gateway_port, self.http_port = int(words["gateway"]), int(words["http"])

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))
            if line.strip() == "ready":
                self.ready.set()

    def output(self):
        with self.lock:
            return list(self.lines)

    def events(self, prefix):
        return [line[4:] for line in self.output() if line.startswith("log " + prefix)]

    def wait_event(self, prefix, count=1):
        end = time.monotonic() + WAIT_S
        while time.monotonic() < end:
            found = self.events(prefix)
            if len(found) >= count:
                return found
            time.sleep(0.02)
        raise AssertionError("the court never logged %r" % prefix)

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.state.cleanup()


class Link:
    """One gateway connection: carriers out, carriers in."""

    def __init__(self, court):
        self.sock = socket.create_connection(("127.0.0.1", court.gateway_port), timeout=WAIT_S)
        self.buf = b""
        self.seq = 0
        self.token = ""

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, mtype, body, seq=None):
        if seq is None:
            self.seq += 1
            seq = self.seq
        self.sock.sendall(court_wire.Carrier(json.dumps(body), mtype, seq).encode())
        return seq

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.sock], [], [], left)[0]:
            return False
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data
        return True

    def next(self):
        """The next carrier (heartbeats passed over)."""
        deadline = time.monotonic() + WAIT_S
        while True:
            if len(self.buf) >= 8:
                length, ftype = court_wire.frame_head(self.buf[:8])
                if len(self.buf) >= 8 + length:
                    body, self.buf = self.buf[8:8 + length], self.buf[8 + length:]
                    if ftype == court_wire.CARRIER:
                        car = court_wire.read_carrier(body)
                        return car.mtype, car.seq, json.loads(car.text)
                    continue
            if not self._fill(deadline):
                raise AssertionError("no carrier came")

    def answer(self, mtype, body):
        """Sends a request and returns the body of its answer (notices before it are kept)."""
        seq = self.send(mtype, body)
        self.kept = getattr(self, "kept", [])
        while True:
            rtype, rseq, rbody = self.next()
            if rseq == seq and rtype != mtype:
                return rtype, rbody
            self.kept.append((rtype, rseq, rbody))

    def closed_by_peer(self):
        deadline = time.monotonic() + WAIT_S
        try:
            while self._fill(deadline):
                pass
        except (EOFError, ConnectionResetError):
            return True
        return False

    def close(self):
        self.sock.close()


def http(court, raw):
    """Sends raw request bytes; (status, headers, body) of the answer."""
    with socket.create_connection(("127.0.0.1", court.http_port), timeout=WAIT_S) as s:
        s.sendall(raw)
        data = b""
        while True:
            head, sep, rest = data.partition(b"\r\n\r\n")
            if sep:
                headers = {}
                for line in head.decode("latin-1").split("\r\n")[1:]:
                    name, _, value = line.partition(":")
                    headers[name.strip().lower()] = value.strip()
                if len(rest) >= int(headers.get("content-length", "0")):
                    return int(head.split(b" ")[1]), headers, rest
            chunk = s.recv(65536)
            if not chunk:
                raise AssertionError("the answer ended early: %r" % data[:200])
            data += chunk


def request(method, path, body=b"", headers=()):
    head = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1", "Content-Length: %d" % len(body)]
    return ("\r\n".join(head + list(headers)) + "\r\n\r\n").encode() + body


class CourtCase(unittest.TestCase):
    court = None
    secrets = []

    @classmethod
    def setUpClass(cls):
        cls.court = Court()
        cls.secrets = []
        for user, password in passwords().items():
            cls.secrets += [password, md5(password)]

    @classmethod
    def tearDownClass(cls):
        log = "\n".join(cls.court.output())
        cls.court.stop()
        # Whatever the tests of the class did, the log holds none of the secrets they saw.
        leaked = [s for s in cls.secrets if s and s in log]
        if leaked:
            raise AssertionError("the court logged %d secret(s)" % len(leaked))

    def web_login(self, user, password=None):
        body = json.dumps({"userCode": user, "password": md5(password or passwords()[user])}).encode()
        status, headers, data = http(self.court, request("POST", "/web/api/login", body))
        self.assertEqual(status, 200)
        answer = json.loads(data)
        if answer["code"] == 0:
            self.secrets.append(answer["user"]["sessionId"])
        return answer

    def register(self, user, link=None):
        """A link registered as user (after the page's login); the link, the answer."""
        link = link or Link(self.court)
        rtype, body = link.answer(54001, {"strUserID": user, "strUserName": user})
        self.assertEqual(rtype, 54003)
        if body["nResultCode"] == 0:
            link.token = body["strUserTokenID"]
            self.secrets.append(link.token)
        return link, body

    def logged_in(self, user):
        self.assertEqual(self.web_login(user)["code"], 0)
        link, body = self.register(user)
        self.assertEqual(body["nResultCode"], 0)
        self.addCleanup(self.log_out, link)
        return link

    def log_out(self, link):
        try:
            link.answer(54005, {"strUserTokenID": link.token})
        except (AssertionError, EOFError, OSError):
            pass
        link.close()


def fetch(url, seconds=WAIT_S, started=None):
    """ffmpeg fetches url over RTSP (TCP) into an MP4; (return code, the file's duration or 0)."""
    with tempfile.TemporaryDirectory(prefix="court-fetch-") as d:
        out = os.path.join(d, "r.mp4")
        proc = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "quiet", "-y", "-rtsp_transport", "tcp",
                                 "-i", url, "-c", "copy", out], stdin=subprocess.DEVNULL)
        if started is not None:
            started()
        try:
            rc = proc.wait(seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            rc = None
        if not os.path.exists(out):
            return rc, 0.0
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out],
                               capture_output=True, text=True)
        return rc, float(probe.stdout.strip() or 0)


def ask_record(link, rid):
    return link.answer(418, {"serviceUrl": {"strDomainCode": "court"}, "unRecordId": rid, "strUserTokenID": link.token})


class GatewayTest(CourtCase):
    def test_bad_bytes_close_that_link_alone(self):
        judge = self.logged_in("u1001")
        carrier_body = lambda text, tail=b"\xff\xff\xff\xff\x00\x00\x00\x01\xff\xff\xff\xff\x00": (  # noqa: E731
            struct.pack(">I", len(text)) + text + tail)
        cases = [
            ("a length past the cap", struct.pack(">II", court_wire.MAX_FRAME + 9, 35)),
            ("a length shorter than the header", struct.pack(">II", 4, 35)),
            ("a frame type of no use", court_wire.frame(99, b"xy")),
            ("a carrier whose text length lies", court_wire.frame(35, struct.pack(">I", 1000) + b"{}" + b"\0" * 13)),
            ("a text that is not UTF-8", court_wire.frame(35, carrier_body(b"\xff\xfe"))),
            ("a notify flag of 2", court_wire.frame(35, carrier_body(b"{}", struct.pack(">iiiB", 54009, 1, -1, 2)))),
            ("a JSON constant", court_wire.Carrier('{"strUserTokenID": NaN}', 54009, 1).encode()),
            ("a list for an object", court_wire.Carrier("[1, 2]", 54009, 1).encode()),
            ("nesting past the cap", court_wire.Carrier('{"a":' * 40 + "1" + "}" * 40, 54009, 1).encode()),
            ("a number for a text", court_wire.Carrier('{"strUserTokenID": 7}', 54009, 1).encode()),
            ("a text past the field cap",
             court_wire.Carrier(json.dumps({"strUserTokenID": "x" * (court_wire.MAX_FIELD + 1)}), 54009, 1).encode()),
        ]
        for name, data in cases:
            with self.subTest(name):
                bad = Link(self.court)
                before = len(self.court.events("gateway bad: "))
                bad.send_raw(data)
                self.assertTrue(bad.closed_by_peer())
                self.court.wait_event("gateway bad: ", before + 1)
                bad.close()
        # The judge's link went on through all of it.
        self.assertEqual(judge.answer(54009, {"strUserTokenID": judge.token})[1]["nResultCode"], 0)

    def test_login_needs_the_page_and_a_second_login_may_take_over(self):
        # Without the page's login, and for users the court does not know, no registration.
        for user, code in [("u1004", cs.WRONG_PASSWORD), ("u9999", cs.UNKNOWN_USER), ("v2001", cs.UNKNOWN_USER)]:
            with self.subTest(user):
                link, body = self.register(user)
                self.assertEqual(body["nResultCode"], code)
                link.close()
        self.assertEqual(self.web_login("u1004", "not-the-password")["code"], cs.WRONG_PASSWORD)
        self.assertEqual(self.web_login("u9999", "x")["code"], cs.UNKNOWN_USER)

        first = self.logged_in("u1004")
        # A second login of the same user is refused, naming the first by a public handle only.
        second, body = self.register("u1004")
        self.assertEqual(body["nResultCode"], cs.LOGGED_ELSEWHERE)
        handle = body["strUserTokenID"]
        self.assertNotEqual(handle, first.token)
        # Only the refused link may take over, and only with that handle.
        stranger = self.logged_in("u1002")
        self.assertEqual(stranger.answer(54017, {"strKickUserTokenID": handle})[1]["nResultCode"], cs.BAD_TOKEN)
        self.assertEqual(second.answer(54017, {"strKickUserTokenID": first.token})[1]["nResultCode"], cs.BAD_TOKEN)
        self.assertEqual(second.answer(54017, {"strKickUserTokenID": handle})[1]["nResultCode"], 0)
        mtype, seq, notice = first.next()
        self.assertEqual((mtype, seq, notice["strUserID"]), (54021, -1, "u1004"))
        self.assertEqual(first.answer(54009, {"strUserTokenID": first.token})[1]["nResultCode"], cs.BAD_TOKEN)
        second, body = self.register("u1004", second)
        self.assertEqual(body["nResultCode"], 0)
        self.addCleanup(self.log_out, second)

    def test_a_token_serves_only_its_own_link(self):
        judge = self.logged_in("u1001")
        thief = Link(self.court)
        hearing = {"strUserTokenID": judge.token, "strMeetingDomainCode": "court", "nMeetingID": 1001}
        for mtype, body in [(54009, {"strUserTokenID": judge.token}), (54013, {"strUserTokenID": judge.token}),
                            (54005, {"strUserTokenID": judge.token}), (54431, hearing),
                            (54469, dict(hearing, listUser=[], nSetSpeakForAll=0))]:
            with self.subTest(mtype):
                self.assertEqual(thief.answer(mtype, body)[1]["nResultCode"], cs.BAD_TOKEN)
        thief.close()
        self.assertEqual(judge.answer(54009, {"strUserTokenID": judge.token})[1]["nResultCode"], 0)
        self.assertEqual(self.court.events("taken back u1001"), [])

    def test_only_the_chair_or_the_manager_directs(self):
        judge, counsel, clerk = self.logged_in("u1001"), self.logged_in("u1002"), self.logged_in("u1003")

        def on_s1(link, **extra):
            return dict({"strUserTokenID": link.token, "strMeetingDomainCode": "court", "nMeetingID": 1001}, **extra)
        for link in (judge, counsel):
            self.assertEqual(link.answer(54407, on_s1(link, nIsAgree=1))[1]["nResultCode"], 0)
        directing = [
            ("end", 54431, {}),
            ("mute everybody", 54469, {"listUser": [], "nSetSpeakForAll": 0}),
            ("lock", 55264, {"nLock": 1}),
            ("kick out", 54421, {"strKickUserID": "u1001", "strKickUserDomainCode": "court"}),
        ]
        for name, mtype, extra in directing:
            with self.subTest(name):
                self.assertEqual(counsel.answer(mtype, on_s1(counsel, **extra))[1]["nResultCode"], cs.NO_RIGHT)
        # The manager may: the lock goes to every participant's status.
        self.assertEqual(clerk.answer(55264, on_s1(clerk, nLock=1))[1]["nResultCode"], 0)
        self.assertEqual(clerk.answer(55264, on_s1(clerk, nLock=0))[1]["nResultCode"], 0)
        for link in (counsel, judge):
            self.assertEqual(link.answer(54427, on_s1(link))[1]["nResultCode"], 0)

    def test_leaving_a_watched_hearing_ends_the_watch(self):
        counsel = self.logged_in("u1002")
        s1 = {"strUserTokenID": counsel.token, "strMeetingDomainCode": "court", "nMeetingID": 1001}
        watch = {"strUserTokenID": counsel.token, "strDomainCode": "court", "nMeetingID": 1001, "nEnable": 1}
        self.assertEqual(counsel.answer(54473, watch)[1]["nResultCode"], 0)
        self.court.wait_event("watching u1002 1001")
        # The window's "Quit Watch" sends quit-meeting; the watch ends and a second quit is refused.
        self.assertEqual(counsel.answer(54427, s1)[1]["nResultCode"], 0)
        self.court.wait_event("watch ended u1002 1001")
        self.assertEqual(counsel.answer(54427, s1)[1]["nResultCode"], cs.NOT_IN_MEETING)

    def test_the_end_of_a_hearing_reaches_an_invitee_who_never_joined(self):
        judge, counsel, clerk = self.logged_in("u1001"), self.logged_in("u1002"), self.logged_in("u1003")
        plan = {"strInitiaterUserTokenID": judge.token, "strMeetingDomainCode": "court",
                "strMeetingName": "Invitee hears the end", "lstMeetingUserInfo": [{"strUserID": "u1002"}]}
        rtype, body = judge.answer(54401, plan)
        self.assertEqual(body["nResultCode"], 0)
        hearing = {"strUserTokenID": judge.token, "strMeetingDomainCode": "court", "nMeetingID": body["nMeetingID"]}
        self.assertEqual(judge.answer(54407, dict(hearing, nIsAgree=1))[1]["nResultCode"], 0)
        self.assertEqual(counsel.next()[0], 54405)
        self.assertEqual(judge.answer(54431, hearing)[1]["nResultCode"], 0)
        # Counsel never answered: the end still reaches her, so her invitation closes.
        mtype, seq, notice = counsel.next()
        self.assertEqual((mtype, seq, notice["nMeetingID"], notice["nMeetingStatus"]),
                         (54447, -1, body["nMeetingID"], cs.ENDED))
        # Someone the hearing never named hears nothing of it.
        seq = clerk.send(54009, {"strUserTokenID": clerk.token})
        self.assertEqual(clerk.next()[:2], (54011, seq))

    def test_a_pass_through_reaches_only_whom_it_names(self):
        judge, counsel, clerk = self.logged_in("u1001"), self.logged_in("u1002"), self.logged_in("u1003")
        rtype, body = judge.answer(54501, {"strUserID": "u1002", "strMsg": "see exhibit 4", "nImportant": 1})
        self.assertEqual(body["nResultCode"], 0)
        mtype, seq, notice = counsel.next()
        self.assertEqual((mtype, seq, notice["strMsg"], notice["strUserID"]), (54501, -1, "see exhibit 4", "u1001"))
        # The clerk's next carrier is the answer to its own keep-alive: nothing came before it.
        seq = clerk.send(54009, {"strUserTokenID": clerk.token})
        self.assertEqual(clerk.next()[:2], (54011, seq))
        # Nobody by that name, or a virtual participant: refused.
        for target in ("u9999", "v2001"):
            with self.subTest(target):
                self.assertEqual(judge.answer(54501, {"strUserID": target, "strMsg": "x"})[1]["nResultCode"],
                                 cs.NO_SUCH_USER)

    def test_a_recording_plays_only_for_its_own_login_whole_or_cut(self):
        judge, counsel = self.logged_in("u1001"), self.logged_in("u1002")
        rtype, body = judge.answer(422, {"serviceUrl": {"strDomainCode": "court", "strChannelCode": "1000"},
                                         "tokenID": judge.token})
        self.assertEqual((rtype, body["nResultCode"]), (423, 0))
        listed = {e["nRecordID"]: e["strPlaybackUrl"] for e in body["recordUrlInfo"]["playbackUrlInfoList"]}
        self.assertEqual(sorted(listed), [5001, 5002])
        rtype, body = ask_record(judge, 5001)
        self.assertEqual((rtype, body["nResultCode"]), (419, 0))
        url = body["playbackUrlInfo"]["strPlaybackUrl"]
        self.assertEqual(url, listed[5001])
        self.assertRegex(url, r"^rtsp://127\.0\.0\.1:[0-9]+/records/[0-9a-f]{32}$")
        self.secrets.append(url.rsplit("/", 1)[1])
        # The state file names every key handed out (for who checks logs for them).
        with open(os.path.join(self.court.state.name, "state.json")) as f:
            self.assertIn(url.rsplit("/", 1)[1], json.load(f)["record_keys"])
        # Not a participant of S-0, or another link with the judge's token: no address.
        self.assertEqual(ask_record(counsel, 5001)[1]["nResultCode"], cs.NO_MEETING)
        thief = Link(self.court)
        thief.token = judge.token
        self.assertEqual(ask_record(thief, 5001)[1]["nResultCode"], cs.BAD_TOKEN)
        thief.close()

        # Whole, and ended by the server: ffmpeg stops by itself at the recording's end (the
        # shorter one of S-0).
        self.secrets.append(listed[5002].rsplit("/", 1)[1])
        rc, seconds = fetch(listed[5002])
        self.assertEqual(rc, 0)
        self.assertAlmostEqual(seconds, 6.0, delta=0.5)
        # A key nobody was given serves nothing.
        self.assertEqual(fetch(url[:-32] + "0" * 32, 10)[1], 0.0)
        # Broken off by the court a second after it began: the fetch ends early with what came.
        playing = len(self.court.events("rtsp playing"))

        def cut_when_playing():
            self.court.wait_event("rtsp playing", playing + 1)
            time.sleep(1.0)
            self.court.say("cut recordings")
        cut = threading.Thread(target=cut_when_playing)
        rc, seconds = fetch(url, started=cut.start)
        cut.join()
        self.assertLess(seconds, 6.0)
        self.court.wait_event("recordings cut")
        # The login ended: its address is gone.
        self.log_out(judge)
        self.assertEqual(fetch(url, 10)[1], 0.0)


class HttpTest(CourtCase):
    def test_requests_it_cannot_read_or_may_not_serve(self):
        session = self.web_login("u1001")["user"]["sessionId"]
        cases = [
            ("no session", request("GET", "/web/api/hearings"), 401),
            ("a session of nobody", request("GET", "/web/api/hearings", headers=["X-Court-Session: 0123"]), 401),
            ("a body past the cap", b"POST /web/api/login HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", 413),
            ("a chunked body", b"POST /web/api/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411),
            ("a request line of two words", b"GET /\r\n\r\n", 400),
            ("a header line without a colon", b"GET / HTTP/1.1\r\nHost\r\n\r\n", 400),
            ("a line past the cap", b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n", 431),
            ("a method it does not serve", request("PUT", "/web/start.html"), 405),
            ("a path out of the pages' folder", request("GET", "/web/../court.ini"), 404),
            ("a file of the folder that is no page", request("GET", "/web/court_test.py"), 404),
            ("JSON that does not parse", request("POST", "/web/api/login", b"{nope"), 400),
            ("the integration server without a token", request("POST", "/wmt/httpjson/get_user_list", b"{}"), 401),
            ("a recording without a login", request("GET", "/records/5001.mp4"), 401),
            ("a recording of a hearing not one's own",
             request("GET", "/records/5001.mp4", headers=["X-Court-Session: " + self.web_login("u1004")["user"]["sessionId"]]), 404),
        ]
        for name, raw, status in cases:
            with self.subTest(name):
                self.assertEqual(http(self.court, raw)[0], status)
        # What it serves: a page with its policy, the API with the session.
        status, headers, _ = http(self.court, request("GET", "/web/start.html"))
        self.assertEqual(status, 200)
        self.assertIn("default-src 'self'", headers["content-security-policy"])
        status, _, body = http(self.court, request("GET", "/web/api/hearings", headers=["X-Court-Session: " + session]))
        self.assertEqual(status, 200)
        self.assertEqual(sorted(h["serviceCode"] for h in json.loads(body)["hearings"]), ["S-0", "S-1", "S-3"])

    def test_a_recording_s_page_learns_its_name_from_its_own_login_only(self):
        def ask(user, record):
            session = self.web_login(user)["user"]["sessionId"]
            status, _, body = http(self.court, request("GET", "/web/api/record?recordID=" + record,
                                                       headers=["X-Court-Session: " + session]))
            self.assertEqual(status, 200)
            return json.loads(body)
        answer = ask("u1001", "5001")
        self.assertEqual((answer["code"], answer["title"], answer["meetingID"]), (0, "S-0 sentencing, part 1", "1000"))
        for user, record in (("u1004", "5001"), ("u1001", "9999"), ("u1001", "5001x"), ("u1001", "1" * 40)):
            with self.subTest(user=user, record=record):
                answer = ask(user, record)
                self.assertEqual(answer["code"], cs.NO_MEETING)
                self.assertNotIn("title", answer)
        self.assertEqual(http(self.court, request("GET", "/web/api/record?recordID=5001"))[0], 401)

    def test_a_camera_is_listed_and_served_to_its_own_login_only(self):
        judge, counsel = self.logged_in("u1001"), self.logged_in("u1002")
        body = json.dumps({"strDomainCode": "court", "nPage": 0, "nSize": 10}).encode()
        path = "/qel/httpjson/get_domain_device_list"
        self.assertEqual(http(self.court, request("POST", path, body))[0], 401)
        status, _, data = http(self.court, request("POST", path, body, headers=["X-Token: " + judge.token]))
        self.assertEqual(status, 200)
        devices = json.loads(data)["deviceList"]
        self.assertEqual([(d["strDeviceCode"], [c["strChannelName"] for c in d["channelList"]]) for d in devices],
                         [("cam101", ["Courtroom 1 bench"]), ("cam102", ["Courtroom 2 gallery"])])

        def channel(device="cam101", chan="1", stream="0", domain="court"):
            return {"serviceUrl": {"strDomainCode": domain, "strDeviceCode": device, "strChannelCode": chan,
                                   "strStreamCode": stream}, "nSession": 7}
        # A link without a login, and channels the court does not have, get no address.
        stranger = Link(self.court)
        self.assertEqual(stranger.answer(383, channel()), (384, {"nResultCode": cs.BAD_TOKEN,
                                                                 "strResultDescribe": cs.DESCRIBE[cs.BAD_TOKEN]}))
        stranger.close()
        for name, ask in [("another domain", channel(domain="x")), ("no such device", channel(device="cam9")),
                          ("no such channel", channel(chan="2")), ("no such stream", channel(stream="5")),
                          ("no service URL", {"nSession": 7})]:
            with self.subTest(name):
                self.assertEqual(judge.answer(383, ask)[1]["nResultCode"], cs.NO_STREAM_ADDRESS)
        # Each login gets an address of its own, and the channel's clip is looped into the relay.
        urls = []
        for link in (judge, counsel):
            rtype, answer = link.answer(383, channel())
            self.assertEqual((rtype, answer["nResultCode"]), (384, 0))
            self.assertRegex(answer["strDynamicUrl"], r"^rtc://127\.0\.0\.1:\d+/court/[0-9a-f]{32}$")
            urls.append(answer["strDynamicUrl"])
            self.secrets.append(urls[-1].rsplit("/", 1)[1])
        self.assertNotEqual(urls[0], urls[1])
        self.court.wait_event("feed cam101.1 on ")
        self.assertEqual(len(self.court.events("feed cam101.1 on ")), 1)

    def test_the_pages_services(self):
        session = self.web_login("u1001")["user"]["sessionId"]
        status, _, body = http(self.court, request("GET", "/ping"))
        self.assertEqual((status, json.loads(body)["code"]), (200, 0))
        self.assertEqual(http(self.court, request("GET", "/web/api/update"))[0], 401)
        status, _, body = http(self.court, request("GET", "/web/api/update", headers=["X-Court-Session: " + session]))
        self.assertEqual(status, 200)
        offer = json.loads(body)["offer"]
        path = "/" + offer["path"].split("/", 3)[3]
        status, _, package = http(self.court, request("GET", path))
        self.assertEqual(status, 200)
        self.assertEqual(hashlib.sha256(package).hexdigest(), offer["sha256"])
        self.assertEqual(http(self.court, request("GET", "/downloads/other.pkg"))[0], 404)
        status, headers, chime = http(self.court, request("GET", "/web/announce.wav"))
        self.assertEqual((status, headers["content-type"], chime[:4], chime[8:12]), (200, "audio/wav", b"RIFF", b"WAVE"))
        for page in ("hearing.html", "hearing.js", "tools.js", "bridge.js", "record.js"):
            with self.subTest(page):
                self.assertEqual(http(self.court, request("GET", "/web/" + page))[0], 200)

    def test_a_token_serves_only_the_process_of_its_link(self):
        judge = self.logged_in("u1001")
        self.logged_in("u1002")
        key = configparser.ConfigParser()
        key.read(os.path.join(HERE, "court.ini"))
        client_key = key["server"]["client_key"]

        def logout(user, token):
            return request("POST", "/wmt/httpjson/user_login_out", json.dumps({"strUserID": user}).encode(),
                           ["X-Token: " + token])

        def from_other_process(raw):
            # curl is another process on the same machine, as a thief with a copied token is.
            out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                                  "-H", raw[1], "--data-binary", raw[2], "http://127.0.0.1:%d%s" % (
                                      self.court.http_port, raw[0])], capture_output=True, text=True, timeout=WAIT_S)
            return int(out.stdout)
        record = "/records/5001.mp4?token=" + judge.token
        cases = [
            # (what, path, X-Token, body, status here (the link's process), status from curl)
            ("the judge's logout with his token", "/wmt/httpjson/user_login_out", judge.token, "u1001", 200, 401),
            ("another user's logout with the judge's token", "/wmt/httpjson/user_login_out", judge.token, "u1002",
             403, 401),
            ("the judge's logout with the client key", "/wmt/httpjson/user_login_out", client_key, "u1001", 200, 403),
            ("a user's logout with the client key, from no process of hers", "/wmt/httpjson/user_login_out",
             client_key, "u1003", 403, 403),
        ]
        for what, path, token, user, here, there in cases:
            with self.subTest(what):
                self.assertEqual(http(self.court, logout(user, token))[0], here)
                raw = (path, "X-Token: " + token, json.dumps({"strUserID": user}))
                self.assertEqual(from_other_process(raw), there)
        # A recording by the token: not from another process (it may be unwritten here: 404).
        self.assertIn(http(self.court, request("GET", record))[0], (200, 404))
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                              "http://127.0.0.1:%d%s" % (self.court.http_port, record)],
                             capture_output=True, text=True, timeout=WAIT_S)
        self.assertEqual(out.stdout, "401")


if __name__ == "__main__":
    unittest.main()
