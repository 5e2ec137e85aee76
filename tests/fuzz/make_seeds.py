#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: make_seeds.py <build-dir> (corpus_<target> each)."""
import os
import struct
import sys

out = sys.argv[1]


def corpus(target):
    path = os.path.join(out, 'corpus_' + target)
    os.makedirs(path, exist_ok=True)
    return path


def write(target, seeds):
    folder = corpus(target)
    for i, b in enumerate(seeds):
        with open(os.path.join(folder, 'seed%d' % i), 'wb') as f:
            f.write(b if isinstance(b, bytes) else b.encode('utf-8'))


json_dir = corpus('json_reader_fuzz')
bin_dir = corpus('vcodec_fuzz')

texts = [
    '{"nResultCode":0,"strResultDescribe":"ok"}',
    '{}',
    '{"nResultCode":-7,"strResultDescribe":"d\\u00e9\\ud83d\\ude00\\n","sLevel":-32768,"usPort":65535,'
    '"uFlags":4294967295,"llSize":-9223372036854775808,"ullId":18446744073709551615,"fRate":1.50000000,'
    '"dScore":-0.25000000,"dtStamp":"2024-05-06 07:08:09","dDay":"0999-01-01","tClock":"23:00:00",'
    '"strNote":"n","sCount":3,"lstItem":[{"nId":1,"strName":"a","bOnline":true}],"lstGrid":[[1,2],[],[3]]}',
    '{"zz":{"q":"}{","r":["]"]},"nResultCode":1 "strResultDescribe":"x","nResultCode":2}',
    '{"nResultCode":null,"strResultDescribe":"x","sCount":70000}',
    '{"lstGrid":[[[[1]]]],"nResultCode":1,"strResultDescribe":""}',
]
for i, t in enumerate(texts):
    with open(os.path.join(json_dir, 'seed%d.json' % i), 'wb') as f:
        f.write(t.encode('utf-8'))

def counted(b):
    return struct.pack('>I', len(b)) + b

# op byte (see vcodec_fuzz.cpp) followed by the member's bytes
bodies = [
    b'\x00name\x00' + b'\x02' + counted(b'hello') + b'\x04' + counted(b'\x00\x01\x02') + b'\x05' + b'20210119X',
    b'\x06' + b'070809 ' + b'\x07' + b'20240506070809Z' + b'\x08' + struct.pack('>h', -2)
    + b'\x09' + struct.pack('>I', 7) + b'\x0a' + struct.pack('>q', -1) + b'\x0b' + struct.pack('>f', 1.5)
    + b'\x0c' + struct.pack('>d', -2.5) + b'\x0d\x01',
    b'\x01' + b'c-style\x00' + b'\x03' + counted(b'2024-05-06 07:08:09') + b'\x04' + counted(b''),
    b'\x02' + struct.pack('>I', 0xFFFFFFFF) + b'abc',
]
for i, b in enumerate(bodies):
    with open(os.path.join(bin_dir, 'seed%d.bin' % i), 'wb') as f:
        f.write(b)

write('xml_soap_fuzz', [
    '<ns:getUsers><name xsi:type="xsd:string">zhang</name><flag>true</flag><user a="1" href="#id0"/>'
    '<list soapenc:arrayType="xsd:string[2]"><item>a</item><item>b</item></list></ns:getUsers>'
    '<multiRef id="id0"><age>30</age><nick>z</nick></multiRef>',
    '<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Header><h>1</h></e:Header>'
    '<e:Body><op><a>x&amp;y</a><b/></op></e:Body></e:Envelope>',
    '<a href="#a" id="a"/>',
    '<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><x>&e;</x>',
])


def frame(msg_type, body):
    # total length, type, local word, source and destination addresses (4 x int16 each)
    return struct.pack('>iiI8h', 24 + len(body), msg_type, 0, 1831, 1, 0, 0, 1831, 2, 5, 1) + body


def change_body(value, names):
    b = struct.pack('>ii', value, len(names))
    for n in names:
        b += struct.pack('>i', len(n)) + n
    return b


