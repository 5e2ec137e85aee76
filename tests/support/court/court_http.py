"""The court's web and integration server on one HTTP/1.1 port: the start and record pages with
their own JSON (/web/...), the HTTP JSON interface the client posts to (/wmt/httpjson/...,
/qel/httpjson/...) and the recordings (/records/ID.mp4).

Strict and capped: a request line or header over 8 KiB, more than 64 headers, a body over
1 MiB, chunked bodies and anything that is not GET or POST get their error status and the
connection closed. Who asks:
  - the pages: the session of a login, in the header X-Court-Session (the start page, framed by
    the client's local page, where its cookie would be a third party's) or the cookie
    JSESSIONID (HttpOnly, SameSite=Strict);
  - the client's HTTP JSON: X-Token holding a login's token or the client key of the settings
    (the client sends that key as every install's X-Token), or the session cookie;
  - recordings: the session cookie, or ?token= a login's token.
A token serves only the process it was given to (the one at the other end of the gateway link
that registered it, or of the HTTP login that made it: court_peer); a copy shown from another
process is nobody's. The client key names the client program, not a user: it speaks for a user
only from the process that holds that user's gateway registration.
Logins check the MD5 digest of the password (the digest is what the client and the page send).
"""
import asyncio
import json
import mimetypes
import os
import secrets
import time
import urllib.parse

import court_cameras
import court_peer
import court_services
import court_state as cs
from court_wire import Fields, WireError, dumps, parse_object

MAX_LINE = 8192
MAX_HEADERS = 64
MAX_BODY = 1 << 20
PAGES = {"start.html", "record.html", "hearing.html", "court.css", "court.js", "md5.js", "tools.js", "bridge.js",
         "record.js", "hearing.js"}
REASONS = {200: "OK", 302: "Found", 400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
           404: "Not Found", 405: "Method Not Allowed", 411: "Length Required", 413: "Payload Too Large",
           431: "Request Header Fields Too Large"}


class HttpError(Exception):
    def __init__(self, status, why):
        super().__init__(why)
        self.status, self.why = status, why


class Request:
    def __init__(self, method, target, headers, body, peer=None):
        self.method, self.headers, self.body, self.peer = method, headers, body, peer
        parts = urllib.parse.urlsplit(target)
        self.path = parts.path
        self.query = urllib.parse.parse_qs(parts.query, max_num_fields=16)

    def cookie(self, name):
        for part in self.headers.get("cookie", "").split(";"):
            k, _, v = part.strip().partition("=")
            if k == name:
                return v
        return ""

    def json(self):
        try:
            return Fields(parse_object(self.body.decode("utf-8")))
        except UnicodeDecodeError:
            raise HttpError(400, "body is not UTF-8") from None


