/*
 * Stands in for the node around the LAN broadcast services, so that their receive paths run in one
 * process with no real dispatcher, configuration or peers. A factory puts a service into a
 * container, and what the service then sends comes back to that container, which decodes it by
 * type, frees it and traps if it does not decode. Lookups of other tasks go to a dispatcher stub
 * steered by one flag, which the harness sets before it feeds a datagram. Sockets are opened on
 * loopback only.
 */
#include "lan_server_stubs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "orx/configure/orx_configure.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/orx_appmanager.h"
#include "orx/orx_thread_task.h"
#include "orx/orx_comm_func.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/broadcast/broadcast_server.h"
#include "qvf/plugin/broadcast/broadcast_client.h"

// The adapters are not what is fuzzed.
bool CPublicFunction::GetLocalIP(std::vector<WinIPInfo> &adapters)
{
    WinIPInfo one;
    WinIPAddr addr;
    addr.bUsable = true;
    addr.strIP = "127.0.0.3";
    addr.strBroadcast = "127.255.255.255";
    one.lstAddr.push_back(addr);
    adapters.push_back(one);
    return true;
}

namespace {

bool g_capture = false;
// Only the address of this byte matters: it serves as the dispatcher and as the found task.
// Neither pointer may be used to reach members, since no such object lies behind it.
char g_dispatcher;

// Every message the server sends is decoded by its type (a record that does not decode is a
// fault of the encoder) and dropped; a crypto block's reference is released as its receiver would.
class CRecordingContainer : public IServiceContainer {
public:
    int RegistOrxService(IOrxServiceFactory *) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, CSynchCtrlMsg *, bool) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, CAsyncCtrlMsg *, bool) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, COrxMsg *, bool) override { return -1; }
    int OrxServiceRegistHandler(CServiceHandler *, unsigned long) override { return 0; }
    int OrxServiceUnRegistHandler(CServiceHandler *, unsigned long) override { return 0; }
    void OnServiceExit(COrxService *) override {}
    short GetServiceContainerID() override { return 1; }
    COrxService *GetOrxService(short) override { return nullptr; }
    int OrxServiceSetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int OrxServiceCancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void OrxServiceResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *, short, int16_t &, bool) override { return -1; }
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *, const COrxTypeIDPair &, bool) override { return -1; }
    // Takes ownership of the message: it is freed here whether or not it decoded, and 0 tells the
    // sender it went out. The overloads above return -1 and free nothing.
    int OrxServiceSendOrxMsg(COrxMsg *msg, bool) override
    {
        bool ok = true;
        switch (msg->GetMsgType()) {
        case CQvfTrans2PeerMsg::kMsgType: {
            CQvfTrans2PeerMsg rec;
            ok = QVF_MSG::DecodeOrxMsgBody(msg, rec) == 0;
            // Decoding hands over a counted block by pointer, and the record going out of scope is
            // not relied on to drop it. Without this release each such message would leave a block
            // behind.
            if (ok && rec.m_pData.m_ptr)
                RcRelease(rec.m_pData.m_ptr);
            break;
        }
        case CQvfFindCaptureDeviceRsp::kMsgType: ok = Decodes<CQvfFindCaptureDeviceRsp>(msg); break;
        case CPublishToLanViewerReq::kMsgType: ok = Decodes<CPublishToLanViewerReq>(msg); break;
        case CStopPublishToLanViewerReq::kMsgType: ok = Decodes<CStopPublishToLanViewerReq>(msg); break;
        case CQvfLanUDPStreamStopped::kMsgType: ok = Decodes<CQvfLanUDPStreamStopped>(msg); break;
        case CQvfPublishInitNotify::kMsgType: ok = Decodes<CQvfPublishInitNotify>(msg); break;
        case CQvfCommonUDPMsg::kMsgType: ok = Decodes<CQvfCommonUDPMsg>(msg); break;
        case CQvfViewerNotAliveNotify::kMsgType: ok = Decodes<CQvfViewerNotAliveNotify>(msg); break;
        case CSetCaptureNameReq::kMsgType: ok = Decodes<CSetCaptureNameReq>(msg); break;
        // An unlisted type counts as a failure and traps, so a service that starts sending a new
        // message needs a case here.
        default: ok = false;
        }
        // Must follow the decoding, which reads from the message.
        ORX::FreeOrxMsg(msg);
        if (!ok)
            __builtin_trap();
        return 0;
    }
    int OrxServiceGetItemsInMQ() const override { return 0; }

