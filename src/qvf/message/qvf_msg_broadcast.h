// The records of the LAN broadcast services and the LAN message types that two machines
// running them exchange in UDP datagrams.
//
// Most records serve twice: as platform message bodies between the LAN services, the SDK, the
// panel, the capture chain and the crypto module inside one node (their platform type is
// kMsgType), and as the bodies of LAN datagrams (the datagram layer frames them with a 12-byte
// header, qvf/plugin/broadcast/udp_service.h). One binary encoding serves both; on the LAN it
// is the wire format between machines, so field order and widths stay as they are. Texts and
// blobs are a 32-bit big-endian count and the bytes; a count past the body does not decode.
// CQvfViewCaptureDeviceRsp and CQvfCommonRawUDPMsg travel on the LAN only; CQvfTrans2PeerMsg
// carries an in-process pointer and never leaves the node.
//
// The LAN types and their pairing (which reply answers which request, which requests wait in
// the datagram layer until answered) are the one table kLanRequests below; the server and the
// client both read it. Records are plain values: any thread.
#ifndef QVF_MESSAGE_QVF_MSG_BROADCAST_H_
#define QVF_MESSAGE_QVF_MSG_BROADCAST_H_

#include "qvf/message/qvf_record.h"

#include <cstdint>
#include <vector>

// ---- Platform messages with the LAN broadcast client (15280,1) and server (15279,1); most of
// them also travel as LAN bodies (see the type table).

// A text message between the UIs of two machines. The kind and the sequence number are the
// UI's own and may use all 32 bits.
struct CQvfCommonUDPMsg {
    QVF_MSG_RECORD(CQvfCommonUDPMsg, 45374)
    COrxString m_strIP;  // the destination when sent; the receiver puts the sender's address here
    uint32_t m_nMsgType = 0;
    uint32_t m_nSeqNo = 0;
    COrxString m_strContent;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_nMsgType", m_nMsgType);
        v("m_nSeqNo", m_nSeqNo);
        v("m_strContent", m_strContent);
    }
};

// A search for capture devices; on the LAN it carries the searcher's own identity.
struct CQvfFindCaptureDeviceReq {
    QVF_MSG_RECORD(CQvfFindCaptureDeviceReq, 45375)
    COrxString m_strIP;  // passed on as the UI gave it; not read by the receiver
    int32_t m_nAppType = 0;
    COrxString m_strCaptureName;
    COrxString m_strCaptureInfo;
    int32_t m_nHasCapture = 0;  // 1 when the searcher runs a capture-chain manager

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_nAppType", m_nAppType);
        v("m_strCaptureName", m_strCaptureName);
        v("m_strCaptureInfo", m_strCaptureInfo);
        v("m_nHasCapture", m_nHasCapture);
    }
};

// A device found: sent empty-addressed on the LAN, the receiver fills m_strIP with the source.
struct CQvfFindCaptureDeviceRsp {
    QVF_MSG_RECORD(CQvfFindCaptureDeviceRsp, 45376)
    COrxString m_strIP;
    COrxString m_strName;
    COrxString m_strInfo;
    int32_t m_nCaptureState = 0;  // 0 idle, 1 capturing, 2 being viewed

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_strName", m_strName);
        v("m_strInfo", m_strInfo);
        v("m_nCaptureState", m_nCaptureState);
    }
};

struct CQvfStopFindCaptureDeviceReq {
    QVF_MSG_RECORD(CQvfStopFindCaptureDeviceReq, 45377)
    int32_t m_nParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nParam", m_nParam);
    }
};

// A viewer asks a device for its media; ports and KCP conversation ids are the viewer's.
struct CQvfViewCaptureDeviceReq {
    QVF_MSG_RECORD(CQvfViewCaptureDeviceReq, 45378)
    COrxString m_strIP;  // the device when sent; the receiver puts the viewer's address here
    COrxString m_strUrl;
    int32_t m_nAudioPort = 0;
    int32_t m_nAudioConv = 0;
    int32_t m_nVideoPort = 0;
    int32_t m_nVideoConv = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_strUrl", m_strUrl);
        v("m_nAudioPort", m_nAudioPort);
        v("m_nAudioConv", m_nAudioConv);
        v("m_nVideoPort", m_nVideoPort);
        v("m_nVideoConv", m_nVideoConv);
    }
};

