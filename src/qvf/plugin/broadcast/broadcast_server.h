// CBroadcastServerService: the answering side of the LAN plug-in, the capture device that peers
// find and view. A reactor service (15279, 1) with its own 4 ms tick thread, one UDP socket bound
// to 0.0.0.0 at the listen port (opened when the UI names the capture or the client moves the
// port), and the datagram layer for its replies.
//
// Every datagram it accepts is answered at once to the sender's address and port with the
// request's message id, repetitions included; the effects on local services (viewer publishing,
// forwarded notices) happen for the first copy only. A copy is a repetition when its (sender IP,
// message id) is in the repetition map, which the timer ages every 1000 ticks (about 4 s) and
// which holds at most MAX_RECV_ENTRIES entries: a new one beyond that replaces the oldest.
//
// Viewers: a view request adds its sender while the capture-chain manager exists; a stop-view,
// or a publish-stopped notice of this machine, removes it. A viewer that sends no liveness probe
// for 17 s (the datagram layer's time-out + 2 s) is reported to the UI at the next expiry and
// again every expiry more than 17 s after the report.
//
// Everything runs on the service's thread; nothing is locked.
#ifndef QVF_PLUGIN_BROADCAST_BROADCAST_SERVER_H_
#define QVF_PLUGIN_BROADCAST_BROADCAST_SERVER_H_

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <utility>

#include "orx/base/orx_string.h"
#include "orx/service/orx_msec_timer_task.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/plugin/broadcast/udp_service.h"

class CBroadcastServerService;
template <class S> class CLanServiceSocketHandler;
// The service's UDP socket in its reactor (udp_socket_handler.h).
using CBroadcastServerHandler = CLanServiceSocketHandler<CBroadcastServerService>;

enum {
    QVF_BROADCAST_SERVER_SERVICE_TYPE = 15279,
    QVF_BROADCAST_CLIENT_SERVICE_TYPE = 15280,
    QVF_UDP_SOURCE_SERVICE_TYPE = 15281,
    QVF_CRYPTO_MODULE_SERVICE_TYPE = 15289,
    QVF_CAPTURE_CHAIN_MANAGER_TYPE = 15258,
    QVF_BROADCAST_DEFAULT_LISTEN_PORT = 4985
};

class CBroadcastServerService : public CMsecTimerTask<COrxService>,
                                public COrxServiceTimerHandler,
                                public CUDPService {
public:
    enum : uint32_t {
        TIMER_TICKS = 1000,        // about 4 s of 4 ms ticks
        MAX_RECV_ENTRIES = 4096,   // cap of the repetition map
    };
    typedef std::pair<COrxString, uint32_t> RecvKey;  // (peer IP text, message id)
    struct CRecvEntry {
        uint32_t m_nTick = 0;
        std::list<RecvKey>::iterator m_order;  // place in the insertion order
    };

    CBroadcastServerService();
    ~CBroadcastServerService() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnTimeOut() override;

    int OnOrxService(CQvfRegistUIToBroadcastServer &rec, const COrxMsgAddr &from);
    int OnOrxService(CSetCaptureNameReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CSetBroadcastIPInfo &rec, const COrxMsgAddr &from);
    int OnOrxService(CLanPublishStateNotify &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &from);

    // One datagram from ip:port: 0 handled (also when its body did not decode), -1 rejected.
    int OnRecvUDPMsg(const char *data, uint32_t length, const COrxString &ip, uint16_t port);

    // State, for tests (service thread only).
    int32_t GetListenPort() const { return m_nListenPort; }
    int32_t GetAppType() const { return m_nAppType; }
    CBroadcastServerHandler *GetHandler() const { return m_pHandler; }
    const std::set<COrxString> &Viewers() const { return m_setViewer; }
    const std::map<COrxString, uint32_t> &AliveTicks() const { return m_mapAliveTick; }
    const std::map<RecvKey, CRecvEntry> &RecvMsgs() const { return m_mapRecvMsg; }
    const COrxMsgAddr &GetUIAddr() const { return m_uiAddr; }
    // The capture state a search is answered with: 2 with a viewer, 1 capturing, else 0.
    int32_t CaptureState() const;

    using COrxService::SendOrxMessage;

private:
    void OnFindReq(CQvfFindCaptureDeviceReq &req, const COrxString &ip, uint16_t port, bool repeat);
    void OnViewReq(CQvfViewCaptureDeviceReq &req, const COrxString &ip, uint16_t port, bool repeat);
    void OnStopViewReq(CQvfStopViewCaptureDeviceReq &req, const COrxString &ip, uint16_t port, bool repeat);
    void OnStreamStopped(CQvfLanUDPStreamStopped &req, const COrxString &ip, uint16_t port, bool repeat);
    void OnKeepAlive(const COrxString &ip, uint16_t port);
    void OnPublishInit(CQvfPublishInitNotify &req, const COrxString &ip, uint16_t port, bool repeat);
    void OnCommonMsg(CQvfCommonUDPMsg &req, const COrxString &ip, uint16_t port, bool repeat);
    void OnRawMsg(CQvfCommonRawUDPMsg &req, const COrxString &ip, uint16_t port, bool repeat);

    int OpenSocket();
    void CloseSocket();
    void RecordRecvMsg(const RecvKey &key, uint32_t now);
    void EraseRecvMsg(std::map<RecvKey, CRecvEntry>::iterator it);
    COrxMsgAddr Here(short taskType, short taskId) const;
    template <class T> int Send(const T &rec, const COrxMsgAddr &to);

    COrxString m_strBindIP;
    int32_t m_nListenPort;
    int32_t m_nAppType;
    bool m_bCaptureStarted;
    CBroadcastServerHandler *m_pHandler;
    COrxString m_strCaptureName;
    COrxString m_strCaptureInfo;
    std::set<COrxString> m_setViewer;
    COrxMsgAddr m_uiAddr;
    std::map<RecvKey, CRecvEntry> m_mapRecvMsg;
    std::list<RecvKey> m_lstRecvOrder;  // keys of m_mapRecvMsg, oldest first
    std::map<COrxString, uint32_t> m_mapAliveTick;
};

class CBroadcastServerFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override;

private:
    short m_nCount = 0;
};

#endif // QVF_PLUGIN_BROADCAST_BROADCAST_SERVER_H_