write('wire_header_fuzz', [
    frame(24, change_body(1, [b'T_PLUGIN', b'T_LOG_CONFIG'])),
    frame(24, change_body(0, [])),
    frame(7, b''),
    frame(24, struct.pack('>ii', 1, 0x7fffffff) + struct.pack('>i', 0x7fffffff)),
])
write('base64_fuzz', ['aGVsbG8=', 'aGVsbG8gd29ybGQ=\n', 'YQ==', '====', 'a', '//79/A=='])
write('charset_fuzz', [b'\xc4\xe3\xba\xc3', '你好'.encode('utf-8'), b'\x80\x80', b'abc\xff', b'\xd5\xc5\xc8\xfd'])
write('datetime_fuzz', ['2024-05-06 07:08:09', '0999-01-01', '23:59:60', '2024-13-45 99:99:99', '20240506070809', '-1-1-1'])

# RTSP streams: two control bytes (piece size seed, small caps) then the bytes on the wire.
if True:
    rtsp_dir = corpus('rtsp_fuzz')

    def frame(channel, payload):
        return b'$' + bytes([channel]) + struct.pack('>H', len(payload)) + payload

    streams = [
        b'\x05\x00RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\nhello' + frame(0, b'\x80' * 20),
        b'\x01\x01' + frame(201, b'') + b'RTSP/1.0 404 Not Found\r\nCSeq: 2\r\nX: a\r\n b\r\n\r\n',
        b'\x11\x00ANNOUNCE rtsp://u:p@h/a RTSP/1.0\r\nContent-Length: 4\r\n\r\nv=0\n' + frame(1, b'rtcp'),
        b'\x03\x01RTSP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n' + b'b' * 400,
    ]
    for i, b in enumerate(streams):
        with open(os.path.join(rtsp_dir, 'seed%d.rtsp' % i), 'wb') as f:
            f.write(b)

# Framed streams: a selector byte (even: Kvp, odd: platform messages), two bytes seeding the
# read sizes, then the stream.
if True:
    frames_dir = corpus('frame_cut_fuzz')

    def kvp(t, body):
        return struct.pack('>iI', len(body) + 8, t) + body

    def orx(t, body):
        return struct.pack('>iI', len(body) + 24, t) + bytes(range(16)) + body

    streams = [
        b'\x00\x12\x34' + kvp(35, b'{"a":1}') + kvp(21, b'\x00\x03') + kvp(7, b''),
        b'\x00\x00\x01' + kvp(9, b'x' * 120000) + kvp(10, b'tail'),
        b'\x00\x99\x01' + kvp(5, b'ok') + struct.pack('>iI', 7, 1),
        b'\x01\x00\x07' + orx(1000, b'body') + orx(1001, b'') + orx(1002, b'y' * 3000),
        b'\x01\x42\x42' + orx(5, b'z') + struct.pack('>i', 23) + b'\x00' * 20,
    ]
    for i, b in enumerate(streams):
        with open(os.path.join(frames_dir, 'seed%d.bin' % i), 'wb') as f:
            f.write(b)

# Owk streams (the Kvp frame): two bytes seeding the read sizes, then the stream.
if True:
    owk_dir = corpus('owk_frame_fuzz')
    owk = [s[1:] for s in streams if s[0] == 0] + [
        b'\x21\x07' + kvp(21, b'\x00\x0a') + kvp(600, b'') + kvp(601, b'p' * 70000),
        b'\x00\x05' + struct.pack('>iI', 10485761, 3),
        b'\x13\x37' + struct.pack('>iI', 10485760, 4) + b'q' * 1000,
    ]
    for i, b in enumerate(owk):
        with open(os.path.join(owk_dir, 'seed%d.bin' % i), 'wb') as f:
            f.write(b)

# Host-given URLs of the site utility: RTSP hosts with ports, paths, credentials and a second
# embedded URL; task addresses in paths.
write('qel_url_fuzz', [
    'rtsp://10.0.0.5:554/ch1',
    'rtsp://admin:pw@10.0.0.5/a:b',
    'rtsp://u@h:1/?next=rtsp://x',
    'rtsp://10.0.0.5',
    'x://h/2/1/15264/1/stream',
    'rtsp://10.0.0.5:554/1831/-7/12/3/a/b?c',
    'x://h/2/1/15264/1/',
    'x://h/+5/abc/99999999999/3/s',
])