// The device's answer to a view request (LAN only).
struct CQvfViewCaptureDeviceRsp {
    QVF_RECORD(CQvfViewCaptureDeviceRsp)
    int32_t m_nResult = 0;  // 0 accepted, -1 refused
    COrxString m_strText;   // "ok" or "capture not start"
    COrxString m_strIP;     // empty when sent; the receiver puts the device's address here

    template <class V> void QvfFields(V &v)
    {
        v("m_nResult", m_nResult);
        v("m_strText", m_strText);
        v("m_strIP", m_strIP);
    }
};

struct CQvfCaptureDeviceNotAliveNotify {
    QVF_MSG_RECORD(CQvfCaptureDeviceNotAliveNotify, 45381)
    COrxString m_strIP;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
    }
};

struct CQvfViewerNotAliveNotify {
    QVF_MSG_RECORD(CQvfViewerNotAliveNotify, 45382)
    COrxString m_strIP;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
    }
};

// A viewer ends its viewing; the audio port names the session that ends.
struct CQvfStopViewCaptureDeviceReq {
    QVF_MSG_RECORD(CQvfStopViewCaptureDeviceReq, 45383)
    COrxString m_strIP;  // the device when sent; the receiver puts the viewer's address here
    int32_t m_nAudioPort = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_nAudioPort", m_nAudioPort);
    }
};

struct CSetCaptureNameReq {
    QVF_MSG_RECORD(CSetCaptureNameReq, 45385)
    COrxString m_strName;
    COrxString m_strInfo;

    template <class V> void QvfFields(V &v)
    {
        v("m_strName", m_strName);
        v("m_strInfo", m_strInfo);
    }
};

// A LAN stream stopped. From the capture chain to the LAN UDP source (15281, 1), and from a
// LAN-mode UDP publisher to the LAN client (15280, 1) with its media address as the text. In a
// datagram the text is the viewer and the flag false; the receiver puts the publisher's address
// in the text and sets the flag (a stop of the remote publisher).
struct CQvfLanUDPStreamStopped {
    QVF_MSG_RECORD(CQvfLanUDPStreamStopped, 45391)
    COrxString m_strSessionID;
    bool m_bActive = false;

    template <class V> void QvfFields(V &v)
    {
        v("m_strSessionID", m_strSessionID);
        v("m_bActive", m_bActive);
    }
};
typedef CQvfLanUDPStreamStopped CQvfLanUDPPublishStopped;

struct CQvfRegistUIToBroadcastServer {
    QVF_MSG_RECORD(CQvfRegistUIToBroadcastServer, 45392)
    int32_t m_nParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nParam", m_nParam);
    }
};

// A publisher tells its viewer how the stream it is about to send is made. The first ten
// values are the published stream's parameters in this order.
struct CQvfPublishInitNotify {
    QVF_MSG_RECORD(CQvfPublishInitNotify, 45393)
    uint32_t m_nFps = 0;
    uint32_t m_nSrcWidth = 0;
    uint32_t m_nSrcHeight = 0;
    uint32_t m_nBitRate = 0;
    uint32_t m_nVideoType = 0;  // 18 for an encrypted H.264 stream
    uint32_t m_nVideoSample = 0;
    uint32_t m_nAudioType = 0;
    uint32_t m_nBitsPerSample = 0;
    uint32_t m_nChannel = 0;
    uint32_t m_nAudioSample = 0;
    COrxString m_strIP;  // the viewer when sent; the receiver puts the publisher's address here
    int32_t m_nAudioPort = 0;
    int32_t m_nVideoPort = 0;
    uint32_t m_nEncryptSessionID = 0;  // 0: plain stream
    int32_t m_nReserved = 0;  // not set by the publisher; the viewer copies it

