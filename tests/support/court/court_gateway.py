"""The media server's gateway link as the SDK's gateway plug-in speaks it: Kvp frames on TCP,
heartbeats answered, every request a carrier answered under its own sequence number and sender
with the request's type + 2, server notices as carriers with sequence number -1.

Strict: a frame or carrier this side cannot read closes that connection alone ("bad" in the
log); a request that names a token other than its connection's is refused with BAD_TOKEN; the
chair or manager alone ends, removes, silences, locks, records and invites; nothing reaches a
client it was not addressed to. The log never shows a token or a password (court_wire.masked).
"""
import asyncio
import itertools
import time

import court_peer
import court_state as cs
from court_state import Refusal
from court_wire import (CARRIER, HEARTBEAT, Carrier, Fields, WireError, dumps, frame, frame_head, masked,
                        parse_object, read_carrier)

KEEPALIVE_TIMEOUT_S = 60
# The older address and record requests are answered under their type + 1, the rest + 2.
REPLY_TYPE = {383: 384, 418: 419, 422: 423, 584: 585, 4714: 4715}


def now_text():
    return time.strftime("%Y-%m-%d %H:%M:%S")


class Conn:
    _ids = itertools.count(1)

    def __init__(self, reader, writer):
        self.k = next(Conn._ids)
        self.reader, self.writer = reader, writer
        self.peer = writer.get_extra_info("peername")
        self.reg = None
        self.refused_user = ""  # the user whose registration was refused as logged in elsewhere
        self.closed = False

    def write(self, data):
        if not self.closed:
            self.writer.write(data)


