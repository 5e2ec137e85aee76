// RTC signalling with the media server (55064 to 55070, JSON in the carrier of type 35) and
// the local stream messages between the RTC service and the chains that use it (45411 to
// 45418, binary bodies).
//
// The 14 stream parameters travel in one order everywhere: the JSON object
// "m_rtcStreamParams" and the binary bodies of 45411/45412 alike. Every member of a server
// message is required ("{}" is refused like any other object that lacks one); only
// "m_strSubUrl" of the init request is written when present. Defaults are those of a new
// record; the catalogue's decode resets members to zero/empty before reading.
#ifndef QVF_MESSAGE_QVF_RTC_MSG_H_
#define QVF_MESSAGE_QVF_RTC_MSG_H_

#include "qvf/message/qvf_record.h"

#include <cstdint>

// Session id of a stream that has none yet.
enum : uint32_t { QVF_RTC_NO_SESSION = 0xdeadbeefu };
// Default UUID of the two requests that open a stream (55064 and 45411) and of the reply 45412. A
// peer that receives this text got a record whose UUID was not filled in. The other records that
// have a UUID give it no such default.
#define QVF_RTC_UNKNOWN_UUID "UNKNOWN-UUID"

// Nested in 55064, 55065, 45411 and 45412 and not sent on its own, hence QVF_RECORD without a
// message number. A change here alters two JSON messages and two binary bodies at once.
struct CRtcStreamParams {
    QVF_RECORD(CRtcStreamParams)
    uint32_t m_nFps = 25;
    // Width and height are the two members that start at zero, so a new record names no picture
    // size until the sender fills it in.
    uint32_t m_nSrcWidth = 0;
    uint32_t m_nSrcHeight = 0;
    uint32_t m_nBitRate = 1000000;
    uint32_t m_nVideoType = 1;
    uint32_t m_nVideoSample = 90000;
    uint32_t m_nVideoPayload = 96;
    uint32_t m_nAudioType = 12;
    uint32_t m_nBitsPerSample = 16;
    uint32_t m_nChannel = 1;
    uint32_t m_nAudioSample = 16000;
    uint32_t m_nAudioBitrate = 32000;
    uint32_t m_nAudioPayload = 97;
    // The one signed member of this record: -1 held in a uint32_t would read back as 4294967295,
    // and a test for a negative delay would miss it.
    int32_t m_nVideoMaxDelay = -1;

    // Hands the members to the visitor one by one, each with its key, so a single list serves
    // whatever V does with the record. The order of the calls is the order of the binary body.
    // Swapping the width and height lines would still compile and decode, but a peer that keeps
    // the old order would get the two values exchanged. A member left out of the list would not
    // travel at all.
    template <class V> void QvfFields(V &v)
    {
        v("m_nFps", m_nFps);
        v("m_nSrcWidth", m_nSrcWidth);
        v("m_nSrcHeight", m_nSrcHeight);
        v("m_nBitRate", m_nBitRate);
        v("m_nVideoType", m_nVideoType);
        v("m_nVideoSample", m_nVideoSample);
        v("m_nVideoPayload", m_nVideoPayload);
        v("m_nAudioType", m_nAudioType);
        v("m_nBitsPerSample", m_nBitsPerSample);
        v("m_nChannel", m_nChannel);
        v("m_nAudioSample", m_nAudioSample);
        v("m_nAudioBitrate", m_nAudioBitrate);
        v("m_nAudioPayload", m_nAudioPayload);
        v("m_nVideoMaxDelay", m_nVideoMaxDelay);
    }
};

// ---------------------------------------------------------------- with the media server

struct CRtcStreamInitReq {
    QVF_MSG_RECORD(CRtcStreamInitReq, 55064)
    COrxString m_strUUID = QVF_RTC_UNKNOWN_UUID;
    // Starts at the no-session mark (3735928559 as a number) and not at 0, so code that tests for
    // a missing session must compare with the constant.
    uint32_t m_nSessionId = QVF_RTC_NO_SESSION;
    uint32_t m_nTsType = 0;
    COrxString m_strServerIP;
    COrxString m_strSelfIP;
    uint32_t m_nSelfAudioPort = 0;
    uint32_t m_nSelfVideoPort = 0;
    COrxString m_strUrl;
    CRtcStreamParams m_rtcStreamParams;
    // Optional, while the member of the same name in 45411 is a plain string that has no absent
    // state. Code that fills this record from a 45411 request has to decide when to set it.
    COrxOptional<COrxString> m_strSubUrl;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nTsType", m_nTsType);
        v("m_strServerIP", m_strServerIP);
        v("m_strSelfIP", m_strSelfIP);
        v("m_nSelfAudioPort", m_nSelfAudioPort);
        v("m_nSelfVideoPort", m_nSelfVideoPort);
        v("m_strUrl", m_strUrl);
        v("m_rtcStreamParams", m_rtcStreamParams);
        v("m_strSubUrl", m_strSubUrl);
    }
};