private:
    template <class R> static bool Decodes(COrxMsg *msg)
    {
        R rec;
        return QVF_MSG::DecodeOrxMsgBody(msg, rec) == 0;
    }
};

} // namespace

// No configuration: every key keeps its default.
COrxConfigure *COrxConfigure::LazyInstance() { return nullptr; }
int COrxConfigure::GetOrxProfileInt(const char *, int &) { return -1; }

// The dispatcher knows one task, the capture-chain manager, when the input says so.
CDispatcherCenter *CDispatcherCenter::LazyInstance() { return reinterpret_cast<CDispatcherCenter *>(&g_dispatcher); }
// Both type and id must match while the flag is set: the manager's type with id 1 gives a non-null
// task, with id 2 null.
IOrxTask *CDispatcherCenter::GetOrxTask(short type, short id)
{
    return g_capture && type == QVF_CAPTURE_CHAIN_MANAGER_TYPE && id == 1 ? reinterpret_cast<IOrxTask *>(&g_dispatcher)
                                                                           : nullptr;
}

// What a service's exit and quit would ask of the node; the fuzzer never ends the service.
IOrxTask *CDispatcherCenter::FindOrxTask(short, short) { return nullptr; }
IOrxTask *CDispatcherCenter::UnRegistOrxTask_i(short, short) { return nullptr; }
void CDispatcherCenter::UnRegMsgType(const COrxTypeIDPair &) {}
void CDispatcherCenter::RemoveRegMsgTypeListener(IOrxTask *) {}
int CDispatcherCenter::RemoveDetachedTask(const COrxTypeIDPair &) { return -1; }
IOrxTask *CDispatcherCenter::FindDetachedTask(const COrxTypeIDPair &) { return nullptr; }
// These locks exclude nobody, so code relying on them must stay on one thread here.
void COrxRWLock::WriteLock() {}
void COrxRWLock::WriteUnlock() {}
COrxAppManager *COrxAppManager::Instance() { return nullptr; }
void OrxFreeConfigureChange(CConfigureChangeMessage *) {}
void OrxFreeLogConfigChangeList(void *) {}

namespace ORX {
ACE_HANDLE OpenPort(const COrxString &, uint16_t)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    // The port asked for is ignored and sin_port stays zero, so the system picks a free one and
    // parallel runs do not collide.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    return ACE_INVALID_HANDLE;
}
} // namespace ORX

namespace fuzzlan {

CBroadcastServerService *MakeServer()
{
    // Static because the service keeps being used after this function returns and needs its
    // container for as long.
    static CRecordingContainer container;
    tbasic_set_log_callback([](int, const char *) {});  // the trace lines are not what is tested
    auto *server = new CBroadcastServerService;
    server->SetServiceContainer(&container);
    CSetCaptureNameReq name;
    name.m_strName = "hall";
    server->OnOrxService(name, COrxMsgAddr());
    return server;
}

// The flag holds until the next call, so it is set anew for each input. A first byte of 6 has the
// 4 bit set, giving a present manager, and its low two bits pick sender 127.0.0.3.
void SetCapturePresent(bool present) { g_capture = present; }

CBroadcastClientService *MakeClientInContainer()
{
    static CRecordingContainer container;
    tbasic_set_log_callback([](int, const char *) {});
    auto *client = new CBroadcastClientService;
    client->SetServiceContainer(&container);
    return client;
}

} // namespace fuzzlan
