// Messages between a capture chain and its publisher and recorder: the sync-point request to
// a video encoder (4765), the RTP packets the publisher hands the recorder (4738), the
// recorder's answer to a start or stop (45371), the media state (45398) and the LAN viewer
// requests that the record publisher accepts and ignores (45387, 45388), the chain's rate and
// size changes to the publish video encoder (45343), that encoder's new encode size (45404) and
// its snapshot result (45021, also posted to the chain as a control message). Bodies big-endian.
// Captured pictures go from the video capture service to the video encoders as the control
// message 45307, whose data is a frame pointer (below). Face processing is switched by 45059,
// which the chain sends to the face task and to the video capture service.
//
// CQvfRtpPacket carries the packet itself in the message body (length, packet type, then the
// bytes), so a packet whose receiver is gone is freed with its message. Its decode gives a view
// into the body: valid while the message lives. Records are plain values; any thread.
#ifndef QVF_MESSAGE_QVF_CAPTURE_MSG_H_
#define QVF_MESSAGE_QVF_CAPTURE_MSG_H_

#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_record.h"

#include <cstdint>
#include <vector>

// Asynchronous control message (CAsyncCtrlMsg) from the video capture service to every
// subscriber and to itself: the data is a CYUVFrame* holding one reference for the receiver,
// which releases it when done, also when it does not use the picture.
enum : uint32_t { CAPTURED_VIDEO_FRAME_MSG = 45307 };

// Switches face processing on or off. Each task value packs a task type (low 16 bits) and a task
// id (high 16 bits) into one big-endian 32-bit word; the receiver completes it with its own node.
// The video capture service takes its face task from m_nPeerTask, the face matcher its alarm
// receiver from m_nAlarmReceiver.
struct CEnableFaceProcessReq {
    QVF_MSG_RECORD(CEnableFaceProcessReq, 45059)
    bool m_bEnable = false;
    int32_t m_nParam = 500;  // interval in ms
    COrxString m_strSnapshotPath;
    std::vector<CFaceGroupItem> m_lstBlackList;
    uint32_t m_nPeerTask = 0;
    uint32_t m_nAlarmReceiver = 0;

    static uint32_t PackTask(uint16_t taskType, uint16_t taskId)
    {
        return static_cast<uint32_t>(taskType) | static_cast<uint32_t>(taskId) << 16;
    }
    static uint16_t TaskTypeOf(uint32_t packed) { return static_cast<uint16_t>(packed & 0xFFFFu); }
    static uint16_t TaskIdOf(uint32_t packed) { return static_cast<uint16_t>(packed >> 16); }

    template <class V> void QvfFields(V &v)
    {
        v("m_bEnable", m_bEnable);
        v("m_nParam", m_nParam);
        v("m_strSnapshotPath", m_strSnapshotPath);
        v("m_lstBlackList", m_lstBlackList);
        v("m_nPeerTask", m_nPeerTask);
        v("m_nAlarmReceiver", m_nAlarmReceiver);
    }
};

struct CQvfSetSynPoint {
    QVF_MSG_RECORD(CQvfSetSynPoint, 4765)
    COrxString m_strSessionID;

    template <class V> void QvfFields(V &v)
    {
        v("m_strSessionID", m_strSessionID);
    }
};

// The chain's answer to the network: the publish video encoder's new rate, GOP and size.
struct CQosStreamAdapt {
    QVF_MSG_RECORD(CQosStreamAdapt, 45343)
    uint32_t m_nFrameRate = 0;
    uint32_t m_nBitRate = 0;  // bit/s
    uint32_t m_nReserved = 0;
    uint32_t m_nGopNum = 0;   // key-frame interval in frames
    uint32_t m_nMode = 1;     // size divisor: 1 full size, 2 half
    uint32_t m_nLowBandwidth = 0;  // non-zero: key frames only

    template <class V> void QvfFields(V &v)
    {
        v("m_nFrameRate", m_nFrameRate);
        v("m_nBitRate", m_nBitRate);
        v("m_nReserved", m_nReserved);
        v("m_nGopNum", m_nGopNum);
        v("m_nMode", m_nMode);
        v("m_nLowBandwidth", m_nLowBandwidth);
    }
};

// The size the publish video encoder now encodes.
struct CVideoEncodeSizeNotify {
    QVF_MSG_RECORD(CVideoEncodeSizeNotify, 45404)
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nWidth", m_nWidth);
        v("m_nHeight", m_nHeight);
    }
};

// A snapshot's result. The video encoder posts it to the chain as the data of a control message
// 45021 (a record made with new; the receiver deletes it), the chain sends it on as a body.
struct CSnapShotRsp {
    QVF_MSG_RECORD(CSnapShotRsp, 45021)
    int32_t m_nReserved = 0;
    int32_t m_nResultCode = 0;  // 0 saved, -1 not
    COrxString m_strResultDsc;  // "SnapShot Success" or "SnapShot Fail"
    COrxString m_strFileName;