# The download's media path: 2-byte description length, the description, then interleaved
# frames ('$', channel, 16-bit length): H.264 single units and an FU-A pair on channel 0, AAC
# with AU headers on channel 2, a receiver report and a BYE on channel 1.
def fetch_sdp(video_rtpmap, audio_fmtp, audio=True):
    s = 'v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=rec\r\nt=0 0\r\n'
    s += ('m=video 0 RTP/AVP 96\r\na=rtpmap:96 %s\r\n'
          'a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoLQ9puAgICBA=,aM48gA==\r\n'
          'a=control:trackID=1\r\n' % video_rtpmap)
    if audio:
        s += ('m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=fmtp:97 %s\r\n'
              'a=control:trackID=2\r\n' % audio_fmtp)
    return s.encode('ascii')


def interleaved(channel, payload):
    return b'$' + bytes([channel]) + struct.pack('>H', len(payload)) + payload


def rtp(pt, seq, ts, payload, marker=True):
    return struct.pack('>BBHII', 0x80, (0x80 if marker else 0) | pt, seq, ts, 0x1234) + payload


def fetch_seed(sdp, frames):
    return struct.pack('>H', len(sdp)) + sdp + b''.join(frames)


hbr = 'streamtype=5;mode=AAC-hbr;config=1408;sizelength=13;indexlength=3;indexdeltalength=3'
video = [
    interleaved(0, rtp(96, 1, 0, b'\x67\x42\x00\x1e\x95\xa8\x2d\x0f\x69\xb8\x08\x08\x08\x10')),
    interleaved(0, rtp(96, 2, 0, b'\x68\xce\x3c\x80')),
    interleaved(0, rtp(96, 3, 0, b'\x7c\x85' + b'\x88' * 40, marker=False)),
    interleaved(0, rtp(96, 4, 0, b'\x7c\x45' + b'\x84' * 40)),
    interleaved(0, rtp(96, 5, 3600, b'\x41\x9a' + b'\x22' * 30)),
]
aac = [interleaved(2, rtp(97, 1, 0, b'\x00\x10\x00\x40' + b'\x21' * 8)),
       interleaved(2, rtp(97, 2, 1024, b'\x00\x20\x00\x40\x00\x40' + b'\x21' * 16))]
rtcp = [interleaved(1, bytes.fromhex('81c9000100000001')), interleaved(1, bytes.fromhex('81cb000100000001'))]
write('rtspfetch_media_fuzz', [
    fetch_seed(fetch_sdp('H264/90000', hbr), video + aac + rtcp),
    fetch_seed(fetch_sdp('H264/90000', hbr), aac + video),
    fetch_seed(fetch_sdp('H264/90000', 'mode=AAC-hbr;sizelength=-1;indexlength=1;indexdeltalength=1'), aac + video),
    fetch_seed(fetch_sdp('H265/90000', hbr, audio=False), video),
    fetch_seed(fetch_sdp('MP2P/90000', hbr, audio=False),
               [interleaved(0, rtp(96, 1, 0, b'\x00\x00\x01\xba' + b'\x44' * 10 + b'\x00\x00\x01\xe0\x00\x08' + b'\x00' * 8))]),
    fetch_seed(fetch_sdp('H264/90000', 'profile-level-id=1;cpresent=0;config=40002410'),
               [interleaved(2, rtp(97, 1, 0, b'\x10' + b'\x33' * 16))] + video),
])

# Meeting answers and notifications: a meeting with participants and role holders, a meeting
# list, a status notification with sequence numbers, an invitation.
write('kv_meeting_fuzz', [
    '{"nResultCode":0,"strDomainCode":"d","nMeetingID":5,"nStatus":1,"strInitiaterUserDomainCode":"d",'
    '"strInitiaterUserID":"u1","strDesktopSharerDomainCode":"d","strDesktopSharerUserID":"u1",'
    '"listUser":[{"strUserDomainCode":"d","strUserID":"u1","nJoinStatus":2},{"strUserID":7},3]}',
    '{"m_nResultCode":0,"strDomainCode":"L","nTotalSize":70000,"lstMeetingInfo":[{"nMeetingID":"1",'
    '"listUser":[]},"x",{"nMeetingID":2.5}]}',
    '{"strMeetingDomainCode":"md","nMeetingID":3,"nRecordStatus":1,"lstMeetingUser":[{"nSequence":3},'
    '{"strUserID":1,"nSequence":1},{},5]}',
    '{"nMsgSessionID":1,"strInviteUserTokenID":1001,"nMeetingID":8,"nSynthesise":2,"strUserID":42,'
    '"nCameraAuth":0,"nMsgType":1,"nParam":0,"strMeetingDomainCode":5}',
    '[{"nResultCode":0}]',
])

