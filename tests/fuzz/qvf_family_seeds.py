#!/usr/bin/env python3
"""Writes seeds for qvf_family_fuzz: one selector byte, then a service code or server JSON text.
qvf_family_seeds.py <dir>."""
import os
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)

seeds = [
    (0, 'd1-dev-ch-s1'), (0, 'd1-dev-ch'), (0, 'd1-dev'), (0, 'no hyphen'), (0, 'a-b-c-d-e-f'), (0, '---'),
    (1, '{"nResultCode":0,"strResultDescribe":"","strTalkbackDomainCode":"d","nTalkbackID":4,'
        '"strUserDomainCode":"u","strUserTokenID":"t"}'),
    (2, '{"strFromUserDomainCode":"d","strFromUserTokenID":"t","strFromUserID":"u","strFromUserName":"n",'
        '"strTalkbackName":"tb","strTalkbackDesc":"","strTrunkPara":"","strTalkbackDomainCode":"d",'
        '"nTalkbackID":1,"strTalkbackStartTime":"2024-03-05 09:07:00","nInviteStyle":1,"nMsgSessionID":7,'
        '"nVoiceIntercom":0,"nNoneDevice":0,"nTalkbackMode":0,"strFromUserInfo":"","nFromUserDevType":1}'),
    (3, '{"nResultCode":0,"strResultDescribe":"","strDomainCode":"d","nTalkbackID":1,"strTalkbackName":"",'
        '"strTalkbackDesc":"","strTrunkPara":"","nMode":0,"nStatus":0,"nVoiceIntercom":0,"listUserInfo":'
        '[{"strUserDomainCode":"d","strUserID":"u","strUserTokenID":"t","strUserName":"n","nDevType":1,'
        '"nUserRole":0,"nVoiceIntercom":0,"nMuteStatus":0}],"listRecordInfo":[{"nRecordID":3,'
        '"strRecordStartTime":"x"}]}'),
    (4, '{"nResultCode":0,"strResultDescribe":"","strMeetingDomainCode":"d","nMeetingID":9}'),
    (5, '{"strMeetingDomainCode":"d","strMeetingName":"m","strMeetingDesc":"","strTrunkPara":"",'
        '"strInviteUserDomainCode":"d","strInviteUserTokenID":"t","strInviteUserName":"n","nMeetingID":9,'
        '"nInviteStyle":1,"nMsgSessionID":5,"strMeetingStartTime":"s","nVoiceIntercom":0,"nMeetingType":0,'
        '"nMeetingStatus":0,"nMeetingDuration":60,"nEncrypt":0,"nSynthesise":1,"strInviteUserId":"i"}'),
    (7, '{"strInitiaterUserDomainCode":"d","strInitiaterUserTokenID":"t","strInitiaterUserName":"n",'
        '"strMeetingDomainCode":"d","strMeetingName":"m","strMeetingDesc":"","strTrunkPara":"",'
        '"strMainUserDomainCode":"","strMainUserID":"","nMeetingMode":1,"nRecord":0,"nInviteStyle":1,'
        '"lstMeetingUserInfo":[],"dtMeetingStartTime":"2024-03-05 09:07:00","nMeetingDuration":30}'),
    (8, '{"nResultCode":0,"strResultDescribe":"","strTrunkChannelDomainCode":"d","nTrunkChannelID":1,'
        '"nTrunkChannelType":1,"strCreateTime":"","strTrunkChannelName":"","nTrunkChannelStatus":0,'
        '"nSpeakTimeout":60,"nRecordStatus":1,"lstTrunkChannelUser":[],"lstTrunkChannelObserve":[{'
        '"strTcUserDomainCode":"d","strTcUserID":"u","strTcUserTokenID":"t","strTcUserName":"n",'
        '"nUserStatus":0,"nPriority":1}]}'),
    (11, '{"nResultCode":0,"strResultDescribe":"","playbackUrlInfo":{"strStreamCode":"s","nRecordID":1,'
         '"nBitRate":2,"strPlaybackUrl":"rtsp://127.0.0.1/r","nBeginOffset":0,"playbackTimeInfo":[{'
         '"strStartTime":"a","strEndTime":"b","unRecordType":1}],"markInfo":[{"nID":1,"strMarkName":"m",'
         '"nMarkTime":3,"strAddMarkUserName":"u","strAddMarkTime":"t","strAddMarkRemark":"r"}],'
         '"nVideoCodec":1}}'),
    (13, '{"nResultCode":0,"strResultDescribe":"","dynamicUrl":"a","subDynamicUrl":{"x":1},'
         '"desktopDynamicUrl":"c"}'),
    (15, '{"nResultCode":0,"strResultDescribe":"","unTotalSize":3,"lstRecordSize":[{"strDomainCode":"d",'
         '"unRecordID":1,"unDataSize":3}]}'),
]
for i, (selector, text) in enumerate(seeds):
    with open(os.path.join(out_dir, 'family%d.bin' % i), 'wb') as f:
        f.write(bytes([selector]) + text.encode('utf-8'))