struct CRtcStreamInitRsp {
    QVF_MSG_RECORD(CRtcStreamInitRsp, 55065)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;
    COrxString m_strUUID;
    // Defaults to 0 here, so a reply that was merely constructed does not compare equal to
    // QVF_RTC_NO_SESSION.
    uint32_t m_nSessionId = 0;
    COrxString m_strServerIP;
    uint32_t m_nAudioPort = 0;
    uint32_t m_nVideoPort = 0;
    uint32_t m_nAudioParam = 0;
    uint32_t m_nVideoParam = 0;
    uint32_t m_nSSRC = 0;
    CRtcStreamParams m_rtcStreamParams;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_strServerIP", m_strServerIP);
        v("m_nAudioPort", m_nAudioPort);
        v("m_nVideoPort", m_nVideoPort);
        v("m_nAudioParam", m_nAudioParam);
        v("m_nVideoParam", m_nVideoParam);
        v("m_nSSRC", m_nSSRC);
        v("m_rtcStreamParams", m_rtcStreamParams);
    }
};

// Control ids of CRtcStreamCtrlReq / CQvfStreamCtrlReq.
enum {
    // These numbers travel in m_nCtrlId, so they are written out and must keep their values. 2, 4,
    // 5, 9 and 10 have no name here; a new control must not renumber its neighbours.
    QVF_RTC_CTRL_KEY_FRAME = 1,
    QVF_RTC_CTRL_STREAM_STOPPED = 3,
    QVF_RTC_CTRL_ALL_STOPPED = 6,
    QVF_RTC_CTRL_FLAGS = 7,
    QVF_RTC_CTRL_AV_WANTED = 8,
    QVF_RTC_CTRL_TRANSCODING = 11,
};
// Notice id asking for another transport type (in wParam).
enum { QVF_RTC_NOTIFY_TRANSPORT = 2 };