# The meeting centre's notices and the pipe (first byte: 0 status, 1 invitation, 2 message,
# 3 stored batch, 4 an answer to a sent message).
write('kv_meeting_notice_fuzz', [
    '\x00{"strMeetingDomainCode":"md","nMeetingID":3,"nMeetingStatus":1,"strKeynoteSpeakerDomainCode":"d",'
    '"strKeynoteSpeakerUserID":"u1","lstMeetingUser":[{"strUserDomainCode":"d","strUserID":"me","nPartType":0,'
    '"nSequence":1},{"strUserDomainCode":"d","strUserID":"u1","nPartType":1,"nSequence":2},'
    '{"strUserDomainCode":"d","strUserTokenID":"t3","nPartType":2},{"strUserDomainCode":"d","strUserID":"u2",'
    '"nPartType":2},{"strUserDomainCode":"d","strUserID":"me","nPartType":1},{"nPartType":5},7]}',
    '\x01{"nMsgSessionID":71,"strInviteUserTokenID":"x","strMeetingDomainCode":"md","nMeetingID":3,"nMeetingStatus":1}',
    '\x02{"nMsgSessionID":4,"strMsg":"{\\"cmd\\":1}","strUserDomainCode":"d","strUserID":"u",'
    '"strDateTime":"2026-12-15 09:30:05"}',
    '\x03{"nMsgSessionID":5,"listMsg":[{"strMsg":"{\\"msgID\\":\\"20114\\",\\"msgbody\\":{\\"strMsgbody\\":'
    '\\"{}\\"}}"},{"strMsg":"{\\"msgID\\":7}"},{"strMsg":"x"},3]}',
    '\x04{"nMsgSessionID":9,"nResultCode":1,"strResultDescribe":"no"}',
])

# Device records and the page's court device tree.
write('kv_device_fuzz', [
    '{"strDomainCode":"D","strDeviceCode":"V","strDevIP":"1","strDeviceIP":"2","nDevPort":80,'
    '"channelList":[{"strChannelCode":"C","fLatitude":1.5,"streamList":[{"strStreamCode":"S"},7]},3]}',
    '{"nDevListType":1,"courtList":[{"id":"c1","courtName":"x","roomList":[{"id":"r","deviceList":'
    '[{"id":"d","domainCode":"D","streamCode":"S"},{"id":7}]}]},{"id":"c1"},{"courtName":"y"}]}',
    '{"nHwnd":4294967295,"nProcessId":1,"strDomainCode":"A-B","nID":2,"strName":"mic"}',
    '{"deviceList":[{"nID":0,"strName":"\u9ea6\u514b\u98ce"},{"nID":2,"strName":"Mikrofon \u00e4"},7]}',
    '{"windowsList":[{"nHwnd":8388618,"nProcessId":25,"strProcessName":"xclock","strWindowText":"x",'
    '"strFilename":"/r_1/TmpWindowSnapshot/0_800_600_.bmp"},{"nHwnd":7,"strFilename":"/r/1_-4_x_.bmp"},'
    '{"nHwnd":"9"},{"strProcessName":"p"},3,{"nHwnd":0,"strProcessName":"screen","strFilename":""}]}',
])

