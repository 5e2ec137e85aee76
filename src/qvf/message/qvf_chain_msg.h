// The play chain's records: what a stream source, the decode services, the renderers and the
// play-chain manager of one chain exchange inside the node. Like the local records, members
// travel in wire order (big-endian numbers, one-byte flags, 8-byte host-order pointer slots);
// pointer slots carry frames, buffers, windows and codec contexts that never leave the process.
//
// Ownership riding on a pointer slot: a frame pointer (45266, 45267, 45268) carries one
// reference that the receiver releases; a raw video frame buffer (45265) and an RTP audio
// block (45402) belong to the receiver; a codec context in CInitMediaReq is taken over by the
// receiver. A sender whose send fails still owns them.
//
// Type 45008 is read here as CPauseReq (session, pause, clear cache): it shares the SDK's
// CPlayControlReq type on another route, and both bodies are three 32-bit words. The sources'
// play control is 45367 (CChainPlayControlReq), which every source reads alike.
#ifndef QVF_MESSAGE_QVF_CHAIN_MSG_H_
#define QVF_MESSAGE_QVF_CHAIN_MSG_H_

#include "qvf/message/qvf_record.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct CInitMediaReq {
    QVF_MSG_RECORD(CInitMediaReq, 45263)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nMediaSessionID = 0;  // the source's own key, echoed in the answer
    int32_t m_nVideoType = 1;
    int32_t m_nAudioType = 0;
    int32_t m_nVideoSampleRate = 90000;
    int32_t m_nAudioSampleRate = 16000;
    int32_t m_nChannels = -1;
    int32_t m_nVideoEnable = 1;
    int32_t m_nAudioEnable = 1;
    bool m_bOption3 = false;
    bool m_bRtcAudioMix = false;
    int32_t m_nFlags = 0;
    int32_t m_nBufferSize = 0;
    int32_t m_nFrameRate = 0;
    CQvfLocalPtr m_hWnd;
    COrxString m_strSps;  // start code included
    COrxString m_strPps;
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    bool m_bParam3 = true;
    int32_t m_nVideoPayloadType = 96;
    int32_t m_nAudioPayloadType = 0;
    bool m_bHasAudio = true;
    bool m_bMobileStream = false;
    bool m_bLatmInBand = false;
    CQvfLocalPtr m_pCodecContext;  // AVCodecContext* (local file play) or null; the receiver takes it
    int32_t m_nBoxblur = 0;
    int32_t m_nPassInt = 0;
    COrxString m_strPassText;
    CQvfLocalPtr m_pPass1;
    CQvfLocalPtr m_pPass2;
    int32_t m_nExtra1 = 8;
    int32_t m_nExtra2 = 2;
    int32_t m_nExtra3 = 8000;
    int32_t m_nExtra4 = 1;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nMediaSessionID", m_nMediaSessionID);
        v("m_nVideoType", m_nVideoType);
        v("m_nAudioType", m_nAudioType);
        v("m_nVideoSampleRate", m_nVideoSampleRate);
        v("m_nAudioSampleRate", m_nAudioSampleRate);
        v("m_nChannels", m_nChannels);
        v("m_nVideoEnable", m_nVideoEnable);
        v("m_nAudioEnable", m_nAudioEnable);
        v("m_bOption3", m_bOption3);
        v("m_bRtcAudioMix", m_bRtcAudioMix);
        v("m_nFlags", m_nFlags);
        v("m_nBufferSize", m_nBufferSize);
        v("m_nFrameRate", m_nFrameRate);
        v.BinaryOnly(m_hWnd);
        v("m_strSps", m_strSps);
        v("m_strPps", m_strPps);
        v("m_nParam1", m_nParam1);
        v("m_nParam2", m_nParam2);
        v("m_bParam3", m_bParam3);
        v("m_nVideoPayloadType", m_nVideoPayloadType);
        v("m_nAudioPayloadType", m_nAudioPayloadType);
        v("m_bHasAudio", m_bHasAudio);
        v("m_bMobileStream", m_bMobileStream);
        v("m_bLatmInBand", m_bLatmInBand);
        v.BinaryOnly(m_pCodecContext);
        v("m_nBoxblur", m_nBoxblur);
        v("m_nPassInt", m_nPassInt);
        v("m_strPassText", m_strPassText);
        v.BinaryOnly(m_pPass1);
        v.BinaryOnly(m_pPass2);
        v("m_nExtra1", m_nExtra1);
        v("m_nExtra2", m_nExtra2);
        v("m_nExtra3", m_nExtra3);
        v("m_nExtra4", m_nExtra4);
    }
};

