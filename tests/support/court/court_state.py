"""The court's data: the seed (users, departments, terminals, hearings, recordings, cameras), the
secrets beside it (court.ini), web logins, gateway registrations and the hearings' live state.

Logins and tokens:
  - a web login (HTTP user_login, also the start page's) checks the MD5 digest of the password
    against the settings and opens a web session: a session id (the page's JSESSIONID) and a
    token for X-Token;
  - a gateway registration (54001) is taken only for a user with a live web session; it gets a
    login token (the client's strUserTokenID, never shown to anybody else) and a public handle,
    which stands for the user wherever other clients see a token (notices, meeting answers);
  - a token is bound to the gateway connection that registered it (or took it back with a
    reconnect after this process restarted); a request on another connection naming it is
    refused.

The mutable state (web sessions, registrations, hearings, play grants, stored messages) is
written to state.json in the state folder after every change and read again at start, so a
stopped and restarted stand-in takes its clients back. Secrets in it are the tokens and play
keys of this run; passwords never leave the settings file. The recordings' play keys
("record_keys") are written too, so that a test knows every key handed out, but not read back:
a restarted court serves none of them.
"""
import configparser
import hashlib
import json
import os
import secrets
import time

from court_wire import WireError

# Result codes: the catalogue's where it has one, the stand-in's own (172040002x) otherwise.
OK = 0
UNKNOWN_USER = 1010100003
WRONG_PASSWORD = 1010100005
LOGGED_ELSEWHERE = 1720200002
BAD_TOKEN = 1720200004
NO_STREAM_ADDRESS = 1720310002
NO_MEETING = 1720310003
NOT_IN_MEETING = 1720410017
LOCKED = 1720510015
NO_RIGHT = 1720410021
NO_SUCH_USER = 1720410022
NOT_SUPPORTED = 1720410023

DESCRIBE = {
    OK: "OK", UNKNOWN_USER: "user is not registered", WRONG_PASSWORD: "user name or password error",
    LOGGED_ELSEWHERE: "user has logged in elsewhere", BAD_TOKEN: "token is not this connection's",
    NO_STREAM_ADDRESS: "no stream address", NO_MEETING: "meeting is not exist.",
    NOT_IN_MEETING: "user is not in meeting.", LOCKED: "meeting is locked", NO_RIGHT: "no right",
    NO_SUCH_USER: "no such participant", NOT_SUPPORTED: "not served by this court",
}

# Hearing states (nStatus / nMeetingStatus): booked 0, in progress 1, ended 2.
BOOKED, RUNNING, ENDED = 0, 1, 2
# Participant role bits of nUserRole: initiator (the hearing's manager) and main user (chair).
ROLE_INITIATOR, ROLE_MAIN = 0x1, 0x10

MAX_SEED = 1 << 20
WEB_SESSION_S = 12 * 3600


class SeedError(Exception):
    pass


def md5_hex(text):
    return hashlib.md5(text.encode("latin-1", "replace")).hexdigest()


def _need(obj, key, kind, where):
    if key not in obj or isinstance(obj[key], bool) or not isinstance(obj[key], kind):
        raise SeedError("%s: %s missing or of the wrong type" % (where, key))
    return obj[key]


class User:
    def __init__(self, rec, virtual, domain):
        self.user_id = _need(rec, "userID", str, "user")
        self.name = _need(rec, "name", str, self.user_id)
        self.department = _need(rec, "department", int, self.user_id)
        self.phone = rec.get("phone", "")
        self.role_type = rec.get("roleType", 9)
        self.priority = rec.get("priority", 0)
        self.virtual = virtual
        self.domain = domain
        self.tone = rec.get("tone", 440)
        self.colour = rec.get("colour", "0x808080")
        self.friends = []
        self.use_ipc = ""

    def key(self):
        return (self.domain, self.user_id)