    template <class V> void QvfFields(V &v)
    {
        v("m_nReserved", m_nReserved);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
        v("m_strFileName", m_strFileName);
    }
};

// The recorder's answer to a start or stop.
struct CLocalRecordControlRsp {
    QVF_MSG_RECORD(CLocalRecordControlRsp, 45371)
    int32_t m_nResultCode = 0;  // 0 or -1
    COrxString m_strResultDsc;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
    }
};

struct CMediaStateNotify {
    QVF_MSG_RECORD(CMediaStateNotify, 45398)
    int32_t m_nState = 3;  // bit 0x1 audio on, bit 0x2 video on
    int32_t m_nParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nState", m_nState);
        v("m_nParam", m_nParam);
    }
};

// The chain's answers to a camera change (45027), a microphone change (45042) and a face
// detection switch (45058): the form of CLocalRecordControlRsp.
struct CChangeCameraIDRsp {
    QVF_MSG_RECORD(CChangeCameraIDRsp, 45027)
    int32_t m_nResultCode = 0;  // 0 or -1
    COrxString m_strResultDsc;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
    }
};

struct CChangeMicIDRsp {
    QVF_MSG_RECORD(CChangeMicIDRsp, 45042)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDsc;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
    }
};

struct CEnableFaceDectectRsp {
    QVF_MSG_RECORD(CEnableFaceDectectRsp, 45058)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDsc;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
    }
};

// The answer to a capture media query (45043, whose one byte is not read).
struct CGetCaptureMediaInfoRsp {
    QVF_MSG_RECORD(CGetCaptureMediaInfoRsp, 45044)
    COrxString m_strVideoCodec;  // "H264" or "HEVC"
    int32_t m_nVideoWidth = 0;
    int32_t m_nVideoHeight = 0;
    int32_t m_nFrameRate = 0;
    int32_t m_nSendSpeed = 0;    // bit/s
    COrxString m_strAudioCodec;  // "PCMA", "PCMU", "OPUS" or empty
    int32_t m_nSampleRate = 0;
    int32_t m_nChannels = 0;
    int32_t m_nAudioBitRate = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strVideoCodec", m_strVideoCodec);
        v("m_nVideoWidth", m_nVideoWidth);
        v("m_nVideoHeight", m_nVideoHeight);
        v("m_nFrameRate", m_nFrameRate);
        v("m_nSendSpeed", m_nSendSpeed);
        v("m_strAudioCodec", m_strAudioCodec);
        v("m_nSampleRate", m_nSampleRate);
        v("m_nChannels", m_nChannels);
        v("m_nAudioBitRate", m_nAudioBitRate);
    }
};

// Quality adaptation switch to a capture chain.
struct CEnableQosFlagReq {
    QVF_MSG_RECORD(CEnableQosFlagReq, 45344)
    int32_t m_nQosFlag = 0;
    int32_t m_nQosParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nQosFlag", m_nQosFlag);
        v("m_nQosParam", m_nQosParam);
    }
};

// To the LAN broadcast server (15279, 1): LAN publishing started (true) or stopped.
struct CLanPublishStateNotify {
    QVF_MSG_RECORD(CLanPublishStateNotify, 45450)
    bool m_bStarted = false;

    template <class V> void QvfFields(V &v)
    {
        v("m_bStarted", m_bStarted);
    }
};

// Message 45060 to the chain: an int and a text, decoded and ignored.
struct CCaptureChainIgnoredReq {
    QVF_MSG_RECORD(CCaptureChainIgnoredReq, 45060)
    int32_t m_nValue = 0;
    COrxString m_strText;

    template <class V> void QvfFields(V &v)
    {
        v("m_nValue", m_nValue);
        v("m_strText", m_strText);
    }
};

// Requests to a running capture chain that the catalogue does not carry: new capture
// parameters to keep for the next start (45311, the settings block of the start request), a
// resized capture window (45358, an X11 window id) and the media query (45043, whose one byte
// is not read).
struct CUpdateCaptureParametersReq {
    QVF_MSG_RECORD(CUpdateCaptureParametersReq, 45311)
    CCaptureSettings m_stSettings;

    template <class V> void QvfFields(V &v)
    {
        v("m_stSettings", m_stSettings);
    }
};

struct CResizeCaptureWindowReq {
    QVF_MSG_RECORD(CResizeCaptureWindowReq, 45358)
    uint32_t m_nWnd = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nWnd", m_nWnd);
    }
};

struct CGetCaptureMediaInfoReq {
    QVF_MSG_RECORD(CGetCaptureMediaInfoReq, 45043)

