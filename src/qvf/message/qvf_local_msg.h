// The local message records: the binary bodies that the SDK task exchanges with the
// play-chain manager, the capture chain, the LAN broadcast services, the crypto module and
// the server gateway inside one node. Every member listed in QvfFields travels in wire order;
// pointer slots (window handles, user data) never leave the process and have no JSON form.
// Defaults are those a sender gets when it leaves a member untouched. The JSON form (member
// names as keys, in wire order) is the text the host's callback gets for the replies and
// notices (qvf_sdk_decode.h). Records are plain values: build, encode and decode on any thread.
// The records of the LAN broadcast services are declared in qvf_msg_broadcast.h.
#ifndef QVF_MESSAGE_QVF_LOCAL_MSG_H_
#define QVF_MESSAGE_QVF_LOCAL_MSG_H_

#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_record.h"

#include <cstdint>
#include <vector>

// Play types of CStartPlayReq::m_nPlayType.
enum EQvfPlayType {
    // The numbers are written out because they travel as a plain 32-bit integer in m_nPlayType.
    // Renumbering or inserting a value in the middle would make a sender and a receiver built
    // apart disagree, so new kinds belong at the end.
    QVF_PLAY_RTSP_REALPLAY_SERVICEURL = 0,
    QVF_PLAY_RTSP_REALPLAY_URL = 1,
    QVF_PLAY_RTSP_PLAYBACK_SERVICEURL = 2,
    QVF_PLAY_RTSP_PLAYBACK_URL = 3,
    QVF_PLAY_LOCAL_FILE = 4,
    QVF_PLAY_LAN_UDP_STREAM = 5,
    QVF_PLAY_RTSPFETCH_SERVICEURL = 6,
    QVF_PLAY_RTSPFETCH_URL = 7,
    QVF_PLAY_RTC_STREAM = 8,
    QVF_PLAY_P2P_STREAM = 9
};

// Control codes of CCmMsgCtrlReq::m_nCtrlId; the reply echoes the code.
enum EQvfCmCtrl {
    // The codes start at 1, so a control request whose m_nCtrlId was left at its default of 0
    // matches none of them.
    QVF_CM_RESET_PWD = 1,
    QVF_CM_UPGRADE_PWD = 2,
    QVF_CM_ENTER_LOW_POWER = 3,
    QVF_CM_LEAVE_LOW_POWER = 4,
    QVF_CM_SELF_DESTRUCT = 5,
    QVF_CM_BIND_USER = 6,
    QVF_CM_UNBIND_USER = 7,
    QVF_CM_QUERY_BOUND_USER = 8
};

// ---- Requests to the play-chain manager (15264,1).

struct CGetMediaInfoReq {
    // The macro ties the record to its message type, which WithLocalRecordType reads back as
    // kMsgType. The body is one big-endian integer: session 7 travels as the four bytes 00 00 00
    // 07.
    QVF_MSG_RECORD(CGetMediaInfoReq, 45002)
    int32_t m_nServiceSessionID = 0;

    // One visitor function serves each use of the record: the visitor passed in decides what
    // happens to a field, and the order of the calls is the wire order. Fields are handed over by
    // reference so that a decoding visitor can write them. The quoted names are the JSON keys, so
    // renaming one changes the text a host sees.
    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
    }
};

// Starts one play session; the single record covers all values of EQvfPlayType, so which texts and
// numbers matter depends on m_nPlayType. The session id defaults to -1 here, while the requests
// that act on a running session default to 0, so a sender must set it in both cases.
struct CStartPlayReq {
    QVF_MSG_RECORD(CStartPlayReq, 45004)
    int32_t m_nServiceSessionID = -1;
    // The default 0 is QVF_PLAY_RTSP_REALPLAY_SERVICEURL, so a request that forgets the play type
    // is still a valid request of that kind.
    int32_t m_nPlayType = 0;
    int32_t m_nTsType = 1;
    COrxString m_strUrl;
    COrxString m_strParam1;
    COrxString m_strParam2;
    // An 8-byte slot holding a pointer value in host order. It has meaning only inside the process
    // that filled it.
    CQvfLocalPtr m_hWnd;
    int32_t m_nVideoEnable = 1;
    int32_t m_nAudioEnable = 1;
    int32_t m_nRecordID = 0;
    int32_t m_nOption1 = 0;
    int32_t m_nOption2 = 0;
    // The default speed is 1.0 here but 0.0 in CSetPlaybackSpeedReq, so only this request can
    // leave the speed untouched and still name a usable one.
    float m_fSpeed = 1.0f;
    COrxString m_strServerIP;
    COrxString m_strParam3;
    int32_t m_nServerPort = 0;
    int32_t m_nFlags = 0;
    int32_t m_nProductType = 0;
    // The two flags take one byte each on the wire, so the fields behind them do not start on
    // four-byte boundaries. Read the body through the visitor, never by casting it to a struct.
    bool m_bOption3 = false;
    bool m_bRtcAudioMix = false;
    COrxString m_strUUID;
    // Parameter 2 is declared and sent before parameter 1. Both are 32-bit integers, so swapping
    // them into the natural order would still decode without an error and silently exchange the
    // two values.
    int32_t m_nTranscodingParam2 = 0;
    int32_t m_nTranscodingParam1 = 0;
    // The address comes before the port here; CStartAVCaptureReq sends its port first. Code that
    // copies the pair from one record to the other must go by name, not by position.
    COrxString m_strNatIP;
    int32_t m_nNatPort = 0;
    int32_t m_nDecryptSessionID = 0;
    int32_t m_nBoxblur = 0;
    COrxString m_strAudioOutputDevice;
    // As with the transcoding parameters, number 2 travels ahead of number 1. Both slots are 8
    // bytes wide, so an exchange would not be noticed by length checks.
    CQvfLocalPtr m_pUserData2;
    CQvfLocalPtr m_pUserData1;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nPlayType", m_nPlayType);
        v("m_nTsType", m_nTsType);
        v("m_strUrl", m_strUrl);
        v("m_strParam1", m_strParam1);
        v("m_strParam2", m_strParam2);
        // The handle is binary only: the JSON form goes straight from m_strParam2 to
        // m_nVideoEnable, while the binary body has 8 more bytes at this point.
        v.BinaryOnly(m_hWnd);
        v("m_nVideoEnable", m_nVideoEnable);
        v("m_nAudioEnable", m_nAudioEnable);
        v("m_nRecordID", m_nRecordID);
        v("m_nOption1", m_nOption1);
        v("m_nOption2", m_nOption2);
        v("m_fSpeed", m_fSpeed);
        v("m_strServerIP", m_strServerIP);
        v("m_strParam3", m_strParam3);
        v("m_nServerPort", m_nServerPort);
        v("m_nFlags", m_nFlags);
        v("m_nProductType", m_nProductType);
        v("m_bOption3", m_bOption3);
        v("m_bRtcAudioMix", m_bRtcAudioMix);
        v("m_strUUID", m_strUUID);
        v("m_nTranscodingParam2", m_nTranscodingParam2);
        v("m_nTranscodingParam1", m_nTranscodingParam1);
        v("m_strNatIP", m_strNatIP);
        v("m_nNatPort", m_nNatPort);
        v("m_nDecryptSessionID", m_nDecryptSessionID);
        v("m_nBoxblur", m_nBoxblur);
        v("m_strAudioOutputDevice", m_strAudioOutputDevice);
        // The two user pointers end the body and are absent from the JSON form, so a request
        // rebuilt from its JSON text would carry neither them nor the window handle.
        v.BinaryOnly(m_pUserData2);
        v.BinaryOnly(m_pUserData1);
    }
};

// A file download for a download service (15278, 1); the six fields mean what that service
// makes of them.
struct CStartDownloadReq {
    // The message type is shared by whatever the download service accepts; the record gives no
    // hint which parameter is which. With three empty texts the body is 24 bytes: three counts of
    // 0 and three integers.
    QVF_MSG_RECORD(CStartDownloadReq, 45038)
    COrxString m_strParam1;
    COrxString m_strParam2;
    COrxString m_strParam3;
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    int32_t m_nParam3 = 0;

    template <class V> void QvfFields(V &v)
    {
        // All texts come first and all numbers after them, so the offset of the numbers depends on
        // the text lengths.
        v("m_strParam1", m_strParam1);
        v("m_strParam2", m_strParam2);
        v("m_strParam3", m_strParam3);
        v("m_nParam1", m_nParam1);
        v("m_nParam2", m_nParam2);
        v("m_nParam3", m_nParam3);
    }
};

