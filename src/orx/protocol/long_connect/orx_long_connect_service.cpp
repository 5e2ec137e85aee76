/*
 * Runs the life of a connection between two nodes: shake-hand, registration as the peer's task,
 * sending, heartbeats, loss and reconnection. A shared base owns the message handler and the send
 * gate; the connecting end adds a connector and a retry timer, the accepting end decides who may
 * hold a type and id. After a good shake-hand the socket moves from the shake-hand handler to the
 * message handler. Senders on other threads meet the service's thread at m_gate, under its mutex.
 * On a loss the service moves from the dispatcher's task table to its detached one; then the
 * connecting end retries and the accepting end exits.
 */
#include "orx/protocol/long_connect/orx_long_connect_service.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "orx/base/orx_socket.h"
#include "orx/configure/orx_configure.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_connect_info.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_appmanager.h"
#include "orx/protocol/long_connect/orx_msg_frame.h"
#include "orx/protocol/orx_connection_roster.h"
#include "orx/protocol/orx_peer_limits.h"
#include "orx/protocol/otp/otp_wire.h"
#include "orx/stream_io.h"

namespace {

const short LONG_CONNECT_CONTAINER_TYPE = 2;
// A connection that has gone this many heartbeat periods without a byte may be replaced by a
// new shake-hand of the same peer from the same address (one period is normal: the peer's
// heartbeat may simply not have come yet).
const int STALE_LOST_HB = 2;

// A flood of accepted connections must not rotate the run log away.
COrxLogRateLimit g_acceptedLines(1000);

void OwnNode(short &type, short &id)
{
    // Without an application manager both values are 0.
    COrxAppManager *app = COrxAppManager::Instance();
    type = app ? app->GetNodeType() : 0;
    id = app ? app->GetNodeID() : 0;
}

// Both outputs are written on every path: a failed call gives an empty ip and port 0, not the
// caller's old values.
void SockAddr(ACE_HANDLE h, bool peer, COrxString &ip, uint16_t &port)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int rc = peer ? ::getpeername(h, reinterpret_cast<sockaddr *>(&a), &len)
                  : ::getsockname(h, reinterpret_cast<sockaddr *>(&a), &len);
    char text[INET_ADDRSTRLEN] = "";
    if (rc == 0 && a.sin_family == AF_INET)
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = rc == 0 ? ntohs(a.sin_port) : 0;
}

} // namespace

// ---------------------------------------------------------------- common part

COrxLongConnectService::COrxLongConnectService()
    : m_heartbeatTimer(this), m_nPeerIpPort(0), m_nLocalIpPort(0), m_pMessageHandler(nullptr),
      m_nHBInterval(DEFAULT_HB_INTERVAL), m_nMaxLostHB(DEFAULT_MAX_LOST_HB), m_nLostHB(0), m_factory(this)
{
}

COrxLongConnectService::~COrxLongConnectService()
{
    // Releasing the handler first lets its Reset move a stray into its own queue and clear
    // m_gate.stray, so the free below usually gets null, which does nothing.
    ReleaseMessageHandler();
    std::free(m_gate.stray);  // only left when the handler went before taking it
}

// The object must come from new, because a refused request ends in delete this. A caller must not
// touch it after a result of -1.
int COrxLongConnectService::Init()
{
    if (RegistOrxReactorServiceContainer(nullptr, LONG_CONNECT_CONTAINER_TYPE, 0) != 0) {
        ORX_LOG_ERROR("no service container for long connections, type:%d.", LONG_CONNECT_CONTAINER_TYPE);
        delete this; // never hosted: nobody else would free it (an accepted socket is closed)
        return -1;
    }
    // The node's frame cap, read once (a missing key keeps the default).
    static std::once_flag capRead;
    // Several services may start at the same time; call_once lets one of them read the setting
    // while the others wait, so none goes on before the cap is set.
    std::call_once(capRead, [] {
        COrxConfigure *conf = COrxConfigure::LazyInstance();
        int cap = 0;
        if (conf && conf->IsDatabaseOpen() && conf->GetOrxProfileInt("ORX_MAX_MSG_FRAME_LEN", cap) == 0)
            ORX::OrxSetMaxMsgFrameLen(cap);
    });
    if (RegistOneOrxService(&m_factory, LONG_CONNECT_CONTAINER_TYPE) == 0)
        return 0;
    // The container refused the request before taking the service (the node is stopping):
    // nobody else would free it. A service it took is its own, even after a failed start.
    if (!m_factory.Taken()) {
        ORX_LOG_ERROR("no container took the long connection, type:%d.", LONG_CONNECT_CONTAINER_TYPE);
        delete this;
    }
    return -1;
}

int COrxLongConnectService::OnInit()
{
    m_pMessageHandler = new (std::nothrow) CMessageHandler(this);
    if (!m_pMessageHandler)
        return -1;
    m_pMessageHandler->SetMaxCachedBytes(DEFAULT_MAX_QUEUED_BYTES);
    // The gate starts closed. It first opens when OpenSendGateIfIdle finds a connected socket with
    // nothing waiting, for example after the first posted message was written.
    m_pMessageHandler->SetSendGate(&m_gate);
    COrxAppManager *app = COrxAppManager::Instance();
    // A setting of 0 or less counts as not set and gives the default, as does a missing
    // application manager.
    m_nHBInterval = app && app->GetHBInterval() > 0 ? app->GetHBInterval() : DEFAULT_HB_INTERVAL;
    m_nMaxLostHB = app && app->GetMaxLostHB() > 0 ? app->GetMaxLostHB() : DEFAULT_MAX_LOST_HB;
    return 0;
}

void COrxLongConnectService::ReleaseMessageHandler()
{
    if (!m_pMessageHandler)
        return;
    if (m_pMessageHandler->get_handle() != ACE_INVALID_HANDLE)
        ORX_LOG_PEER(ORX_LOG_WARNING, "UnRegistHandler handle:%d, peer type:%d.", m_pMessageHandler->get_handle(), GetTaskType());
    // Called here and not left to ReleaseServiceHandler, which cleans up only with the last
    // reference. Inside a reactor call there is one more, and the handler would outlive this
    // service with an open socket and a pointer to its gate.
    m_pMessageHandler->Reset();
    m_pMessageHandler->ReleaseBuffer();
    m_pMessageHandler->SetSendGate(nullptr);  // closed by Reset; the handler may outlive us
    m_pMessageHandler->ReleaseServiceHandler();
    m_pMessageHandler = nullptr;
}

