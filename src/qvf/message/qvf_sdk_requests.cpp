/*
 * Turns the SDK's public parameter objects into the local request records for the play, capture,
 * gateway, LAN and crypto tasks, and picks the task address for a message type. The builders start
 * from a default record, overwrite the fields they know and return it by value; nothing is sent
 * and no state is kept between calls. SendLocalRequest in the header joins the two halves by
 * looking up the address from the record's own message type. A new request therefore needs its
 * record built here and, unless it is to go by type, a case in LocalRequestDest.
 */
#include "qvf/message/qvf_sdk_requests.h"

namespace QVF_MSG {

// All four parts are written out, so the result does not rest on what a default COrxMsgAddr holds.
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
    // The address takes the chain as a short, so ids have to fit 16 bits; the test for 45020 below
    // still looks at the full int.
    const short chain = static_cast<short>(chainId);
    switch (msgType) {
    case 45020:
        // With the default chainId of 1 this picks capture chain 1; a caller that means the play
        // chain has to pass 0 or less.
        return chainId > 0 ? ServiceAddr(QVF_TASK_CAPTURE_CHAIN, chain) : ServiceAddr(QVF_TASK_PLAY_CHAIN);
    // Every non-zero type PlayPropertyMsgType returns is in this group, so play properties reach
    // the play-chain task whatever chainId says.
    case 45002: case 45004: case 45008: case 45010: case 45018: case 45022: case 45067: case 45068:
    case 45278: case 45280: case 45350: case 45395: case 45419: case 45460: case 45462:
        return ServiceAddr(QVF_TASK_PLAY_CHAIN);
    case 45012: case 45026: case 45053: case 45348: case 45370: case 45454: case 45457:
        return ServiceAddr(QVF_TASK_CAPTURE_CHAIN, chain);
    case 45041: case 45057: case 45372: // face detection too: chain 1, not whichever took the type
        return ServiceAddr(QVF_TASK_CAPTURE_CHAIN, 1);
    case 45054: case 45356: case 45399: case 54262:
        return ServiceAddr(QVF_TASK_SERVER_GATEWAY);
    case 45374: case 45375: case 45377: case 45453:
        return ServiceAddr(QVF_TASK_LAN_CLIENT);
    case 45385: case 45392:
        return ServiceAddr(QVF_TASK_LAN_SERVER);
    case 45430: case 45448: case 45455:
        return ServiceAddr(QVF_TASK_CRYPTO);
    default: // 45397, 45426, 45428, 45432, 45434, 45441 go by message type
        // A new type without a case also lands here and is routed by type, with no error to show
        // for it.
        return ByTypeAddr();
    }
}

