// CBroadcastClientService: the searching and viewing side of the LAN plug-in. A reactor service
// (15280, 1) with its own 4 ms tick thread and one unbound UDP socket with broadcast permission,
// used through the datagram layer. It only sends requests and consumes their replies; peers'
// requests reach the broadcast server.
//
// Search: a search request sends the find request to every address of the broadcast set (which
// always holds "255.255.255.255"), to the adapters' subnet broadcast addresses and to the valid
// lines of "fake_lan_ip.txt" in the current folder; later passes, on the timer (50 ticks, about
// 200 ms), repeat it to the broadcast set only with gaps growing by 500 ms up to 5000 ms until a
// stop-search. Device reports go to the task of the last search request.
//
// Viewing: a view request sends the waiting view datagram and probes the device once a second;
// a device silent for the datagram layer's time-out is reported to that task every time-out.
//
// Everything runs on the service's thread; nothing is locked.
#ifndef QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_H_
#define QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_H_

#include <cstdint>
#include <map>
#include <set>

#include "orx/base/orx_string.h"
#include "orx/service/orx_msec_timer_task.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/plugin/broadcast/broadcast_server.h"
#include "qvf/plugin/broadcast/udp_service.h"

class CBroadcastClientService;
template <class S> class CLanServiceSocketHandler;
// The service's UDP socket in its reactor (udp_socket_handler.h).
using CBroadcastClientHandler = CLanServiceSocketHandler<CBroadcastClientService>;

class CBroadcastClientService : public CMsecTimerTask<COrxService>,
                                public COrxServiceTimerHandler,
                                public CUDPService {
public:
    enum : uint32_t {
        TIMER_TICKS = 50,            // about 200 ms of 4 ms ticks
        SEARCH_INTERVAL_START = 500,  // ms before the second pass
        SEARCH_INTERVAL_STEP = 500,
        SEARCH_INTERVAL_MAX = 5000,
        PROBE_INTERVAL = 1000,
        LOCAL_IP_REFRESH = 10000,     // a report older than this refreshes the local addresses
        FAKE_IP_MAX_LINES = 256,
        FAKE_IP_MAX_LINE = 64
    };

    CBroadcastClientService();
    ~CBroadcastClientService() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnTimeOut() override;
    void OnRequestTimeOut(uint32_t type, const COrxString &ip, uint16_t port) override;

    int OnOrxService(CSetCaptureNameReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CSetBroadcastIPInfo &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfFindCaptureDeviceReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfFindCaptureDeviceRsp &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfStopFindCaptureDeviceReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfViewCaptureDeviceReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfStopViewCaptureDeviceReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfPublishInitNotify &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfCommonUDPMsg &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfTrans2PeerMsg &rec, const COrxMsgAddr &from);

    // One datagram from ip:port: 0 handled (also when its body did not decode or nothing waited
    // for it), -1 rejected.
    int OnRecvUDPMsg(const char *data, uint32_t length, const COrxString &ip, uint16_t port);

    // Rebuilds the local addresses from the adapters and widens the broadcast set.
    void RefreshLocalIP();

    // State, for tests (service thread only).
    CBroadcastClientHandler *GetHandler() const { return m_pHandler; }
    int32_t GetBroadcastPort() const { return m_nBroadcastPort; }
    uint32_t GetSearchTick() const { return m_nSearchTick; }
    uint32_t GetSearchInterval() const { return m_nSearchInterval; }
    const std::set<COrxString> &BroadcastIPs() const { return m_setBroadcastIP; }
    const std::set<COrxString> &LocalIPs() const { return m_setLocalIP; }
    const std::map<COrxString, uint32_t> &AliveTicks() const { return m_mapAliveTick; }
    const std::map<COrxString, uint32_t> &ProbeTicks() const { return m_mapProbeTick; }
    const COrxMsgAddr &GetUIAddr() const { return m_uiAddr; }

    using COrxService::SendOrxMessage;

protected:
    // One find datagram to ip at the broadcast port (a seam for tests that must not broadcast).
    virtual void SendFind(const CQvfFindCaptureDeviceReq &req, const COrxString &ip);
    // The adapters' (address, broadcast address) pairs of usable entries (a seam for tests).
    virtual void GetAdapterIPs(std::map<COrxString, COrxString> &out);

private:
    void OnDeviceReport(CQvfFindCaptureDeviceRsp &rsp, uint32_t now);
    void RefreshIfStale(uint32_t now);
    void FillSearch(CQvfFindCaptureDeviceReq &req) const;
    void RestartTimer();
    COrxMsgAddr Here(short taskType, short taskId) const;
    template <class T> int Send(const T &rec, const COrxMsgAddr &to);

    std::set<COrxString> m_setBroadcastIP;
    std::set<COrxString> m_setConfigLocalIP;
    std::set<COrxString> m_setLocalIP;
    int32_t m_nBroadcastPort;
    int32_t m_nAppType;
    uint32_t m_nSearchTick;
    uint32_t m_nSearchInterval;
    uint32_t m_nRefreshTick;
    COrxString m_strCaptureName;
    COrxString m_strCaptureInfo;
    std::map<COrxString, uint32_t> m_mapAliveTick;
    std::map<COrxString, uint32_t> m_mapProbeTick;
    CBroadcastClientHandler *m_pHandler;
    COrxMsgAddr m_uiAddr;
};

class CBroadcastClientFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override;

private:
    short m_nCount = 0;
};

#endif // QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_H_