int COrxLongConnectService::OnExit()
{
    ReleaseMessageHandler();
    if (m_heartbeatTimer.IsValidTimerHandler())
        CancelTimer(&m_heartbeatTimer);
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    {
        // The lock covers just the unbinding; the scope ends it before OnQuitService runs.
        COrxDispatcherWriteGuard g(d->GetRWLock());
        d->UnBindRemoteMsgTypes_i(this);
    }
    OnQuitService();
    return COrxService::OnExit();
}

// Used by Decide when this service did not become the peer's task. It calls the base OnExit by its
// qualified name, so the OnExit overrides here do not run, no dispatcher lock is taken and no
// remote message types are unbound. The shake-hand handler, whose callback is still running in
// that case, is left to the destructor.
void COrxLongConnectService::QuitNow()
{
    ReleaseMessageHandler();
    if (m_heartbeatTimer.IsValidTimerHandler())
        CancelTimer(&m_heartbeatTimer);
    OnQuitService();
    COrxService::OnExit();
}

bool COrxLongConnectService::IsPeerAddr(const COrxString &addr) const
{
    // Decide asks this of a different service, whose own thread may be in SetAddrs at that moment,
    // hence the mutex.
    std::lock_guard<std::mutex> g(m_addrMutex);
    return m_strPeerIp.size() == addr.size() && std::strcmp(m_strPeerIp.c_str(), addr.c_str()) == 0;
}

void COrxLongConnectService::SetAddrs(ACE_HANDLE socket)
{
    // The addresses are looked up into locals first, so no system call runs under the mutex and a
    // reader sees the four values change together. An invalid socket clears them all.
    COrxString peer, local;
    uint16_t peerPort = 0, localPort = 0;
    if (socket != ACE_INVALID_HANDLE) {
        SockAddr(socket, true, peer, peerPort);
        SockAddr(socket, false, local, localPort);
    }
    std::lock_guard<std::mutex> g(m_addrMutex);
    m_strPeerIp = peer;
    m_nPeerIpPort = peerPort;
    m_strLocalIp = local;
    m_nLocalIpPort = localPort;
}

int COrxLongConnectService::SendDirect(const char *data, uint32_t length)
{
    if (!m_pMessageHandler || m_pMessageHandler->get_handle() == ACE_INVALID_HANDLE) {
        ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to send message[type:%d,id:%d] for handle is INVALID!", GetTaskType(), GetTaskID());
        return -1;
    }
    // Past the queue, as before, but never between the bytes of a sender on another thread.
    m_pMessageHandler->FlushStray();
    const int rc = SendOrxMessage_n(data, length, m_pMessageHandler->get_handle());
    if (m_pMessageHandler)
        m_pMessageHandler->OpenSendGateIfIdle();
    return rc;
}

int COrxLongConnectService::WriteAck(ACE_HANDLE socket, bool accepted)
{
    COrxMsg *ack = ORX_OTP::MakeShakeHandAck(accepted);
    if (!ack)
        return -1;
    // The length is read while the header is still in host order, before HtonHeader converts it.
    const unsigned len = static_cast<unsigned>(ack->GetTotalLen());
    ack->HtonHeader();
    int rc = SendOrxMessage_n(ack->GetWirePtr(), len, socket);
    ORX::FreeOrxMsg(ack);
    return rc;
}

// The caller holds the dispatcher's write lock. The pair must be free in the task table, and a
// detached entry is accepted only if it is this service itself, as when a connecting end comes
// back. If registration then fails, that entry is put back so a later shake-hand still finds the
// parked service.
int COrxLongConnectService::RegisterAsPeer_i(short type, short id)
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    if (d->FindOrxTask(type, id))
        return -1;
    IOrxTask *parked = d->FindDetachedTask(COrxTypeIDPair(type, id));
    if (parked && parked != this)
        return -1;
    d->RemoveDetachedTask(COrxTypeIDPair(type, id));
    if (d->RegistOrxTask_i(this, type, id, false) == 0)
        return 0;
    if (parked)
        d->AddDetachedTask(this);
    return -1;
}

int COrxLongConnectService::OnShakeHandSuccess(ACE_HANDLE socket)
{
    int size = SOCKET_BUFFER_SIZE;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (!m_pMessageHandler) {
        OrxCloseSocket(socket);
        return -1;
    }
    // If a connection is still attached, both sockets are closed and the attempt fails, so the
    // handler never gets a second socket on top of the first.
    if (m_pMessageHandler->get_handle() != ACE_INVALID_HANDLE) {
        m_pMessageHandler->Reset();
        OrxCloseSocket(socket);
        return -1;
    }
    m_pMessageHandler->set_handle(socket);
    // Must come before PostConnectNotice, which copies these addresses into the notice.
    SetAddrs(socket);
    if (m_pMessageHandler->RegistHandler(ORX_READ_MASK) != 0) {
        ORX_LOG_PEER(ORX_LOG_WARNING, "Register handle when shakehand with remote(%s:%d) failed at ORX forwarder, type:%d, handle:%d.",
                        m_strPeerIp.c_str(), m_nPeerIpPort, GetTaskType(), socket);
        // Takes the socket away from the handler before the close. set_handle does not close it,
        // and a handler that kept the number would close it again in a later Reset, when it may
        // belong to another connection.
        m_pMessageHandler->set_handle(ACE_INVALID_HANDLE);
        OrxCloseSocket(socket);
        return -1;
    }
    // Ticks counted on an earlier connection must not shorten the patience with this one.
    ResetLostHB();
    if (m_heartbeatTimer.IsInValidTimerHandler())
        SetTimer(&m_heartbeatTimer, static_cast<unsigned>(m_nHBInterval), true);
    PostConnectNotice(EN_CONNECTED_MSG);
    ORX_LOG_PEER(ORX_LOG_INFO, "Shakehand with remote(%s:%d) successfully, type:%d, handle:%d.", m_strPeerIp.c_str(),
                 m_nPeerIpPort, GetTaskType(), socket);
    return 0;
}