    template <class V> void QvfFields(V &v)
    {
        v("m_nFps", m_nFps);
        v("m_nSrcWidth", m_nSrcWidth);
        v("m_nSrcHeight", m_nSrcHeight);
        v("m_nBitRate", m_nBitRate);
        v("m_nVideoType", m_nVideoType);
        v("m_nVideoSample", m_nVideoSample);
        v("m_nAudioType", m_nAudioType);
        v("m_nBitsPerSample", m_nBitsPerSample);
        v("m_nChannel", m_nChannel);
        v("m_nAudioSample", m_nAudioSample);
        v("m_strIP", m_strIP);
        v("m_nAudioPort", m_nAudioPort);
        v("m_nVideoPort", m_nVideoPort);
        v("m_nEncryptSessionID", m_nEncryptSessionID);
        v("m_nReserved", m_nReserved);
    }
};

// Crypto-module data for a peer machine: peer address, device command code, session id, data
// (a reference-counted block of the common library the receiver releases) and its length.
struct CQvfTrans2PeerMsg {
    QVF_MSG_RECORD(CQvfTrans2PeerMsg, 45447)
    COrxString m_strPeerAddr;
    uint32_t m_nCmd = 0;
    uint32_t m_nSessionId = 0;
    CQvfLocalPtr m_pData;
    uint32_t m_nDataLen = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strPeerAddr", m_strPeerAddr);
        v("m_nCmd", m_nCmd);
        v("m_nSessionId", m_nSessionId);
        v.BinaryOnly(m_pData);
        v("m_nDataLen", m_nDataLen);
    }
};

// CQvfTrans2PeerMsg as it crosses the LAN: the bytes themselves instead of the block.
struct CQvfCommonRawUDPMsg {
    QVF_RECORD(CQvfCommonRawUDPMsg)
    COrxString m_strIP;  // the destination when sent; the receiver puts the sender's address here
    uint32_t m_nCmd = 0;
    uint32_t m_nSessionId = 0;
    CQvfBlob m_data;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_nCmd", m_nCmd);
        v("m_nSessionId", m_nSessionId);
        v.BinaryOnly(m_data);
    }
};

struct CSetBroadcastIPInfo {
    QVF_MSG_RECORD(CSetBroadcastIPInfo, 45453)
    int32_t m_nPort = 0;  // 0 keeps the current port
    std::vector<COrxString> m_lstIP1;  // local addresses
    std::vector<COrxString> m_lstIP2;  // broadcast addresses

    template <class V> void QvfFields(V &v)
    {
        v("m_nPort", m_nPort);
        v("m_lstIP1", m_lstIP1);
        v("m_lstIP2", m_lstIP2);
    }
};

// ---- LAN datagram types.

enum EQvfLanMsgType : uint32_t {
    EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ = 4931,
    EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP = 4932,
    EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ = 4933,
    EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP = 4934,
    EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ = 4935,
    EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ = 4957,
    EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_RSP = 4958,
    EN_QVF_PUBLISH_STOPPED_NOTIFY_RSP = 4962,
    EN_QVF_LAN_KEEP_ALIVE_REQ = 4963,
    EN_QVF_LAN_KEEP_ALIVE_RSP = 4964,
    EN_QVF_PUBLISH_INIT_NOTIFY_REQ = 4965,
    EN_QVF_PUBLISH_INIT_NOTIFY_RSP = 4966,
    EN_QVF_COMMON_UDP_MSG_REQ = 4967,
    EN_QVF_COMMON_UDP_MSG_RSP = 4968,
    EN_QVF_COMMON_RAW_UDP_MSG_REQ = 5134,
    EN_QVF_COMMON_RAW_UDP_MSG_RSP = 5135
};

