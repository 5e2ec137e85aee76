"""A host of the SDK's flat C face written in Python with ctypes, for the flat-layer tests. It
prints what flat_host.c and flat_capture_host.cpp print, one "key values" line per result:
  flat_host.py <libkvplayer_sdk.so> local         answers of the booted SDK that need no server
  flat_host.py <libkvplayer_sdk.so> login <port>  logs in to a server on 127.0.0.1, prints every
      callback as "cb <type> <seq> <thread> <user> <json>", then makes the flat calls that send
      requests ("sent <name> <result>"); ends after 60 s at most.
  flat_host.py <libkvplayer_sdk.so> capture <camera library> <camera folder> <port>
      the preset capture of flat_capture_host on a file camera that the camera library's C entry
      makes (ctypes cannot build the camera layer's object); ends after about 70 s at most.
  flat_host.py <libkvplayer_sdk.so> play <rtsp url> <folder>
      makes a window on the X display of $DISPLAY through libX11 ("window <id>"), plays the
      recording at the URL into it (mode 3, speed word 2, the Xlib drawer), prints
      "started <45005 json>" or "started none", waits until the file "go" shows in the folder,
      stops the play and prints "stop <result>" and "end".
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
# Replies that the capture and play modes wait for: type -> JSON texts heard.
HEARD = {}
HEARD_CHANGED = threading.Condition(LOCK)

CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)


class SSimpleUserInfo(ctypes.Structure):
    _fields_ = [("pszDomainCode", ctypes.c_char_p), ("pszUserID", ctypes.c_char_p)]


class STrunkChannelUserInfo(ctypes.Structure):
    _fields_ = [("pszDomainCode", ctypes.c_char_p), ("pszUserID", ctypes.c_char_p),
                ("pszUserName", ctypes.c_char_p), ("nPriority", ctypes.c_int), ("nEnforce", ctypes.c_int)]


class SCapParameters(ctypes.Structure):
    _fields_ = [("nWord", ctypes.c_int * 47)]


class SPlayParams(ctypes.Structure):
    _fields_ = [("nSessionID", ctypes.c_int), ("nPlayMode", ctypes.c_int), ("nTSType", ctypes.c_int),
                ("pszUrl", ctypes.c_char_p), ("pszOptionText", ctypes.c_char_p), ("hWnd", ctypes.c_ssize_t),
                ("bEnableVideo", ctypes.c_int), ("bEnableAudio", ctypes.c_int), ("nRecordID", ctypes.c_int),
                ("nStartTime", ctypes.c_int), ("nEndTime", ctypes.c_int), ("nScale", ctypes.c_int),
                ("pszDownloadName", ctypes.c_char_p), ("pszServerIp", ctypes.c_char_p),
                ("nServerPort", ctypes.c_int), ("nStreamFlags", ctypes.c_int), ("nOption1", ctypes.c_int),
                ("bOption", ctypes.c_int), ("nOption2", ctypes.c_int), ("pszPassServerIp", ctypes.c_char_p),
                ("nPassServerPort", ctypes.c_int), ("nTranscodingParam1", ctypes.c_int),
                ("nTranscodingParam2", ctypes.c_int), ("nUrlSeqNo", ctypes.c_int), ("pszDomainCode", ctypes.c_char_p),
                ("pszUserTokenID", ctypes.c_char_p), ("nMeetingID", ctypes.c_int), ("nStreamKind", ctypes.c_int),
                ("nEncryptCallID", ctypes.c_int), ("nBoxblur", ctypes.c_int), ("nRtcMix", ctypes.c_int)]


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
    with HEARD_CHANGED:
        HEARD.setdefault(msg_type, []).append((json or b"").decode("utf-8", "replace"))
        HEARD_CHANGED.notify_all()


def wait_heard(msg_type, count, seconds):
    """The texts of msg_type once count of them came, or None after seconds."""
    with HEARD_CHANGED:
        if HEARD_CHANGED.wait_for(lambda: len(HEARD.get(msg_type, [])) >= count, seconds):
            return HEARD[msg_type]
    return None


def wait_file(path, seconds):
    for _ in range(int(seconds * 20)):
        if os.path.exists(path):
            return
        time.sleep(0.05)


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


def capture(sdk, folder, port):
    """As flat_capture_host: log in, start the preset's words unchanged, reach chain 1 through
    the capture exports, switch it while no callback is set, then stop."""
    sdk._SetCBFunc(ON_REPLY, ctypes.byref(USER_MARK))
    out("regist %d" % sdk._Regist(sdk._GetSeqNo(), b"u-1", b"Alice", b"127.0.0.1", port, 2, 1))
    out("loggedin %d" % (1 if LOGGED_IN.wait(30) else 0))
    cameras = ctypes.c_char_p()
    sdk._GetCameraList(ctypes.byref(cameras))
    out("cameras %s" % (cameras.value.decode() if cameras.value is not None else "(null)"))
    words = SCapParameters()
    rc = sdk._GetDefaultCaptureParams(0, 2, ctypes.byref(words))
    out("preset %d %s" % (rc, " ".join(str(w) for w in words.nWord)))
    out("start %d" % sdk._StartCapture(words, b"fontcolor=white:text='flat'", b"court 7"))
    started = wait_heard(45013, 1, 20) is not None
    out("started %d" % (1 if started else 0))
    if started:
        # Each call is made before the flag is read after it.
        running, video = sdk._IsCaptureStarted(), sdk._IsCaptureVideoStarted()
        out("state %d %d %d" % (running, video, sdk._GetCurrentCaptureMediaFlag()))
        sound_off = sdk._SetCaptureProperty(4, 0, 0)
        out("sound_off %d %d" % (sound_off, sdk._GetCurrentCaptureMediaFlag()))
        pictures_off = sdk._SetCaptureProperty(5, 0, 0)
        out("pictures_off %d %d" % (pictures_off, sdk._GetCurrentCaptureMediaFlag()))
        sound_on, pictures_on = sdk._SetCaptureProperty(4, 1, 0), sdk._SetCaptureProperty(5, 1, 0)
        out("both_on %d %d %d" % (sound_on, pictures_on, sdk._GetCurrentCaptureMediaFlag()))
        out("sizes %d" % sdk._ChangeCapturePara(640, 360, 15, 500))
        out("osd %d" % sdk._ResetCaptureOsd(b"text='again'"))
        # Without a callback the switch's reply only reaches the run log, which the test reads
        # before it makes the file "go".
        sdk._SetCBFunc(None, None)
        out("switch %d" % sdk._StartCapture(words, b"", b""))
        out("switched sent")
        wait_file(os.path.join(folder, "go"), 20)
    stopped = sdk._StopCapture()
    out("stop %d %d" % (stopped, sdk._IsCaptureStarted()))
    out("end")
    time.sleep(30)
    os._exit(0)


def x_window(width, height):
    """A mapped window on $DISPLAY, made through libX11; the connection stays open."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        return 0
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, width, height, 0, 0, 0)
    x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    return window


