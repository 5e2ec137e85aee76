// Feeds arbitrary platform messages to the panel window's routing step, without a window: the
// first byte picks the message type (one of the routed types, or with 0xFF the next two bytes as
// any type), the rest is the body. Every record that reaches a handler or the host must
// re-encode to no more bytes than the body held (the body's own bytes were read, nothing
// invented); a body that does not decode reaches nobody.
#include "qvf/win32/view_panel/panel_route.h"

#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_record.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const int kTypes[] = {45005, 45011, 45017, 45016, 45003, 45376, 45391, 45381, 45382, 45374, 45400, 45013,
                      45036, 45021, 4320,  45052, 45401, 55070, 45444, 45433, 45427, 45429, 45458, 45449,
                      45431, 45442, 45446, 45456};

size_t g_bodyLen = 0;

template <class T> int Check(const T &rec)
{
    if (QVF_MSG::BinarySize(rec) > g_bodyLen)
        __builtin_trap();
    std::string bytes(QVF_MSG::BinarySize(rec), '\0');
    QVF_MSG::EncodeBinary(rec, &bytes[0]);
    return 0;
}

class CCheckingSink : public IPanelRouteSink {
public:
    int OnStartPlayRsp(CStartPlayRsp &r) override { return Check(r); }
    int OnStopPlayRsp(CStopPlayRsp &r) override
    {
        // The window is the panel's to fill in; the body never sets it.
        if (r.m_nWinID != -1)
            __builtin_trap();
        return Check(r);
    }
    int OnPlayBackRange(CPlayBackRange &r) override { return Check(r); }
    int OnNotifyPlayTime(CNotifyPlayTimeMsg &r) override { return Check(r); }
    int OnGetMediaInfoRsp(CGetMediaInfoRsp &r) override { return Check(r); }
    int OnFindCaptureDeviceRsp(CQvfFindCaptureDeviceRsp &r) override { return Check(r); }
    int OnLanUDPStreamStopped(CQvfLanUDPStreamStopped &r) override { return Check(r); }
    int OnCaptureDeviceNotAliveNotify(CQvfCaptureDeviceNotAliveNotify &r) override { return Check(r); }
    int OnViewerNotAliveNotify(CQvfViewerNotAliveNotify &r) override { return Check(r); }
    int OnCommonUDPMsg(CQvfCommonUDPMsg &r) override { return Check(r); }
    int OnStreamStatNotify(CStreamStatNotify &r) override { return Check(r); }
    int ToHost(int type, void *p) override
    {
        switch (type) {
        case 45013: return Check(*static_cast<CStartAVCaptureRsp *>(p));
        case 45036: return Check(*static_cast<CPlayVideoSizeChange *>(p));
        case 45021: return Check(*static_cast<CSnapShotRsp *>(p));
        case 45052: return Check(*static_cast<CDownloadSizeNotify *>(p));
        case 45401: return Check(*static_cast<CCaptureQualityNotify *>(p));
        case 55070: return Check(*static_cast<CRtcTranscodingCtrlRsp *>(p));
        case 45444: return Check(*static_cast<QVF_GW::CCmAddUserRsp *>(p));
        case 45433: return Check(*static_cast<CCmMsgStartSessionRsp *>(p));
        case 45427: return Check(*static_cast<CCmMsgInitRsp *>(p));
        case 45429: return Check(*static_cast<CCmMsgExitRsp *>(p));
        case 45458: return Check(*static_cast<CCmKeyExpiredNotfy *>(p));
        case 45449: return Check(*static_cast<CCmChangePwdRsp *>(p));
        case 45431: return Check(*static_cast<CCmMsgCtrlRsp *>(p));
        case 45442: return Check(*static_cast<CCmGetCallIdRsp *>(p));
        case 45446: return Check(*static_cast<QVF_GW::CCmErrorReportMsg *>(p));
        case 45456: return Check(*static_cast<CCmMsgProcessIMRsp *>(p));
        default: __builtin_trap();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int type = 0;
    size_t skip = 1;
    if (data[0] == 0xFF) {
        if (size < 3)
            return 0;
        type = data[1] << 8 | data[2];
        skip = 3;
    } else {
        type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    }
    g_bodyLen = size - skip;
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(g_bodyLen));
    if (!msg)
        return 0;
    msg->SetMsgType(type);
    if (g_bodyLen)
        std::memcpy(msg->GetMessageBodyPtr(), data + skip, g_bodyLen);
    CCheckingSink sink;
    RoutePanelMsg(msg, sink);
    ORX::FreeOrxMsg(msg);
    return 0;
}