// Sends one control command to a running session. The answer, CPlayControlRsp, has type 45368 and
// not 45009, so it cannot be worked out by adding one to the request type as it can for 45004 and
// 45005.
struct CPlayControlReq {
    QVF_MSG_RECORD(CPlayControlReq, 45008)
    int32_t m_nServiceSessionID = 0;
    // The meaning of m_nCtrlParam depends on this value; the record checks neither of them and
    // passes both on as they are.
    int32_t m_nCtrlType = 0;
    int32_t m_nCtrlParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nCtrlType", m_nCtrlType);
        v("m_nCtrlParam", m_nCtrlParam);
    }
};

// Names the session to stop by two ids. CStopPlayRsp starts with the same two fields in the same
// order, which lets the caller match the reply to its request.
struct CStopPlayReq {
    QVF_MSG_RECORD(CStopPlayReq, 45010)
    int32_t m_nServiceSessionID = 0;
    // Defaults to 0 in the request but to -1 in the reply, so the two defaults must not be
    // compared with each other.
    int32_t m_nBxnSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nBxnSessionID", m_nBxnSessionID);
    }
};

// Changes the speed of a session that is already playing.
struct CSetPlaybackSpeedReq {
    QVF_MSG_RECORD(CSetPlaybackSpeedReq, 45018)
    int32_t m_nServiceSessionID = 0;
    // The default of 0.0 is not normal speed; a sender that wants normal speed has to write 1.0
    // itself.
    float m_fSpeed = 0.0f;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_fSpeed", m_fSpeed);
    }
};

// Asks a session for a snapshot into the named file. The name travels as a 32-bit count and its
// bytes, so a five-character name gives a body of 4 + 4 + 5 = 13 bytes.
struct CSnapShotReq {
    QVF_MSG_RECORD(CSnapShotReq, 45020)
    int32_t m_nServiceSessionID = 0;
    COrxString m_strFileName;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_strFileName", m_strFileName);
    }
};

// Moves a session to another play time.
struct CSetPlayTimeReq {
    QVF_MSG_RECORD(CSetPlayTimeReq, 45022)
    int32_t m_nServiceSessionID = 0;
    // Unsigned, as in CNotifyPlayTimeMsg and CPlayBackRange, so a negative offset cannot be
    // expressed: -1 would arrive as 4294967295.
    uint32_t m_nPlayTime = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nPlayTime", m_nPlayTime);
    }
};

// Changes on a running session the setting that CStartPlayReq carries in its own m_nBoxblur field.
// The body has the same eight-byte shape as the stretch and brightness requests, so only the
// message type tells them apart; sending one under the wrong type would decode cleanly as the
// other.
struct CSetPlayBoxblurReq {
    QVF_MSG_RECORD(CSetPlayBoxblurReq, 45067)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nBoxblur = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nBoxblur", m_nBoxblur);
    }
};

// Passes one control id and two values to the session's transcoding. Four integers make a fixed
// body of 16 bytes.
struct CSetTranscodingCtrlParamReq {
    QVF_MSG_RECORD(CSetTranscodingCtrlParamReq, 45068)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nCtrlId = 0;
    // In spite of the Windows-style names, these two are 32-bit integers on each platform. A
    // pointer or handle would be cut off in a 64-bit process; such values need a CQvfLocalPtr
    // slot.
    int32_t m_wParam = 0;
    int32_t m_lParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nCtrlId", m_nCtrlId);
        v("m_wParam", m_wParam);
        v("m_lParam", m_lParam);
    }
};

// Same layout as CSetBrightnessReq: the session, then one integer that the record does not check
// against any range.
struct CSetStretchTypeReq {
    QVF_MSG_RECORD(CSetStretchTypeReq, 45278)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nStretchType = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nStretchType", m_nStretchType);
    }
};

// The record sets no limits on the brightness; a value outside the range the player accepts is
// still encoded and delivered.
struct CSetBrightnessReq {
    QVF_MSG_RECORD(CSetBrightnessReq, 45280)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nBrightness = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nBrightness", m_nBrightness);
    }
};

// Switches background play for a session and hands over the window that goes with it. The body is
// 4 + 4 + 1 + 1 + 8 = 18 bytes.
struct CEnableBGPlayReq {
    QVF_MSG_RECORD(CEnableBGPlayReq, 45350)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nChainParam = 0;
    // Both flags default to false, so a request with only the session filled in asks for
    // background play to be off.
    bool m_bEnableBGPlay = false;
    bool m_bWindowOption = false;
    CQvfLocalPtr m_hWnd;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nChainParam", m_nChainParam);
        v("m_bEnableBGPlay", m_bEnableBGPlay);
        v("m_bWindowOption", m_bWindowOption);
        // The handle follows two one-byte flags and so starts at offset 10, not at a multiple of
        // 8. It has to be copied bytewise, which the record's codec takes care of.
        v.BinaryOnly(m_hWnd);
    }
};

struct CSetVideoRotateReq {
    // Only the session travels; the body holds no angle or direction, so a sender cannot ask for a
    // particular rotation through this record.
    QVF_MSG_RECORD(CSetVideoRotateReq, 45395)
    int32_t m_nServiceSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
    }
};

// One audio control for a session: the kind of control, its value and one further parameter. The
// value's meaning follows from m_nCtrlType, so the two must be set together.
struct CAudioCtrlReq {
    QVF_MSG_RECORD(CAudioCtrlReq, 45419)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nCtrlType = 0;
    int32_t m_nValue = 0;
    int32_t m_nParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nCtrlType", m_nCtrlType);
        v("m_nValue", m_nValue);
        v("m_nParam", m_nParam);
    }
};

// Adds a preview window to an existing session rather than starting a new one. The body is 4 + 4 +
// 8 = 16 bytes.
struct CAddPlayPreviewReq {
    QVF_MSG_RECORD(CAddPlayPreviewReq, 45460)
    int32_t m_nServiceSessionID = 0;
    int32_t m_nParam = 0;
    CQvfLocalPtr m_hWnd;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nParam", m_nParam);
        // Left out of the JSON form, which therefore shows the session and the parameter but not
        // the window they apply to.
        v.BinaryOnly(m_hWnd);
    }
};

// Changes the output device while a session plays; CStartPlayReq has m_strAudioOutputDevice for
// the choice at the start. An empty text is encoded as a count of 0 and still sent.
struct CSetAudioOutputDeviceReq {
    QVF_MSG_RECORD(CSetAudioOutputDeviceReq, 45462)
    int32_t m_nServiceSessionID = 0;
    COrxString m_strDeviceUuid;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_strDeviceUuid", m_strDeviceUuid);
    }
};

// The capture parameters shared by CStartAVCaptureReq and CSetMediaCodecInfoReq. It has no message
// type of its own, so it travels only inside another record, and a change to its fields moves the
// fields behind it in both of those messages at once.
struct CCaptureSettings {
    QVF_RECORD(CCaptureSettings)
    int32_t m_nVideoParam0 = 0;
    int32_t m_nVideoParam1 = 0;
    // The defaults here and below describe a complete setup (25 frames, 640 by 480, 8000 samples),
    // so a sender needs to write only what differs.
    int32_t m_nFrameRate = 25;
    int32_t m_nVideoParam3 = 0;
    int32_t m_nVideoParam4 = 0;
    int32_t m_nWidth = 640;
    int32_t m_nHeight = 480;
    int32_t m_nVideoParam7 = 4;
    int32_t m_nVideoParam8 = 0;
    int32_t m_nAudioCodec = 2;
    int32_t m_nAudioParam1 = 16;
    int32_t m_nAudioParam2 = 1;
    int32_t m_nSampleRate = 8000;
    int32_t m_nAudioBitRate = 32000;
    int32_t m_nAudioParam5 = 8;
    int32_t m_nAudioParam6 = 1;
    int32_t m_nAudioParam7 = 0;
    int32_t m_nAudioParam8 = 0;
    // The spare fields are part of the wire layout: five integers, 20 bytes. Removing them would
    // shift the texts and handles behind them.
    int32_t m_nSpare1 = 0;
    int32_t m_nSpare2 = 0;
    int32_t m_nSpare3 = 0;
    int32_t m_nSpare4 = 0;
    int32_t m_nSpare5 = 0;
    COrxString m_strVideoText;
    COrxString m_strOsd;
    // This audio parameter sits behind the two texts, away from the others of its group, and must
    // stay there because the declaration follows the wire order.
    int32_t m_nAudioParam9 = 0;
    CQvfLocalPtr m_pVideoHandle;
    // Window ids as plain 32-bit numbers, unlike the pointer slots around them, which is why this
    // list has a JSON form and they do not. Two windows take 4 + 2 * 4 = 12 bytes.
    std::vector<uint32_t> m_lstFilterWnds;
    CQvfLocalPtr m_pWnd;
    CQvfLocalPtr m_pNotifyWnd;