    template <class V> void QvfFields(V &) {}
};

struct CPublishToLanViewerReq {
    QVF_MSG_RECORD(CPublishToLanViewerReq, 45387)
    COrxString m_strViewerIP;
    int32_t m_nAudioPort = 0;
    int32_t m_nAudioConv = 0;
    int32_t m_nVideoPort = 0;
    int32_t m_nVideoConv = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strViewerIP", m_strViewerIP);
        v("m_nAudioPort", m_nAudioPort);
        v("m_nAudioConv", m_nAudioConv);
        v("m_nVideoPort", m_nVideoPort);
        v("m_nVideoConv", m_nVideoConv);
    }
};

struct CStopPublishToLanViewerReq {
    QVF_MSG_RECORD(CStopPublishToLanViewerReq, 45388)
    COrxString m_strViewerIP;
    int32_t m_nAudioPort = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strViewerIP", m_strViewerIP);
        v("m_nAudioPort", m_nAudioPort);
    }
};

// One RTP packet for the recorder: length (32-bit), packet type (32-bit: 4738 video, 4739
// audio), then length bytes. The message type is 4738 for both kinds.
struct CQvfRtpPacket {
    enum : uint32_t { kMsgType = 4738, VIDEO = 4738, AUDIO = 4739, HEAD_BYTES = 8, MAX_PACKET = 65536 };

    uint32_t m_nLength = 0;
    uint32_t m_nPacketType = VIDEO;
    const uint8_t *m_pData = nullptr;  // into the message body

    // 0, or -1 for a short body, a length that the body or the cap belies, or another type.
    int Decode(const unsigned char *body, uint32_t length)
    {
        if (!body || length < HEAD_BYTES)
            return -1;
        const uint32_t n = Be32(body);
        const uint32_t type = Be32(body + 4);
        if (n > MAX_PACKET || n != length - HEAD_BYTES || (type != VIDEO && type != AUDIO))
            return -1;
        m_nLength = n;
        m_nPacketType = type;
        m_pData = body + HEAD_BYTES;
        return 0;
    }

    // A message with room for length packet bytes, its head written; *bytes points at the room.
    // Null when length passes the cap or no memory can be had.
    static COrxMsg *NewMsg(uint32_t length, uint32_t packetType, short srcTaskType, short srcTaskId,
                           const COrxMsgAddr &dest, uint8_t **bytes)
    {
        if (length > MAX_PACKET)
            return nullptr;
        COrxMsg *msg = QVF_MSG::NewRecordMsg(HEAD_BYTES + length, kMsgType, srcTaskType, srcTaskId, dest);
        if (!msg)
            return nullptr;
        auto *body = reinterpret_cast<uint8_t *>(msg->GetMessageBodyPtr());
        Put32(body, length);
        Put32(body + 4, packetType);
        *bytes = body + HEAD_BYTES;
        return msg;
    }

private:
    static uint32_t Be32(const unsigned char *p)
    {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
    static void Put32(uint8_t *p, uint32_t v)
    {
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
    }
};

// ---------------------------------------------------------------- the media-server link
// Bodies of the Kvp frames between a publisher and its media server (the frame type is the
// record's type), and the notices the publisher sends its chain about that link.

// The ten stream values of both stream-init forms, from the codec information.
struct CQvfStreamValues {
    QVF_RECORD(CQvfStreamValues)
    int32_t m_nFrameRate = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nVideoBitRate = 0;
    int32_t m_nVideoType = 0;
    int32_t m_nVideoClockRate = 0;
    int32_t m_nAudioType = 0;
    int32_t m_nAudioBitsPerSample = 0;
    int32_t m_nChannels = 0;
    int32_t m_nAudioSampleRate = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nFrameRate", m_nFrameRate);
        v("m_nWidth", m_nWidth);
        v("m_nHeight", m_nHeight);
        v("m_nVideoBitRate", m_nVideoBitRate);
        v("m_nVideoType", m_nVideoType);
        v("m_nVideoClockRate", m_nVideoClockRate);
        v("m_nAudioType", m_nAudioType);
        v("m_nAudioBitsPerSample", m_nAudioBitsPerSample);
        v("m_nChannels", m_nChannels);
        v("m_nAudioSampleRate", m_nAudioSampleRate);
    }
};

struct CQvfStreamInitReq {
    QVF_MSG_RECORD(CQvfStreamInitReq, 4744)
    COrxString m_strSessionID;
    CQvfStreamValues m_stValues;

    template <class V> void QvfFields(V &v)
    {
        v("m_strSessionID", m_strSessionID);
        v("m_stValues", m_stValues);
    }
};

struct CQvfStreamInitRsp {
    QVF_MSG_RECORD(CQvfStreamInitRsp, 4745)
    int32_t m_nResult = 0;
    COrxString m_strText;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResult", m_nResult);
        v("m_strText", m_strText);
    }
};