void COrxLongConnectService::PostConnectNotice(uint32_t code)
{
    COrxConnectInfo info;
    info.m_strLocalAddr = m_strLocalIp;
    info.m_nLocalPort = m_nLocalIpPort;
    OwnNode(info.m_nLocalNodeType, info.m_nLocalNodeID);
    info.m_strRemoteAddr = m_strPeerIp;
    info.m_nRemotePort = m_nPeerIpPort;
    // Never under the write lock of a registration: the lock is not recursive.
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    COrxDispatcherReadGuard g(d->GetRWLock());
    info.m_nRemoteNodeType = GetTaskType();
    info.m_nRemoteNodeID = GetTaskID();
    std::vector<IOrxTask *> tasks;
    d->GetOrxTaskList_i(tasks);
    for (IOrxTask *task : tasks) {
        // Each task gets its own copy, because each one handles the notice on its own. A refused
        // post leaves the copy here to be freed, and a failed clone skips just that one task.
        COrxConnectInfo *copy = ORX::OrxClone(&info);
        if (!copy)
            continue;
        CAsyncCtrlMsg msg(code, copy);
        // At the tail: put in front, a down notice overtook its up notice still waiting in a
        // busy task's queue, which then took the peer for up after it had gone.
        if (task->PostOrxMessage(&msg, true) != 0)
            ORX::OrxFreeMsg(copy);
    }
}

void COrxLongConnectService::PassOnLeftover(const char *data, int length)
{
    // These bytes were read together with the shake-hand message, so the socket will not deliver
    // them again. A bad frame among them is treated like one read from the socket. Without
    // leftover the data pointer is not used.
    if (length > 0 && m_pMessageHandler && m_pMessageHandler->InjectReceived(data, length) != 0)
        m_pMessageHandler->OnReadError();
}

void COrxLongConnectService::OnHeartbeatTimer()
{
    // fetch_add returns the old value, so adding 1 gives the count of this tick. With a limit of 3
    // and no reset in between, ticks 1 to 3 send a heartbeat and tick 4 disconnects.
    const int lost = m_nLostHB.fetch_add(1, std::memory_order_relaxed) + 1;
    if (lost > m_nMaxLostHB) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Number of lost HB > %d, interval:%d, peer type:%d, handle:%d.", m_nMaxLostHB, m_nHBInterval,
                      GetTaskType(), m_pMessageHandler ? m_pMessageHandler->get_handle() : -1);
        Disconnect();
        return;
    }
    if (SendHeartbeat() == -1)
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send Heartbeat to %d.", GetTaskType());
}

void COrxLongConnectService::OnReadError(CLongConnectHandler *handler)
{
    ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to read message at CLongConnectService::OnReadError, type:%d, handle:%d.", GetTaskType(),
                  handler ? handler->get_handle() : -1);
    Disconnect();
}

void COrxLongConnectService::OnSendError(CLongConnectHandler *handler)
{
    ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send message at CLongConnectService::OnSendError, type:%d, handle:%d.", GetTaskType(),
                  handler ? handler->get_handle() : -1);
    Disconnect();
}

void COrxLongConnectService::Disconnect()
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    {
        // Unregistering and parking happen under one lock. Otherwise a shake-hand handled in
        // between would find the pair in neither table and could register a second service for the
        // same peer.
        COrxDispatcherWriteGuard g(d->GetRWLock());
        // Read under the lock: a parked service may have been registered again meanwhile.
        const COrxTypeIDPair pair = GetTypeIDPair();
        d->UnBindRemoteMsgTypes_i(this);
        // Moves the entry only if the table names this very service: type 0 was never registered,
        // and another service may hold the pair.
        if (pair.m_nTaskType != 0 && d->FindOrxTask(pair.m_nTaskType, pair.m_nTaskID) == this) {
            d->UnRegistOrxTask_i(pair.m_nTaskType, pair.m_nTaskID);
            d->AddDetachedTask(this);
        }
    }
    ResetLostHB();
    if (m_heartbeatTimer.IsValidTimerHandler())
        CancelTimer(&m_heartbeatTimer);
    if (m_pMessageHandler && m_pMessageHandler->get_handle() != ACE_INVALID_HANDLE) {
        // The notice copies the peer's addresses, so it goes out before SetAddrs clears them.
        // Reset then makes the handle invalid, so a second Disconnect posts no second notice.
        PostConnectNotice(EN_DISCONNECTED_MSG);
        SetAddrs(ACE_INVALID_HANDLE);
        ORX_LOG_PEER(ORX_LOG_WARNING, "UnRegistHandler handle:%d, peer type:%d.", m_pMessageHandler->get_handle(), GetTaskType());
        m_pMessageHandler->Reset();
    }
    // Parked, the service keeps what it queued for the peer, not room to read from it.
    if (m_pMessageHandler)
        m_pMessageHandler->ReleaseReadBuffer();
    // Comes last because the overrides end or restart the service: the accepting end exits here,
    // the connecting end starts its retry timer.
    OnConnectBroken();
}

int COrxLongConnectService::OnOrxServiceMessage(COrxMsg *msg)
{
    // The count of posted messages must go down on each path, also when nothing can be sent; a
    // message left counted would keep the gate shut.
    int rc = -1;
    if (msg && m_pMessageHandler) {
        msg->GetDesMsgAddr().SetNodeID(GetTaskID());
        const uint32_t len = static_cast<uint32_t>(msg->GetTotalLen());
        msg->HtonHeader();
        // A block that was queued or partly written counts as sent, since the handler now holds
        // its bytes; just SEND_REFUSED gives -1.
        rc = m_pMessageHandler->SendHandlerMessage(msg->GetWirePtr(), len) == CLongConnectHandler::SEND_REFUSED ? -1 : 0;
    }
    // One message fewer on its way: once none is, senders may write at once again.
    {
        std::lock_guard<std::mutex> g(m_gate.mutex);
        if (m_gate.posted != 0)
            --m_gate.posted;
        if (m_gate.posted != 0)
            return rc;
    }
    // Called after the guard's scope has ended, because OpenSendGateIfIdle locks the same mutex.
    if (m_pMessageHandler)
        m_pMessageHandler->OpenSendGateIfIdle();
    return rc;
}