    template <class V> void QvfFields(V &v)
    {
        v("m_nVideoParam0", m_nVideoParam0);
        v("m_nVideoParam1", m_nVideoParam1);
        v("m_nFrameRate", m_nFrameRate);
        v("m_nVideoParam3", m_nVideoParam3);
        v("m_nVideoParam4", m_nVideoParam4);
        v("m_nWidth", m_nWidth);
        v("m_nHeight", m_nHeight);
        v("m_nVideoParam7", m_nVideoParam7);
        v("m_nVideoParam8", m_nVideoParam8);
        v("m_nAudioCodec", m_nAudioCodec);
        v("m_nAudioParam1", m_nAudioParam1);
        v("m_nAudioParam2", m_nAudioParam2);
        v("m_nSampleRate", m_nSampleRate);
        v("m_nAudioBitRate", m_nAudioBitRate);
        v("m_nAudioParam5", m_nAudioParam5);
        v("m_nAudioParam6", m_nAudioParam6);
        v("m_nAudioParam7", m_nAudioParam7);
        v("m_nAudioParam8", m_nAudioParam8);
        v("m_nSpare1", m_nSpare1);
        v("m_nSpare2", m_nSpare2);
        v("m_nSpare3", m_nSpare3);
        v("m_nSpare4", m_nSpare4);
        v("m_nSpare5", m_nSpare5);
        v("m_strVideoText", m_strVideoText);
        v("m_strOsd", m_strOsd);
        v("m_nAudioParam9", m_nAudioParam9);
        // Three binary-only handles surround the list. With both texts and the list empty, the
        // settings take 23 * 4 + 2 * 4 + 4 + 8 + 4 + 2 * 8 = 132 bytes.
        v.BinaryOnly(m_pVideoHandle);
        v("m_lstFilterWnds", m_lstFilterWnds);
        v.BinaryOnly(m_pWnd);
        v.BinaryOnly(m_pNotifyWnd);
    }
};

// The settings of one video stream: thirteen integers, 52 bytes. CStartAVCaptureReq holds two of
// these, and CSetMediaCodecInfoReq passes on one, so each encoder gets the layer meant for it.
struct CCaptureLayer {
    QVF_RECORD(CCaptureLayer)
    int32_t m_nBitRate = 1024;
    // Size and frame rate default to 0 here, unlike in CCaptureSettings with its 640 by 480 at 25.
    // A layer is not filled from the settings by the record itself.
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFrameRate = 0;
    int32_t m_nLayerParam4 = 0;
    int32_t m_nLayerParam5 = 0;
    // The same default as m_nVSample in CGetMediaInfoRsp.
    int32_t m_nClockRate = 90000;
    int32_t m_nLayerParam7 = 0;
    int32_t m_nGopNum = 25;
    int32_t m_nLayerParam9 = 4;
    int32_t m_nLayerParam10 = 1;
    int32_t m_nLayerParam11 = 0;
    int32_t m_nLayerParam12 = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nBitRate", m_nBitRate);
        v("m_nWidth", m_nWidth);
        v("m_nHeight", m_nHeight);
        v("m_nFrameRate", m_nFrameRate);
        v("m_nLayerParam4", m_nLayerParam4);
        v("m_nLayerParam5", m_nLayerParam5);
        v("m_nClockRate", m_nClockRate);
        v("m_nLayerParam7", m_nLayerParam7);
        v("m_nGopNum", m_nGopNum);
        v("m_nLayerParam9", m_nLayerParam9);
        v("m_nLayerParam10", m_nLayerParam10);
        v("m_nLayerParam11", m_nLayerParam11);
        v("m_nLayerParam12", m_nLayerParam12);
    }
};

// ---- Requests to the capture chain (15258, chain id).

struct CStartAVCaptureReq {
    // The largest request of this group: common settings, two layers, the windows and the
    // publishing target in one message, so that the chain gets its whole setup at once.
    QVF_MSG_RECORD(CStartAVCaptureReq, 45012)
    int32_t m_nChainID = 1;
    // Applies to the chain as a whole, while the two layers after it describe the single video
    // streams.
    CCaptureSettings m_stSettings;
    // Both layers have the same type and size. Exchanging them would decode without any error and
    // give each stream the other one's settings.
    CCaptureLayer m_stPublishLayer;
    CCaptureLayer m_stSubLayer;
    // Four window slots of 8 bytes each. None of them appears in the JSON form, so a text dump of
    // the request does not show which windows were given.
    CQvfLocalPtr m_pWnd1;
    CQvfLocalPtr m_pWnd2;
    CQvfLocalPtr m_pPreviewWnd;
    CQvfLocalPtr m_pWnd4;
    // Unsigned here and signed in CSetCapPublishAddrReq. The four bytes on the wire are the same;
    // only values above 2147483647 would read differently.
    uint32_t m_nCaptureType = 0;
    COrxString m_strText1;
    COrxString m_strServerIP;
    int32_t m_nServerPort = 0;
    COrxString m_strUUID;
    int32_t m_nMediaFlag = 3;
    // The port precedes the address in this record, the reverse of CStartPlayReq. Because a port
    // and a text count are both 32-bit integers, a wrong order would be read as a wrong text
    // length and spoil all that follows.
    int32_t m_nNatPort = 0;
    COrxString m_strNatIP;
    // Defaults to -1, unlike its neighbour m_nParam3, so a sender that clears all the fields to 0
    // does not send the same request as one that leaves them alone.
    int32_t m_nParam2 = -1;
    int32_t m_nParam3 = 0;
    // Named like a flag but stored as a 32-bit integer: it takes four bytes on the wire, not one,
    // and JSON gets a number.
    int32_t m_bEnableLocalPreview = 0;
    // The same name, type and default as in CSetMediaCodecInfoReq, through which the chain passes
    // the value on to its encoders.
    uint32_t m_nEncryptSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nChainID", m_nChainID);
        v("m_stSettings", m_stSettings);
        v("m_stPublishLayer", m_stPublishLayer);
        v("m_stSubLayer", m_stSubLayer);
        v.BinaryOnly(m_pWnd1);
        v.BinaryOnly(m_pWnd2);
        v.BinaryOnly(m_pPreviewWnd);
        v.BinaryOnly(m_pWnd4);
        v("m_nCaptureType", m_nCaptureType);
        v("m_strText1", m_strText1);
        v("m_strServerIP", m_strServerIP);
        v("m_nServerPort", m_nServerPort);
        v("m_strUUID", m_strUUID);
        v("m_nMediaFlag", m_nMediaFlag);
        // The visitor repeats the declared order with the port ahead of the address; both places
        // must be changed together if the layout ever is.
        v("m_nNatPort", m_nNatPort);
        v("m_strNatIP", m_strNatIP);
        v("m_nParam2", m_nParam2);
        v("m_nParam3", m_nParam3);
        v("m_bEnableLocalPreview", m_bEnableLocalPreview);
        v("m_nEncryptSessionID", m_nEncryptSessionID);
    }
};

// Codec settings from the capture chain to its encoders, publisher and recorder: the capture
// parameters and one video layer as the start request carries them, then the chain's own
// fields. The message address sits beside the layer here but travels last.
struct CSetMediaCodecInfoReq {
    // Sent under one type to receivers with different jobs, so a receiver picks out what concerns
    // it and must accept the rest. The answer from an encoder is CSetMediaCodecInfoRsp.
    QVF_MSG_RECORD(CSetMediaCodecInfoReq, 45303)
    CCaptureSettings m_stSettings;
    // Holds one layer, where the start request has two: the chain chooses the publish or the sub
    // layer for each receiver before it sends.
    CCaptureLayer m_stLayer;
    COrxMsgAddr m_addrMsg{0, 0, 0, 0};  // the record video encoder, in the recorder's copy
    uint32_t m_nCaptureType = 0;
    COrxString m_strExtraText;
    COrxString m_strServerIP;
    int32_t m_nServerPort = 0;
    COrxString m_strUUID;
    uint32_t m_nEncryptSessionID = 0;  // 0: frames are not encrypted

