#!/usr/bin/env python3
"""Writes message runs for sdk_callback_fuzz: sdk_callback_seeds.py <dir>.

A run is a selector byte, then records of [type index][sequence number][16-bit length][JSON]
over the fuzz target's table: sequence numbers 1 and 2 (live service), 3 (playback), 4
(download), 5 (user), 6 (meeting), 7 and 8 (encrypted plays), 12 (encrypted capture); session
8 is a mobile terminal."""
import json
import os
import struct
import sys

TYPES = [384, 419, 585, 4715, 45005, 45011, 45013, 45427, 45429, 45431, 45433, 45442,
         54003, 54303, 54305, 54309, 54403, 54405, 54409, 54419, 55270, 55443, 55447]

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)


def rec(msg_type, seq, body):
    text = body if isinstance(body, str) else json.dumps(body, separators=(',', ':'))
    b = text.encode('utf-8')
    return struct.pack('>BbH', TYPES.index(msg_type), seq, len(b)) + b


def url(code, u):
    return {"nResultCode": code, "strResultDescribe": "d", "strDynamicUrl": u, "m_DevProtocolType": 0}


def playback(code, u):
    return {"nResultCode": code, "strResultDescribe": "d", "playbackUrlInfo": {
        "strStreamCode": "", "nRecordID": 1, "nBitRate": 0, "strPlaybackUrl": u, "nBeginOffset": 0,
        "playbackTimeInfo": [], "markInfo": [], "nVideoCodec": 0}}


def start(sid, code):
    return {"m_nServiceSessionID": sid, "m_nCode": code, "m_strResult": "", "m_nEncrypt": 0}


def call_id(seq, cid, code=0):
    return {"m_nSessionId": seq, "m_nCallId": cid, "m_nAlloc": 0, "m_nResultCode": code, "m_strResultDescribe": ""}


def session(cid, code):
    return {"m_nCallId": cid, "m_nResultCode": code, "m_strResultDescribe": ""}


def result(code):
    return {"nResultCode": code, "strResultDescribe": "x"}


runs = [
    [rec(384, 1, url(0, "rtsp://127.0.0.1/main")), rec(384, 2, url(0, "rtsp://127.0.0.1/sub")),
     rec(45005, 0, start(1, 0)), rec(419, 3, playback(0, "rtsp://127.0.0.1/rec")), rec(419, 4, playback(5, ""))],
    [rec(45442, 7, call_id(7, 900)), rec(45442, 8, call_id(8, 900)), rec(45433, 0, session(900, 0)),
     rec(45005, 0, start(6, 0)), rec(45011, 0, {"m_nServiceSessionID": 7, "m_nBxnSessionID": -1, "m_nCode": 0,
                                                 "m_strResult": ""})],
    [rec(45442, 12, call_id(12, 5)), rec(45442, 7, call_id(7, 5)), rec(45433, 0, session(5, 3)),
     rec(585, 8, {"nResultCode": 0, "strResultDescribe": "", "strIP": "127.0.0.1", "nPort": 1, "streamUrl": "",
                  "strPassServerIP": "", "nPassServerPort": 0}),
     rec(4715, 5, {"nResultCode": 0, "strResultDescribe": "", "dynamicUrl": "rtsp://127.0.0.1/u",
                   "subDynamicUrl": "rtsp://127.0.0.1/s"}),
     rec(54419, 6, {"nResultCode": 0, "strResultDescribe": "", "strMeetingDomainCode": "m", "nMeetingID": 1,
                    "strMeetingHdUrl": "rtsp://127.0.0.1/hd", "strMeetingSdUrl": "rtsp://127.0.0.1/sd"})],
    [rec(45013, 12, {"m_nResultCode": 0, "m_strResultDsc": "", "m_nSeqNo": 12, "m_nNeedDispatch": 1,
                     "m_nMediaFlag": 3, "m_nCaptureScmID": 1}),
     rec(55443, 12, result(0)), rec(55270, 1, result(1720310003)), rec(54409, 1, result(9)),
     rec(45427, -1, {"m_nDevType": 2, "m_strUserId": "u1", "m_strResultDescribe": "", "m_nResultCode": 0}),
     rec(45431, -1, {"m_nCtrlId": 8, "m_strResultDescribe": "", "m_nResultCode": 0, "m_strParam": "u2"}),
     rec(585, 12, {"nResultCode": 4, "strResultDescribe": "", "strIP": "", "nPort": 0, "streamUrl": "",
                   "strPassServerIP": "", "nPassServerPort": 0})],
]
for i, records in enumerate(runs):
    with open(os.path.join(out_dir, 'run%d.bin' % i), 'wb') as f:
        f.write(bytes([i]) + b''.join(records))