// The caller holds the gate's mutex and has seen a valid fd. A result of 1 means msg was written
// or kept as the stray, and was freed. A result of 0 means the gate is closed and msg is back in
// host order with its old node id, ready for the reactor's queue. flush is set when a stray waits
// for the service's thread.
int COrxLongConnectService::WriteThroughGate_l(COrxMsg *msg, bool &flush)
{
    COrxMsgAddr &des = msg->GetDesMsgAddr();
    const short node = des.GetNodeID();
    des.SetNodeID(GetTaskID());
    const uint32_t len = static_cast<uint32_t>(msg->GetTotalLen());
    msg->HtonHeader();
    const char *wire = msg->GetWirePtr();
    ssize_t n;
    do {
        // MSG_DONTWAIT keeps a full socket from blocking the sender while it holds the mutex.
        // MSG_NOSIGNAL turns a broken connection into an error code instead of a SIGPIPE that
        // could end the process.
        n = ::send(m_gate.fd, wire, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(len)) {
        ORX::FreeOrxMsg(msg);
        return 1;
    }
    // From here the service's thread writes: what it finds tells it more than we can.
    const ACE_HANDLE fd = m_gate.fd;
    // Closed before the mutex is released, so that no other sender writes behind a cut frame.
    m_gate.fd = ACE_INVALID_HANDLE;
    if (n > 0) {
        void *block = std::malloc(sizeof(CLongConnectHandler::CSendingMessageQueueItem) + len);
        if (block) {
            auto *item = new (block) CLongConnectHandler::CSendingMessageQueueItem;
            item->m_pNext = nullptr;
            item->m_nLength = len;
            // With 300 of 1000 bytes written, the stray holds all 1000 and a count of 300. The
            // service's thread sends the other 700, or the whole frame again if the connection is
            // lost first.
            item->m_nSent = static_cast<uint32_t>(n);
            std::memcpy(item->Payload(), wire, len);
            m_gate.stray = item;
            flush = true;
            ORX::FreeOrxMsg(msg);
            return 1;
        }
        // No room to keep the rest: the cut frame ends the connection, and the message goes
        // through the queue whole to the next one.
        ::shutdown(fd, SHUT_RDWR);
    }
    msg->NtohHeader();
    msg->GetDesMsgAddr().SetNodeID(node);
    return 0;
}

// The caller holds the gate's mutex. On 0 the message was copied and freed; on -1 it still belongs
// to the caller.
int COrxLongConnectService::AddToOutbox_l(COrxMsg *msg, bool &wake)
{
    const uint32_t len = static_cast<uint32_t>(msg->GetTotalLen());
    if (m_gate.outbox.size() + len > DEFAULT_MAX_QUEUED_BYTES)
        return -1;
    msg->GetDesMsgAddr().SetNodeID(GetTaskID());
    msg->HtonHeader();
    try {
        // If append throws, the string keeps its old content, so the outbox never holds part of a
        // frame.
        m_gate.outbox.append(msg->GetWirePtr(), len);
    } catch (const std::bad_alloc &) {
        msg->NtohHeader();
        return -1;
    }
    ORX::FreeOrxMsg(msg);
    // Only the first message since the last flush asks for a wake-up: a run of 100 messages
    // joining the outbox posts one control message, not 100.
    if (!m_gate.flushQueued) {
        m_gate.flushQueued = true;
        wake = true;
    }
    return 0;
}

void COrxLongConnectService::FlushOutbox()
{
    std::string batch;
    {
        std::lock_guard<std::mutex> g(m_gate.mutex);
        // Cleared before the write, so a message that joins the outbox meanwhile asks for a flush
        // of its own.
        m_gate.flushQueued = false;
        // The swap takes the whole batch in one short step, so senders do not wait for the socket.
        // While outboxBusy is set, PostOrxMessage puts new messages into the outbox, behind this
        // batch.
        batch.swap(m_gate.outbox);
        m_gate.outboxBusy = !batch.empty();
    }
    if (m_pMessageHandler) {
        // A stray was begun before the frames of this batch were added, so its rest must go out
        // first.
        m_pMessageHandler->FlushStray();
        if (!batch.empty())
            m_pMessageHandler->SendHandlerMessage(batch.data(), static_cast<uint32_t>(batch.size()));
    }
    {
        std::lock_guard<std::mutex> g(m_gate.mutex);
        m_gate.outboxBusy = false;
    }
    if (m_pMessageHandler)
        m_pMessageHandler->OpenSendGateIfIdle();
}

// Picks one of three ways under the gate's mutex: the outbox if it holds frames or is being
// flushed; a direct write, or the outbox in a quick run, if the gate is open and nothing is
// posted; otherwise the reactor's queue. Setting msg to null marks it as consumed on the gate's
// side. If it is not null, it was counted in posted and goes to the base class.
int COrxLongConnectService::PostOrxMessage(COrxMsg *msg, bool append)
{
    if (!msg)
        return COrxService::PostOrxMessage(msg, append);
    // A message within this much of the last direct write joins the outbox: a quick run of
    // messages goes out in few writes, a lone one at once.
    const int64_t RUN_GAP_NS = 5000;
    bool flush = false;
    {
        std::lock_guard<std::mutex> g(m_gate.mutex);
        // Tested first, because a message written directly now would overtake the frames waiting
        // in the outbox.
        if (!m_gate.outbox.empty() || m_gate.outboxBusy) {
            if (AddToOutbox_l(msg, flush) != 0)
                return -1;
            msg = nullptr;
        } else if (m_gate.fd != ACE_INVALID_HANDLE && m_gate.posted == 0) {
            // The steady clock does not jump when the system time is set, so the gap between two
            // writes stays meaningful.
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
            // If the last direct write was at 1000000 ns, a message at 1004000 joins the outbox,
            // while one at 1006000 is written at once, provided the outbox was flushed by then.
            if (now - m_gate.lastDirectNs < RUN_GAP_NS) {
                if (AddToOutbox_l(msg, flush) != 0)
                    return -1;
                msg = nullptr;
            } else {
                m_gate.lastDirectNs = now;
                if (WriteThroughGate_l(msg, flush) == 1)
                    msg = nullptr;
                else
                    ++m_gate.posted;
            }
        } else {
            // Counted under the mutex and before the post. If it were counted later, another
            // sender could find the gate open and write past this message while it waits in the
            // reactor's queue.
            ++m_gate.posted;
        }
    }
    if (!msg) {
        if (flush) {
            CAsyncCtrlMsg wake(EN_LONG_CONNECT_FLUSH_MSG);
            if (COrxService::PostOrxMessage(&wake, true) != 0) {
                // The next message into the outbox asks again; a stray is taken by the next write.
                std::lock_guard<std::mutex> g(m_gate.mutex);
                m_gate.flushQueued = false;
            }
        }
        return 0;
    }
    const int rc = COrxService::PostOrxMessage(msg, append);
    // A refused message does not reach OnOrxServiceMessage, so its count is taken back here.
    if (rc != 0) {
        std::lock_guard<std::mutex> g(m_gate.mutex);
        --m_gate.posted;
    }
    return rc;
}

int COrxLongConnectService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == EN_LONG_CONNECT_FLUSH_MSG) {
        FlushOutbox();
        return 0;
    }
    if (msg->GetMsgType() != EN_LONG_CONNECT_HANDOVER_MSG)
        return COrxService::OnCtrlMsg(msg);
    // The socket number itself travels in the data pointer, so there is no memory to free. This
    // service owns the socket from here on and has to attach or close it.
    const ACE_HANDLE socket = static_cast<ACE_HANDLE>(reinterpret_cast<intptr_t>(msg->GetData()));
    if (!m_pMessageHandler) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "long connect service has disconnected and exited, type:%d, id:%d, handle:%d.", GetTaskType(),
                      GetTaskID(), socket);
        WriteAck(socket, false);
        OrxCloseSocket(socket);
        return 0;
    }
    if (m_pMessageHandler->get_handle() != ACE_INVALID_HANDLE) {
        // The peer came back while its old connection still looked up: the new one wins.
        ORX_LOG_PEER(ORX_LOG_WARNING, "The connection with %s:%d is replaced by a new shakehand, type:%d, id:%d.",
                        m_strPeerIp.c_str(), m_nPeerIpPort, GetTaskType(), GetTaskID());
        if (m_heartbeatTimer.IsValidTimerHandler())
            CancelTimer(&m_heartbeatTimer);
        // Posted while the stored addresses still describe the old connection; OnShakeHandSuccess
        // overwrites them. Tasks thus get the down notice before the up notice of the new one.
        PostConnectNotice(EN_DISCONNECTED_MSG);
        // Reset closes the old socket and keeps the queue, which SendCacheMessage below writes to
        // the new one.
        m_pMessageHandler->Reset();
    }
    // The ack has to be the first message on the new socket, because the peer reads it as the
    // answer to its shake-hand. Queued blocks follow after the handler is attached.
    bool ok = WriteAck(socket, true) == 0;
    if (ok) {
        ok = OnShakeHandSuccess(socket) == 0;
        if (ok) {
            m_pMessageHandler->SendCacheMessage();
            return 0;
        }
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to register handler, type:%d, id:%d, handle:%d.", GetTaskType(), GetTaskID(), socket);
    } else {
        // Closed here only when the ack failed; OnShakeHandSuccess closes the socket itself when
        // it fails.
        OrxCloseSocket(socket);
    }
    ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send shakehand ack message, type:%d, id:%d, handle:%d.", GetTaskType(), GetTaskID(),
                  socket);
    // Decide posts the hand-over to a service that is in the task table. With no connection to
    // show for it, the service goes back to the detached table, where the next shake-hand can find
    // it.
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    COrxDispatcherWriteGuard g(d->GetRWLock());
    if (d->FindOrxTask(GetTaskType(), GetTaskID()) == this) {
        d->UnRegistOrxTask_i(GetTaskType(), GetTaskID());
        d->AddDetachedTask(this);
    }
    return 0;
}