    template <class V> void QvfFields(V &v)
    {
        // Settings and layer open the message in the same order as in the start request, but
        // without the chain id in front of them.
        v("m_stSettings", m_stSettings);
        v("m_stLayer", m_stLayer);
        v("m_nCaptureType", m_nCaptureType);
        v("m_strExtraText", m_strExtraText);
        v("m_strServerIP", m_strServerIP);
        v("m_nServerPort", m_nServerPort);
        v("m_strUUID", m_strUUID);
        v("m_nEncryptSessionID", m_nEncryptSessionID);
        // Visited last although it is declared third: the calls here, not the declaration, fix the
        // wire order. It adds four 16-bit values, 8 bytes, at the end of the body and has no JSON
        // key.
        v.BinaryOnly(m_addrMsg);
    }
};

// The default 0 is sent like any other id, so an unset field asks for device 0 and not for no
// change.
struct CChangeCameraIDReq {
    QVF_MSG_RECORD(CChangeCameraIDReq, 45026)
    int32_t m_nDeviceID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDeviceID", m_nDeviceID);
    }
};

// Has the same four-byte body as CChangeCameraIDReq. The message type is the only thing that
// separates a microphone change from a camera change.
struct CChangeMicIDReq {
    QVF_MSG_RECORD(CChangeMicIDReq, 45041)
    int32_t m_nDeviceID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDeviceID", m_nDeviceID);
    }
};

// Carries four integers for a running capture. All of them are sent each time, so the receiver
// sees 0 for a value the sender did not fill in and cannot tell that from a deliberate 0.
struct CSetCaptureParametersReq {
    QVF_MSG_RECORD(CSetCaptureParametersReq, 45053)
    int32_t m_nParam0 = 0;
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    int32_t m_nBitRate = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nParam0", m_nParam0);
        v("m_nParam1", m_nParam1);
        v("m_nParam2", m_nParam2);
        v("m_nBitRate", m_nBitRate);
    }
};

// A pair of texts used as the list element in CEnableFaceDectectReq. It has no message type and is
// not known to WithLocalRecordType.
struct CFaceGroupItem {
    QVF_RECORD(CFaceGroupItem)
    COrxString m_strFirst;
    COrxString m_strSecond;

    template <class V> void QvfFields(V &v)
    {
        v("m_strFirst", m_strFirst);
        v("m_strSecond", m_strSecond);
    }
};

// Turns face detection on or off and brings the list to compare with. An untouched record says
// off; it encodes to 1 + 4 + 4 + 4 = 13 bytes, the last four being the list's count of 0.
struct CEnableFaceDectectReq {
    QVF_MSG_RECORD(CEnableFaceDectectReq, 45057)
    bool m_bEnable = false;
    int32_t m_nParam = 0;
    COrxString m_strText;
    // The order of the elements and any duplicates are kept as given; the record neither sorts nor
    // filters them.
    std::vector<CFaceGroupItem> m_lstBlackList;

    template <class V> void QvfFields(V &v)
    {
        v("m_bEnable", m_bEnable);
        v("m_nParam", m_nParam);
        v("m_strText", m_strText);
        v("m_lstBlackList", m_lstBlackList);
    }
};

// The capture counterpart of CEnableBGPlayReq, with no session id because the message is addressed
// to the chain itself. The body is one flag byte and the 8-byte handle, 9 bytes.
struct CEnableBackGroundCaptureReq {
    QVF_MSG_RECORD(CEnableBackGroundCaptureReq, 45348)
    bool m_bEnable = false;
    CQvfLocalPtr m_hWnd;

    template <class V> void QvfFields(V &v)
    {
        v("m_bEnable", m_bEnable);
        v.BinaryOnly(m_hWnd);
    }
};

// One record for the local recording's control commands. The file name is always encoded, even for
// a command that has no use for it; then it is an empty text of four bytes.
struct CLocalRecordControlReq {
    QVF_MSG_RECORD(CLocalRecordControlReq, 45370)
    int32_t m_nType = 0;
    COrxString m_strFileName;

    template <class V> void QvfFields(V &v)
    {
        v("m_nType", m_nType);
        v("m_strFileName", m_strFileName);
    }
};

// Gives a running capture chain another publishing target. Address, port and text are sent
// together, so a sender that changes only one must repeat the others.
struct CSetCapPublishAddrReq {
    QVF_MSG_RECORD(CSetCapPublishAddrReq, 45372)
    COrxString m_strIP;
    int32_t m_nPort = 0;
    COrxString m_strText;
    // Signed here, unsigned in CStartAVCaptureReq and CSetMediaCodecInfoReq; convert explicitly
    // when copying between them.
    int32_t m_nCaptureType = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strIP", m_strIP);
        v("m_nPort", m_nPort);
        v("m_strText", m_strText);
        v("m_nCaptureType", m_nCaptureType);
    }
};

// m_nParam is the caller's pointer: it travels in a full 8-byte slot, not in 32 bits.
struct CCaptureNotifyReq {
    // The pointer in the middle makes the body 4 + 8 + 4 = 16 bytes. A receiver that took it for a
    // 32-bit field would read m_nExtra from the pointer's second half.
    QVF_MSG_RECORD(CCaptureNotifyReq, 45397)
    int32_t m_nFlag = 0;
    CQvfLocalPtr m_nParam;
    int32_t m_nExtra = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nFlag", m_nFlag);
        // Despite its integer-style name this is a pointer slot, hence binary only: the JSON form
        // has just m_nFlag and m_nExtra.
        v.BinaryOnly(m_nParam);
        v("m_nExtra", m_nExtra);
    }
};

// Replaces the overlay text that CCaptureSettings::m_strOsd gave at the start. An empty text is
// still a message with a count of 0, not an absent field.
struct CResetOsdReq {
    QVF_MSG_RECORD(CResetOsdReq, 45454)
    COrxString m_strOsd;

    template <class V> void QvfFields(V &v)
    {
        v("m_strOsd", m_strOsd);
    }
};

// Sends the filter windows again as one whole list, in the form of
// CCaptureSettings::m_lstFilterWnds. There is no way to add or remove a single window.
struct CSetCaptureFilterWinsReq {
    QVF_MSG_RECORD(CSetCaptureFilterWinsReq, 45457)
    std::vector<uint32_t> m_lstWnds;

    template <class V> void QvfFields(V &v)
    {
        // Three windows give 4 + 3 * 4 = 16 bytes; an empty list is sent as a lone count of 0.
        v("m_lstWnds", m_lstWnds);
    }
};

// ---- Requests to the crypto-module service (15289,1). The password texts of
// CCmChangePwdReq and the key-server texts of CCmMsgInitReq never go into a log line.

struct CCmMsgInitReq {
    // Opens the crypto device for a user and names the two servers it works with. CCmMsgInitRsp
    // returns the device type and the user id, which is what a caller has for matching the answer.
    QVF_MSG_RECORD(CCmMsgInitReq, 45426)
    int32_t m_nDevType = 0;
    COrxString m_strUserId;
    COrxString m_strText;
    COrxString m_strDevPath;
    int32_t m_nDevFd = 0;
    COrxString m_strKdcServer;
    int32_t m_nKdcPort = 0;
    COrxString m_strDcmServer;
    int32_t m_nDcmPort = 0;
    int32_t m_nParam = 0;

    template <class V> void QvfFields(V &v)
    {
        // The fields are visited by name, server texts included, so a JSON rendering of this
        // record contains them. The ban on logging therefore covers that text as well as the
        // single members.
        v("m_nDevType", m_nDevType);
        v("m_strUserId", m_strUserId);
        v("m_strText", m_strText);
        v("m_strDevPath", m_strDevPath);
        v("m_nDevFd", m_nDevFd);
        v("m_strKdcServer", m_strKdcServer);
        v("m_nKdcPort", m_nKdcPort);
        v("m_strDcmServer", m_strDcmServer);
        v("m_nDcmPort", m_nDcmPort);
        v("m_nParam", m_nParam);
    }
};

// Ends what CCmMsgInitReq began and uses the same two identifying fields, device type and user id.
struct CCmMsgExitReq {
    QVF_MSG_RECORD(CCmMsgExitReq, 45428)
    int32_t m_nDevType = 0;
    COrxString m_strUserId;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDevType", m_nDevType);
        v("m_strUserId", m_strUserId);
    }
};

// One message for all codes of EQvfCmCtrl, from low power to user binding. Both numbers and the
// text always travel, whichever of them the chosen code needs.
struct CCmMsgCtrlReq {
    QVF_MSG_RECORD(CCmMsgCtrlReq, 45430)
    int32_t m_nCtrlId = 0;
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    COrxString m_strParam;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCtrlId", m_nCtrlId);
        v("m_nParam1", m_nParam1);
        v("m_nParam2", m_nParam2);
        v("m_strParam", m_strParam);
    }
};