struct CRtcStreamCtrlReq {
    // The meaning of m_wParam and m_lParam depends on m_nCtrlId, so read the control id first.
    QVF_MSG_RECORD(CRtcStreamCtrlReq, 55066)
    COrxString m_strUUID;
    uint32_t m_nSessionId = 0;
    uint32_t m_nCtrlId = 0;
    uint32_t m_wParam = 0;
    uint32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nCtrlId", m_nCtrlId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

struct CRtcStreamCtrlRsp {
    // Result code and text, followed by the same five members as the request 55066 in the same
    // order. The repeated session and control id let the receiver match an answer to its request.
    QVF_MSG_RECORD(CRtcStreamCtrlRsp, 55067)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;
    COrxString m_strUUID;
    uint32_t m_nSessionId = 0;
    uint32_t m_nCtrlId = 0;
    uint32_t m_wParam = 0;
    uint32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nCtrlId", m_nCtrlId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

struct CRtcStreamNotify {
    QVF_MSG_RECORD(CRtcStreamNotify, 55068)
    COrxString m_strUUID;
    uint32_t m_nSessionId = 0;
    // Kind of notice, the value to compare with QVF_RTC_NOTIFY_TRANSPORT; it is not the message
    // number 55068.
    uint32_t m_nMsgId = 0;
    uint32_t m_wParam = 0;
    uint32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nMsgId", m_nMsgId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

struct CRtcTranscodingCtrlRsp {
    // Differs from the control reply 55067: the description comes before the code, a URL is added,
    // and the id is called m_nMsgId instead of m_nCtrlId. Code that handles both replies cannot
    // treat them as one layout.
    QVF_MSG_RECORD(CRtcTranscodingCtrlRsp, 55070)
    COrxString m_strResultDescribe;
    int32_t m_nResultCode = 0;
    COrxString m_strUUID;
    uint32_t m_nSessionId = 0;
    COrxString m_strUrl;
    uint32_t m_nMsgId = 0;
    uint32_t m_wParam = 0;
    uint32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_nResultCode", m_nResultCode);
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_strUrl", m_strUrl);
        v("m_nMsgId", m_nMsgId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

// ---------------------------------------------------------------- local stream messages

// A chain asks the RTC service for a stream. The queues are CQvfQueue pointers of the
// requesting RTC source (play streams); capture chains send none.
struct CQvfStartStreamReq {
    QVF_MSG_RECORD(CQvfStartStreamReq, 45411)
    COrxString m_strUUID = QVF_RTC_UNKNOWN_UUID;
    // Signed here and in 45413 and 45416, but unsigned in the replies and in the server messages.
    // The 32 bits survive the copy: QVF_RTC_NO_SESSION becomes -559038737 and converts back to the
    // same mark. Widening the signed value to 64 bits first would extend the sign and break a
    // comparison.
    int32_t m_nSessionId = 0;
    COrxString m_strServerIP;
    uint32_t m_nServerPort = 0;
    COrxString m_strNatServerIP;
    uint32_t m_nNatServerPort = 0;
    COrxString m_strUrl;
    CRtcStreamParams m_rtcStreamParams;
    CQvfLocalPtr m_pAudioQueue;
    CQvfLocalPtr m_pVideoQueue;
    uint32_t m_nTranscodingWParam = 0;
    uint32_t m_nTranscodingLParam = 0;
    uint32_t m_nTsType = 0;
    uint32_t m_nEncrypt = 0;
    // The default has both bits set, 1 | 2 = 3, for audio and video together. 1 stands for audio
    // alone and 2 for video alone.
    uint32_t m_nAvMode = 3;  // bit 0 audio, bit 1 video
    uint32_t m_nStreamFlags = 0;  // bit 0 dual stream
    COrxString m_strSubUrl;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_strServerIP", m_strServerIP);
        v("m_nServerPort", m_nServerPort);
        v("m_strNatServerIP", m_strNatServerIP);
        v("m_nNatServerPort", m_nNatServerPort);
        v("m_strUrl", m_strUrl);
        v("m_rtcStreamParams", m_rtcStreamParams);
        // The queue pointers have no JSON key because an address means nothing outside this
        // process. They still hold their place in the binary body, between the stream parameters
        // and the transcoding values.
        v.BinaryOnly(m_pAudioQueue);
        v.BinaryOnly(m_pVideoQueue);
        v("m_nTranscodingWParam", m_nTranscodingWParam);
        v("m_nTranscodingLParam", m_nTranscodingLParam);
        v("m_nTsType", m_nTsType);
        v("m_nEncrypt", m_nEncrypt);
        v("m_nAvMode", m_nAvMode);
        v("m_nStreamFlags", m_nStreamFlags);
        v("m_strSubUrl", m_strSubUrl);
    }
};

struct CQvfStartStreamRsp {
    // The binary replies do not share one head: here UUID and session come first and the text
    // precedes the code, 45414 has the UUID, then code and text, and 45417 begins with code and
    // text. A body must be decoded with the record of its own number.
    QVF_MSG_RECORD(CQvfStartStreamRsp, 45412)
    COrxString m_strUUID = QVF_RTC_UNKNOWN_UUID;
    uint32_t m_nSessionId = 0;
    COrxString m_strResultDescribe;
    int32_t m_nResultCode = 0;
    uint32_t m_nAudioParam = 0;  // low bytes: AAC IndexDeltaLength, IndexLength, SizeLength
    CRtcStreamParams m_rtcStreamParams;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_nResultCode", m_nResultCode);
        v("m_nAudioParam", m_nAudioParam);
        v("m_rtcStreamParams", m_rtcStreamParams);
    }
};

struct CQvfStopStreamReq {
    QVF_MSG_RECORD(CQvfStopStreamReq, 45413)
    COrxString m_strUUID;
    int32_t m_nSessionId = 0;
    // Takes part in the walk below, so it occupies its place in the body although it is named
    // reserved. Removing it would shorten the message for the peer.
    int32_t m_nReserved = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nReserved", m_nReserved);
    }
};

// The stop answer: accepted and ignored by the chains.
struct CQvfStopStreamRsp {
    QVF_MSG_RECORD(CQvfStopStreamRsp, 45414)
    COrxString m_strUUID;
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;
    int32_t m_nReserved = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_nReserved", m_nReserved);
    }
};

struct CQvfStreamCtrlReq {
    // Local counterpart of 55066 with the same members in the same order, but with signed numbers.
    // A parameter of 0xFFFFFFFF in the server message reads as -1 here.
    QVF_MSG_RECORD(CQvfStreamCtrlReq, 45416)
    COrxString m_strUUID;
    int32_t m_nSessionId = 0;
    int32_t m_nCtrlId = 0;
    int32_t m_wParam = 0;
    int32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nCtrlId", m_nCtrlId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

struct CQvfStreamCtrlRsp {
    // Unsigned again, unlike the request it answers. Convert to one type before comparing an
    // echoed parameter with the one sent.
    QVF_MSG_RECORD(CQvfStreamCtrlRsp, 45417)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;
    COrxString m_strUUID;
    uint32_t m_nSessionId = 0;
    uint32_t m_nCtrlId = 0;
    uint32_t m_wParam = 0;
    uint32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nCtrlId", m_nCtrlId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

struct CQvfStreamNotify {
    // Has the same members, types and order as the server notice 55068, so a notice can be passed
    // on member by member without conversion. The two differ in message number and in encoding,
    // binary here and JSON there.
    QVF_MSG_RECORD(CQvfStreamNotify, 45418)
    COrxString m_strUUID;
    uint32_t m_nSessionId = 0;
    uint32_t m_nMsgId = 0;
    uint32_t m_wParam = 0;
    uint32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strUUID", m_strUUID);
        v("m_nSessionId", m_nSessionId);
        v("m_nMsgId", m_nMsgId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

// Sent by type (destination all zero) when a service's server link has failed for 30 minutes.
struct CDisconnectReq {
    // This number lies outside the 45411 to 45418 group and is not in SdkBoundMsgTypes, so
    // HandleSdkTaskMessage would log it as unknown and return 0.
    QVF_MSG_RECORD(CDisconnectReq, 45032)
    int32_t m_nCode = 0;
    COrxString m_strText;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCode", m_nCode);
        v("m_strText", m_strText);
    }
};

#endif