class Gateway:
    def __init__(self, court, media, log):
        self.court, self.media, self.log = court, media, log
        self.conns = set()
        self.msg_session = itertools.count(1)
        self.handlers = {
            54001: self.register, 54005: self.logout, 54009: self.keep_alive, 54013: self.reconnect,
            54017: self.kick_out, 54027: self.set_friends, 54031: self.set_use_ipc,
            54501: self.pass_through, 54504: self.receipt, 54517: self.receipt, 54519: self.pass_through_many,
            584: self.media_address, 4714: self.user_stream_url, 418: self.record_play, 422: self.record_list, 4632: self.record_sizes,
            54401: self.start_meeting, 54485: self.book_meeting, 54407: self.join_meeting,
            54427: self.quit_meeting, 54431: self.stop_meeting, 54453: self.meeting_info,
            54457: self.delete_meeting, 54473: self.observe_meeting, 54413: self.invite, 54483: self.receipt,
            55228: self.withdraw_invite, 54421: self.kick_user, 54469: self.speak_set, 54493: self.raise_hand,
            55264: self.lock_meeting, 55268: self.meeting_keep_alive, 55238: self.micro_update,
            55274: self.custom_info, 55234: self.keynote_speaker, 55242: self.desktop_sharer,
            55252: self.desktop_share_auth, 55246: self.camera_order, 55205: self.layout_info,
            55224: self.directed, 54461: self.directed, 54465: self.directed, 54477: self.directed,
            54489: self.directed, 55212: self.begin_record, 55711: self.stop_record, 54417: self.meeting_url,
            383: self.channel_url,
        }
        self.cameras = None  # court_cameras.Cameras, set by the court

    # ---- connections ----

    async def on_conn(self, reader, writer):
        conn = Conn(reader, writer)
        self.conns.add(conn)
        self.log("gateway conn %d" % conn.k)
        reason = "eof"
        try:
            while True:
                head = await reader.readexactly(8)
                length, ftype = frame_head(head)
                body = await reader.readexactly(length)
                if ftype == HEARTBEAT:
                    conn.write(frame(HEARTBEAT, body[:2].ljust(2, b"\0")))
                    continue
                if ftype != CARRIER:
                    raise WireError("frame type %d" % ftype)
                self.on_carrier(conn, read_carrier(body))
                await writer.drain()
        except WireError as e:
            reason = "bad: %s" % e
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        except asyncio.CancelledError:
            reason = "closed"
        self.log("gateway %s %d" % ("eof" if reason == "eof" else reason, conn.k))
        self.drop(conn)

    def drop(self, conn):
        if conn.closed:
            return
        conn.closed = True
        self.conns.discard(conn)
        if conn.reg is not None and conn.reg.conn is conn:
            # The registration stays (the client's reconnect takes it back); only the link goes.
            conn.reg.conn = None
        conn.writer.close()

    def send(self, conn, mtype, seq, sender, obj, notify=False):
        conn.write(Carrier(dumps(obj), mtype, seq, sender, notify).encode())

    def notice(self, reg, mtype, obj):
        """A server notice (sequence number -1) to one registration, when it is connected."""
        if reg is not None and reg.conn is not None and not reg.conn.closed:
            self.send(reg.conn, mtype, -1, -1, obj)
            self.log("notice %d to %s" % (mtype, reg.user.user_id))

    def on_carrier(self, conn, car):
        self.log("carrier %d %d %d %s" % (conn.k, car.mtype, car.seq, masked(car.text)))
        handler = self.handlers.get(car.mtype)
        obj = parse_object(car.text)
        if handler is None:
            if not car.notify:
                self.answer(conn, car, cs.NOT_SUPPORTED, {})
            return
        try:
            extra = handler(conn, Fields(obj), car)
        except Refusal as r:
            self.answer(conn, car, r.code, {})
            return
        if extra is not None and not car.notify:
            self.answer(conn, car, cs.OK, extra)

    def answer(self, conn, car, code, extra):
        body = {"nResultCode": code, "strResultDescribe": cs.DESCRIBE.get(code, "")}
        body.update(extra)
        rtype = REPLY_TYPE.get(car.mtype, car.mtype + 2)
        self.send(conn, rtype, car.seq, car.sender, body)
        self.log("answer %d %d %d %d" % (conn.k, rtype, car.seq, code))

    # ---- who asks ----

    def holder(self, conn, token):
        """The registration of this connection named by token; Refusal otherwise."""
        reg = self.court.registrations.get(token) if token else None
        if reg is None or conn.reg is not reg or reg.conn is not conn:
            raise Refusal(cs.BAD_TOKEN)
        return reg

    @staticmethod
    def hold(reg, conn):
        """The registration is this connection's; its token serves over HTTP only from the
        process at the other end of it."""
        reg.conn, conn.reg = conn, reg
        reg.pid = court_peer.peer_process(conn.peer)

    def conn_holder(self, conn):
        if conn.reg is None or conn.reg.conn is not conn:
            raise Refusal(cs.BAD_TOKEN)
        return conn.reg

    def user_by_ref(self, handle_or_token, own):
        """A participant named by a token field: the asker's own token, a public handle or a
        virtual participant's handle."""
        if not handle_or_token:
            return None
        if handle_or_token == own.token or handle_or_token == own.handle:
            return own.user
        reg = self.court.registration_by_handle(handle_or_token)
        if reg is not None:
            return reg.user
        if handle_or_token.startswith("virtual-"):
            user = self.court.users.get(handle_or_token[len("virtual-"):])
            if user is not None and user.virtual:
                return user
        return None

    def hearing_of(self, f, domain_key="strMeetingDomainCode", id_key="nMeetingID", running=True):
        h = self.court.hearing(f.text(domain_key), f.id_text(id_key))
        if h is None or (running and h.status != cs.RUNNING):
            raise Refusal(cs.NO_MEETING)
        return h

    # ---- login ----

    def register(self, conn, f, car):
        uid = cs.check_id_text(f.text("strUserID"), "strUserID")
        f.text("strUserName", required=False)
        user = self.court.users.get(uid)
        if user is None or user.virtual:
            raise Refusal(cs.UNKNOWN_USER)
        if not self.court.has_web_login(uid):
            raise Refusal(cs.WRONG_PASSWORD)
        old = self.court.registration_of_user(uid)
        if old is not None and old.conn is not None and old.conn is not conn and not old.conn.closed:
            conn.refused_user = uid
            self.answer(conn, car, cs.LOGGED_ELSEWHERE, {"strUserDomainCode": "", "strUserDomainName": "",
                                                         "strUserTokenID": old.handle})
            return None
        if conn.reg is not None:
            self.end_registration(conn.reg, notify=False)
        if old is not None:
            self.end_registration(old, notify=False)
        reg = self.court.register(user)
        self.hold(reg, conn)
        conn.refused_user = ""
        self.media.allow(reg.token, user.user_id)
        self.log("registered %s on %d" % (uid, conn.k))
        self.answer(conn, car, cs.OK, {"strUserDomainCode": self.court.domain_code,
                                       "strUserDomainName": self.court.domain_name, "strUserTokenID": reg.token,
                                       "nUserTimeout": KEEPALIVE_TIMEOUT_S})
        self.deliver_stored(reg)
        return None

    def end_registration(self, reg, notify):
        for h in self.court.hearings.values():
            p = h.participants.get(reg.user.user_id)
            if p is not None and p.joined and p.handle == reg.handle:
                self.leave(h, p)
            h.observers.discard(reg.handle)
        for key in [k for k, g in self.court.grants.items() if g[0] == reg.token]:
            self.media.ungrant(key)
        self.media.revoke(reg.token)
        if reg.conn is not None:
            if notify:
                self.notice(reg, 54021, {"strUserDomainCode": self.court.domain_code,
                                         "strUserID": reg.user.user_id})
            reg.conn.reg = None
        reg.conn = None
        self.court.unregister(reg)

    def logout(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        self.answer(conn, car, cs.OK, {})
        self.end_registration(reg, notify=False)
        return None

    def take_back(self, conn, f):
        """A keep-alive or reconnect: the token's registration on this connection, or taken
        back by it when no live connection holds it (this court restarted, the link dropped)."""
        token = f.text("strUserTokenID")
        reg = self.court.registrations.get(token)
        if reg is None:
            raise Refusal(cs.BAD_TOKEN)
        if reg.conn is None or reg.conn.closed:
            if conn.reg is not None and conn.reg is not reg:
                raise Refusal(cs.BAD_TOKEN)
            self.hold(reg, conn)
            self.log("taken back %s on %d" % (reg.user.user_id, conn.k))
            self.deliver_stored(reg)
        return self.holder(conn, token)

    def keep_alive(self, conn, f, car):
        self.take_back(conn, f)
        return {}

    def reconnect(self, conn, f, car):
        self.take_back(conn, f)
        # The gateway plug-in reads the answer only with the user's state in it (1: online).
        return {"nState": 1}

    def kick_out(self, conn, f, car):
        handle = f.text("strKickUserTokenID")
        f.text("strKickReason", required=False)
        old = self.court.registration_by_handle(handle)
        # Only another login of the same user, and only by the connection it was refused on.
        asker = conn.reg.user.user_id if conn.reg is not None else conn.refused_user
        if old is None or not asker or old.user.user_id != asker:
            raise Refusal(cs.BAD_TOKEN)
        self.answer(conn, car, cs.OK, {})
        self.end_registration(old, notify=True)
        return None

    def set_friends(self, conn, f, car):
        reg = self.conn_holder(conn)
        friends = []
        for u in f.objects("lstUserFriend", required=False):
            uid = u.text("strUserID", required=False)
            if uid in self.court.users:
                friends.append(uid)
        reg.user.friends = friends
        return {}

    def set_use_ipc(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        reg.user.use_ipc = f.text("strServiceAddress", required=False) if f.int("nIsUse", required=False) else ""
        return {}

    # ---- pass-through ----

    def stamp(self, sender, text, important):
        return {"nMsgSessionID": next(self.msg_session), "strMsg": text, "nImportant": important,
                "strUserDomainCode": self.court.domain_code, "strUserID": sender.user.user_id, "nGroupType": 0,
                "strDateTime": now_text()}

    def deliver(self, sender, target_id, text, important):
        target = self.court.users.get(target_id)
        if target is None or target.virtual:
            return False
        reg = self.court.registration_of_user(target_id)
        msg = self.stamp(sender, text, important)
        if reg is not None and reg.conn is not None:
            self.notice(reg, 54501, msg)
        else:
            kept = self.court.stored.setdefault(target_id, [])
            if len(kept) < 100:
                kept.append({"nSeqNo": len(kept) + 1, "strDateTime": msg["strDateTime"], "strMsg": text})
                self.court.save()
        return True

    def deliver_stored(self, reg):
        kept = self.court.stored.pop(reg.user.user_id, None)
        if kept:
            self.notice(reg, 54515, {"nMsgSessionID": next(self.msg_session), "strMsg": "", "nImportant": 0,
                                     "strUserDomainCode": self.court.domain_code, "strUserID": "",
                                     "nGroupType": 0, "strDateTime": now_text(), "listMsg": kept})
            self.court.save()

    def pass_through(self, conn, f, car):
        reg = self.conn_holder(conn)
        text = f.text("strMsg")
        target = f.text("strUserID")
        if not self.deliver(reg, target, text, f.int("nImportant", required=False)):
            raise Refusal(cs.NO_SUCH_USER)
        self.answer(conn, car, cs.OK, {"nMsgSessionID": f.int("nMsgSessionID", required=False)})
        return None

    def pass_through_many(self, conn, f, car):
        reg = self.conn_holder(conn)
        text = f.text("strMsg")
        important = f.int("nImportant", required=False)
        targets = [u.text("strUserID") for u in f.objects("listUser")]
        if not targets or any(t not in self.court.users or self.court.users[t].virtual for t in targets):
            raise Refusal(cs.NO_SUCH_USER)
        for t in targets:
            self.deliver(reg, t, text, important)
        return {}

    def receipt(self, conn, f, car):
        self.conn_holder(conn)
        return None

    # ---- media addresses ----

    def media_address(self, conn, f, car):
        self.holder(conn, f.text("strUserTokenID"))
        addr = self.media.address()
        if addr is None:
            raise Refusal(cs.NO_STREAM_ADDRESS)
        return {"strIP": addr[0], "nPort": addr[1], "streamUrl": "", "strPassServerIP": "", "nPassServerPort": 0}

    def shared_hearing(self, asker, target):
        for h in self.court.hearings.values():
            if h.status != cs.RUNNING:
                continue
            t = h.participants.get(target.user_id)
            if t is None or not t.joined:
                continue
            a = h.participants.get(asker.user.user_id)
            if (a is not None and a.joined and a.handle == asker.handle) or asker.handle in h.observers:
                return h
        return None

    def user_stream_url(self, conn, f, car):
        asker = self.holder(conn, f.text("tokenID"))
        f.text("domainCode")
        target = self.user_by_ref(f.text("strUserTokenID"), asker)
        if target is None:
            raise Refusal(cs.NO_SUCH_USER)
        if self.shared_hearing(asker, target) is None:
            raise Refusal(cs.NOT_IN_MEETING)
        addr = self.media.address()
        if addr is None:
            raise Refusal(cs.NO_STREAM_ADDRESS)
        main = self.media.grant(asker.token, target.user_id, "camera")
        desk = self.media.grant(asker.token, target.user_id, "desktop")
        return {"dynamicUrl": self.media.url(main), "subDynamicUrl": self.media.url(main),
                "desktopDynamicUrl": self.media.url(desk)}

    def channel_url(self, conn, f, car):
        """A camera channel's live address, for this connection's login alone."""
        reg = self.conn_holder(conn)
        if self.cameras is None:
            raise Refusal(cs.NO_STREAM_ADDRESS)
        return self.cameras.dynamic_url(reg, f)

    # ---- recordings ----

    def record_list(self, conn, f, car):
        reg = self.holder(conn, f.text("tokenID"))
        service = f.object("serviceUrl")
        h = self.court.hearing(service.text("strDomainCode"), service.text("strChannelCode"))
        if h is None or reg.user.user_id not in h.participants:
            raise Refusal(cs.NO_MEETING)
        items = []
        for rid, rec in sorted(self.court.recordings.items()):
            if rec["meetingID"] != h.meeting_id or not rec.get("ready", True):
                continue
            items.append(self.record_entry(reg, h, rid, rec))
        self.answer_when_served(conn, car, {"recordUrlInfo": {"playbackUrlInfoList": items}})
        return None

    def record_play(self, conn, f, car):
        """One recording by its id (the SDK's download and play by id)."""
        reg = self.holder(conn, f.text("strUserTokenID"))
        rid = f.int("unRecordId")
        rec = self.court.recordings.get(rid)
        h = self.court.hearings.get(rec["meetingID"]) if rec is not None else None
        if h is None or reg.user.user_id not in h.participants or not rec.get("ready", True):
            raise Refusal(cs.NO_MEETING)
        self.answer_when_served(conn, car, {"playbackUrlInfo": self.record_entry(reg, h, rid, rec)})
        return None

    def answer_when_served(self, conn, car, extra):
        if not car.notify:
            self.media.records.when_served(lambda: self.answer(conn, car, cs.OK, extra))

    def record_entry(self, reg, h, rid, rec):
        """A recording as the SDK reads it: its address for this login alone, its span."""
        start = rec.get("start", h.start)
        end = rec.get("end") or time.strftime(
            "%Y-%m-%d %H:%M:%S", time.localtime(time.mktime(time.strptime(start, "%Y-%m-%d %H:%M:%S")) +
                                                int(rec.get("seconds", 0))))
        return {"strStreamCode": "", "nRecordID": rid, "nBitRate": 0,
                "strPlaybackUrl": self.media.records.url(reg.token, rid), "nBeginOffset": 0,
                "playbackTimeInfo": [{"strStartTime": start, "strEndTime": end, "unRecordType": 0}],
                "markInfo": [], "nVideoCodec": 0}

    def record_sizes(self, conn, f, car):
        self.conn_holder(conn)
        sizes, total = [], 0
        for r in f.objects("recordList"):
            rid = r.int("unRecordID")
            size = self.media.record_size(rid) if rid in self.court.recordings else 0
            total += size
            sizes.append({"strDomainCode": r.text("strDomainCode"), "unRecordID": rid, "unDataSize": size})
        return {"unTotalSize": total, "lstRecordSize": sizes}

    def begin_record(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        if h.record_status == 0:
            h.record_id = self.court.new_record_id()
            self.court.recordings[h.record_id] = {"recordID": h.record_id, "meetingID": h.meeting_id,
                                                  "title": "%s %s" % (h.service_code, now_text()),
                                                  "start": now_text(), "end": now_text(), "ready": False}
            h.record_status = 1
            self.media.record_start(h)
            self.court.save()
            self.status_notice(h)
        return {"strMeetingRecordDomainCode": self.court.domain_code, "nMeetingRecordID": h.record_id}

    def stop_record(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        self.end_record(h)
        return {}

    def end_record(self, h):
        if h.record_status:
            rec = self.court.recordings.get(h.record_id)
            if rec is not None:
                rec["end"] = now_text()
            self.media.record_stop(h)
            h.record_status = 0
            self.court.save()
            self.status_notice(h)

    def meeting_url(self, conn, f, car):
        self.holder(conn, f.text("strUserTokenID"))
        raise Refusal(cs.NOT_SUPPORTED)

    # ---- hearings: start, book, join, leave, end ----

    def plan(self, conn, f):
        reg = self.holder(conn, f.text("strInitiaterUserTokenID"))
        if f.text("strMeetingDomainCode") != self.court.domain_code:
            raise Refusal(cs.NO_MEETING)
        invitees = []
        for u in f.objects("lstMeetingUserInfo", required=False):
            uid = u.text("strUserID")
            if uid not in self.court.users:
                raise Refusal(cs.NO_SUCH_USER)
            invitees.append(uid)
        chair = f.text("strMainUserID", required=False) or reg.user.user_id
        if chair not in self.court.users:
            raise Refusal(cs.NO_SUCH_USER)
        return reg, invitees, chair

    def start_meeting(self, conn, f, car):
        reg, invitees, chair = self.plan(conn, f)
        trunk = f.text("strTrunkPara", required=False)
        h = next((x for x in sorted(self.court.hearings.values(), key=lambda x: x.meeting_id)
                  if trunk and x.service_code == trunk and x.status in (cs.BOOKED, cs.RUNNING)), None)
        if h is not None:
            if h.status == cs.BOOKED:
                if not h.may_direct(reg.user.user_id):
                    raise Refusal(cs.NO_RIGHT)
                h.status = cs.RUNNING
                h.start = now_text()
                h.seat_virtual()
        else:
            h = self.court.new_hearing(trunk or "H-%d" % self.court.next_meeting,
                                       f.text("strMeetingName", required=False) or "Hearing",
                                       f.text("strMeetingDesc", required=False), chair, reg.user.user_id,
                                       invitees, cs.RUNNING)
            h.start = now_text()
        self.court.save()
        self.answer(conn, car, cs.OK, {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id})
        for uid in invitees:
            if uid != reg.user.user_id:
                self.send_invite(h, reg, uid)
        return None

    def book_meeting(self, conn, f, car):
        reg, invitees, chair = self.plan(conn, f)
        h = self.court.new_hearing(f.text("strTrunkPara", required=False) or "H-%d" % self.court.next_meeting,
                                   f.text("strMeetingName", required=False) or "Hearing",
                                   f.text("strMeetingDesc", required=False), chair, reg.user.user_id, invitees,
                                   cs.BOOKED)
        start = f.obj.get("dtMeetingStartTime")
        if isinstance(start, str) and len(start) <= 32:
            h.start = start
        self.court.save()
        return {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id}

    def join_meeting(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        agree = f.int("nIsAgree")
        h = self.hearing_of(f)
        p = h.participants.get(reg.user.user_id)
        if p is None:
            raise Refusal(cs.NO_RIGHT)
        if not agree:
            self.invite_reply(h, reg, 0)
            return {}
        if h.lock and not p.joined and not h.may_direct(reg.user.user_id):
            raise Refusal(cs.LOCKED)
        if p.joined and p.handle != reg.handle:
            old = self.court.registration_by_handle(p.handle)
            if old is not None:
                self.leave(h, p, notify=False)
        p.joined, p.left = True, False
        p.handle = reg.handle
        p.join_time = now_text()
        p.mute = 1 if h.mute_all and not h.may_direct(reg.user.user_id) else 0
        p.mic, p.camera = 1, 0 if f.int("nIsOnlyAudio", required=False) else 1
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        self.invite_reply(h, reg, 1)
        self.status_notice(h)
        return None

    def leave(self, h, p, notify=True):
        p.joined, p.left = False, True
        self.log("left %s %d" % (p.user.user_id, h.meeting_id))
        for key in [k for k, g in self.court.grants.items()
                    if g[1] == p.user.user_id or self.token_user(g[0]) == p.user.user_id]:
            self.media.ungrant(key)
        if h.sharer == p.user.user_id:
            h.sharer = ""
        self.court.save()
        if notify:
            self.status_notice(h)

    def token_user(self, token):
        reg = self.court.registrations.get(token)
        return reg.user.user_id if reg is not None else ""

    def quit_meeting(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        p = h.participants.get(reg.user.user_id)
        joined = p is not None and p.joined and p.handle == reg.handle
        # The client leaves a watched hearing with the same request as a joined one.
        watching = reg.handle in h.observers
        if not joined and not watching:
            raise Refusal(cs.NOT_IN_MEETING)
        self.answer(conn, car, cs.OK, {})
        if watching:
            self.end_watch(h, reg)
        if joined:
            self.leave(h, p)
        return None

    def end_watch(self, h, reg):
        h.observers.discard(reg.handle)
        self.court.save()
        self.log("watch ended %s %d" % (reg.user.user_id, h.meeting_id))

    def stop_meeting(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        self.answer(conn, car, cs.OK, {})
        self.end_record(h)
        h.status = cs.ENDED
        h.duration = 0
        self.status_notice(h)
        for p in h.participants.values():
            if p.joined:
                self.leave(h, p, notify=False)
        h.observers.clear()
        self.court.save()
        return None

    def meeting_info(self, conn, f, car):
        reg = self.conn_holder(conn)
        h = self.court.hearing(f.text("strDomainCode"), f.id_text("nMeetingID"))
        if h is None:
            raise Refusal(cs.NO_MEETING)
        if reg.user.user_id not in h.participants and reg.handle not in h.observers:
            raise Refusal(cs.NO_RIGHT)
        return self.info_body(h)

    def delete_meeting(self, conn, f, car):
        reg = self.conn_holder(conn)
        h = self.court.hearing(f.text("strDomainCode"), f.id_text("nMeetingID"))
        if h is None:
            raise Refusal(cs.NO_MEETING)
        if not h.may_direct(reg.user.user_id) or h.status == cs.RUNNING:
            raise Refusal(cs.NO_RIGHT)
        del self.court.hearings[h.meeting_id]
        self.court.save()
        return {}

    def observe_meeting(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f, domain_key="strDomainCode")
        if reg.user.user_id not in h.participants:
            raise Refusal(cs.NO_RIGHT)
        if f.int("nEnable"):
            h.observers.add(reg.handle)
            self.court.save()
            self.log("watching %s %d" % (reg.user.user_id, h.meeting_id))
        elif reg.handle in h.observers:
            self.end_watch(h, reg)
        self.answer(conn, car, cs.OK, {})
        if f.int("nEnable"):
            self.notice(reg, 54447, self.status_body(h))
        return None

    # ---- invitations ----

    def invite(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        users = [u.text("strUserID") for u in f.objects("lstMeetingUserInfo")]
        if not users or any(u not in self.court.users for u in users):
            raise Refusal(cs.NO_SUCH_USER)
        if h.lock:
            raise Refusal(cs.LOCKED)
        for uid in users:
            if uid not in h.participants:
                h.participants[uid] = cs.Participant(self.court.users[uid], len(h.participants))
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        for uid in users:
            if self.court.users[uid].virtual:
                p = h.participants[uid]
                p.joined, p.left, p.handle, p.join_time = True, False, "virtual-" + uid, now_text()
            else:
                self.send_invite(h, reg, uid)
        self.status_notice(h)
        return None

    def send_invite(self, h, inviter, uid):
        target = self.court.registration_of_user(uid)
        if target is None:
            return
        self.notice(target, 54405, {
            "strMeetingDomainCode": h.domain, "strMeetingName": h.name, "strMeetingDesc": h.desc,
            "strTrunkPara": h.service_code, "strInviteUserDomainCode": h.domain,
            "strInviteUserTokenID": inviter.handle, "strInviteUserName": inviter.user.name,
            "nMeetingID": h.meeting_id, "nInviteStyle": 0, "nMsgSessionID": next(self.msg_session),
            "strMeetingStartTime": h.start, "nVoiceIntercom": 0, "nMeetingType": 0, "nMeetingStatus": 1,
            "nMeetingDuration": 0, "nEncrypt": 0, "nSynthesise": 0, "strInviteUserId": inviter.user.user_id})

    def invite_reply(self, h, reg, agree):
        body = {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id, "strToUserDomainCode": h.domain,
                "strUserID": reg.user.user_id, "strUserTokenID": reg.handle, "strToUserName": reg.user.name,
                "nIsAgree": agree}
        for uid in (h.chair, h.manager):
            if uid != reg.user.user_id:
                self.notice(self.court.registration_of_user(uid), 54411, body)

    def withdraw_invite(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        users = [u.text("strUserID") for u in f.objects("lstMeetingUserInfo")]
        self.answer(conn, car, cs.OK, {})
        for uid in users:
            p = h.participants.get(uid)
            if p is not None and not p.joined:
                self.notice(self.court.registration_of_user(uid), 55232,
                            {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id})
        return None

    # ---- the chair's controls ----

    def directed(self, conn, f, car):
        """Picture and layout commands: the chair's or manager's, answered and otherwise kept."""
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        return {}

    def kick_user(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        p = h.participants.get(f.text("strKickUserID"))
        if p is None or not p.joined:
            raise Refusal(cs.NOT_IN_MEETING)
        self.answer(conn, car, cs.OK, {})
        target = self.court.registration_by_handle(p.handle)
        self.notice(target, 54425, {"strUserDomainCode": h.domain, "strUserID": p.user.user_id,
                                    "strUserTokenID": p.handle, "strMeetingDomainCode": h.domain,
                                    "nMeetingID": h.meeting_id, "strMeetingName": h.name,
                                    "strMeetingDesc": h.desc, "strTrunkPara": h.service_code})
        self.leave(h, p)
        return None

    def speak_set(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        users = f.objects("listUser")
        director = h.may_direct(reg.user.user_id)
        if not users:
            # Nobody named: the whole hearing (1 may speak, 0 silenced), the chair's call alone.
            if not director:
                raise Refusal(cs.NO_RIGHT)
            allow = f.int("nSetSpeakForAll", required=False, default=1)
            h.mute_all = 0 if allow else 1
            targets = [p for p in h.joined() if not h.may_direct(p.user.user_id) and not p.user.virtual]
            for p in h.joined():
                if not h.may_direct(p.user.user_id):
                    p.mute = h.mute_all
            self.answer(conn, car, cs.OK, {})
            for p in targets:
                self.speak_notice(h, p)
            self.status_notice(h)
            return None
        changes = []
        for u in users:
            p = h.participants.get(u.text("strUserID"))
            if p is None or not p.joined:
                raise Refusal(cs.NOT_IN_MEETING)
            speak = u.int("nSetSpeak")
            # A participant may silence itself; giving the word back is the chair's.
            if not director and (p.user.user_id != reg.user.user_id or (speak and h.mute_all)):
                raise Refusal(cs.NO_RIGHT)
            changes.append((p, 0 if speak else 1))
        self.answer(conn, car, cs.OK, {})
        for p, mute in changes:
            p.mute = mute
            if not p.user.virtual and p.user.user_id != reg.user.user_id:
                self.speak_notice(h, p)
        self.court.save()
        self.status_notice(h)
        return None

    def speak_notice(self, h, p):
        self.notice(self.court.registration_by_handle(p.handle), 55272,
                    {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id, "nMsgType": 1,
                     "nParam": p.mute})

    def raise_hand(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        p = h.participants.get(reg.user.user_id)
        if p is None or not p.joined:
            raise Refusal(cs.NOT_IN_MEETING)
        self.answer(conn, car, cs.OK, {})
        body = {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id, "strUserDomainCode": h.domain,
                "strUserID": reg.user.user_id}
        for other in h.joined():
            if other is not p and not other.user.virtual:
                self.notice(self.court.registration_by_handle(other.handle), 54497, body)
        return None

    def lock_meeting(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        h.lock = 1 if f.int("nLock") else 0
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        self.status_notice(h)
        return None

    def meeting_keep_alive(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.court.hearing(f.text("strMeetingDomainCode"), f.id_text("nMeetingID"))
        if h is None or h.status != cs.RUNNING:
            raise Refusal(cs.NO_MEETING)
        p = h.participants.get(reg.user.user_id)
        if (p is None or not p.joined or p.handle != reg.handle) and reg.handle not in h.observers:
            raise Refusal(cs.NOT_IN_MEETING)
        return {}

    def joined_self(self, conn, f):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        p = h.participants.get(reg.user.user_id)
        if p is None or not p.joined or p.handle != reg.handle:
            raise Refusal(cs.NOT_IN_MEETING)
        return reg, h, p

    def micro_update(self, conn, f, car):
        reg, h, p = self.joined_self(conn, f)
        p.mic = 1 if f.int("nMicStatus") else 0
        p.camera = 1 if f.int("nCameraStatus") else 0
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        self.status_notice(h)
        return None

    def custom_info(self, conn, f, car):
        reg, h, p = self.joined_self(conn, f)
        h.info = f.text("strMeetingInfo")
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        self.status_notice(h)
        return None

    def keynote_speaker(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        ref = f.text("strKeynoteSpeakerTokenID", required=False)
        user = self.user_by_ref(ref, reg) if ref else None
        if ref and (user is None or user.user_id not in h.participants):
            raise Refusal(cs.NO_SUCH_USER)
        h.keynote = user.user_id if user else ""
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        self.status_notice(h)
        return None

    def desktop_sharer(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        ref = f.text("strDesktopSharerTokenID", required=False)
        user = self.user_by_ref(ref, reg) if ref else None
        if ref and (user is None or user.user_id not in h.participants):
            raise Refusal(cs.NO_SUCH_USER)
        if not h.may_direct(reg.user.user_id):
            # Anybody may start or stop sharing his own desktop, never somebody else's.
            if (user is not None and user is not reg.user) or (user is None and h.sharer not in ("", reg.user.user_id)):
                raise Refusal(cs.NO_RIGHT)
        h.sharer = user.user_id if user else ""
        h.sharer_main = f.int("nDesktopSharerMainStreamNum", required=False, default=1)
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        self.status_notice(h)
        return None

    def desktop_share_auth(self, conn, f, car):
        reg, h, p = self.joined_self(conn, f)
        if h.sharer and h.sharer != reg.user.user_id:
            raise Refusal(cs.NO_RIGHT)
        return {}

    def camera_order(self, conn, f, car):
        reg = self.holder(conn, f.text("strUserTokenID"))
        h = self.hearing_of(f)
        if not h.may_direct(reg.user.user_id):
            raise Refusal(cs.NO_RIGHT)
        user = self.user_by_ref(f.text("strDestUserTokenID"), reg)
        p = h.participants.get(user.user_id) if user else None
        if p is None or not p.joined:
            raise Refusal(cs.NOT_IN_MEETING)
        p.camera_auth = 1 if f.int("nCameraAuth") else 0
        self.court.save()
        self.answer(conn, car, cs.OK, {})
        if not p.user.virtual:
            self.notice(self.court.registration_by_handle(p.handle), 55250,
                        {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id, "nCameraAuth": p.camera_auth})
        self.status_notice(h)
        return None

    def layout_info(self, conn, f, car):
        reg, h, p = self.joined_self(conn, f)
        users = [{"nLocateID": i, "strUserDomainCode": h.domain, "strUserID": q.user.user_id,
                  "strUserName": q.user.name} for i, q in enumerate(h.joined())]
        return {"nLayoutSize": len(users), "nIsWideScreen": 1, "lstLayoutUserInfo": users}

    # ---- what every participant hears ----

    def participant_body(self, h, p, listed):
        body = {"strUserDomainCode": h.domain, "strUserID": p.user.user_id, "strUserTokenID": p.handle,
                "strUserName": p.user.name, "nUserRole": h.role_of(p.user.user_id), "nDevType": p.dev_type,
                "nMuteStatus": p.mute, "nMicStatus": p.mic, "nCameraStatus": p.camera,
                "nCameraAuth": p.camera_auth, "nSequence": p.sequence}
        if listed:
            body["nPartType"] = 0 if p.joined else 1
        else:
            body.update({"nJoinStatus": 2 if p.joined else (3 if p.left else 0), "strJoinTime": p.join_time,
                         "nJoinDuration": 0, "nCombineStatus": 0})
        return body

    def people(self, h, user_id):
        u = self.court.users.get(user_id) if user_id else None
        p = h.participants.get(user_id) if user_id else None
        return (h.domain if u else "", p.handle if p is not None and p.joined else "", user_id if u else "")

    def status_body(self, h):
        kd, kt, ku = self.people(h, h.keynote)
        sd, st, su = self.people(h, h.sharer)
        listed = [self.participant_body(h, p, True) for p in h.sorted() if p.joined or p.left]
        return {"strMeetingDomainCode": h.domain, "nMeetingID": h.meeting_id, "strMeetingName": h.name,
                "strMeetingDesc": h.desc, "strTrunkPara": h.service_code, "strKeynoteSpeakerDomainCode": kd,
                "strKeynoteSpeakerTokenID": kt, "strKeynoteSpeakerUserID": ku, "strDesktopSharerDomainCode": sd,
                "strDesktopSharerTokenID": st, "strDesktopSharerUserID": su, "strMeetingInfo": h.info,
                "nRecordStatus": h.record_status, "nLockStatus": h.lock, "nMeetingStatus": h.status,
                "nMeetingMuteStatus": h.mute_all, "nDesktopSharerMainStreamNum": h.sharer_main,
                "lstMeetingUser": listed}

    def info_body(self, h):
        kd, kt, ku = self.people(h, h.keynote)
        sd, st, su = self.people(h, h.sharer)
        chair = self.court.users[h.chair]
        manager = self.court.users[h.manager]
        return {"strDomainCode": h.domain, "nMeetingID": h.meeting_id, "strMeetingName": h.name,
                "strMeetingDesc": h.desc, "strTrunkPara": h.service_code, "nMeetingMode": h.mode,
                "strMainUserDomainCode": h.domain, "strMainUserID": chair.user_id, "strMainUserName": chair.name,
                "strInitiaterUserDomainCode": h.domain, "strInitiaterUserID": manager.user_id,
                "strInitiaterUserName": manager.name, "nInitiaterObserve": 0, "nRecordID": h.record_id,
                "strStartTime": h.start, "nTimeDuration": h.duration, "nStatus": h.status,
                "nMuteStatus": h.mute_all, "listUser": [self.participant_body(h, p, False) for p in h.sorted()],
                "nVoiceIntercom": 0, "nMeetingType": 0, "nEncrypt": 0, "nSynthesise": 0,
                "strKeynoteSpeakerDomainCode": kd, "strKeynoteSpeakerTokenID": kt, "strKeynoteSpeakerUserID": ku,
                "strDesktopSharerDomainCode": sd, "strDesktopSharerTokenID": st, "strDesktopSharerUserID": su,
                "nDesktopSharerMainStreamNum": h.sharer_main, "nRecordStatus": h.record_status,
                "nRecorecordStatus": h.record_status, "nLockStatus": h.lock, "strMeetingInfo": h.info}

    def status_notice(self, h):
        """54447 to every connected participant of the hearing and every watcher; its end also to
        every participant logged in who never joined (an invitee closes the invitation on it)."""
        body = self.status_body(h)
        sent = set()
        if h.status == cs.ENDED:
            for p in h.participants.values():
                reg = None if p.user.virtual else self.court.registration_of_user(p.user.user_id)
                if reg is not None and not p.joined and reg.handle not in sent:
                    sent.add(reg.handle)
                    self.notice(reg, 54447, body)
        for p in h.participants.values():
            if p.user.virtual or not (p.joined or p.user.user_id in (h.chair, h.manager)):
                continue
            reg = self.court.registration_by_handle(p.handle) if p.joined else None
            if reg is not None and reg.handle not in sent:
                sent.add(reg.handle)
                self.notice(reg, 54447, body)
        for handle in sorted(h.observers):
            if handle not in sent:
                sent.add(handle)
                self.notice(self.court.registration_by_handle(handle), 54447, body)
        # A participant who just left hears once that it is out.
        for p in h.participants.values():
            if p.left and p.handle and p.handle not in sent:
                reg = self.court.registration_by_handle(p.handle)
                if reg is not None and reg.conn is not None:
                    sent.add(p.handle)
                    self.notice(reg, 54447, body)
                p.handle = "" if not p.joined else p.handle