struct CInitMediaRsp {
    QVF_MSG_RECORD(CInitMediaRsp, 45264)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nMediaSessionID = 0;
    int32_t m_nResult = -1;
    int32_t m_nReserved = 0;
    CQvfLocalPtr m_pReserved;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nMediaSessionID", m_nMediaSessionID);
        v("m_nResult", m_nResult);
        v("m_nReserved", m_nReserved);
        v.BinaryOnly(m_pReserved);
    }
};

// A compressed video frame: a buffer that starts with the raw video frame head.
struct CRawVideoFrameMsg {
    QVF_MSG_RECORD(CRawVideoFrameMsg, 45265)
    int32_t m_nServiceSessionID = 0;
    CQvfLocalPtr m_pFrame;
    uint32_t m_nReserved = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v.BinaryOnly(m_pFrame);
        v("m_nReserved", m_nReserved);
    }
};

// An encoded audio frame (a CAudioFrame).
struct CRawAudioFrameMsg {
    QVF_MSG_RECORD(CRawAudioFrameMsg, 45266)
    int32_t m_nServiceSessionID = -1;
    CQvfLocalPtr m_pFrame;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v.BinaryOnly(m_pFrame);
    }
};

// A decoded picture (a CVideoFrame or CYUVFrame) to the video renderer.
struct CDecodedVideoFrameMsg {
    QVF_MSG_RECORD(CDecodedVideoFrameMsg, 45267)
    CQvfLocalPtr m_pFrame;
    int32_t m_nServiceSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_pFrame);
        v("m_nServiceSessionID", m_nServiceSessionID);
    }
};

// Decoded audio (a CAudioFrame) to the audio renderer.
struct CDecodedAudioFrameMsg {
    QVF_MSG_RECORD(CDecodedAudioFrameMsg, 45268)
    CQvfLocalPtr m_pFrame;
    int32_t m_nServiceSessionID = -1;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_pFrame);
        v("m_nServiceSessionID", m_nServiceSessionID);
    }
};

struct CPauseReq {
    QVF_MSG_RECORD(CPauseReq, 45008)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nPause = 0;       // non-zero pauses, 0 resumes
    int32_t m_nClearCache = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nPause", m_nPause);
        v("m_nClearCache", m_nClearCache);
    }
};

struct CPlayVideoSizeChange {
    QVF_MSG_RECORD(CPlayVideoSizeChange, 45036)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nWidth", m_nWidth);
        v("m_nHeight", m_nHeight);
    }
};

struct CReconnectServerRsp {
    QVF_MSG_RECORD(CReconnectServerRsp, 45337)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;
    COrxString m_strServerAddr;
    int32_t m_nServiceSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_strServerAddr", m_strServerAddr);
        v("m_nServiceSessionID", m_nServiceSessionID);
    }
};

struct CResetStreamReq {
    QVF_MSG_RECORD(CResetStreamReq, 45347)
    int32_t m_nServiceSessionID = 0;
    uint32_t m_nCacheTime = 0;      // ms, logged
    uint32_t m_nNewCacheTime = 0;   // ms
    uint32_t m_nCacheStartPts = 0;  // a tick
    uint32_t m_nRefTimeStamp = 0;   // in the audio clock
    uint32_t m_nRefPts = 0;         // a tick
    bool m_bFlag1 = false;
    bool m_bFlag2 = false;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nCacheTime", m_nCacheTime);
        v("m_nNewCacheTime", m_nNewCacheTime);
        v("m_nCacheStartPts", m_nCacheStartPts);
        v("m_nRefTimeStamp", m_nRefTimeStamp);
        v("m_nRefPts", m_nRefPts);
        v("m_bFlag1", m_bFlag1);
        v("m_bFlag2", m_bFlag2);
    }
};

// Raw RTP audio (a reference-counted block) straight to the audio renderer.
struct CRawRtpAudioDataMsg {
    QVF_MSG_RECORD(CRawRtpAudioDataMsg, 45402)
    int32_t m_nServiceSessionID = 0;
    CQvfLocalPtr m_pPacket;
    uint32_t m_nLength = 0;
    bool m_bFlag = false;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v.BinaryOnly(m_pPacket);
        v("m_nLength", m_nLength);
        v("m_bFlag", m_bFlag);
    }
};