// Opens a crypto session between the user and a peer. The id fields are named differently on the
// way back: the reply has m_nCallId and no m_nSessionId, user id or peer id.
struct CCmMsgStartSessionReq {
    QVF_MSG_RECORD(CCmMsgStartSessionReq, 45432)
    int32_t m_nSessionId = 0;
    COrxString m_strUserId;
    COrxString m_strPeerId;
    int32_t m_nParam1 = 0;
    int32_t m_nNetworkMode = 0;
    // Unsigned between two signed neighbours. The wire bytes do not show the difference, but
    // comparisons in C++ between the signed and the unsigned fields need a cast.
    uint32_t m_nCallType = 0;
    COrxString m_strPeerAddr;
    int32_t m_nParam2 = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionId", m_nSessionId);
        v("m_strUserId", m_strUserId);
        v("m_strPeerId", m_strPeerId);
        v("m_nParam1", m_nParam1);
        v("m_nNetworkMode", m_nNetworkMode);
        v("m_nCallType", m_nCallType);
        v("m_strPeerAddr", m_strPeerAddr);
        v("m_nParam2", m_nParam2);
    }
};

// The id is unsigned here and signed in CCmMsgStartSessionReq; the same 32 bits travel in both, so
// an id taken from one can be cast to the other without loss.
struct CCmMsgStopSessionReq {
    QVF_MSG_RECORD(CCmMsgStopSessionReq, 45434)
    uint32_t m_nSessionId = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionId", m_nSessionId);
    }
};

// Old and new password sit next to each other as two texts, so exchanging them would encode and
// decode without complaint.
struct CCmChangePwdReq {
    QVF_MSG_RECORD(CCmChangePwdReq, 45448)
    int32_t m_nSessionId = 0;
    COrxString m_strOldPwd;
    COrxString m_strNewPwd;

    template <class V> void QvfFields(V &v)
    {
        // Both passwords are visited under their own keys and would appear in clear in any JSON
        // form of the request.
        v("m_nSessionId", m_nSessionId);
        v("m_strOldPwd", m_strOldPwd);
        v("m_strNewPwd", m_strNewPwd);
    }
};

// Hands one message or file of a crypto session over for processing. The first five fields come
// back in CCmMsgProcessIMRsp in the same order, so m_nSeqNo can pair an answer with its request.
struct CCmMsgProcessIMReq {
    QVF_MSG_RECORD(CCmMsgProcessIMReq, 45455)
    int32_t m_nCmProcCmd = 0;
    int32_t m_nCmSessionId = 0;
    int32_t m_nSeqNo = 0;
    int32_t m_nDataType = 0;
    COrxString m_strData;
    // The only field the reply does not repeat; a caller that needs the path afterwards has to
    // remember it by sequence number.
    COrxString m_strDestPath;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCmProcCmd", m_nCmProcCmd);
        v("m_nCmSessionId", m_nCmSessionId);
        v("m_nSeqNo", m_nSeqNo);
        v("m_nDataType", m_nDataType);
        v("m_strData", m_strData);
        v("m_strDestPath", m_strDestPath);
    }
};

// ---- Binary messages to the server gateway (15275,1).

struct CDownloadFRBlackListReq {
    // Asks the gateway for a group's face list. The gateway's answer of type 45055 puts the
    // session first as well, but declares it signed, which leaves the four bytes unchanged.
    QVF_MSG_RECORD(CDownloadFRBlackListReq, 45054)
    uint32_t m_nSessionID = 0;
    COrxString m_strGroupCode;
    COrxString m_strPath;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionID", m_nSessionID);
        v("m_strGroupCode", m_strGroupCode);
        v("m_strPath", m_strPath);
    }
};

// The port travels in 4 bytes; its values lie in 0..65535. The gateway reads this record too.
struct CQvfConnectServer {
    // With an address text of eight characters the body is 4 + 8 + 4 = 16 bytes.
    QVF_MSG_RECORD(CQvfConnectServer, 45356)
    COrxString m_strServerIP;
    // Wider than a port needs, so the codec would also carry 65536 or -1; the range has to be
    // checked by whoever fills in or reads the record.
    int32_t m_nServerPort = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_strServerIP", m_strServerIP);
        v("m_nServerPort", m_nServerPort);
    }
};

// A general control message for the server connection: a code and one number and one text to go
// with it.
struct CQvfConnectionControl {
    QVF_MSG_RECORD(CQvfConnectionControl, 45399)
    int32_t m_nControl = 0;
    int32_t nParam = 0;
    COrxString strParam;

    template <class V> void QvfFields(V &v)
    {
        v("m_nControl", m_nControl);
        // These two keys have no m_ prefix. They are matched as written, so they must not be
        // brought into line with the key above.
        v("nParam", nParam);
        v("strParam", strParam);
    }
};

// Asks for the call id of a pair of users. CCmGetCallIdRsp repeats the session id and the m_nAlloc
// value, both as unsigned integers.
struct CCmGetCallIdReq {
    QVF_MSG_RECORD(CCmGetCallIdReq, 45441)
    int32_t m_nSessionId = 0;
    COrxString m_strSelfId;
    COrxString m_strPeerId;
    COrxString m_strCmUserId;
    int32_t m_nDevType = 0;
    int32_t m_nAlloc = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionId", m_nSessionId);
        v("m_strSelfId", m_strSelfId);
        v("m_strPeerId", m_strPeerId);
        v("m_strCmUserId", m_strCmUserId);
        v("m_nDevType", m_nDevType);
        v("m_nAlloc", m_nAlloc);
    }
};

// The GPS fix: each optional value is present only when the host gave one.
struct CWmtGPSInfo {
    // Used only inside CReportGpsReq and without a message type of its own. The two coordinates
    // are plain values, while the other data may be absent.
    QVF_RECORD(CWmtGPSInfo)
    double fLongitude = 0.0;
    // 0.0 and 0.0 is also a real position, so the record cannot mark a missing fix by its
    // coordinates; CReportGpsReq::m_stGpsInfo is left empty for that.
    double fLatitude = 0.0;
    COrxOptional<COrxString> strCollectTime;
    // Being optional, a measured altitude or speed of 0 stays distinct from one that was not
    // given. A plain double would merge the two cases.
    COrxOptional<double> fAltitude;
    COrxOptional<double> fSpeed;
    COrxOptional<int32_t> nSignalGrades;
    COrxOptional<int32_t> nDataSourceType;

    template <class V> void QvfFields(V &v)
    {
        v("fLongitude", fLongitude);
        v("fLatitude", fLatitude);
        v("strCollectTime", strCollectTime);
        v("fAltitude", fAltitude);
        v("fSpeed", fSpeed);
        v("nSignalGrades", nSignalGrades);
        v("nDataSourceType", nDataSourceType);
    }
};

// Reports a position under the user's token. Its type, 54262, lies far from the 45000 range of the
// other records here, so a range test on the type would miss it.
struct CReportGpsReq {
    QVF_MSG_RECORD(CReportGpsReq, 54262)
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    COrxString m_strUserTokenID;
    // An optional record around optional fields: either the whole fix is missing, or longitude and
    // latitude are there and each further value is decided separately.
    COrxOptional<CWmtGPSInfo> m_stGpsInfo;

    template <class V> void QvfFields(V &v)
    {
        v("m_nParam1", m_nParam1);
        v("m_nParam2", m_nParam2);
        v("m_strUserTokenID", m_strUserTokenID);
        v("m_stGpsInfo", m_stGpsInfo);
    }
};

// ---- Replies and notices that the SDK task decodes.