# The integration server's IP-camera answers: the first byte picks the reader (0 device list,
# 1 channel list, 2 device add, 3 delete, 4 parameter read, 5 change, 6 channel parameters,
# 7 device types, 8 recording status, 9 recording list, 10 groups, 11 group channels, 12 start
# and 13 stop storage).
write('kv_ipc_fuzz', [
    '\x00{"nResultCode":0,"nTotalSize":2,"deviceList":[{"strDeviceCode":"d1","channelList":'
    '[{"strChannelCode":"c1","streamList":[{"strStreamCode":"s1"}]}]},7]}',
    '\x01{"nResultCode":0,"lstChannel":[{"domainCode":"D","deviceCode":"V","channelCode":"C",'
    '"lstStream":[{"streamCode":"S","streamName":"main"},3]},"x"]}',
    '\x02{"nResultCode":0,"strGroupCode":"g","briefDevice":{"strDeviceCode":"d","nOnlineState":1,'
    '"channelList":[{"strChannelCode":"c","strDeviceCode":"o"}]}}',
    '\x04{"nResultCode":0,"strDevicePassword":"p","nDevFormType":3,"channelList":[{}]}',
    '\x07{"nResultCode":0,"supportedDeviceTypeList":[{"nDeviceType":1,"strTypeName":"A"},[]]}',
    '\x08{"m_nResultCode":0,"m_nIsRecording":1,"m_nRecordID":17,"m_nRecordType":"2"}',
    '\x09{"nResultCode":0,"recordingList":[{"serviceUrl":{"strDeviceCode":"b"},"nRecordID":5},'
    '{"serviceUrl":{"strDeviceCode":"b"},"nRecordType":2},{"serviceUrl":"x"}]}',
    '\x0a{"nResultCode":0,"sDomain":{"domainCode":"D"},"groupList":[{"groupCode":"a","parentCode":"b"},'
    '{"groupCode":"b","parentCode":"a"},{"groupCode":"c","parentCode":"a"},{"groupCode":"d","parentCode":"D"},'
    '{"groupCode":"a","parentCode":"c"}]}',
    '\x0b{"nResultCode":0,"nTotalSize":1,"channelList":[{"strChannelCode":"c","streamList":[{}]}]}',
    '\x0c{"nResultCode":0,"strRecordID":"17","strDomainCode":"Q","nStartTimeOffset":3}',
    '\x0d{"nResultCode":0,"strStartTime":"t","nTimeDuration":60}',
])

# The listen status in the custom meeting information (first byte: 0 set, 1 clear).
write('kv_listen_status_fuzz', [
    '0[{"userId":"u7","domainCode":"D1","information":{"listenStatus":0,"x":1},"seat":3}]',
    '1[{"userId":"u7","domainCode":"D1"},{"userId":"u8","domainCode":"D1","information":{"listenStatus":2}},7]',
    '0{"userId":"u7"}',
])

# The meeting tiles' play messages: the first byte picks the type (0 start answer, 2 capture
# answer, 3 voice activity, 4 stream state).
write('kv_play_notice_fuzz', [
    '\x00{"m_nCode":0,"m_strResult":"ok","m_nServiceSessionID":12}',
    '\x02{"m_nResultCode":0,"m_nSeqNo":3,"m_nMediaFlag":7,"m_nCaptureScmID":1}',
    '\x03{"m_nSessionId":-1,"m_nVadActivity":1}',
    '\x04{"m_nSessionID":5,"m_nAudioStat":1,"m_nVideoStat":"1"}',
    '\x01[1,2]',
])

# The web view's page requests: the first byte picks the request (0 open url, 1 user info,
# 2 logout, 3 quit, 4 permission, 5 audio, 6 page log, 7 notice, 8 meeting records, 9 recording
# requests, 10 download, 11 watch).
write('kv_page_request_fuzz', [
    '\x00{"type":0,"urlPath":"https://court.example/a?b=1"}',
    '\x00{"type":1,"urlPath":"file:///nowhere/../etc/passwd"}',
    '\x00{"type":"1","urlPath":"javascript:alert(1)"}',
    '\x01{"serviceCode":"S","userList":[1,{"userCode":"u","roleType":2,"auth":1.5,"imgUrl":"x"}]}',
    '\x02{"userCode":"u","domainCode":7}',
    '\x03{"serviceCode":"S","meetingID":"m","code":"5"}',
    '\x04{"serviceCode":"S","code":2147483648}',
    '\x05{"isControl":1,"url":"a.wav","content":"c","state":-1}',
    '\x06{"type":3,"content":"a\\r\\nb"}',
    '\x07{"type":2,"title":"T","information":"I","log":"L\\n"}',
    '\x08{"meetName":"H","userList":[{"userCode":"u"}],"style":{"width":640}}',
    '\x09{"meetingID":"m","meetingDomainCode":"d","recordID":"r","url":"u","title":"t"}',
    '\x0a{"meetingID":"m","saveDirectory":"/tmp","arrRecord":["7",3,"8"]}',
    '\x0b{"meetingID":"m","meetingDomainCode":"","userList":[7]}',
])