// ---------------------------------------------------------------- connecting end

CClientLongConnectService::CClientLongConnectService()
    : m_nPeerPort(0), m_nLocalPort(0), m_pShakeHandHandler(nullptr), m_pConnector(nullptr), m_reconnectTimer(this)
{
}

CClientLongConnectService::~CClientLongConnectService()
{
    // OnExit sets both pointers to null, so these releases matter when the service ends without
    // having run it.
    if (m_pShakeHandHandler)
        m_pShakeHandHandler->ReleaseServiceHandler();
    if (m_pConnector)
        m_pConnector->ReleaseServiceHandler();
}

void CClientLongConnectService::InitWithAddr(const char *peerAddr, uint16_t peerPort, const char *localAddr,
                                             uint16_t localPort)
{
    m_strPeerAddr = peerAddr ? peerAddr : "";
    m_nPeerPort = peerPort;
    if (localAddr) {
        m_strLocalAddr = localAddr;
        m_nLocalPort = localPort;
    } else {
        m_strLocalAddr = "";
        m_nLocalPort = 0;
    }
    // Must stay the last statement, since Init may delete this object.
    Init();
}

int CClientLongConnectService::OnInit()
{
    if (COrxLongConnectService::OnInit() != 0)
        return -1;
    m_pShakeHandHandler = new (std::nothrow) CShakeHandHandler(this);
    m_pConnector = new (std::nothrow) CLongConnectConnector<CClientLongConnectService>(this);
    // If just one of the two was created, OnExit or the destructor releases it.
    if (!m_pShakeHandHandler || !m_pConnector)
        return -1;
    // A failed connect is not a failed start: Connect arranges its own retry, so the service stays
    // hosted and OnInit returns 0.
    Connect();
    return 0;
}

// May be called in any state and more than once: without a connector or a socket it does nothing
// beyond cancelling the timer. The invalid handle set at the end prevents a second close.
void CClientLongConnectService::CloseConnector()
{
    if (!m_pConnector)
        return;
    if (m_pConnector->IsValidTimerHandler())
        CancelTimer(m_pConnector);
    ACE_HANDLE h = m_pConnector->get_handle();
    if (h != ACE_INVALID_HANDLE) {
        ORX_LOG_WARNING("UnRegistHandler handle:%d, peer type:%d.", h, GetTaskType());
        UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
        OrxCloseSocket(h);
        m_pConnector->set_handle(ACE_INVALID_HANDLE);
    }
}

void CClientLongConnectService::Connect()
{
    ORX_LOG_FINE("orx client connecting to %s:%d.", m_strPeerAddr.c_str(), m_nPeerPort);
    // Drops what an earlier attempt left behind, the connector's socket as well as the
    // shake-hand's timer and socket, so that one attempt runs at a time.
    CloseConnector();
    if (m_pShakeHandHandler->IsValidTimerHandler())
        CancelTimer(m_pShakeHandHandler);
    ACE_HANDLE old = m_pShakeHandHandler->TakeSocket();
    if (old != ACE_INVALID_HANDLE)
        OrxCloseSocket(old);
    // The connector reads a local address with port 0 as "address:port".
    std::string local = m_strLocalAddr.c_str();
    if (!local.empty() && m_nLocalPort == 0)
        local += ":0";
    // Below 0 the attempt failed at once, 0 means already connected, and above 0 it is still in
    // progress.
    int rc = m_pConnector->Connect(m_strPeerAddr.c_str(), m_nPeerPort, local.empty() ? nullptr : local.c_str(),
                                   m_nLocalPort);
    if (rc < 0) {
        ORX_LOG_WARNING("Failed to connect %s:%d.", m_strPeerAddr.c_str(), m_nPeerPort);
        CloseConnector();
        StartReconnect();
        return;
    }
    if (rc == 0) {
        ShakeHand();
        return;
    }
    // The timer bounds the wait for the connect event. It is set before the registration, so that
    // CloseConnector cancels it if registering fails.
    SetTimer(m_pConnector, CONNECT_TIMEOUT, false);
    if (RegistHandler(m_pConnector, ORX_CONNECT_MASK) != 0) {
        CloseConnector();
        StartReconnect();
    }
}