struct CQvfStreamStopReq {
    QVF_MSG_RECORD(CQvfStreamStopReq, 4746)
    COrxString m_strSessionID;

    template <class V> void QvfFields(V &v)
    {
        v("m_strSessionID", m_strSessionID);
    }
};

// Stream kind 0, 3 or 4 (publish flags 0x1000, 0x2000, 0x4000).
struct CQvfStreamInitExReq {
    QVF_MSG_RECORD(CQvfStreamInitExReq, 4886)
    COrxString m_strSessionID;
    CQvfStreamValues m_stValues;
    int32_t m_nStreamKind = 0;
    COrxString m_strServerAddr;

    template <class V> void QvfFields(V &v)
    {
        v("m_strSessionID", m_strSessionID);
        v("m_stValues", m_stValues);
        v("m_nStreamKind", m_nStreamKind);
        v("m_strServerAddr", m_strServerAddr);
    }
};

struct CQvfStreamInitExRsp {
    QVF_MSG_RECORD(CQvfStreamInitExRsp, 4887)
    int32_t m_nResult = 0;
    COrxString m_strText;
    COrxString m_strMediaAddr;
    int32_t m_nPort = 0;
    int32_t m_nStreamID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResult", m_nResult);
        v("m_strText", m_strText);
        v("m_strMediaAddr", m_strMediaAddr);
        v("m_nPort", m_nPort);
        v("m_nStreamID", m_nStreamID);
    }
};

struct CQvfDualStreamInitRsp {
    QVF_MSG_RECORD(CQvfDualStreamInitRsp, 54607)
    int32_t m_nResult = 0;
    COrxString m_strText;
    COrxString m_strMediaAddr;
    int32_t m_nAudioPort = 0;
    int32_t m_nVideoPort = 0;
    int32_t m_nAudioStreamID = 0;
    int32_t m_nVideoStreamID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResult", m_nResult);
        v("m_strText", m_strText);
        v("m_strMediaAddr", m_strMediaAddr);
        v("m_nAudioPort", m_nAudioPort);
        v("m_nVideoPort", m_nVideoPort);
        v("m_nAudioStreamID", m_nAudioStreamID);
        v("m_nVideoStreamID", m_nVideoStreamID);
    }
};

struct CBBRStreamInitRsp {
    QVF_MSG_RECORD(CBBRStreamInitRsp, 54879)
    int32_t m_nResult = 0;
    COrxString m_strText;
    COrxString m_strMediaAddr;
    int32_t m_nAudioPort = 0;
    int32_t m_nVideoPort = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResult", m_nResult);
        v("m_strText", m_strText);
        v("m_strMediaAddr", m_strMediaAddr);
        v("m_nAudioPort", m_nAudioPort);
        v("m_nVideoPort", m_nVideoPort);
    }
};

struct CQvfAnnounceMediaState {
    QVF_MSG_RECORD(CQvfAnnounceMediaState, 54609)
    COrxString m_strSessionID;
    int32_t m_nVideoOn = 0;
    int32_t m_nAudioOn = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strSessionID", m_strSessionID);
        v("m_nVideoOn", m_nVideoOn);
        v("m_nAudioOn", m_nAudioOn);
    }
};

// To the chain (by type) when the media server answered a stream-init request.
struct CAVPublisherStreamInitRsp {
    QVF_MSG_RECORD(CAVPublisherStreamInitRsp, 45346)
    int32_t m_nResult = 0;
    COrxString m_strText;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResult", m_nResult);
        v("m_strText", m_strText);
    }
};

// The publisher's link figures (by type), 33 bytes; speeds in bytes per second.
struct CPublisherQosNotify {
    QVF_MSG_RECORD(CPublisherQosNotify, 45342)
    int32_t m_nRecvSpeed = 0;
    int32_t m_nConnSpeed = 0;
    int32_t m_nPending = 0;
    int32_t m_nDropped = 0;
    int32_t m_nResendSpeed = 0;
    bool m_bImmediate = false;
    int32_t m_nBandwidth = 0;
    int32_t m_nRtt = 0;
    int32_t m_nFrameRate = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nRecvSpeed", m_nRecvSpeed);
        v("m_nConnSpeed", m_nConnSpeed);
        v("m_nPending", m_nPending);
        v("m_nDropped", m_nDropped);
        v("m_nResendSpeed", m_nResendSpeed);
        v("m_bImmediate", m_bImmediate);
        v("m_nBandwidth", m_nBandwidth);
        v("m_nRtt", m_nRtt);
        v("m_nFrameRate", m_nFrameRate);
    }
};

#endif // QVF_MESSAGE_QVF_CAPTURE_MSG_H_
