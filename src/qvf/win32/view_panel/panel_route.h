// How the panel window routes a platform message that its window task brought: by message type,
// the body is read into the catalogue's record (set to its defaults first) and the record goes
// to one handler of the panel or to the host. A body that does not decode reaches nobody and
// logs nothing; 4320 is decoded and dropped; any other type logs one WARNING line.
//
// The step has no window: the panel window is one sink, a fuzz target another.
//
// Threads: whatever thread calls it; the record lives on its stack (large ones on the heap)
// during the sink's call only.
#ifndef QVF_WIN32_VIEW_PANEL_PANEL_ROUTE_H_
#define QVF_WIN32_VIEW_PANEL_PANEL_ROUTE_H_

#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_rtc_msg.h"

class COrxMsg;

class IPanelRouteSink {
public:
    virtual ~IPanelRouteSink() {}
    virtual int OnStartPlayRsp(CStartPlayRsp &rsp) = 0;
    virtual int OnStopPlayRsp(CStopPlayRsp &rsp) = 0;
    virtual int OnPlayBackRange(CPlayBackRange &range) = 0;
    virtual int OnNotifyPlayTime(CNotifyPlayTimeMsg &notify) = 0;
    virtual int OnGetMediaInfoRsp(CGetMediaInfoRsp &rsp) = 0;
    virtual int OnFindCaptureDeviceRsp(CQvfFindCaptureDeviceRsp &rsp) = 0;
    virtual int OnLanUDPStreamStopped(CQvfLanUDPStreamStopped &notify) = 0;
    virtual int OnCaptureDeviceNotAliveNotify(CQvfCaptureDeviceNotAliveNotify &notify) = 0;
    virtual int OnViewerNotAliveNotify(CQvfViewerNotAliveNotify &notify) = 0;
    virtual int OnCommonUDPMsg(CQvfCommonUDPMsg &msg) = 0;
    virtual int OnStreamStatNotify(CStreamStatNotify &notify) = 0;
    // The host's rows: the message type and its decoded record.
    virtual int ToHost(int msgType, void *record) = 0;
};

// The sink's answer; -1 when the body does not decode, 0 for 4320 and unknown types.
int RoutePanelMsg(const COrxMsg *msg, IPanelRouteSink &sink);

#endif  // QVF_WIN32_VIEW_PANEL_PANEL_ROUTE_H_