int CClientLongConnectService::OnConnectorConnected()
{
    ORX_LOG_INFO("orx client connected to %s:%d, handle:%d successfully.", m_strPeerAddr.c_str(), m_nPeerPort,
                 m_pConnector->get_handle());
    // The connector's event interest and timer must go before ShakeHand passes the socket on, or
    // two handlers would be registered for one descriptor and the connect timeout could still
    // fire.
    UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
    if (m_pConnector->IsValidTimerHandler())
        CancelTimer(m_pConnector);
    ShakeHand();
    return 0;
}

int CClientLongConnectService::OnConnectorFailed()
{
    ORX_LOG_ERROR("Failed to connect %s:%d, handle:%d.", m_strPeerAddr.c_str(), m_nPeerPort,
                  m_pConnector->get_handle());
    CloseConnector();
    StartReconnect();
    return 0;
}

int CClientLongConnectService::OnConnectorTimeOut()
{
    ORX_LOG_WARNING("orx client connect to %s:%d timeout, handle:%d", m_strPeerAddr.c_str(), m_nPeerPort,
                    m_pConnector->get_handle());
    // After a timeout the next attempt starts at once, without the RECONNECT_DELAY that follows a
    // failed connect.
    CloseConnector();
    Connect();
    return 0;
}

void CClientLongConnectService::ShakeHand()
{
    ACE_HANDLE h = m_pConnector->get_handle();
    // Ownership moves to the shake-hand handler. Clearing the connector's handle keeps a later
    // CloseConnector from closing the socket under it.
    m_pConnector->set_handle(ACE_INVALID_HANDLE);
    m_pShakeHandHandler->set_handle(h);
    char *block = nullptr;
    uint32_t len = 0;
    if (OnCreateShakeHandMsg(block, len) != 0) {
        ORX_LOG_ERROR("Failed to create shakehand message to %s:%d, handle:%d.", m_strPeerAddr.c_str(), m_nPeerPort, h);
        GiveUpAttempt();
        return;
    }
    // The block is in hand now and is freed right after the write, before the result is looked at,
    // so both outcomes release it.
    int rc = SendOrxMessage_n(block, len, h);
    delete[] block;
    if (rc != 0) {
        ORX_LOG_ERROR("Failed to send shakehand message to %s:%d, handle:%d.", m_strPeerAddr.c_str(), m_nPeerPort, h);
        GiveUpAttempt();
        return;
    }
    // Set before the registration, so that GiveUpAttempt cancels it on failure. A peer that
    // accepts the connection but does not answer ends in OnShakeHandFailure.
    SetTimer(m_pShakeHandHandler, SHAKEHAND_TIMEOUT, false);
    if (m_pShakeHandHandler->RegistHandler(ORX_READ_MASK) != 0) {
        ORX_LOG_ERROR("Failed to RegistHandler pLongConnectShakeHandHandler at ORX client to %s:%d, handle:%d.",
                      m_strPeerAddr.c_str(), m_nPeerPort, h);
        GiveUpAttempt();
    }
}

int CClientLongConnectService::OnShakeHandBytes(char *buffer, int length, int &count)
{
    const int rc = OnShakeHandAckProc(buffer, length, count);
    // A count of 0 or less with rc 0 asks for more bytes. On the later paths the socket has left
    // this handler, so they return -2 and no further bytes are offered.
    if (count <= 0 && rc == 0)
        return 0; // no whole message yet
    const ACE_HANDLE h = m_pShakeHandHandler->get_handle();
    if (rc != 0) {
        ORX_LOG_WARNING("Shakehand was refused by %s:%d, handle:%d.", m_strPeerAddr.c_str(), m_nPeerPort, h);
        GiveUpAttempt();
        return -2;
    }
    if (m_pShakeHandHandler->IsValidTimerHandler())
        CancelTimer(m_pShakeHandHandler);
    // The bytes behind the answer belong to the connection.
    const int used = count;
    // With 120 bytes read and an answer of 80, the last 40 are kept. They are copied because
    // buffer belongs to the shake-hand handler, and they are used only after its socket was taken
    // away.
    std::vector<char> rest(buffer + used, buffer + length);
    ACE_HANDLE socket = m_pShakeHandHandler->TakeSocket();
    int reg;
    {
        // The write lock ends with this scope. OnShakeHandSuccess posts a notice under the read
        // lock, and the lock is not recursive.
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        COrxDispatcherWriteGuard g(d->GetRWLock());
        reg = RegisterAsPeer_i(GetTaskType(), GetTaskID());
    }
    if (reg != 0 || OnShakeHandSuccess(socket) != 0) {
        ORX_LOG_WARNING("Shakehand was refused by %s:%d, handle:%d.", m_strPeerAddr.c_str(), m_nPeerPort, h);
        // If registration succeeded, it was OnShakeHandSuccess that failed and it has closed the
        // socket, so what remains is to park the service again. If registration failed, the socket
        // is still ours to close.
        if (reg == 0) {
            CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
            COrxDispatcherWriteGuard g(d->GetRWLock());
            d->UnRegistOrxTask_i(GetTaskType(), GetTaskID());
            d->AddDetachedTask(this);
        } else {
            OrxCloseSocket(socket);
        }
        StartReconnect();
        return -2;
    }
    // Blocks queued while the peer was away go out before the leftover input is handled, so
    // replies to that input line up behind them. If this write breaks the connection,
    // PassOnLeftover finds no socket and the bytes are dropped.
    m_pMessageHandler->SendCacheMessage();
    PassOnLeftover(rest.data(), static_cast<int>(rest.size()));
    return -2;
}

void CClientLongConnectService::OnShakeHandFailure(int why)
{
    // Read before GiveUpAttempt takes the socket away, so that the log lines can still name it.
    const ACE_HANDLE h = m_pShakeHandHandler->get_handle();
    if (why == SHAKE_TIMEOUT)
        ORX_LOG_WARNING("Receive shakehand ack message from %s:%d timeout, handle:%d.", m_strPeerAddr.c_str(),
                        m_nPeerPort, h);
    else if (why == SHAKE_READ_ERROR)
        ORX_LOG_ERROR("Failed to read shakehand ack message from %s:%d, handle:%d", m_strPeerAddr.c_str(),
                      m_nPeerPort, h);
    else
        ORX_LOG_ERROR("Failed to send shakehand message to %s:%d, handle:%d", m_strPeerAddr.c_str(), m_nPeerPort, h);
    GiveUpAttempt();
}

