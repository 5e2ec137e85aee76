#include "qvf/message/qvf_sdk_requests.h"

namespace QVF_MSG {

COrxMsgAddr ByTypeAddr()
{
    COrxMsgAddr addr;
    addr.SetNodeType(0);
    addr.SetNodeID(0);
    addr.SetTaskType(0);
    addr.SetTaskID(0);
    return addr;
}

COrxMsgAddr LocalRequestDest(int msgType, int chainId)
{
    const short chain = static_cast<short>(chainId);
    switch (msgType) {
    case 45020:
        return chainId > 0 ? ServiceAddr(QVF_TASK_CAPTURE_CHAIN, chain) : ServiceAddr(QVF_TASK_PLAY_CHAIN);
    case 45002: case 45004: case 45008: case 45010: case 45018: case 45022: case 45067: case 45068:
    case 45278: case 45280: case 45350: case 45395: case 45419: case 45460: case 45462:
        return ServiceAddr(QVF_TASK_PLAY_CHAIN);
    case 45012: case 45026: case 45053: case 45348: case 45370: case 45454: case 45457:
        return ServiceAddr(QVF_TASK_CAPTURE_CHAIN, chain);
    case 45041: case 45372:
        return ServiceAddr(QVF_TASK_CAPTURE_CHAIN, 1);
    case 45054: case 45356: case 45399: case 54262:
        return ServiceAddr(QVF_TASK_SERVER_GATEWAY);
    case 45374: case 45375: case 45377: case 45453:
        return ServiceAddr(QVF_TASK_LAN_CLIENT);
    case 45385: case 45392:
        return ServiceAddr(QVF_TASK_LAN_SERVER);
    case 45430: case 45448: case 45455:
        return ServiceAddr(QVF_TASK_CRYPTO);
    default: // 45057, 45397, 45426, 45428, 45432, 45434, 45441 go by message type
        return ByTypeAddr();
    }
}

int PlayTypeOfKind(int playKind, int tsType)
{
    switch (playKind) {
    case 1:
        return tsType == 2 || tsType == 3 ? QVF_PLAY_RTC_STREAM : QVF_PLAY_RTSP_REALPLAY_URL;
    case 3:
    case 4:
    case 5:
    case 7:
        return playKind;
    default:
        return QVF_PLAY_RTSP_REALPLAY_URL;
    }
}

CStartPlayReq MakeStartPlayReq(const CPlayParams &p, const std::string &url, const std::string &uuid,
                               bool audioOff, const std::vector<std::string> &audioDevices)
{
    CStartPlayReq r;
    r.m_nServiceSessionID = p.m_nSessionID;
    r.m_nPlayType = PlayTypeOfKind(p.m_nPlayMode, p.m_nTSType);
    r.m_nTsType = p.m_nTSType;
    r.m_strUrl = url.c_str();
    r.m_strParam1 = p.m_strSubUrl.c_str();
    r.m_strParam2 = p.m_strOptionText.c_str();
    r.m_hWnd.m_ptr = reinterpret_cast<void *>(p.m_hWnd);
    r.m_nVideoEnable = p.m_bEnableVideo;
    r.m_nAudioEnable = audioOff ? 0 : p.m_bEnableAudio;
    r.m_nRecordID = p.m_nRecordID;
    r.m_nOption1 = p.m_nStartTime;
    r.m_nOption2 = p.m_nEndTime;
    r.m_fSpeed = p.m_fScale;
    r.m_strServerIP = p.m_strServerIp.c_str();
    r.m_strParam3 = p.m_strDownloadName.c_str();
    r.m_nServerPort = p.m_nServerPort;
    r.m_nFlags = p.m_nStreamFlags;
    r.m_nProductType = p.m_nOption1;
    r.m_bOption3 = p.m_bOption;
    r.m_bRtcAudioMix = p.m_nRtcMix != 0;
    r.m_strUUID = uuid.c_str();
    // Fields 22 and 23 of the parameters, in that order on the wire.
    r.m_nTranscodingParam2 = p.m_nTranscodingParam1;
    r.m_nTranscodingParam1 = p.m_nTranscodingParam2;
    r.m_strNatIP = p.m_strPassServerIp.c_str();
    r.m_nNatPort = p.m_nPassServerPort;
    r.m_nDecryptSessionID = p.m_nEncryptCallID;
    r.m_nBoxblur = p.m_nBoxblur;
    if (p.m_nAudioOutputDevice >= 0 && static_cast<std::size_t>(p.m_nAudioOutputDevice) < audioDevices.size())
        r.m_strAudioOutputDevice = audioDevices[static_cast<std::size_t>(p.m_nAudioOutputDevice)].c_str();
    r.m_pUserData2 = CQvfLocalPtr{reinterpret_cast<void *>(p.m_pOption2)};
    r.m_pUserData1 = CQvfLocalPtr{reinterpret_cast<void *>(p.m_pOption1)};
    return r;
}

int PlayPropertyMsgType(int property)
{
    static const int types[] = {45022, 45018, 45419, 45419, 45278, 45280, 45008, 45350, 45419, 45067, 45068, 45462, 45460};
    if (property < 0 || property >= static_cast<int>(sizeof types / sizeof types[0]))
        return 0;
    return types[property];
}

} // namespace QVF_MSG