struct CGetMediaInfoRsp {
    // A snapshot of one session's receive and decode figures, sent in answer to CGetMediaInfoReq.
    // Every field is always present, so a figure the sender does not know arrives as its default.
    QVF_MSG_RECORD(CGetMediaInfoRsp, 45003)
    int32_t m_nServiceSessionID = 0;
    uint32_t m_nBitRate = 0;
    uint32_t m_nFrameRate = 0;
    uint32_t m_nLostPacketNum = 0;
    float m_fLostPacketRate = 0.0f;
    int32_t m_nVideoWidth = 0;
    int32_t m_nVideoHeight = 0;
    COrxString m_strVideoType;
    COrxString m_strAudioType;
    uint32_t m_nVSample = 90000;
    uint32_t m_nASample = 0;
    uint32_t m_nChannels = 0;
    // A single-precision float holds whole numbers exactly only up to 16777216; beyond that, small
    // increases of the total may not show.
    float m_fTotalFlow = 0.0f;
    uint32_t m_nCacheTime = 0;
    // The late and cache times from here on are signed, unlike m_nCacheTime, so a reader must be
    // ready for values below zero.
    int32_t m_nAudioLateTime = 0;
    int32_t m_nVideoLateTime = 0;
    int32_t m_nAudioRealCacheTime = 0;
    int32_t m_nVideoRealCacheTime = 0;
    COrxString m_strStreamTip;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nBitRate", m_nBitRate);
        v("m_nFrameRate", m_nFrameRate);
        v("m_nLostPacketNum", m_nLostPacketNum);
        v("m_fLostPacketRate", m_fLostPacketRate);
        v("m_nVideoWidth", m_nVideoWidth);
        v("m_nVideoHeight", m_nVideoHeight);
        v("m_strVideoType", m_strVideoType);
        v("m_strAudioType", m_strAudioType);
        v("m_nVSample", m_nVSample);
        v("m_nASample", m_nASample);
        v("m_nChannels", m_nChannels);
        v("m_fTotalFlow", m_fTotalFlow);
        v("m_nCacheTime", m_nCacheTime);
        v("m_nAudioLateTime", m_nAudioLateTime);
        v("m_nVideoLateTime", m_nVideoLateTime);
        v("m_nAudioRealCacheTime", m_nAudioRealCacheTime);
        v("m_nVideoRealCacheTime", m_nVideoRealCacheTime);
        v("m_strStreamTip", m_strStreamTip);
    }
};

// Answers CStartPlayReq. The session id defaults to -1, so a reply that was not filled in does not
// point to session 0 by accident.
struct CStartPlayRsp {
    QVF_MSG_RECORD(CStartPlayRsp, 45005)
    int32_t m_nServiceSessionID = -1;
    int32_t m_nCode = 0;
    COrxString m_strResult;
    int32_t m_nEncrypt = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nCode", m_nCode);
        v("m_strResult", m_strResult);
        v("m_nEncrypt", m_nEncrypt);
    }
};

// Answers CStopPlayReq. Both ids start at -1, and code and text tell the result.
struct CStopPlayRsp {
    QVF_MSG_RECORD(CStopPlayRsp, 45011)
    int32_t m_nServiceSessionID = -1;
    int32_t m_nBxnSessionID = -1;
    int32_t m_nCode = 0;
    COrxString m_strResult;
    // The panel window that played the session, which the panel library fills in for its host
    // (-1: none). Not on the wire.
    int32_t m_nWinID = -1;

    template <class V> void QvfFields(V &v)
    {
        // Only four of the five members are visited. m_nWinID stays out, which keeps it from both
        // the body and the callback text; another purely local member must be left out in the same
        // way.
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nBxnSessionID", m_nBxnSessionID);
        v("m_nCode", m_nCode);
        v("m_strResult", m_strResult);
    }
};

// Answers CStartAVCaptureReq, with code and text first and then what the host needs to go on with
// the capture. It has no chain id, so a host with several chains cannot tell them apart by the
// body alone.
struct CStartAVCaptureRsp {
    QVF_MSG_RECORD(CStartAVCaptureRsp, 45013)
    int32_t m_nResultCode = 0;
    COrxString m_strResultDsc;
    int32_t m_nSeqNo = 0;
    int32_t m_nNeedDispatch = 0;
    int32_t m_nMediaFlag = 0;
    int32_t m_nCaptureScmID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
        v("m_nSeqNo", m_nSeqNo);
        v("m_nNeedDispatch", m_nNeedDispatch);
        v("m_nMediaFlag", m_nMediaFlag);
        v("m_nCaptureScmID", m_nCaptureScmID);
    }
};

// An encoder's answer to the codec settings.
struct CSetMediaCodecInfoRsp {
    // The default answer is 0 with an empty text, so an encoder that fails must set -1 itself.
    QVF_MSG_RECORD(CSetMediaCodecInfoRsp, 45304)
    int32_t m_nResultCode = 0;  // 0 or -1
    COrxString m_strResultDsc;
    uint32_t m_nPicType = 4;
    uint32_t m_nHardwareEncoder = 0;
    // Kept apart from the result code, so an answer can report the failed hardware open whatever
    // the code says. It takes one byte and ends the body.
    bool m_bHardwareOpenFailed = false;

    template <class V> void QvfFields(V &v)
    {
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDsc", m_strResultDsc);
        v("m_nPicType", m_nPicType);
        v("m_nHardwareEncoder", m_nHardwareEncoder);
        v("m_bHardwareOpenFailed", m_bHardwareOpenFailed);
    }
};

// Tells the host how far a session has played. The body is 4 + 4 + 1 + 4 + 4 = 17 bytes, with the
// last two integers off any four-byte boundary.
struct CNotifyPlayTimeMsg {
    QVF_MSG_RECORD(CNotifyPlayTimeMsg, 45016)
    int32_t m_nServiceSessionID = -1;
    uint32_t m_nPlayTime = 0;
    bool m_bVideoTime = true;
    int32_t m_nExtra1 = 0;
    int32_t m_nExtra2 = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nPlayTime", m_nPlayTime);
        v("m_bVideoTime", m_bVideoTime);
        // Visited as binary only although they are ordinary integers: the body needs them in
        // place, and the host's text is kept to the three fields above.
        v.BinaryOnly(m_nExtra1); // not part of the callback text
        v.BinaryOnly(m_nExtra2);
    }
};

// Gives the start and end of what a session can play. The record does not enforce their order, and
// both are unsigned, so an end below the start would make end minus start wrap to a very large
// number.
struct CPlayBackRange {
    QVF_MSG_RECORD(CPlayBackRange, 45017)
    int32_t m_nServiceSessionID = 0;
    uint32_t m_nStartTime = 0;
    uint32_t m_nEndTime = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
        v("m_nStartTime", m_nStartTime);
        v("m_nEndTime", m_nEndTime);
    }
};

// Progress of a download. The byte count has 32 bits and so reaches at most 4294967295, one byte
// short of 4 GiB.
struct CDownloadSizeNotify {
    QVF_MSG_RECORD(CDownloadSizeNotify, 45052)
    int32_t m_nSessionID = -1;
    uint32_t m_receivedByte = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionID", m_nSessionID);
        v("m_receivedByte", m_receivedByte);
    }
};

// Reports one match from face detection. Pictures are given by path and not by content, which
// keeps the body small: with all six texts empty it is 6 * 4 + 4 = 28 bytes.
struct CFaceAlarmNotify {
    QVF_MSG_RECORD(CFaceAlarmNotify, 45056)
    COrxString m_strGroupCode;
    COrxString m_strPicCode;
    COrxString m_strPersonCode;
    int32_t m_nSimilarity = 0;
    COrxString m_strDetectTime;
    COrxString m_strFeaturePath;
    COrxString m_strThumbPath;

    template <class V> void QvfFields(V &v)
    {
        v("m_strGroupCode", m_strGroupCode);
        v("m_strPicCode", m_strPicCode);
        v("m_strPersonCode", m_strPersonCode);
        v("m_nSimilarity", m_nSimilarity);
        v("m_strDetectTime", m_strDetectTime);
        v("m_strFeaturePath", m_strFeaturePath);
        v("m_strThumbPath", m_strThumbPath);
    }
};

// Reports voice activity on a session. The id is -1 until the sender sets it, so the initial value
// does not pass for session 0.
struct CAudioVadActivityNotify {
    QVF_MSG_RECORD(CAudioVadActivityNotify, 45070)
    int32_t m_nSessionId = -1;
    int32_t m_nVadActivity = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionId", m_nSessionId);
        v("m_nVadActivity", m_nVadActivity);
    }
};

// Carries the session id alone. Neither the control type nor a result comes back, so with several
// controls under way the body does not say which of them it answers.
struct CPlayControlRsp {
    QVF_MSG_RECORD(CPlayControlRsp, 45368)
    int32_t m_nServiceSessionID = -1;

    template <class V> void QvfFields(V &v)
    {
        v("m_nServiceSessionID", m_nServiceSessionID);
    }
};

// Audio and video states come together in one message, so a change in either one is reported with
// the current value of both.
struct CStreamStatNotify {
    QVF_MSG_RECORD(CStreamStatNotify, 45400)
    int32_t m_nSessionID = 0;
    uint32_t m_nAudioStat = 0;
    uint32_t m_nVideoStat = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionID", m_nSessionID);
        v("m_nAudioStat", m_nAudioStat);
        v("m_nVideoStat", m_nVideoStat);
    }
};