def play(sdk, url, folder):
    sdk._SetCBFunc(ON_REPLY, None)
    window = x_window(160, 120)
    out("window %d" % window)
    params = SPlayParams()
    params.nSessionID = sdk._GetPlaySession()
    params.nPlayMode = 3
    params.pszUrl = url
    params.hWnd = window
    params.bEnableVideo = 1
    params.nScale = 2
    params.nOption1 = 1  # the Xlib drawer
    out("play %d" % (1 if sdk._StartPlayMedia(params) else 0))
    replies = wait_heard(45005, 1, 30)
    out("started %s" % (replies[0] if replies else "none"))
    wait_file(os.path.join(folder, "go"), 30)
    out("stop %d" % sdk._StopPlayBySessionID(params.nSessionID))
    out("end")
    time.sleep(30)
    os._exit(0)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: flat_host.py <library> local | login <port> | capture <camera library> "
                         "<camera folder> <port> | play <url> <folder>\n")
        return 64
    if argv[2] == "capture" and len(argv) == 6:
        # The camera is made before the SDK comes: the SDK lists the cameras there are.
        camera = ctypes.CDLL(argv[3])
        if camera.FlatTestAddFileCamera(b"flat cam", argv[4].encode()) != 0:
            sys.stderr.write("no file camera\n")
            return 1
    sdk = ctypes.CDLL(argv[1])
    for name in ("_IsCaptureStarted", "_StartSearchLanCaptureDevice", "_IsCaptureVideoStarted", "_SetCaptureProperty",
                 "_ChangeCapturePara", "_ResetCaptureOsd", "_StopCapture", "_StartPlayMedia"):
        getattr(sdk, name).restype = ctypes.c_bool
    # Structures passed by value.
    sdk._StartCapture.argtypes = [SCapParameters, ctypes.c_char_p, ctypes.c_char_p]
    sdk._StartPlayMedia.argtypes = [SPlayParams]
    if argv[2] == "local":
        local(sdk)
    elif argv[2] == "login" and len(argv) == 4:
        login(sdk, int(argv[3]))
    elif argv[2] == "capture" and len(argv) == 6:
        capture(sdk, argv[4], int(argv[5]))
    elif argv[2] == "play" and len(argv) == 5:
        play(sdk, argv[3].encode(), argv[4])
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