namespace QVF_MSG {

// One LAN request: its reply type (never computed: 4935 is answered by 4958, 4957 by 4962),
// whether the sender keeps it waiting in the datagram layer until that reply comes (the reply
// from the request's destination removes it), whether it has a body, and the name the client's
// time-out line uses (null: "Unknown Req").
struct SQvfLanRequest {
    uint32_t m_nType;
    uint32_t m_nReplyType;
    bool m_bWaits;
    bool m_bHasBody;
    const char *m_pszName;
};

inline constexpr SQvfLanRequest kLanRequests[] = {
    {EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, false, true, nullptr},
    {EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP, true, true,
     "EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ"},
    {EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_RSP, true, true,
     "EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ"},
    {EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ, EN_QVF_PUBLISH_STOPPED_NOTIFY_RSP, true, true,
     "EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ"},
    {EN_QVF_LAN_KEEP_ALIVE_REQ, EN_QVF_LAN_KEEP_ALIVE_RSP, false, false, nullptr},
    {EN_QVF_PUBLISH_INIT_NOTIFY_REQ, EN_QVF_PUBLISH_INIT_NOTIFY_RSP, true, true, "EN_QVF_PUBLISH_INIT_NOTIFY_REQ"},
    {EN_QVF_COMMON_UDP_MSG_REQ, EN_QVF_COMMON_UDP_MSG_RSP, true, true, "EN_QVF_COMMON_UDP_MSG_REQ"},
    {EN_QVF_COMMON_RAW_UDP_MSG_REQ, EN_QVF_COMMON_RAW_UDP_MSG_RSP, true, true, nullptr},
};

// The request of that type; null for a reply or an unknown type.
inline const SQvfLanRequest *FindLanRequest(uint32_t type)
{
    for (const SQvfLanRequest &r : kLanRequests)
        if (r.m_nType == type)
            return &r;
    return nullptr;
}

// The request that a reply of that type answers; null when it answers none.
inline const SQvfLanRequest *FindLanRequestByReply(uint32_t replyType)
{
    for (const SQvfLanRequest &r : kLanRequests)
        if (r.m_nReplyType == replyType)
            return &r;
    return nullptr;
}

// The waiting request that a reply of that type removes; 0 when it removes none.
inline uint32_t LanWaitingRequestOf(uint32_t replyType)
{
    const SQvfLanRequest *r = FindLanRequestByReply(replyType);
    return r && r->m_bWaits ? r->m_nType : 0;
}

// The name of a request in the client's time-out line.
inline const char *LanRequestName(uint32_t type)
{
    const SQvfLanRequest *r = FindLanRequest(type);
    return r && r->m_pszName ? r->m_pszName : "Unknown Req";
}

// Calls f(static_cast<R *>(nullptr)) with the body record of a LAN type that has a body; false
// (f not called) for types without body and unknown types.
template <class F> bool WithLanBodyType(uint32_t type, F &&f)
{
    switch (type) {
    case EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ:
        f(static_cast<CQvfFindCaptureDeviceReq *>(nullptr));
        return true;
    case EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP:
        f(static_cast<CQvfFindCaptureDeviceRsp *>(nullptr));
        return true;
    case EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ:
        f(static_cast<CQvfViewCaptureDeviceReq *>(nullptr));
        return true;
    case EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP:
        f(static_cast<CQvfViewCaptureDeviceRsp *>(nullptr));
        return true;
    case EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ:
        f(static_cast<CQvfStopViewCaptureDeviceReq *>(nullptr));
        return true;
    case EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ:
        f(static_cast<CQvfLanUDPPublishStopped *>(nullptr));
        return true;
    case EN_QVF_PUBLISH_INIT_NOTIFY_REQ:
        f(static_cast<CQvfPublishInitNotify *>(nullptr));
        return true;
    case EN_QVF_COMMON_UDP_MSG_REQ:
        f(static_cast<CQvfCommonUDPMsg *>(nullptr));
        return true;
    case EN_QVF_COMMON_RAW_UDP_MSG_REQ:
        f(static_cast<CQvfCommonRawUDPMsg *>(nullptr));
        return true;
    default:
        return false;
    }
}

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_MSG_BROADCAST_H_