// Both values start at -1, which keeps a quality that was never set apart from a level of 0.
struct CCaptureQualityNotify {
    QVF_MSG_RECORD(CCaptureQualityNotify, 45401)
    int32_t m_nCurQuality = -1;
    int32_t m_nMaxQuality = -1;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCurQuality", m_nCurQuality);
        v("m_nMaxQuality", m_nMaxQuality);
    }
};

// Answers CCmMsgInitReq. The describing text comes before the code here and in the exit and
// control replies, while the session, call id, password and message replies put the code first.
struct CCmMsgInitRsp {
    QVF_MSG_RECORD(CCmMsgInitRsp, 45427)
    int32_t m_nDevType = 0;
    COrxString m_strUserId;
    COrxString m_strResultDescribe;
    int32_t m_nResultCode = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDevType", m_nDevType);
        v("m_strUserId", m_strUserId);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_nResultCode", m_nResultCode);
    }
};

// Has the same fields in the same order as CCmMsgInitRsp, so one body would decode as the other;
// the type 45427 or 45429 decides which it is.
struct CCmMsgExitRsp {
    QVF_MSG_RECORD(CCmMsgExitRsp, 45429)
    int32_t m_nDevType = 0;
    COrxString m_strUserId;
    COrxString m_strResultDescribe;
    int32_t m_nResultCode = 0;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDevType", m_nDevType);
        v("m_strUserId", m_strUserId);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_nResultCode", m_nResultCode);
    }
};

// The echoed code tells the caller which command has ended: a request with
// QVF_CM_QUERY_BOUND_USER, 8, comes back with 8. m_strParam is the place for a result in text
// form.
struct CCmMsgCtrlRsp {
    QVF_MSG_RECORD(CCmMsgCtrlRsp, 45431)
    uint32_t m_nCtrlId = 0;
    COrxString m_strResultDescribe;
    int32_t m_nResultCode = 0;
    COrxString m_strParam;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCtrlId", m_nCtrlId);
        v("m_strResultDescribe", m_strResultDescribe);
        v("m_nResultCode", m_nResultCode);
        v("m_strParam", m_strParam);
    }
};

// Answers CCmMsgStartSessionReq with the call id first and the code before its text, the reverse
// of the order in CCmMsgInitRsp.
struct CCmMsgStartSessionRsp {
    QVF_MSG_RECORD(CCmMsgStartSessionRsp, 45433)
    uint32_t m_nCallId = 0;
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCallId", m_nCallId);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
    }
};

// Same layout as the start reply, although the request it answers names its id m_nSessionId.
struct CCmMsgStopSessionRsp {
    QVF_MSG_RECORD(CCmMsgStopSessionRsp, 45435)
    uint32_t m_nCallId = 0;
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCallId", m_nCallId);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
    }
};

// Holds two different ids: m_nSessionId repeats the one from the request, m_nCallId is the answer
// itself. Its value should be used only after checking m_nResultCode, since a default of 0 is sent
// in any case.
struct CCmGetCallIdRsp {
    QVF_MSG_RECORD(CCmGetCallIdRsp, 45442)
    uint32_t m_nSessionId = 0;
    uint32_t m_nCallId = 0;
    uint32_t m_nAlloc = 0;
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionId", m_nSessionId);
        v("m_nCallId", m_nCallId);
        v("m_nAlloc", m_nAlloc);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
    }
};

// Returns only the session id and the result; neither password is repeated, so the reply is free
// of the secret texts of its request.
struct CCmChangePwdRsp {
    QVF_MSG_RECORD(CCmChangePwdRsp, 45449)
    uint32_t m_nSessionId = 0;
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSessionId", m_nSessionId);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
    }
};

// Repeats the first five request fields, with m_strData in the same place, then adds code and text
// where the request had its target path.
struct CCmMsgProcessIMRsp {
    QVF_MSG_RECORD(CCmMsgProcessIMRsp, 45456)
    int32_t m_nCmProcCmd = 0;
    int32_t m_nCmSessionId = 0;
    int32_t m_nSeqNo = 0;
    int32_t m_nDataType = 0;
    COrxString m_strData;
    int32_t m_nResultCode = 0;
    COrxString m_strResultDescribe;

    template <class V> void QvfFields(V &v)
    {
        v("m_nCmProcCmd", m_nCmProcCmd);
        v("m_nCmSessionId", m_nCmSessionId);
        v("m_nSeqNo", m_nSeqNo);
        v("m_nDataType", m_nDataType);
        v("m_strData", m_strData);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDescribe", m_strResultDescribe);
    }
};

// A notice without fields: the message type says it all and the body is empty. It still needs its
// record so that WithLocalRecordType can find it like the others.
struct CCmKeyExpiredNotfy {
    QVF_MSG_RECORD(CCmKeyExpiredNotfy, 45458)

    template <class V> void QvfFields(V &) {}
};