void CClientLongConnectService::GiveUpAttempt()
{
    // ShakeHand has already taken the socket from the connector, so the shake-hand handler's timer
    // and socket are all that has to be cleaned up here.
    if (m_pShakeHandHandler->IsValidTimerHandler())
        CancelTimer(m_pShakeHandHandler);
    ACE_HANDLE h = m_pShakeHandHandler->TakeSocket();
    if (h != ACE_INVALID_HANDLE)
        OrxCloseSocket(h);
    StartReconnect();
}

void CClientLongConnectService::StartReconnect()
{
    // Cancelling a running timer first means that several failures in a row leave one planned
    // retry, counted from the last of them.
    if (m_reconnectTimer.IsValidTimerHandler())
        CancelTimer(&m_reconnectTimer);
    SetTimer(&m_reconnectTimer, RECONNECT_DELAY, false);
}

void CClientLongConnectService::OnReconnectTimer()
{
    ORX_LOG_WARNING("orx client begin to reconnect to %s:%d.", m_strPeerAddr.c_str(), m_nPeerPort);
    if (m_reconnectTimer.IsValidTimerHandler())
        CancelTimer(&m_reconnectTimer);
    Connect();
}

void CClientLongConnectService::OnConnectBroken()
{
    ORX_LOG_WARNING("The connection with %s:%d was broken.", m_strPeerAddr.c_str(), m_nPeerPort);
    // Disconnect has parked this service by now. It stays alive with its queue, and the next good
    // shake-hand registers it again and sends what is queued.
    StartReconnect();
}

int CClientLongConnectService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    // After OnExit the shake-hand handler is null; the base then finds no message handler either,
    // answers with a refusal and closes the socket.
    if (msg->GetMsgType() == EN_LONG_CONNECT_HANDOVER_MSG && m_pShakeHandHandler) {
        // The peer connected to us: our own attempt is no longer needed.
        CloseConnector();
        if (m_pShakeHandHandler->IsValidTimerHandler())
            CancelTimer(m_pShakeHandHandler);
        ACE_HANDLE h = m_pShakeHandHandler->TakeSocket();
        if (h != ACE_INVALID_HANDLE)
            OrxCloseSocket(h);
        if (m_reconnectTimer.IsValidTimerHandler())
            CancelTimer(&m_reconnectTimer);
    }
    return COrxLongConnectService::OnCtrlMsg(msg);
}

int CClientLongConnectService::OnExit()
{
    ORX_LOG_FINE("ORX client forwarder exit now, type:%d, id:%d.", GetTaskType(), GetTaskID());
    if (m_pShakeHandHandler) {
        if (m_pShakeHandHandler->IsValidTimerHandler())
            CancelTimer(m_pShakeHandHandler);
        m_pShakeHandHandler->Reset();
        m_pShakeHandHandler->ReleaseServiceHandler();
        // Set to null so that the destructor does not release the handler a second time.
        m_pShakeHandHandler = nullptr;
    }
    if (m_pConnector) {
        CloseConnector();
        m_pConnector->ReleaseServiceHandler();
        m_pConnector = nullptr;
    }
    if (m_reconnectTimer.IsValidTimerHandler())
        CancelTimer(&m_reconnectTimer);
    return COrxLongConnectService::OnExit();
}

// ---------------------------------------------------------------- accepting end

COrxServerLongConnectService::COrxServerLongConnectService()
    : m_hSocket(ACE_INVALID_HANDLE), m_nClaimType(0), m_nClaimID(0), m_pShakeHandHandler(nullptr),
      m_nRosterTicket(0)
{
}

COrxServerLongConnectService::~COrxServerLongConnectService()
{
    LeaveRoster();
    if (m_pShakeHandHandler)
        m_pShakeHandHandler->ReleaseServiceHandler();
    // Still valid only if OnInit did not get to run or to pass the socket on, for example when no
    // container took the service.
    if (m_hSocket != ACE_INVALID_HANDLE)
        OrxCloseSocket(m_hSocket);
}

int COrxServerLongConnectService::OnInit()
{
    uint64_t suppressed = 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (g_acceptedLines.Admit(now, suppressed)) {
        COrxString ip;
        uint16_t port = 0;
        SockAddr(m_hSocket, true, ip, port);
        ORX_LOG_INFO("an accepted connection from %s:%u, handle:%d (%llu more since the last such line).", ip.c_str(),
                     static_cast<unsigned>(port), m_hSocket, static_cast<unsigned long long>(suppressed));
    }
    if (COrxLongConnectService::OnInit() != 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to OnInit at ORX server, handle:%d", m_hSocket);
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
        return -1;
    }
    m_pShakeHandHandler = new (std::nothrow) CShakeHandHandler(this);
    if (!m_pShakeHandHandler) {
        ORX_LOG_ERROR("Failed to Alloc at ORX server, handle:%d", m_hSocket);
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
        return -1;
    }
    // The ticket is held while the request is awaited; LeaveRoster gives it back once a whole
    // request is in or the service ends.
    m_nRosterTicket = COrxConnectionRoster::Admit(m_hSocket);
    m_pShakeHandHandler->set_handle(m_hSocket);
    // The shake-hand handler owns the socket now. Clearing the member keeps OnExit and the
    // destructor from closing it as well.
    m_hSocket = ACE_INVALID_HANDLE;
    // A connection that sends no whole request in this time ends in OnShakeHandFailure, which
    // exits the service.
    SetTimer(m_pShakeHandHandler, COrxPeerLimits::HeadTimeout(), false);
    if (m_pShakeHandHandler->RegistHandler(ORX_READ_MASK) != 0) {
        ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to RegistHandler at ORX server, type:%d.", GetTaskType());
        return -1; // the container runs OnExit, which closes the socket
    }
    return 0;
}

int COrxServerLongConnectService::OnShakeHandBytes(char *buffer, int length, int &count)
{
    const ACE_HANDLE h = m_pShakeHandHandler->get_handle();
    const int rc = OnShakeHandReqProc(buffer, length, count);
    if (rc != 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to OnShakeHandReqProc at ORX server, handle:%d.", h);
        Exit();
        return -2;
    }
    // The request is not complete yet: the bytes stay held, and the timer and the roster ticket
    // stay as they are.
    if (count <= 0)
        return 0;
    if (m_pShakeHandHandler->IsValidTimerHandler())
        CancelTimer(m_pShakeHandHandler);
    LeaveRoster();
    Decide(buffer + count, length - count);
    return -2;
}