class Web:
    def __init__(self, court, gateway, media, web_dir, log):
        self.court, self.gateway, self.media, self.web_dir, self.log = court, gateway, media, web_dir, log
        self.port = 0
        self.gateway_port = 0
        self.cameras = None  # court_cameras.Cameras, set by the court
        self.services = court_services.Services()

    # ---- the connection ----

    async def on_conn(self, reader, writer):
        peer = writer.get_extra_info("peername")
        try:
            while True:
                try:
                    req = await self.read_request(reader, peer)
                except HttpError as e:
                    self.log("http bad: %s" % e.why)
                    self.respond(writer, e.status, {"error": e.why}, close=True)
                    break
                if req is None:
                    break
                try:
                    status, body, extra = self.route(req)
                except HttpError as e:
                    status, body, extra = e.status, {"error": e.why}, {}
                except WireError as e:
                    status, body, extra = 400, {"error": str(e)}, {}
                self.log("http %s %s %d" % (req.method, req.path, status))
                self.respond(writer, status, body, **extra)
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
            pass
        except asyncio.CancelledError:
            # The court is ending: a connection kept open between requests ends with it.
            pass
        writer.close()

    async def read_line(self, reader):
        try:
            line = await reader.readuntil(b"\n")
        except asyncio.LimitOverrunError:
            raise HttpError(431, "line too long") from None
        if len(line) > MAX_LINE:
            raise HttpError(431, "line too long")
        return line.decode("latin-1").rstrip("\r\n")

    async def read_request(self, reader, peer=None):
        try:
            first = await self.read_line(reader)
        except asyncio.IncompleteReadError as e:
            if not e.partial:
                return None
            raise
        parts = first.split(" ")
        if len(parts) != 3 or not parts[2].startswith("HTTP/1."):
            raise HttpError(400, "request line")
        method, target = parts[0], parts[1]
        headers = {}
        while True:
            line = await self.read_line(reader)
            if not line:
                break
            if len(headers) >= MAX_HEADERS:
                raise HttpError(431, "too many headers")
            name, sep, value = line.partition(":")
            if not sep or not name or name != name.strip():
                raise HttpError(400, "header line")
            headers[name.lower()] = value.strip()
        if method not in ("GET", "POST"):
            raise HttpError(405, "method")
        if "transfer-encoding" in headers:
            raise HttpError(411, "chunked body")
        length = headers.get("content-length", "0")
        if not length.isdigit() or len(length) > 8:
            raise HttpError(400, "content length")
        if int(length) > MAX_BODY:
            raise HttpError(413, "body too large")
        body = await reader.readexactly(int(length)) if int(length) else b""
        return Request(method, target, headers, body, peer)

    def respond(self, writer, status, body, content_type="application/json;charset=UTF-8", headers=(),
                close=False):
        data = body if isinstance(body, bytes) else dumps(body).encode("utf-8")
        head = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Error")), "Content-Type: " + content_type,
                "Content-Length: %d" % len(data), "Cache-Control: no-store", "X-Content-Type-Options: nosniff"]
        head += list(headers)
        if close:
            head.append("Connection: close")
        writer.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + data)

    # ---- routes ----

    def route(self, req):
        served = self.services.route(self, req)
        if served is not None:
            return served
        p = req.path
        if p == "/" and req.method == "GET":
            return 302, b"", {"headers": ["Location: /web/start.html"], "content_type": "text/plain"}
        if p.startswith("/web/api/"):
            return self.page_api(req, p[len("/web/api/"):])
        if p.startswith("/web/") and req.method == "GET":
            return self.page(p[len("/web/"):])
        if p.startswith("/records/") and req.method == "GET":
            return self.record(req, p[len("/records/"):])
        if p.startswith("/wmt/httpjson/") or p.startswith("/qel/httpjson/"):
            if req.method != "POST":
                raise HttpError(405, "POST only")
            return self.http_json(req, p.split("/")[-1])
        raise HttpError(404, "no such page")

    def page(self, name):
        if name not in PAGES:
            raise HttpError(404, "no such page")
        with open(os.path.join(self.web_dir, name), "rb") as f:
            data = f.read()
        kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind.endswith("javascript"):
            kind += ";charset=UTF-8"
        # Scripts of the court's own, and the client's bridge from the client's own resources.
        return 200, data, {"content_type": kind, "headers": [
            "Content-Security-Policy: default-src 'self'; script-src 'self' qrc:; frame-ancestors 'self' file:",
            "Referrer-Policy: no-referrer"]}

    def record(self, req, name):
        if not name.endswith(".mp4") or not name[:-4].isdigit():
            raise HttpError(404, "no such recording")
        rid = int(name[:-4])
        rec = self.court.recordings.get(rid)
        user = self.page_user(req) or self.token_user(req, req.query.get("token", [""])[0])
        if user is None:
            raise HttpError(401, "no login")
        h = self.court.hearings.get(rec["meetingID"]) if rec else None
        if rec is None or h is None or user not in h.participants:
            raise HttpError(404, "no such recording")
        path = self.media.record_file(rid)
        if not os.path.exists(path):
            raise HttpError(404, "not written yet")
        with open(path, "rb") as f:
            data = f.read()
        return 200, data, {"content_type": "video/mp4",
                           "headers": ['Content-Disposition: attachment; filename="%d.mp4"' % rid]}

    def token_user(self, req, token):
        """The user of a token the court issued, when the request comes from the process that
        holds it; None for a copy shown by any other process."""
        if not token:
            return None
        reg = self.court.registrations.get(token)
        if reg is not None:
            return reg.user.user_id if court_peer.same_process(reg.pid, req.peer) else None
        s = self.court.web_session_by_token(token)
        return s["user"] if s and court_peer.same_process(s.get("pid"), req.peer) else None

    def client_key_speaks_for(self, req, uid):
        """The client key stands for uid only in the process that holds uid's registration."""
        reg = self.court.registration_of_user(uid)
        return reg is not None and court_peer.same_process(reg.pid, req.peer)

    # ---- the pages' own JSON ----

    @staticmethod
    def page_session(req):
        # The page framed by the client's local start page is a third party there: browsers keep
        # its cookie back, so it names its session in a header (which also keeps cross-site
        # requests out).
        return req.headers.get("x-court-session", "") or req.cookie("JSESSIONID")

    def page_user(self, req):
        s = self.court.web_session(self.page_session(req))
        return s["user"] if s else None

    def session_cookie(self, sid, age):
        return "Set-Cookie: JSESSIONID=%s; Path=/; HttpOnly; SameSite=Strict; Max-Age=%d" % (sid, age)

    def media_server(self):
        return {"ip": "127.0.0.1", "port": self.gateway_port, "domainCode": self.court.domain_code,
                "httpUrl": "http://127.0.0.1:%d" % self.port}

    def user_record(self, user):
        return {"userCode": user.user_id, "name": user.name, "domainCode": user.domain, "phoneNum": user.phone,
                "imgUrl": "", "isIpcPermission": 1}

    def page_api(self, req, name):
        if name == "login" and req.method == "POST":
            f = req.json()
            uid = f.text("userCode")
            code, sid, token = self.court.web_login(uid, f.text("password"))
            if code != cs.OK:
                return 200, {"code": code, "message": cs.DESCRIBE[code]}, {}
            user = self.court.users[uid]
            return 200, {"code": 0, "user": dict(self.user_record(user), sessionId=sid),
                         "mediaServer": self.media_server()}, {"headers": [self.session_cookie(sid, 43200)]}
        uid = self.page_user(req)
        if uid is None:
            raise HttpError(401, "no login")
        user = self.court.users[uid]
        if name == "session" and req.method == "GET":
            return 200, {"code": 0, "user": dict(self.user_record(user), sessionId=self.page_session(req)),
                         "mediaServer": self.media_server()}, {}
        if name == "logout" and req.method == "POST":
            self.court.web_logout(self.page_session(req))
            return 200, {"code": 0}, {"headers": [self.session_cookie("", 0)]}
        if name == "hearings" and req.method == "GET":
            return 200, {"code": 0, "hearings": [self.hearing_record(h, uid) for h in self.court.hearings_of(uid)]}, {}
        if name == "book" and req.method == "POST":
            f = req.json()
            h = self.court.hearings.get(f.int("meetingID"))
            start = f.text("start")
            if h is None or h.status == cs.RUNNING or not h.may_direct(uid) or len(start) > 32:
                return 200, {"code": cs.NO_RIGHT, "message": cs.DESCRIBE[cs.NO_RIGHT]}, {}
            h.status, h.start = cs.BOOKED, start
            self.court.save()
            return 200, {"code": 0, "hearing": self.hearing_record(h, uid)}, {}
        if name == "devices" and req.method == "GET":
            return 200, self.device_tree(), {}
        if name == "record" and req.method == "GET":
            return 200, self.record_name(uid, req.query.get("recordID", [""])[0]), {}
        raise HttpError(404, "no such call")

    def record_name(self, uid, text):
        """The name a recording's own page shows and hands the client: only to a participant."""
        rid = int(text) if text.isdigit() and len(text) <= 10 else -1
        rec = self.court.recordings.get(rid)
        h = self.court.hearings.get(rec["meetingID"]) if rec else None
        if rec is None or h is None or uid not in h.participants or not rec.get("ready", True):
            return {"code": cs.NO_MEETING, "message": cs.DESCRIBE[cs.NO_MEETING]}
        return {"code": 0, "recordID": rid, "meetingID": str(h.meeting_id), "title": rec.get("title", "")}

    def hearing_record(self, h, uid):
        people = []
        for p in h.sorted():
            role = "Chair" if p.user.user_id == h.chair else ("Manager" if p.user.user_id == h.manager else "")
            people.append({"userCode": p.user.user_id, "name": p.user.name, "domainCode": h.domain,
                           "type": p.dev_type, "roleType": p.user.role_type, "roleName": role,
                           "auth": 1 if h.may_direct(p.user.user_id) else 0, "joined": 1 if p.joined else 0,
                           "virtual": 1 if p.user.virtual else 0})
        recs = [{"recordID": rid, "title": r.get("title", ""), "url": "/records/%d.mp4" % rid}
                for rid, r in sorted(self.court.recordings.items())
                if r["meetingID"] == h.meeting_id and r.get("ready", True)]
        return {"serviceCode": h.service_code, "meetingID": str(h.meeting_id), "meetingDomainCode": h.domain,
                "name": h.name, "desc": h.desc, "start": h.start,
                "status": {cs.BOOKED: "booked", cs.RUNNING: "current", cs.ENDED: "past"}[h.status],
                "chair": self.court.users[h.chair].name, "mayDirect": 1 if h.may_direct(uid) else 0,
                "participants": people, "recordings": recs}

    @staticmethod
    def device_tree():
        # The cameras are the integration server's: the client's device manager lists them.
        return {"nDevListType": 2}

    # ---- the client's HTTP JSON ----

    def http_json_caller(self, req):
        token = req.headers.get("x-token", "")
        if token and self.court.client_key and secrets.compare_digest(token, self.court.client_key):
            return "client"
        user = self.token_user(req, token) or self.page_user(req)
        if user is None:
            raise HttpError(401, "no X-Token or login")
        return user

    def http_json(self, req, name):
        f = req.json()
        if name == "user_login":
            self.http_json_caller(req)
            uid = f.text("strLoginName")
            code, sid, token = self.court.web_login(uid, f.text("strPassword"), court_peer.peer_process(req.peer))
            if code != cs.OK:
                return 200, {"nResultCode": code, "strResultDescribe": cs.DESCRIBE[code]}, {}
            user = self.court.users[uid]
            return 200, {"nResultCode": 0, "strResultDescribe": "OK", "strUserID": uid, "strUserName": user.name,
                         "strDomainCode": user.domain, "strToken": token, "strQelIP": "127.0.0.1",
                         "nQelPort": self.gateway_port, "nQelHttpPort": self.port, "nPriority": user.priority,
                         "nRoleType": user.role_type, "nRoleID": user.role_type}, {}
        caller = self.http_json_caller(req)
        ok = {"nResultCode": 0, "strResultDescribe": "OK"}
        if name == "user_login_out":
            uid = f.text("strUserID")
            if caller != uid and not (caller == "client" and self.client_key_speaks_for(req, uid)):
                raise HttpError(403, "not this login")
            for sid in [k for k, s in self.court.web_sessions.items() if s["user"] == uid]:
                self.court.web_logout(sid)
            return 200, ok, {}
        if name == "get_department_info":
            return 200, dict(ok, departmentInfoList=[
                {"nDepID": d["id"], "nParentID": d["parent"], "strName": d["name"], "strDesceribe": "",
                 "nDepType": 0, "nPpriority": 0} for d in self.court.departments]), {}
        if name == "get_user_list":
            users = self.listed_users(f)
            page, size = f.int("nPage", required=False, default=-1), f.int("nSize", required=False, default=-1)
            if page >= 0 and size > 0:
                users = users[page * size:(page + 1) * size]
            return 200, dict(ok, nTotalSize=len(self.listed_users(f)), userList=users), {}
        if name == "get_user_info":
            ids = f.obj.get("userList")
            if not isinstance(ids, list) or len(ids) > 100 or not all(isinstance(i, str) for i in ids):
                raise HttpError(400, "userList")
            return 200, dict(ok, userList=[self.user_json(self.court.users[i]) for i in ids
                                           if i in self.court.users]), {}
        if name == "get_conference_client_list":
            return 200, dict(ok, clientList=[{"strClientID": t["terminalID"], "strClientName": t["name"],
                                              "strClientNamePinYin": t["name"].lower(),
                                              "strDomainCode": self.court.domain_code, "nStatus": 1}
                                             for t in self.court.terminals]), {}
        if name == "get_wmt_config_para":
            return 200, dict(ok, lstWmtConfigParaInfo=[
                {"strWmtConfigParaName": "QEL_HTTP_PORT", "strWmtConfigParaValue": str(self.port)}]), {}
        if name == "get_meeting_list":
            return 200, self.meeting_list(f, caller), {}
        if name == "get_talkback_list":
            return 200, dict(ok, nTotalSize=0, lstTalkbackInfo=[]), {}
        if self.cameras is not None and name in court_cameras.LISTS:
            return 200, self.cameras.http_json(name, f), {}
        if name == "mod_user_pwd":
            return 200, {"nResultCode": cs.NOT_SUPPORTED, "strResultDescribe": "passwords are set in the settings"}, {}
        return 200, {"nResultCode": cs.NOT_SUPPORTED, "strResultDescribe": cs.DESCRIBE[cs.NOT_SUPPORTED]}, {}

    def user_json(self, user):
        reg = self.court.registration_of_user(user.user_id)
        deps = {d["id"]: d["name"] for d in self.court.departments}
        return {"strDomainCode": user.domain, "strUserID": user.user_id, "strLoginName": user.user_id,
                "strUserName": user.name, "strUserNamePinYin": user.name.lower(), "strMobilePhone": user.phone,
                "nRoleType": user.role_type, "nRoleID": user.role_type, "nPriority": user.priority,
                "nDepID": user.department, "strDepName": deps.get(user.department, ""),
                "nStatus": 1 if (reg is not None and reg.conn is not None) or user.virtual else 0,
                "nDevType": 6 if user.virtual else 3}

    def listed_users(self, f):
        dep = f.int("nDepID", required=False, default=0)
        words = f.text("strKeywords", required=False).lower()
        out = []
        for u in sorted(self.court.users.values(), key=lambda u: u.user_id):
            if dep and u.department != dep:
                continue
            if words and words not in u.name.lower() and words not in u.user_id.lower():
                continue
            out.append(self.user_json(u))
        return out

    def meeting_list(self, f, caller):
        status = f.int("nStatus", required=False, default=-1)
        words = f.text("strMeetingKeywords", required=False).lower()
        uid = f.text("strUserID", required=False) or (caller if caller != "client" else "")
        rows = []
        for h in sorted(self.court.hearings.values(), key=lambda h: h.meeting_id, reverse=True):
            if uid and uid not in h.participants:
                continue
            if status >= 0 and h.status != status:
                continue
            if words and words not in h.name.lower() and words not in h.service_code.lower():
                continue
            rows.append(self.gateway.info_body(h))
        page, size = f.int("nPage", required=False, default=0), f.int("nSize", required=False, default=0)
        shown = rows[page * size:(page + 1) * size] if size > 0 and page >= 0 else rows
        return {"nResultCode": 0, "strResultDescribe": "OK", "nTotalSize": len(rows),
                "strDomainCode": self.court.domain_code, "lstMeetingInfo": shown}