# Talk-back records and messages: a record, details with participants and recordings, a peer's
# answer, a start reply and a list reply.
write('kv_talkback_fuzz', [
    '{"strTalkbackDomainCode":"D","nTalkbackID":12.9,"nTalkBackID":1e30,"nMode":2.5,"nTalkbackMode":1,'
    '"nTimeDuration":-7.5,"strFromUserName":"a"}',
    '{"strDomainCode":"A","nTalkBackID":3,"lstTalkbackUser":[{"strUserID":"x","nUserRole":1},{"nUserRole":0}],'
    '"listUserInfo":[{"strUserID":"y","nUserRole":2},4],"listRecordInfo":[{"nRecordID":1},"r"]}',
    '{"strTalkbackDomainCode":"D","nTalkbackID":8,"nIsAgree":1,"nVoiceIntercom":0,"strToUserID":"u"}',
    '{"nResultCode":0,"nTalkbackID":88,"strTalkbackDomainCode":"D2","strUserTokenID":"t"}',
    '{"nResultCode":0,"strDomainCode":"R","nTotalSize":70000,"lstTalkbackInfo":[{"nTalkbackID":1,'
    '"strTalkbackDomainCode":"X"},7,{"strTalkbackName":"n"}]}',
])

# The SDK's notices and results: connection state, an alarm with linkages and extensions, a
# recording notice, play, capture and size results, time notices, a crypto answer and a meeting's
# recording list.
write('kv_sdk_records_fuzz', [
    '{"m_nConnectStatus":-1}',
    '{"nAlarmID":7,"strDeviceCode":"V","alarmParamLinkageList":[{"m_nLinkActionType":4,"m_strActionParam":"p",'
    '"m_amcFiveMetaCode":{"m_strDomainCode":"D","m_strStreamCode":"S"}},12],'
    '"alarmParamExtList":[{"strAlarmExtKey":"k","strAlarmExtValue":"v"},{"strAlarmExtKey":"k","strAlarmExtValue":2}]}',
    '{"serviceUrl":{"strDomainCode":"D","strDeviceCode":"V"},"nIsRecording":1,"unRecordID":4,"strUserID":"u"}',
    '{"m_nCode":0,"m_strResult":"ok","m_nServiceSessionID":17,"m_nEncrypt":1,"m_nSeqNo":3,"m_nMediaFlag":7}',
    '{"m_nServiceSessionID":4,"m_fLostPacketRate":0.5,"m_fTotalFlow":1e39,"m_strVideoType":"H264"}',
    '{"nResultCode":0,"lstRecordSize":[{"strDomainCode":"D","unRecordID":1,"unDataSize":100},7]}',
    '{"m_nSessionID":12,"m_nAudioStat":1,"m_nSessionId":-1,"m_nVadActivity":1,"m_bVideoTime":true}',
    '{"m_nResultCode":0,"nMsgType":45427,"m_nDevType":2,"m_strUserId":1024}',
    '{"nResultCode":0,"recordUrlInfo":{"playbackUrlInfoList":[{"nRecordID":7,"strPlaybackUrl":"u",'
    '"nBeginOffset":"3","playbackTimeInfo":[{"strStartTime":"2026-12-01 09:00:00","strEndTime":1},5]},'
    '{"playbackTimeInfo":{}},"x"]}}',
])