class Participant:
    """A user's place in a hearing."""

    def __init__(self, user, sequence):
        self.user = user
        self.sequence = sequence
        self.joined = False
        self.left = False
        self.join_time = ""
        self.mic = 1
        self.camera = 1
        self.camera_auth = 1
        self.mute = 0
        # A client on a computer (2); 3 would make the clients play it as an IP camera's channel.
        self.dev_type = 2 if not user.virtual else 6
        self.handle = ""  # the public handle of the registration that joined, or the virtual one

    def state(self):
        return {"joined": self.joined, "left": self.left, "join_time": self.join_time, "mic": self.mic,
                "camera": self.camera, "camera_auth": self.camera_auth, "mute": self.mute,
                "dev_type": self.dev_type, "handle": self.handle}

    def restore(self, s):
        for k, v in s.items():
            setattr(self, k, v)


class Hearing:
    def __init__(self, rec, court):
        self.meeting_id = _need(rec, "meetingID", int, "hearing")
        self.service_code = _need(rec, "serviceCode", str, str(self.meeting_id))
        self.name = _need(rec, "name", str, self.service_code)
        self.desc = rec.get("desc", "")
        self.domain = court.domain_code
        status = rec.get("status", "current")
        if status not in ("current", "booked", "past"):
            raise SeedError("%s: status %s" % (self.service_code, status))
        self.status = {"current": RUNNING, "booked": BOOKED, "past": ENDED}[status]
        self.chair = _need(rec, "chair", str, self.service_code)
        self.manager = rec.get("manager", self.chair)
        self.start = rec.get("start", time.strftime("%Y-%m-%d %H:%M:%S"))
        self.duration = rec.get("duration", 0)
        self.mode = 1
        self.lock = 0
        self.mute_all = 0
        self.record_status = 0
        self.record_id = 0
        self.keynote = ""   # user id
        self.sharer = ""
        self.sharer_main = 1
        self.info = ""      # strMeetingInfo: the listen status text the clients keep here
        self.observers = set()  # public handles of watching registrations
        self.participants = {}
        for i, uid in enumerate(_need(rec, "participants", list, self.service_code)):
            user = court.users.get(uid)
            if user is None:
                raise SeedError("%s: participant %s is not a user" % (self.service_code, uid))
            self.participants[uid] = Participant(user, i)
        for role in (self.chair, self.manager):
            if role not in self.participants:
                raise SeedError("%s: %s is not a participant" % (self.service_code, role))
        if self.status == RUNNING:
            self.seat_virtual()

    def seat_virtual(self):
        for p in self.participants.values():
            if p.user.virtual:
                p.joined, p.left = True, False
                p.handle = "virtual-" + p.user.user_id
                p.join_time = self.start

    def role_of(self, user_id):
        return (ROLE_INITIATOR if user_id == self.manager else 0) | (ROLE_MAIN if user_id == self.chair else 0)

    def may_direct(self, user_id):
        """The chair and the manager end, remove, silence, lock and record."""
        return user_id in (self.chair, self.manager)

    def joined(self):
        return [p for p in self.sorted() if p.joined]

    def sorted(self):
        return sorted(self.participants.values(), key=lambda p: p.sequence)

    def state(self):
        return {"status": self.status, "lock": self.lock, "mute_all": self.mute_all,
                "record_status": self.record_status, "record_id": self.record_id, "keynote": self.keynote,
                "sharer": self.sharer, "sharer_main": self.sharer_main, "info": self.info,
                "observers": sorted(self.observers), "start": self.start,
                "participants": {u: p.state() for u, p in self.participants.items()}}

    def restore(self, s, court):
        for k in ("status", "lock", "mute_all", "record_status", "record_id", "keynote", "sharer", "sharer_main",
                  "info", "start"):
            setattr(self, k, s[k])
        self.observers = set(s["observers"])
        for uid, ps in s["participants"].items():
            if uid not in self.participants and uid in court.users:
                self.participants[uid] = Participant(court.users[uid], len(self.participants))
            if uid in self.participants:
                self.participants[uid].restore(ps)


class Registration:
    def __init__(self, user, token=None, handle=None):
        self.user = user
        self.token = token or secrets.token_hex(16)
        self.handle = handle or "h" + secrets.token_hex(8)
        self.conn = None  # the gateway connection that holds it
        self.pid = None  # the process at the other end of that connection (court_peer)