void COrxServerLongConnectService::LeaveRoster()
{
    COrxConnectionRoster::Leave(m_nRosterTicket);
    // Cleared so that the calls from OnExit and the destructor do not give back the same ticket
    // again.
    m_nRosterTicket = 0;
}

// Settles what becomes of a complete request. ACCEPT makes this service the peer's task. HANDED
// gives the socket to a service that already stands for the peer, either parked or registered but
// silent. REFUSE covers a bad claim, a live holder and any failed step. In the last two cases this
// service quits.
void COrxServerLongConnectService::Decide(const char *leftover, int leftoverLen)
{
    std::vector<char> rest(leftover, leftover + (leftoverLen > 0 ? leftoverLen : 0));
    ACE_HANDLE socket = m_pShakeHandHandler->TakeSocket();
    COrxString peerIp;
    uint16_t peerPort = 0;
    SockAddr(socket, true, peerIp, peerPort);
    short ownType, ownID;
    OwnNode(ownType, ownID);
    const short type = m_nClaimType, id = m_nClaimID;
    enum { REFUSE, ACCEPT, HANDED } outcome = REFUSE;
    const int claim = ORX_OTP::CheckClaim(type, id, ownType, ownID);
    {
        // The lookup and the change it leads to share one write lock, so two shake-hands for the
        // same pair cannot both win. The scope ends before an ack is written and before
        // OnShakeHandSuccess, whose notice takes the read lock.
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        COrxDispatcherWriteGuard g(d->GetRWLock());
        // Neither table is searched unless CheckClaim returned 0, and the detached one only if
        // nobody holds the pair.
        IOrxTask *holder = claim == 0 ? d->FindOrxTask(type, id) : nullptr;
        IOrxTask *parked = claim == 0 && !holder ? d->FindDetachedTask(COrxTypeIDPair(type, id)) : nullptr;
        // Null if the holder is not a long connection; such a holder is not replaced. A holder
        // with 1 missed heartbeat keeps its place and the newcomer is refused. With 2 missed and
        // the same peer address, the newcomer takes over.
        auto *stale = dynamic_cast<COrxLongConnectService *>(holder);
        if (claim != 0) {
            ORX_LOG_PEER(ORX_LOG_ERROR, "Refused a shakehand claiming node type:%d, id:%d, handle:%d.", type, id, socket);
        } else if (holder && !(stale && stale != this && stale->GetLostHB() >= STALE_LOST_HB &&
                               stale->IsPeerAddr(peerIp))) {
            ORX_LOG_PEER(ORX_LOG_ERROR, "The client has login, refuse it. type:%d, id:%d, handle:%d.", type, id, socket);
        } else if (holder || (parked && parked != this)) {
            IOrxTask *target = holder ? holder : parked;
            if (!holder) {
                // A parked service is registered again before the hand-over is posted, so it is
                // the pair's task when it handles the message. If that fails, it goes back to the
                // detached table.
                d->RemoveDetachedTask(COrxTypeIDPair(type, id));
                if (d->RegistOrxTask_i(target, type, id, false) != 0) {
                    ORX_LOG_PEER(ORX_LOG_ERROR, "Not found task at orx server, handle:%d.", socket);
                    d->AddDetachedTask(target);
                    target = nullptr;
                }
            }
            if (target) {
                CAsyncCtrlMsg msg(EN_LONG_CONNECT_HANDOVER_MSG,
                                  reinterpret_cast<void *>(static_cast<intptr_t>(socket)));
                // Posted under the lock that found target, so the tables cannot change in between.
                // A successful post passes the ownership of the socket along with the message.
                if (target->PostOrxMessage(&msg, true) == 0)
                    outcome = HANDED;
                else
                    ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to post message at orx server, handle:%d.", socket);
            }
            if (outcome != HANDED) {
                OrxCloseSocket(socket);
                socket = ACE_INVALID_HANDLE;
            }
        } else if (RegisterAsPeer_i(type, id) == 0) {
            outcome = ACCEPT;
        }
    }
    // The socket is not closed here, because target owns it now and will write the ack itself.
    if (outcome == HANDED) {
        QuitNow();
        return;
    }
    if (outcome == REFUSE) {
        // An invalid socket means that the failed hand-over has already closed it; otherwise the
        // peer gets a negative ack before the close.
        if (socket != ACE_INVALID_HANDLE) {
            WriteAck(socket, false);
            OrxCloseSocket(socket);
        }
        QuitNow();
        return;
    }
    if (WriteAck(socket, true) != 0 || OnShakeHandSuccess(socket) != 0) {
        // The answer may already be out: closing makes the peer connect again.
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to attach the accepted connection, type:%d, id:%d, handle:%d.", type, id, socket);
        if (m_pMessageHandler && m_pMessageHandler->get_handle() == socket)
            m_pMessageHandler->Reset();
        else
            OrxCloseSocket(socket);
        Exit();
        return;
    }
    // Comes last, since these frames need the attached handler and the registered task.
    PassOnLeftover(rest.data(), static_cast<int>(rest.size()));
}

void COrxServerLongConnectService::OnShakeHandFailure(int why)
{
    const ACE_HANDLE h = m_pShakeHandHandler->get_handle();
    if (why == SHAKE_TIMEOUT)
        ORX_LOG_PEER(ORX_LOG_WARNING, "Shakehand timeout at ORX server, handle:%d.", h);
    else if (why == SHAKE_READ_ERROR)
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to read shakehand message at ORX server, handle:%d.", h);
    else
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send shakehand message at ORX server, handle:%d.", h);
    // The timer, the socket and the roster ticket are left to OnExit.
    Exit();
}

void COrxServerLongConnectService::OnConnectBroken()
{
    ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to process message at orx server, type:%d.", GetTaskType());
    // Unlike the connecting end this one does not retry: the peer has to connect again, and a new
    // service then handles its shake-hand.
    Exit();
}

int COrxServerLongConnectService::OnExit()
{
    LeaveRoster();  // before the socket closes
    if (m_pShakeHandHandler) {
        if (m_pShakeHandHandler->IsValidTimerHandler())
            CancelTimer(m_pShakeHandHandler);
        m_pShakeHandHandler->Reset();
        m_pShakeHandHandler->ReleaseServiceHandler();
        m_pShakeHandHandler = nullptr;
    }
    // Valid here only if OnInit did not pass the socket to the shake-hand handler.
    if (m_hSocket != ACE_INVALID_HANDLE) {
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
    }
    return COrxLongConnectService::OnExit();
}