# The user service's readers: the first byte picks the class (0 departments, 1 users, 2 one user,
# 3 terminals, 4 one-user message, 5 multi-user message, 6 envelope, 7 force capture, 8 status,
# 9 recordings, 10 login and password change, 11 registration).
write('kv_user_interface_fuzz', [
    '\x00{"nResultCode":0,"departmentInfoList":[{"nDepID":3,"nParentID":1},{"nDepID":"1"},{"nDepID":2,"nParentID":1},7]}',
    '\x01{"m_nResultCode":0,"nTotalSize":"2","userList":[{"strUserID":42,"strUserName":"a"},{},3]}',
    '\x02{"nResultCode":0,"userList":[{"strUserID":"a"},{"strUserID":"b"}]}',
    '\x03{"nResultCode":0,"clientList":[{"strClientID":"t1","nStatus":1},{"strClientID":2}]}',
    '\x04{"nMsgSessionID":8,"strMsg":"{}","strUserID":42,"strDateTime":"2026-01-02 03:04:05",'
    '"listMsg":[{"nSeqNo":5,"strMsg":"a"},{"strMsg":"b"},7]}',
    '\x05{"strMsg":"m","nImportant":1,"listUser":[{"strUserDomainCode":"d","strUserID":42},{"strUserID":"x"}]}',
    '\x06{"type":1002,"time":86400,"sessionID":31,"content":"c\\ud83d\\ude00","sessionUserList":[{"strUserID":"a"},{}]}',
    '\x07{"nResultCode":0,"nMsgSessionID":77}',
    '\x08{"nOnline":1,"nMeetingStatus":1,"nDevType":2,"strUserTokenID":7,"nTrunkChannelID":"3"}',
    '\x09{"nResultCode":0,"recordUrlInfo":{"playbackUrlInfoList":[{"nRecordID":4,"playbackTimeInfo":[{},{}]}]},'
    '"playbackUrlInfo":{"strPlaybackUrl":"u","nBeginOffset":3,"nRecordID":5}}',
    '\x0a{"nResultCode":0,"strUserID":42,"strToken":"t","nQelPort":"9000","nQelHttpPort":70000}',
    '\x0b{"nResultCode":0,"strUserTokenID":1234567,"strUserDomainName":5}',
])

# The play panel's inputs: first byte 0 a user's data-stream form, 1 a channel's, 2 an envelope.
def qstr(text):
    data = text.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data


user = b''.join(qstr(t) for t in ['D1', 'bob', 'Bob', 'bob', 'bob', '', '', '', '', '', '', 'tok-bob', '', '', ''])
user += struct.pack('>ddd', 0.0, 30.25, 0.0) + struct.pack('>9i', 0, 1, 1, 0, 0, 0, 0, 0, 3)
channel = b''.join(qstr(t) for t in ['D1', 'V7', 'C2', 'Hall']) + struct.pack('>i', 1)
channel += struct.pack('>ddd', 1.5, 2.5, 0.0) + qstr('') + qstr('') + struct.pack('>i', 1)
channel += struct.pack('>I', 1) + b''.join(qstr(t) for t in ['D1', 'V7', 'C2', 'S0', 'main']) + struct.pack('>i', 0)
write('kv_play_drop_fuzz', [
    b'\x00' + user,
    b'\x01' + channel,
    b'\x01' + channel[:-34] + struct.pack('>I', 0xFFFFFFFF),
    '\x02{"type":1002,"fromUserDomain":"D1","fromUserId":"bob","fromUserTokenId":"t","sessionID":"77"}',
    '\x02{"type":"1002","fromUserDomain":"D1","fromUserId":"bob","sessionID":77}',
])

# Settings files: two length bytes (section, key), the names, then the file text.
def profile_seed(section, key, text):
    return bytes([len(section), len(key)]) + section.encode() + key.encode() + text.encode('utf-8')


write('profile_fuzz', [
    profile_seed('Player', 'Layout', '[Player]\r\nLayout = 4\r\nip_port=127.0.0.1:9012\r\n'),
    profile_seed('Saved Urls', 'Url[0]', '; c\n[saved urls]\nCount=1\nUrl[0]=rtsp://h/a?x=1\n\n[Other]\nk=v'),
    profile_seed('Encrypt', 'DeviceID', '[Encrypt]\r\nPassword=\r\n[encrypt]\r\nDeviceID=Dev#7'),
])


# Peer messages: flags, type, sequence (4 bytes), address length, then address and content.
def peer_seed(flags, msg_type, seq, address, content):
    a = address.encode()
    return bytes([flags, msg_type]) + struct.pack('<I', seq) + bytes([len(a)]) + a + content.encode('utf-8')


write('demo_peer_fuzz', [
    peer_seed(0, 1, 0, '10.0.0.2', 'Li'),
    peer_seed(2, 4, 77, '10.0.0.5', 'Wang'),
    peer_seed(1, 5, 0, '10.0.0.5', 'no'),
    peer_seed(3, 6, 0, '10.0.0.5', ''),
    peer_seed(0, 3, 0, '10.0.0.9', '"-u critical"\n\t\x1b[31m' + 'x' * 300),
])
