// The local requests the SDK sends: where each goes, the records built from the SDK's public
// classes, and SetPlayProperty's choice of request. Sending is SendTypedMsg on the SDK task
// (or a double): 0 when the receiver took the message, -1 otherwise (the message is freed).
// Nothing here logs a record's texts, so passwords and tokens never reach a log line.
#ifndef QVF_MESSAGE_QVF_SDK_REQUESTS_H_
#define QVF_MESSAGE_QVF_SDK_REQUESTS_H_

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_msg_export.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_sdk_params.h"

#include <string>
#include <vector>

namespace QVF_MSG {

// The all-zero address: the dispatcher hands the message to a task registered for its type.
QVF_MSG_API COrxMsgAddr ByTypeAddr();

// Where the SDK sends a local request of msgType; chainId names the capture chain for the
// requests that go to one (45020 goes to the capture chain when chainId > 0, else to the
// play-chain manager). A type the SDK does not send gives the all-zero address.
QVF_MSG_API COrxMsgAddr LocalRequestDest(int msgType, int chainId = 1);

// The play type of a play kind: kind 1 is 1, or 8 over a transport-stream type 2 or 3;
// kinds 3, 4, 5 and 7 keep their number; any other kind is 1.
QVF_MSG_API int PlayTypeOfKind(int playKind, int tsType);

// The start-play request of one play: the session's parameters, the URL to play (the server's
// URL, or the parameters' own text), the SDK's identity, whether the SDK's audio is off, and
// the SDK's audio output devices (their identifiers, by entry number).
QVF_MSG_API CStartPlayReq MakeStartPlayReq(const CPlayParams &params, const std::string &url,
                                           const std::string &uuid, bool audioOff,
                                           const std::vector<std::string> &audioDevices);

// The capture start of one capture: the parameters' settings, layers, windows and addresses,
// the OSD text the SDK made from the settings' OSD template, and the SDK's identity text.
// Audio codec 0, 1, 2, 3 become 2, 3, 12, 1 (others 12); a layer's bit rate goes in bit/s;
// capture type bit 0x4 becomes 0x4004 and only the bits the chain knows are kept.
QVF_MSG_API CStartAVCaptureReq MakeStartAVCaptureReq(const CCapParameters &params, const std::string &osd,
                                                     const std::string &uuid);

// The audio codec number the capture chain knows for the parameters' codec choice.
QVF_MSG_API int CaptureAudioCodec(int codec);

// The capture type word the chain gets for the parameters' capture type flags.
QVF_MSG_API uint32_t CaptureTypeFlags(int captureType);

// The GPS report of the user with that token: longitude and latitude when not negative (else
// 0), each other value only when known; without any known value the report has no fix.
QVF_MSG_API CReportGpsReq MakeReportGpsReq(const CGpsInfo &gps, const std::string &token);

// ChangeCapturePara(width, height, frame rate, bit rate in kbit/s): the chain takes bit/s.
QVF_MSG_API CSetCaptureParametersReq MakeSetCaptureParametersReq(int width, int height, int frameRate, int kbps);

// SetCapturePreviewObject: without a window the chain captures in the background.
QVF_MSG_API CEnableBackGroundCaptureReq MakeBackgroundCaptureReq(void *wnd);

// StartCapturingRecord (1 and the file) and StopCapturingRecord (0, no file).
QVF_MSG_API CLocalRecordControlReq MakeLocalRecordControlReq(bool start, const std::string &file);

// EncryptDecryptData and EncryptDecryptFile: encrypt type 2 gives processing command 1, any
// other 0; a text goes as data type 1, a file as 2 with its source and destination paths.
QVF_MSG_API CCmMsgProcessIMReq MakeProcessTextReq(int encryptType, int seqNo, const std::string &text);
QVF_MSG_API CCmMsgProcessIMReq MakeProcessFileReq(int encryptType, int seqNo, const std::string &src,
                                                  const std::string &dest);

// The request type SetPlayProperty sends for a property, or 0 for an unknown property.
QVF_MSG_API int PlayPropertyMsgType(int property);

} // namespace QVF_MSG

