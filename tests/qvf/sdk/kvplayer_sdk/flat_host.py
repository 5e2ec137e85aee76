"""A host of the SDK's flat C face written in Python with ctypes, for the flat-layer tests. It
prints what flat_host.c prints, one "key values" line per result:
  flat_host.py <libkvplayer_sdk.so> local         answers of the booted SDK that need no server
  flat_host.py <libkvplayer_sdk.so> login <port>  logs in to a server on 127.0.0.1, prints every
      callback as "cb <type> <seq> <thread> <user> <json>", then makes the flat calls that send
      requests ("sent <name> <result>"); ends after 60 s at most.
The SDK boots its node in the work root of the running program, so the test runs this script
with a copy of the interpreter placed in the work root's bin folder."""
import ctypes
import os
import sys
import threading
import time

MAIN = threading.get_ident()
LOCK = threading.Lock()
LOGGED_IN = threading.Event()
USER_MARK = ctypes.c_int(0)

CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)


class SSimpleUserInfo(ctypes.Structure):
    _fields_ = [("pszDomainCode", ctypes.c_char_p), ("pszUserID", ctypes.c_char_p)]


class STrunkChannelUserInfo(ctypes.Structure):
    _fields_ = [("pszDomainCode", ctypes.c_char_p), ("pszUserID", ctypes.c_char_p),
                ("pszUserName", ctypes.c_char_p), ("nPriority", ctypes.c_int), ("nEnforce", ctypes.c_int)]


class SCapParameters(ctypes.Structure):
    _fields_ = [("nWord", ctypes.c_int * 47)]


def out(text):
    with LOCK:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def on_reply(msg_type, seq_no, json, user):
    mine = user is not None and user == ctypes.addressof(USER_MARK)
    where = "host" if threading.get_ident() == MAIN else "other"
    out("cb %d %d %s %s %s" % (msg_type, seq_no, where, "mine" if mine else "foreign",
                                (json or b"").decode("utf-8", "replace")))
    if msg_type == 54003:
        LOGGED_IN.set()


# Kept alive for as long as the SDK may call it.
ON_REPLY = CALLBACK(on_reply)


def local(sdk):
    a, b = sdk._GetSeqNo(), sdk._GetSeqNo()
    out("seq %d %d" % (a, b))
    for source in (0, 1):
        for level in range(4):
            words = SCapParameters()
            ctypes.memset(ctypes.byref(words), 0x55, ctypes.sizeof(words))
            rc = sdk._GetDefaultCaptureParams(source, level, ctypes.byref(words))
            out("preset %d %d %d %s" % (source, level, rc, " ".join(str(w) for w in words.nWord)))
    out("nullpreset %d" % sdk._GetDefaultCaptureParams(0, 0, None))
    cameras = ctypes.c_char_p()
    rc = sdk._GetCameraList(ctypes.byref(cameras))
    out("cameras %d %s" % (rc, cameras.value.decode() if cameras.value is not None else "(null)"))
    out("speed0 %d" % sdk._SetMultiPlaybackSpeed(0))
    a, b = sdk._StartMultiPlayback(None, 0), sdk._StartMultiPlayback(None, -1)
    out("emptymulti %d %d" % (a, b))
    a, b = sdk._GetPlaySession(), sdk._GetPlaySession()
    out("session %d %d" % (a, b))
    out("service %d" % sdk._GetCurrentServiceType())
    out("capture %d %d" % (1 if sdk._IsCaptureStarted() else 0, sdk._GetCurrentCaptureMediaFlag()))
    out("lan %d" % (1 if sdk._StartSearchLanCaptureDevice() else 0))
    out("stopall %d" % sdk._StopAllPlay())
    out("end")
    os._exit(0)


def login(sdk, port):
    sdk._SetCBFunc(ON_REPLY, ctypes.byref(USER_MARK))
    seq = sdk._GetSeqNo()
    out("sent Regist %d" % sdk._Regist(seq, b"u-1", b"Alice", b"127.0.0.1", port, 2, 1))
    LOGGED_IN.wait(30)
    # Null texts inside structures arrive empty; counts of 0 and below give empty lists.
    users = (SSimpleUserInfo * 2)(SSimpleUserInfo(None, b"u2"), SSimpleUserInfo(b"d3", b"u3"))
    out("sent SendDataToMutilUser %d" % sdk._SendDataToMutilUser(101, b"hello", 1, users, 2))
    out("sent SetUserFriend %d" % sdk._SetUserFriend(102, users, 0))
    out("sent SetUserFriend %d" % sdk._SetUserFriend(103, users, -1))
    member = STrunkChannelUserInfo(b"d4", b"u4", None, 2, 1)
    out("sent InviteUserTrunkChannel %d" % sdk._InviteUserTrunkChannel(104, b"tc", 42, ctypes.byref(member), 1))
    out("sent KickoutTrunkChannel %d" % sdk._KickoutTrunkChannel(105, b"tc", 42, None, 0))
    out("sent JoinTrunkChannel %d" % sdk._JoinTrunkChannel(106, b"tc", 42, 3))
    out("sent SendNetworkMessage %d" % sdk._SendNetworkMessage(60001, 107, b"{\"a\":1}"))
    time.sleep(60)
    os._exit(2)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: flat_host.py <library> local | login <port>\n")
        return 64
    sdk = ctypes.CDLL(argv[1])
    for name in ("_IsCaptureStarted", "_StartSearchLanCaptureDevice"):
        getattr(sdk, name).restype = ctypes.c_bool
    if argv[2] == "local":
        local(sdk)
    elif argv[2] == "login" and len(argv) == 4:
        login(sdk, int(argv[3]))
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