int PlayTypeOfKind(int playKind, int tsType)
{
    switch (playKind) {
    case 1:
        // tsType matters for kind 1 alone: kind 1 with type 3 gives the RTC stream, while kind 7
        // with type 3 stays 7.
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
    // The SDK-wide switch wins over the play's own setting, which counts only while audioOff is
    // false.
    r.m_nAudioEnable = audioOff ? 0 : p.m_bEnableAudio;
    r.m_nRecordID = p.m_nRecordID;
    // Option names do not match across the two classes: the record's options 1 and 2 carry the
    // time range, while the parameters' m_nOption1 becomes the product type below.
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
    // Record and parameters number these two the other way round, so pairing them by name would
    // exchange the values.
    r.m_nTranscodingParam1 = p.m_nTranscodingParam2;
    r.m_strNatIP = p.m_strPassServerIp.c_str();
    r.m_nNatPort = p.m_nPassServerPort;
    r.m_nDecryptSessionID = p.m_nEncryptCallID;
    r.m_nBoxblur = p.m_nBoxblur;
    // An entry number outside the list, such as -1, or 2 with two devices, leaves the device text
    // at its default instead of reading past the end.
    if (p.m_nAudioOutputDevice >= 0 && static_cast<std::size_t>(p.m_nAudioOutputDevice) < audioDevices.size())
        r.m_strAudioOutputDevice = audioDevices[static_cast<std::size_t>(p.m_nAudioOutputDevice)].c_str();
    // The two options are integers carried as pointers; nothing here dereferences them.
    r.m_pUserData2 = CQvfLocalPtr{reinterpret_cast<void *>(p.m_pOption2)};
    r.m_pUserData1 = CQvfLocalPtr{reinterpret_cast<void *>(p.m_pOption1)};
    return r;
}

int CaptureAudioCodec(int codec)
{
    switch (codec) {
    case 0: return 2;
    case 1: return 3;
    case 3: return 1;
    // Codec 2 arrives here together with unknown values, so the receiver cannot tell the two
    // apart.
    default: return 12;
    }
}

uint32_t CaptureTypeFlags(int captureType)
{
    // 0x4 and 0x4000 are left out of the mask: the pair is set below from 0x4 alone, and an
    // incoming 0x4000 by itself is dropped. For example 0x205 keeps 0x1, loses 0x200 and ends as
    // 0x4005.
    const uint32_t kept = 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x1000 | 0x2000 | 0x10000;
    const uint32_t in = static_cast<uint32_t>(captureType);
    uint32_t out = in & kept;
    if (in & 0x4)
        out |= 0x4004;
    return out;
}

namespace {

// A layer of the parameters as the chain takes it; the key-frame interval (seconds) becomes a
// group of pictures in frames, for the record layer as for the publish layer.
CCaptureLayer ToCaptureLayer(const CCapLayer &l)
{
    CCaptureLayer c;
    c.m_nBitRate = l.m_nBitRate * 1024;
    c.m_nWidth = l.m_nWidth;
    c.m_nHeight = l.m_nHeight;
    c.m_nFrameRate = l.m_nFrameRate;
    c.m_nLayerParam4 = l.m_nValue5;
    c.m_nLayerParam5 = l.m_nVideoCodec == 1 ? 10 : 1;
    c.m_nLayerParam7 = l.m_nEncoderSetting1;
    // At 25 frames per second and a 2 second interval this gives 49, one less than the 50 frames
    // of the interval. Rate and interval both have to be at least 1 for a count that is not below
    // zero.
    c.m_nGopNum = l.m_nFrameRate * l.m_nKeyFrameInterval - 1;
    c.m_nLayerParam9 = l.m_nEncoderSetting2;
    c.m_nLayerParam10 = l.m_nPreset;
    return c;
}

void *AsPtr(intptr_t value) { return reinterpret_cast<void *>(value); }

} // namespace

CStartAVCaptureReq MakeStartAVCaptureReq(const CCapParameters &p, const std::string &osd, const std::string &uuid)
{
    const CCapSettings &s = p.m_settings;
    CStartAVCaptureReq r;
    r.m_nChainID = p.m_nCaptureID;
    CCaptureSettings &c = r.m_stSettings;
    c.m_nVideoParam0 = s.m_nCameraIndex;
    c.m_nVideoParam1 = s.m_nMicIndex;
    c.m_nFrameRate = s.m_nFrameRate;
    c.m_nVideoParam3 = s.m_nValue4;
    c.m_nVideoParam4 = s.m_nValue5;
    c.m_nWidth = s.m_nWidth;
    c.m_nHeight = s.m_nHeight;
    c.m_nVideoParam7 = s.m_nPictureFormat;
    c.m_nVideoParam8 = s.m_nValue9;
    c.m_nAudioCodec = CaptureAudioCodec(s.m_nAudioCodec);
    c.m_nAudioParam1 = s.m_nBitsPerSample;
    c.m_nAudioParam2 = s.m_nChannels;
    c.m_nSampleRate = s.m_nSampleRate;
    c.m_nAudioBitRate = s.m_nAudioBitRate;
    c.m_nAudioParam6 = s.m_nAec;
    c.m_nAudioParam7 = s.m_nAgc;
    c.m_nAudioParam8 = s.m_nNs;
    c.m_strOsd = osd.c_str();
    c.m_nAudioParam9 = s.m_nAudioSwitch4;
    c.m_pVideoHandle.m_ptr = AsPtr(s.m_nValue10);
    c.m_lstFilterWnds.assign(s.m_lstWnd.begin(), s.m_lstWnd.end());
    // The two trailing values travel inside the settings, while values 1 to 3 go into the request
    // itself further down.
    c.m_pWnd.m_ptr = AsPtr(p.m_nTrailing1);
    c.m_pNotifyWnd.m_ptr = AsPtr(p.m_nTrailing2);
    r.m_stPublishLayer = ToCaptureLayer(p.m_publishLayer);
    // The parameters' record layer is the request's sub layer, converted by the same rules as the
    // publish layer.
    r.m_stSubLayer = ToCaptureLayer(p.m_recordLayer);
    r.m_pWnd1.m_ptr = AsPtr(p.m_nValue1);
    r.m_pWnd2.m_ptr = AsPtr(p.m_nValue2);
    r.m_pPreviewWnd.m_ptr = AsPtr(p.m_nValue3);
    r.m_nCaptureType = CaptureTypeFlags(p.m_nCaptureType);
    r.m_strText1 = p.m_strText.c_str();
    r.m_strServerIP = p.m_strServerHost.c_str();
    r.m_nServerPort = p.m_nServerPort;
    r.m_strUUID = uuid.c_str();
    // Only the two lowest bits pass: 7 goes out as 3, and 4 as 0.
    r.m_nMediaFlag = p.m_nCaptureMedia & 0x3;
    r.m_nNatPort = p.m_nPassServerPort;
    r.m_strNatIP = p.m_strPassServerHost.c_str();
    r.m_nParam2 = p.m_nSeqNo;
    r.m_nParam3 = p.m_nDispatch;
    // Derived from the same value as m_pPreviewWnd, so flag and window cannot disagree.
    r.m_bEnableLocalPreview = p.m_nValue3 != 0 ? 1 : 0;
    // Without encryption the call ID is replaced by 0, so an ID left over in the parameters does
    // not go out.
    r.m_nEncryptSessionID = p.m_nEncrypt ? static_cast<uint32_t>(p.m_encrypt.m_nEncryptCallID) : 0;
    return r;
}

CReportGpsReq MakeReportGpsReq(const CGpsInfo &gps, const std::string &token)
{
    CReportGpsReq r;
    r.m_strUserTokenID = token.c_str();
    // Values are gathered in a local fix and assigned at the end, so a report with nothing known
    // leaves m_stGpsInfo untouched.
    CWmtGPSInfo fix;
    bool any = false;
    if (gps.m_dLongitude >= 0) {
        fix.fLongitude = gps.m_dLongitude;
        any = true;
    }
    if (gps.m_dLatitude >= 0) {
        fix.fLatitude = gps.m_dLatitude;
        any = true;
    }
    // A collect time alone is enough to attach the fix; the other fields then keep their defaults.
    if (!gps.m_strCollectTime.empty()) {
        fix.strCollectTime = COrxString(gps.m_strCollectTime.c_str());
        any = true;
    }
    if (gps.m_dAltitude >= 0) {
        fix.fAltitude = gps.m_dAltitude;
        any = true;
    }
    // Zero counts as known, so a speed of 0 is reported and also attaches the fix.
    if (gps.m_dSpeed >= 0) {
        fix.fSpeed = gps.m_dSpeed;
        any = true;
    }
    if (gps.m_nSignalGrades >= 0) {
        fix.nSignalGrades = gps.m_nSignalGrades;
        any = true;
    }
    if (gps.m_nDataSourceType >= 0) {
        fix.nDataSourceType = gps.m_nDataSourceType;
        any = true;
    }
    if (any)
        r.m_stGpsInfo = fix;
    return r;
}

CSetCaptureParametersReq MakeSetCaptureParametersReq(int width, int height, int frameRate, int kbps)
{
    CSetCaptureParametersReq r;
    r.m_nParam0 = width;
    r.m_nParam1 = height;
    r.m_nParam2 = frameRate;
    // The product is computed in int: 2000 gives 2048000, and with a 32-bit int kbps has to stay
    // at or below 2097151.
    r.m_nBitRate = kbps * 1024;
    return r;
}

CEnableBackGroundCaptureReq MakeBackgroundCaptureReq(void *wnd)
{
    CEnableBackGroundCaptureReq r;
    // The flag follows from the window, so handing over a window also sends background capture as
    // off.
    r.m_bEnable = wnd == nullptr;
    r.m_hWnd.m_ptr = wnd;
    return r;
}

CLocalRecordControlReq MakeLocalRecordControlReq(bool start, const std::string &file)
{
    CLocalRecordControlReq r;
    r.m_nType = start ? 1 : 0;
    // A file name passed along with a stop is ignored.
    if (start)
        r.m_strFileName = file.c_str();
    return r;
}

namespace {

// Common part of the text and file requests; the callers add the data, and for a file the
// destination. The session ID is fixed at 0, so seqNo is the number that differs from one request
// to the next.
CCmMsgProcessIMReq ProcessReq(int encryptType, int seqNo, int dataType)
{
    CCmMsgProcessIMReq r;
    r.m_nCmProcCmd = encryptType == 2 ? 1 : 0;
    r.m_nCmSessionId = 0;
    r.m_nSeqNo = seqNo;
    r.m_nDataType = dataType;
    return r;
}

} // namespace

CCmMsgProcessIMReq MakeProcessTextReq(int encryptType, int seqNo, const std::string &text)
{
    CCmMsgProcessIMReq r = ProcessReq(encryptType, seqNo, 1);
    // The text crosses as a C string and ends at its first NUL, so raw binary data does not fit
    // this request.
    r.m_strData = text.c_str();
    return r;
}

// Only the two paths travel; the file is neither opened nor checked here.
CCmMsgProcessIMReq MakeProcessFileReq(int encryptType, int seqNo, const std::string &src, const std::string &dest)
{
    CCmMsgProcessIMReq r = ProcessReq(encryptType, seqNo, 2);
    r.m_strData = src.c_str();
    r.m_strDestPath = dest.c_str();
    return r;
}

int PlayPropertyMsgType(int property)
{
    // Indexed by property number, so the order is the meaning. Properties 2, 3 and 8 share 45419
    // and differ in the control type SendPlayProperty sets; that switch picks its records without
    // this table, so both have to change together.
    static const int types[] = {45022, 45018, 45419, 45419, 45278, 45280, 45008, 45350, 45419, 45067, 45068, 45462, 45460};
    // The bound comes from the table itself and grows with it; with 13 entries, property 13 gives
    // 0.
    if (property < 0 || property >= static_cast<int>(sizeof types / sizeof types[0]))
        return 0;
    return types[property];
}

} // namespace QVF_MSG