// Builds and sends a local request to the address the SDK uses for its type.
template <class Task, class T>
int SendLocalRequest(Task *task, const T &rec, int chainId = 1)
{
    return SendTypedMsg(task, rec, QVF_MSG::LocalRequestDest(T::kMsgType, chainId));
}

// A service sending in its own name (the capture notice 45397): a refused send is logged with
// the service, its address and the message type, and freed.
template <class Service, class T>
int SendTypedMsgAsService(Service *service, const T &rec, const COrxMsgAddr &dest)
{
    COrxMsg *msg = BuildOrxMsg(service, rec, dest);
    if (!msg)
        return -1;
    if (service->SendOrxMessage(msg, true) == 0)
        return 0;
    ORX_LOG(ORX_LOG_RUN, LOG_GRADE_WARNING, "%p send orx message failed, task type:%d, task id:%d, msg type:%d",
            static_cast<void *>(service), static_cast<int>(service->GetTaskType()),
            static_cast<int>(service->GetTaskID()), T::kMsgType);
    ORX::FreeOrxMsg(msg);
    return -1;
}

// SetPlayProperty(property, session, value, parameter): the request of the property, filled
// from value and parameter; -1 without sending for an unknown property.
template <class Task>
int SendPlayProperty(Task *task, int property, int session, int value, intptr_t parameter,
                     const std::vector<std::string> &audioDevices)
{
    switch (property) {
    case 0: {
        CSetPlayTimeReq r;
        r.m_nServiceSessionID = session;
        r.m_nPlayTime = static_cast<uint32_t>(value);
        return SendLocalRequest(task, r);
    }
    case 1: {
        CSetPlaybackSpeedReq r;
        r.m_nServiceSessionID = session;
        r.m_fSpeed = static_cast<float>(value);
        return SendLocalRequest(task, r);
    }
    case 2:
    case 3:
    case 8: {
        CAudioCtrlReq r;
        r.m_nServiceSessionID = session;
        r.m_nCtrlType = property == 2 ? 1 : property == 3 ? 2 : 3;
        r.m_nValue = value;
        r.m_nParam = 0;
        return SendLocalRequest(task, r);
    }
    case 4: {
        CSetStretchTypeReq r;
        r.m_nServiceSessionID = session;
        r.m_nStretchType = value;
        return SendLocalRequest(task, r);
    }
    case 5: {
        CSetBrightnessReq r;
        r.m_nServiceSessionID = session;
        r.m_nBrightness = value;
        return SendLocalRequest(task, r);
    }
    case 6: {
        CPlayControlReq r;
        r.m_nServiceSessionID = session;
        r.m_nCtrlType = value;
        r.m_nCtrlParam = static_cast<int32_t>(parameter);
        return SendLocalRequest(task, r);
    }
    case 7: {
        CEnableBGPlayReq r;
        r.m_nServiceSessionID = session;
        r.m_nChainParam = 0;
        r.m_bEnableBGPlay = value != 0;
        r.m_bWindowOption = true;
        r.m_hWnd.m_ptr = reinterpret_cast<void *>(parameter);
        return SendLocalRequest(task, r);
    }
    case 9: {
        CSetPlayBoxblurReq r;
        r.m_nServiceSessionID = session;
        r.m_nBoxblur = value;
        return SendLocalRequest(task, r);
    }
    case 10: {
        CSetTranscodingCtrlParamReq r;
        r.m_nServiceSessionID = session;
        r.m_nCtrlId = 0;
        r.m_wParam = value;
        r.m_lParam = static_cast<int32_t>(parameter);
        return SendLocalRequest(task, r);
    }
    case 11: {
        CSetAudioOutputDeviceReq r;
        r.m_nServiceSessionID = session;
        if (value >= 0 && static_cast<std::size_t>(value) < audioDevices.size())
            r.m_strDeviceUuid = audioDevices[static_cast<std::size_t>(value)].c_str();
        return SendLocalRequest(task, r);
    }
    case 12: {
        CAddPlayPreviewReq r;
        r.m_nServiceSessionID = session;
        r.m_nParam = value;
        r.m_hWnd.m_ptr = reinterpret_cast<void *>(parameter);
        return SendLocalRequest(task, r);
    }
    default:
        return -1;
    }
}

#endif // QVF_MESSAGE_QVF_SDK_REQUESTS_H_