// The stream's picture size, from the video decode service to the play-chain manager.
struct CStreamInfoNotify {
    QVF_MSG_RECORD(CStreamInfoNotify, 45464)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nWidth", m_nWidth);
        v("m_nHeight", m_nHeight);
    }
};

// The current play time of a session, asked of the play-chain manager.
struct CGetPlayTimeReq {
    QVF_MSG_RECORD(CGetPlayTimeReq, 45024)
    int32_t m_nServiceSessionID = 0;

    template <class V> void QvfFields(V &v) { v("m_nServiceSessionID", m_nServiceSessionID); }
};

struct CGetPlayTimeRsp {
    QVF_MSG_RECORD(CGetPlayTimeRsp, 45025)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nPlayTime = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nPlayTime", m_nPlayTime);
    }
};

// The draw allocators registered with the play-chain manager: an empty request, and an answer
// of the ids and, in the same order, the allocators (IDrawAllocator*, valid in this process).
struct CGetDrawAllocatorReq {
    QVF_MSG_RECORD(CGetDrawAllocatorReq, 45405)

    template <class V> void QvfFields(V &) {}
};

struct CGetDrawAllocatorRsp {
    QVF_MSG_RECORD(CGetDrawAllocatorRsp, 45406)
    std::vector<int32_t> m_vecAllocatorId;
    std::vector<CQvfLocalPtr> m_vecAllocator;

    template <class V> void QvfFields(V &v)
    {
        v("m_vecAllocatorId", m_vecAllocatorId);
        v.BinaryOnly(m_vecAllocator);
    }
};

// The first decoded picture of a session is ready.
struct CStreamVideoPrerolled {
    QVF_MSG_RECORD(CStreamVideoPrerolled, 45459)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nVideo = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nVideo", m_nVideo);
    }
};

// Voice activity of a played session (1 voice, 0 none); the manager passes it on as 45070.
struct CPlayVadActivityNotify {
    QVF_MSG_RECORD(CPlayVadActivityNotify, 45072)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nVadActivity = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nVadActivity", m_nVadActivity);
    }
};

// A LAN stream to receive for a session. The window handle is a local pointer slot (8 bytes of
// host order): the record goes only between tasks of one process.
struct CPlayLanUDPStreamReq {
    QVF_MSG_RECORD(CPlayLanUDPStreamReq, 45389)
    int32_t m_nServiceSessionID = 0;
    CQvfLocalPtr m_hWnd;  // the player's window, whole (memory windows set the top bit)
    int32_t m_nChainID = 0;
    int32_t m_nRequesterTaskType = 0;
    int32_t m_nRequesterTaskID = 0;
    int32_t m_nAecm = 0;
    COrxString m_strServerIP;
    COrxString m_strUrl;
    int32_t m_nDecryptSessionID = 0;

    void SetWindow(uintptr_t window) { m_hWnd.m_ptr = reinterpret_cast<void *>(window); }
    uintptr_t GetWindow() const { return reinterpret_cast<uintptr_t>(m_hWnd.m_ptr); }

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v.BinaryOnly(m_hWnd);
        v("m_nChainID", m_nChainID);
        v("m_nRequesterTaskType", m_nRequesterTaskType);
        v("m_nRequesterTaskID", m_nRequesterTaskID);
        v("m_nAecm", m_nAecm);
        v("m_strServerIP", m_strServerIP);
        v("m_strUrl", m_strUrl);
        v("m_nDecryptSessionID", m_nDecryptSessionID);
    }
};

// Play control of a chain's source (45367): session, control code, value. Answered with
// CPlayControlRsp (45368). The session and the code are read as unsigned words.
struct CChainPlayControlReq {
    QVF_MSG_RECORD(CChainPlayControlReq, 45367)
    enum { SEEK = 1, SPEED = 2, PAUSE = 3 };  // value: seconds; rate; non-zero pauses
    uint32_t m_nServiceSessionID = 0;
    uint32_t m_nCtrlType = 0;
    int32_t m_nCtrlValue = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nCtrlType", m_nCtrlType);
        v("m_nCtrlValue", m_nCtrlValue);
    }
};

#endif  // QVF_MESSAGE_QVF_CHAIN_MSG_H_