namespace QVF_MSG {

// The message types of the records above, in the order they are declared.
inline constexpr int kLocalMsgTypes[] = {
    45002, 45004, 45008, 45010, 45018, 45020, 45022, 45038, 45067, 45068, 45278, 45280, 45350, 45395,
    45419, 45460, 45462, 45012, 45026, 45041, 45053, 45057, 45348, 45370, 45372, 45397, 45454,
    45457, 45374, 45375, 45377, 45385, 45392, 45453, 45426, 45428, 45430, 45432, 45434, 45448,
    45455, 45054, 45356, 45399, 45441, 54262, 45003, 45005, 45011, 45013, 45016, 45017, 45052,
    45056, 45070, 45368, 45376, 45381, 45400, 45401, 45427, 45429, 45431, 45433, 45435, 45442, 45449,
    45456, 45458, 45303, 45304,
};

// Calls f(static_cast<T *>(nullptr)) with the record type that a local message of msgType
// carries; false (f not called) for any other type.
template <class F> bool WithLocalRecordType(int msgType, F &&f)
{
    // The switch turns a run-time number into a compile-time type. The null pointer only names the
    // type, so f must never read through it; f needs an overload or template that accepts every
    // record below, and whatever it returns is dropped. For example, 45004 calls f with a
    // CStartPlayReq pointer and returns true.
    switch (msgType) {
    // The labels are the records' own constants, not repeated numbers, so a changed type is
    // followed here by itself, and two records with the same type would not compile.
    case CGetMediaInfoReq::kMsgType:
        f(static_cast<CGetMediaInfoReq *>(nullptr));
        return true;
    case CStartPlayReq::kMsgType:
        f(static_cast<CStartPlayReq *>(nullptr));
        return true;
    case CPlayControlReq::kMsgType:
        f(static_cast<CPlayControlReq *>(nullptr));
        return true;
    case CStopPlayReq::kMsgType:
        f(static_cast<CStopPlayReq *>(nullptr));
        return true;
    case CSetPlaybackSpeedReq::kMsgType:
        f(static_cast<CSetPlaybackSpeedReq *>(nullptr));
        return true;
    case CSnapShotReq::kMsgType:
        f(static_cast<CSnapShotReq *>(nullptr));
        return true;
    case CSetPlayTimeReq::kMsgType:
        f(static_cast<CSetPlayTimeReq *>(nullptr));
        return true;
    case CStartDownloadReq::kMsgType:
        f(static_cast<CStartDownloadReq *>(nullptr));
        return true;
    case CSetPlayBoxblurReq::kMsgType:
        f(static_cast<CSetPlayBoxblurReq *>(nullptr));
        return true;
    case CSetTranscodingCtrlParamReq::kMsgType:
        f(static_cast<CSetTranscodingCtrlParamReq *>(nullptr));
        return true;
    case CSetStretchTypeReq::kMsgType:
        f(static_cast<CSetStretchTypeReq *>(nullptr));
        return true;
    case CSetBrightnessReq::kMsgType:
        f(static_cast<CSetBrightnessReq *>(nullptr));
        return true;
    case CEnableBGPlayReq::kMsgType:
        f(static_cast<CEnableBGPlayReq *>(nullptr));
        return true;
    case CSetVideoRotateReq::kMsgType:
        f(static_cast<CSetVideoRotateReq *>(nullptr));
        return true;
    case CAudioCtrlReq::kMsgType:
        f(static_cast<CAudioCtrlReq *>(nullptr));
        return true;
    case CAddPlayPreviewReq::kMsgType:
        f(static_cast<CAddPlayPreviewReq *>(nullptr));
        return true;
    case CSetAudioOutputDeviceReq::kMsgType:
        f(static_cast<CSetAudioOutputDeviceReq *>(nullptr));
        return true;
    case CStartAVCaptureReq::kMsgType:
        f(static_cast<CStartAVCaptureReq *>(nullptr));
        return true;
    // The codec request and its answer stand side by side here but at the end of kLocalMsgTypes.
    // The order of the cases has no effect on the result.
    case CSetMediaCodecInfoReq::kMsgType:
        f(static_cast<CSetMediaCodecInfoReq *>(nullptr));
        return true;
    case CSetMediaCodecInfoRsp::kMsgType:
        f(static_cast<CSetMediaCodecInfoRsp *>(nullptr));
        return true;
    case CChangeCameraIDReq::kMsgType:
        f(static_cast<CChangeCameraIDReq *>(nullptr));
        return true;
    case CChangeMicIDReq::kMsgType:
        f(static_cast<CChangeMicIDReq *>(nullptr));
        return true;
    case CSetCaptureParametersReq::kMsgType:
        f(static_cast<CSetCaptureParametersReq *>(nullptr));
        return true;
    case CEnableFaceDectectReq::kMsgType:
        f(static_cast<CEnableFaceDectectReq *>(nullptr));
        return true;
    case CEnableBackGroundCaptureReq::kMsgType:
        f(static_cast<CEnableBackGroundCaptureReq *>(nullptr));
        return true;
    case CLocalRecordControlReq::kMsgType:
        f(static_cast<CLocalRecordControlReq *>(nullptr));
        return true;
    case CSetCapPublishAddrReq::kMsgType:
        f(static_cast<CSetCapPublishAddrReq *>(nullptr));
        return true;
    case CCaptureNotifyReq::kMsgType:
        f(static_cast<CCaptureNotifyReq *>(nullptr));
        return true;
    case CResetOsdReq::kMsgType:
        f(static_cast<CResetOsdReq *>(nullptr));
        return true;
    case CSetCaptureFilterWinsReq::kMsgType:
        f(static_cast<CSetCaptureFilterWinsReq *>(nullptr));
        return true;
    // This record and the next five are declared in qvf_msg_broadcast.h; they are listed here
    // because they travel as local messages like the rest.
    case CQvfCommonUDPMsg::kMsgType:
        f(static_cast<CQvfCommonUDPMsg *>(nullptr));
        return true;
    case CQvfFindCaptureDeviceReq::kMsgType:
        f(static_cast<CQvfFindCaptureDeviceReq *>(nullptr));
        return true;
    case CQvfStopFindCaptureDeviceReq::kMsgType:
        f(static_cast<CQvfStopFindCaptureDeviceReq *>(nullptr));
        return true;
    case CSetCaptureNameReq::kMsgType:
        f(static_cast<CSetCaptureNameReq *>(nullptr));
        return true;
    case CQvfRegistUIToBroadcastServer::kMsgType:
        f(static_cast<CQvfRegistUIToBroadcastServer *>(nullptr));
        return true;
    case CSetBroadcastIPInfo::kMsgType:
        f(static_cast<CSetBroadcastIPInfo *>(nullptr));
        return true;
    case CCmMsgInitReq::kMsgType:
        f(static_cast<CCmMsgInitReq *>(nullptr));
        return true;
    case CCmMsgExitReq::kMsgType:
        f(static_cast<CCmMsgExitReq *>(nullptr));
        return true;
    case CCmMsgCtrlReq::kMsgType:
        f(static_cast<CCmMsgCtrlReq *>(nullptr));
        return true;
    case CCmMsgStartSessionReq::kMsgType:
        f(static_cast<CCmMsgStartSessionReq *>(nullptr));
        return true;
    case CCmMsgStopSessionReq::kMsgType:
        f(static_cast<CCmMsgStopSessionReq *>(nullptr));
        return true;
    case CCmChangePwdReq::kMsgType:
        f(static_cast<CCmChangePwdReq *>(nullptr));
        return true;
    case CCmMsgProcessIMReq::kMsgType:
        f(static_cast<CCmMsgProcessIMReq *>(nullptr));
        return true;
    case CDownloadFRBlackListReq::kMsgType:
        f(static_cast<CDownloadFRBlackListReq *>(nullptr));
        return true;
    case CQvfConnectServer::kMsgType:
        f(static_cast<CQvfConnectServer *>(nullptr));
        return true;
    case CQvfConnectionControl::kMsgType:
        f(static_cast<CQvfConnectionControl *>(nullptr));
        return true;
    case CCmGetCallIdReq::kMsgType:
        f(static_cast<CCmGetCallIdReq *>(nullptr));
        return true;
    case CReportGpsReq::kMsgType:
        f(static_cast<CReportGpsReq *>(nullptr));
        return true;
    case CGetMediaInfoRsp::kMsgType:
        f(static_cast<CGetMediaInfoRsp *>(nullptr));
        return true;
    case CStartPlayRsp::kMsgType:
        f(static_cast<CStartPlayRsp *>(nullptr));
        return true;
    case CStopPlayRsp::kMsgType:
        f(static_cast<CStopPlayRsp *>(nullptr));
        return true;
    case CStartAVCaptureRsp::kMsgType:
        f(static_cast<CStartAVCaptureRsp *>(nullptr));
        return true;
    case CNotifyPlayTimeMsg::kMsgType:
        f(static_cast<CNotifyPlayTimeMsg *>(nullptr));
        return true;
    case CPlayBackRange::kMsgType:
        f(static_cast<CPlayBackRange *>(nullptr));
        return true;
    case CDownloadSizeNotify::kMsgType:
        f(static_cast<CDownloadSizeNotify *>(nullptr));
        return true;
    case CFaceAlarmNotify::kMsgType:
        f(static_cast<CFaceAlarmNotify *>(nullptr));
        return true;
    case CAudioVadActivityNotify::kMsgType:
        f(static_cast<CAudioVadActivityNotify *>(nullptr));
        return true;
    case CPlayControlRsp::kMsgType:
        f(static_cast<CPlayControlRsp *>(nullptr));
        return true;
    // The device answer here and the not-alive notice after it also come from the broadcast
    // header, placed among the replies because they go back to the host.
    case CQvfFindCaptureDeviceRsp::kMsgType:
        f(static_cast<CQvfFindCaptureDeviceRsp *>(nullptr));
        return true;
    case CQvfCaptureDeviceNotAliveNotify::kMsgType:
        f(static_cast<CQvfCaptureDeviceNotAliveNotify *>(nullptr));
        return true;
    case CStreamStatNotify::kMsgType:
        f(static_cast<CStreamStatNotify *>(nullptr));
        return true;
    case CCaptureQualityNotify::kMsgType:
        f(static_cast<CCaptureQualityNotify *>(nullptr));
        return true;
    case CCmMsgInitRsp::kMsgType:
        f(static_cast<CCmMsgInitRsp *>(nullptr));
        return true;
    case CCmMsgExitRsp::kMsgType:
        f(static_cast<CCmMsgExitRsp *>(nullptr));
        return true;
    case CCmMsgCtrlRsp::kMsgType:
        f(static_cast<CCmMsgCtrlRsp *>(nullptr));
        return true;
    case CCmMsgStartSessionRsp::kMsgType:
        f(static_cast<CCmMsgStartSessionRsp *>(nullptr));
        return true;
    case CCmMsgStopSessionRsp::kMsgType:
        f(static_cast<CCmMsgStopSessionRsp *>(nullptr));
        return true;
    case CCmGetCallIdRsp::kMsgType:
        f(static_cast<CCmGetCallIdRsp *>(nullptr));
        return true;
    case CCmChangePwdRsp::kMsgType:
        f(static_cast<CCmChangePwdRsp *>(nullptr));
        return true;
    case CCmMsgProcessIMRsp::kMsgType:
        f(static_cast<CCmMsgProcessIMRsp *>(nullptr));
        return true;
    // The last of 71 cases, as many as kLocalMsgTypes has entries. Nothing in this function ties
    // the two together, so a new record has to be entered in both.
    case CCmKeyExpiredNotfy::kMsgType:
        f(static_cast<CCmKeyExpiredNotfy *>(nullptr));
        return true;
    // Other types, such as the frame requests 45437 and 45439 of the crypto module, end here
    // without a call to f. The caller has to test the result, as f may have left its output
    // untouched.
    default:
        return false;
    }
}

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_LOCAL_MSG_H_