class Court:
    def __init__(self, seed_path, settings_path, state_dir):
        self.state_dir = state_dir
        seed = self._read_seed(seed_path)
        dom = _need(seed, "domain", dict, "seed")
        self.domain_code = _need(dom, "code", str, "domain")
        self.domain_name = _need(dom, "name", str, "domain")
        self.departments = _need(seed, "departments", list, "seed")
        self.terminals = seed.get("terminals", [])
        self.cameras = seed.get("cameras", [])
        self.users = {}
        for rec in _need(seed, "users", list, "seed"):
            u = User(rec, False, self.domain_code)
            self.users[u.user_id] = u
        for rec in seed.get("virtual", []):
            u = User(rec, True, self.domain_code)
            self.users[u.user_id] = u
        self.passwords, self.client_key = self._read_settings(settings_path)
        self.hearings = {}
        for rec in _need(seed, "hearings", list, "seed"):
            h = Hearing(rec, self)
            self.hearings[h.meeting_id] = h
        self.recordings = {}
        for rec in seed.get("recordings", []):
            rid = _need(rec, "recordID", int, "recording")
            if _need(rec, "meetingID", int, str(rid)) not in self.hearings:
                raise SeedError("recording %d: no such hearing" % rid)
            self.recordings[rid] = dict(rec)
        self.next_meeting = max(self.hearings) + 1 if self.hearings else 1001
        self.next_record = max(self.recordings) + 1 if self.recordings else 5001
        self.web_sessions = {}   # session id -> {"user", "token", "since", "pid"}
        self.registrations = {}  # login token -> Registration
        self.grants = {}         # play key -> (requester token, user id, kind)
        self.record_keys = {}    # recording's play key -> (login token, record id)
        self.stored = {}         # user id -> messages kept while offline
        self._load_state()

    # ---- seed and settings ----

    @staticmethod
    def _read_seed(path):
        try:
            with open(path, "rb") as f:
                data = f.read(MAX_SEED + 1)
        except OSError as e:
            raise SeedError("seed %s: %s" % (path, e.strerror))
        if len(data) > MAX_SEED:
            raise SeedError("seed larger than %d bytes" % MAX_SEED)
        try:
            seed = json.loads(data.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            raise SeedError("seed is not JSON")
        if not isinstance(seed, dict):
            raise SeedError("seed is not an object")
        return seed

    def _read_settings(self, path):
        ini = configparser.ConfigParser(interpolation=None)
        try:
            with open(path, encoding="utf-8") as f:
                ini.read_file(f)
        except (OSError, configparser.Error) as e:
            raise SeedError("settings %s: %s" % (path, type(e).__name__))
        passwords = {}
        for uid, user in self.users.items():
            if user.virtual:
                continue
            if not ini.has_option("passwords", uid):
                raise SeedError("settings: no password for %s" % uid)
            passwords[uid] = ini.get("passwords", uid)
        key = ini.get("server", "client_key", fallback="")
        return passwords, key

    # ---- persisted state ----

    def _state_file(self):
        return os.path.join(self.state_dir, "state.json") if self.state_dir else None

    def save(self):
        path = self._state_file()
        if not path:
            return
        state = {"web": self.web_sessions,
                 "registrations": [{"user": r.user.user_id, "token": r.token, "handle": r.handle}
                                   for r in self.registrations.values()],
                 "grants": {k: list(v) for k, v in self.grants.items()},
                 "record_keys": {k: list(v) for k, v in self.record_keys.items()},
                 "stored": self.stored, "next_meeting": self.next_meeting, "next_record": self.next_record,
                 "recordings": {str(k): v for k, v in self.recordings.items()},
                 "hearings": {str(k): dict(h.state(), name=h.name, desc=h.desc, service=h.service_code,
                                           chair=h.chair, manager=h.manager)
                              for k, h in self.hearings.items()}}
        tmp = path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(tmp, path)

    def _load_state(self):
        path = self._state_file()
        if not path or not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        self.web_sessions = state["web"]
        for r in state["registrations"]:
            if r["user"] in self.users:
                reg = Registration(self.users[r["user"]], r["token"], r["handle"])
                self.registrations[reg.token] = reg
        self.grants = {k: tuple(v) for k, v in state["grants"].items()}
        self.stored = state["stored"]
        self.next_meeting = state["next_meeting"]
        self.next_record = state["next_record"]
        self.recordings = {int(k): v for k, v in state["recordings"].items()}
        for k, hs in state["hearings"].items():
            mid = int(k)
            if mid not in self.hearings:
                rec = {"meetingID": mid, "serviceCode": hs["service"], "name": hs["name"], "desc": hs["desc"],
                       "status": "booked", "chair": hs["chair"], "manager": hs["manager"],
                       "participants": list(hs["participants"])}
                self.hearings[mid] = Hearing(rec, self)
            self.hearings[mid].restore(hs, self)

    # ---- web logins ----

    def web_login(self, user_id, digest, pid=None):
        """(code, session id, token) of a login with the password's MD5 digest; pid: the process
        that logged in, the only one the token serves (None: the token serves nobody)."""
        user = self.users.get(user_id)
        if user is None or user.virtual:
            return UNKNOWN_USER, "", ""
        expected = md5_hex(self.passwords.get(user_id, ""))
        if not isinstance(digest, str) or not secrets.compare_digest(expected, digest.lower()):
            return WRONG_PASSWORD, "", ""
        sid = secrets.token_hex(16)
        token = secrets.token_hex(16)
        self.web_sessions[sid] = {"user": user_id, "token": token, "since": time.time(), "pid": pid}
        self.save()
        return OK, sid, token

    def web_session(self, sid):
        s = self.web_sessions.get(sid) if sid else None
        if s is None or time.time() - s["since"] > WEB_SESSION_S:
            return None
        return s

    def web_session_by_token(self, token):
        for sid, s in self.web_sessions.items():
            if secrets.compare_digest(s["token"], token) and self.web_session(sid):
                return s
        return None

    def web_logout(self, sid):
        if self.web_sessions.pop(sid, None) is not None:
            self.save()

    def has_web_login(self, user_id):
        return any(s["user"] == user_id and self.web_session(sid) for sid, s in self.web_sessions.items())

    # ---- registrations ----

    def registration_of_user(self, user_id):
        for r in self.registrations.values():
            if r.user.user_id == user_id:
                return r
        return None

    def registration_by_handle(self, handle):
        for r in self.registrations.values():
            if r.handle == handle:
                return r
        return None

    def register(self, user):
        reg = Registration(user)
        self.registrations[reg.token] = reg
        self.save()
        return reg

    def unregister(self, reg):
        if self.registrations.pop(reg.token, None) is not None:
            for key in [k for k, g in self.grants.items() if g[0] == reg.token]:
                del self.grants[key]
            self.save()

    # ---- hearings ----

    def hearing(self, domain, meeting_id):
        if domain != self.domain_code:
            return None
        try:
            return self.hearings.get(int(meeting_id))
        except (TypeError, ValueError):
            return None

    def hearings_of(self, user_id):
        return [h for h in sorted(self.hearings.values(), key=lambda h: h.meeting_id)
                if user_id in h.participants or user_id in (h.chair, h.manager)]

    def new_hearing(self, service_code, name, desc, chair, manager, invitees, status):
        mid = self.next_meeting
        self.next_meeting += 1
        ids = [chair] + [u for u in invitees if u != chair]
        if manager not in ids:
            ids.append(manager)
        rec = {"meetingID": mid, "serviceCode": service_code, "name": name, "desc": desc, "status": "booked",
               "chair": chair, "manager": manager, "participants": ids}
        h = Hearing(rec, self)
        h.status = status
        self.hearings[mid] = h
        return h

    def new_record_id(self):
        rid = self.next_record
        self.next_record += 1
        return rid


def check_id_text(value, what):
    """User ids, service codes and the like: printable, short, no path or markup characters."""
    if not isinstance(value, str) or not (0 < len(value) <= 64) or any(c in value for c in "/\\<>\"'&\x00"):
        raise WireError("%s is not a plain id" % what)
    return value


class Refusal(Exception):
    """A request refused with a result code."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code
