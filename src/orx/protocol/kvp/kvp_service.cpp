/*
 * Carries Kvp connections from socket to release on one reactor thread. A client send finds its
 * address in m_connected and writes at once, or leaves the frame in m_pending while a connector or
 * a reconnect timer works towards a connection; once that is up, the connector's socket passes to
 * a handler and the waiting frames are flushed. A failed connect or a broken connection leads back
 * to a timer, within the connect budget. The server side receives sockets already accepted,
 * through control messages. The tables hold raw pointers, so a handler, connector or timer must
 * not be used after a call that may have released it.
 */
#include "orx/protocol/kvp/kvp_service.h"

#include <ace/INET_Addr.h>

#include <cstdint>
#include <new>
#include <vector>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/orx_comm_func.h"

using PROT_COMM::COrxIpAddr;

// ---------------------------------------------------------------- CKvpService

CKvpService::CKvpService()
    : m_nHandleID(0), m_nHBInterval(DEFAULT_HB_INTERVAL), m_nMaxLostHB(DEFAULT_MAX_LOST_HB)
{
}

CKvpService::~CKvpService() {}

uint32_t CKvpService::AllocHandleID()
{
    if (++m_nHandleID == 0)
        m_nHandleID = 1;
    return m_nHandleID;
}

// The handler enters the table before it is registered, so that a failed registration can take the
// OnNetworkError path like other errors. It may therefore be released when this returns: a caller
// that goes on with it must first look its id up again, as the client's OnConnected does.
void CKvpService::OnConnected(CKvpHandler *handler)
{
    handler->SetHBInterval(GetHBInterval());
    m_handlers[handler->GetHandleID()] = handler;
    if (RegistHandler(handler, ORX_READ_MASK) != 0) {
        ORX_LOG_WARNING("cann't watch connection, hid:%u", handler->GetHandleID());
        OnNetworkError(handler);
    }
}

CKvpHandler *CKvpService::GetHandler(uint32_t handleId) const
{
    auto it = m_handlers.find(handleId);
    return it == m_handlers.end() ? nullptr : it->second;
}

// The pointer is compared as well as the id, so an entry that another handler holds under the same
// id stays. A handler that is not in the table only has its timer cancelled.
void CKvpService::Forget(CKvpHandler *handler)
{
    CancelTimer(handler);
    auto it = m_handlers.find(handler->GetHandleID());
    if (it != m_handlers.end() && it->second == handler)
        m_handlers.erase(it);
}

void CKvpService::DisConnect(CKvpHandler *handler)
{
    Forget(handler);
    handler->ReleaseServiceHandler();
}

int CKvpService::DisConnect(uint32_t handleId)
{
    CKvpHandler *handler = GetHandler(handleId);
    if (!handler) {
        ORX_LOG_INFO("cann't find handle,handler id id:%d", static_cast<int>(handleId));
        return -1;
    }
    DisConnect(handler);
    return 0;
}

// Uses the pointer form of DisConnect, which is not virtual and leaves m_connected alone; the
// client's override has settled its address tables before it calls this.
void CKvpService::OnNetworkError(CKvpHandler *handler)
{
    ORX_LOG_ERROR("network error, hid:%d", static_cast<int>(handler->GetHandleID()));
    DisConnect(handler);
}

int CKvpService::SendFrameByHandle(const std::string &frame, uint32_t handleId)
{
    CKvpHandler *handler = GetHandler(handleId);
    if (!handler) {
        ORX_LOG_ERROR("no handle id:%d", static_cast<int>(handleId));
        return -1;
    }
    return handler->SendHandlerMessage(frame.data(), static_cast<uint32_t>(frame.size())) == -1 ? -1 : 0;
}

int CKvpService::OnExit()
{
    // Copied and emptied first, so that the loop does not walk a table that a release might
    // change.
    std::vector<CKvpHandler *> handlers;
    handlers.reserve(m_handlers.size());
    for (auto &kv : m_handlers)
        handlers.push_back(kv.second);
    m_handlers.clear();
    for (CKvpHandler *h : handlers) {
        CancelTimer(h);
        h->ReleaseServiceHandler();
    }
    return COrxReactorThreadTask::OnExit();
}

// ---------------------------------------------------------------- CKvpClientService

CKvpClientService::CKvpClientService()
    : m_nMaxReconnectNum(DEFAULT_MAX_RECONNECT), m_nReconnectTimeValue(DEFAULT_RECONNECT_TIME),
      m_nConnectTimeoutValue(DEFAULT_CONNECT_TIMEOUT)
{
}

CKvpClientService::~CKvpClientService() {}

// The connector enters itself in m_connectors. Connect gives 0 for a connection that is already up
// and 1 for one under way, which then waits for its connect event or its time-out; other results
// are failures. Except while the connect is under way, the connector has been released by the time
// this returns.
int CKvpClientService::DoConnect(const COrxIpAddr &remote, const COrxIpAddr *local, uint32_t handleId,
                                 uint32_t retryTotal)
{
    ORX_LOG_INFO("connect to %s:%d", remote.GetAddr().c_str(), remote.GetPort());
    CConnector *connector = new (std::nothrow) CConnector(this, remote, local, handleId, retryTotal);
    if (!connector) {
        ORX_LOG_WARNING("Failed to connect %s:%d.", remote.GetAddr().c_str(), remote.GetPort());
        return -1;
    }
    int rc = connector->Connect(remote.GetAddr().c_str(), remote.GetPort(), local ? local->GetAddr().c_str() : nullptr,
                                local ? local->GetPort() : 0);
    if (rc == 0) {
        OnConnected(connector);
        return 0;
    }
    if (rc == 1) {
        if (RegistHandler(connector, ORX_CONNECT_MASK) == 0) {
            SetTimer(connector, m_nConnectTimeoutValue ? m_nConnectTimeoutValue : 1, false);
            return 0;
        }
        ORX_LOG_WARNING("Failed to register handle when connect %s:%d.", remote.GetAddr().c_str(), remote.GetPort());
        return ChargeFailure(connector, FAIL_PLAIN);
    }
    ORX_LOG_WARNING("Failed to connect %s:%d.", remote.GetAddr().c_str(), remote.GetPort());
    return ChargeFailure(connector, FAIL_PLAIN);
}

// Events are unregistered while the connector still has its handle. The handle is cleared once the
// socket is closed, because the system may give the same number to a new socket. Afterwards the
// connector is gone, and with it any reference to its m_remote.
void CKvpClientService::ReleaseConnector(CConnector *connector)
{
    UnRegistHandler(connector, ORX_ALL_EVENTS_MASK);
    ACE_HANDLE h = connector->get_handle();
    if (h != ACE_INVALID_HANDLE) {
        OrxCloseSocket(h);
        connector->set_handle(ACE_INVALID_HANDLE);
    }
    CancelTimer(connector);
    connector->ReleaseServiceHandler();
}

void CKvpClientService::StartReconnectTimer(const COrxIpAddr &remote, const COrxIpAddr *local, uint32_t handleId,
                                            uint32_t retryTotal)
{
    auto *timer = new (std::nothrow) CReconnectTimerHandler(this, remote, local, handleId, retryTotal);
    if (!timer) {
        ORX_LOG_ERROR("no memory for the reconnect to %s:%d", remote.GetAddr().c_str(), remote.GetPort());
        return;
    }
    m_reconnectTimers.insert(timer);
    // A delay of 0 ticks would never come round: the next tick it is.
    SetTimer(timer, m_nReconnectTimeValue ? m_nReconnectTimeValue : 1, false);
}

// With the defaults (delay 1, time-out 5, maximum 30) a time-out charges 6: the totals 6, 12, 18,
// 24 and 30 still retry, and the sixth time-out gives up at 36. Other failures charge 1, so the
// 31st in a row gives up. FAIL_PLAIN and FAIL_REPORTED differ only in the log. The connector is
// released on both outcomes.
int CKvpClientService::ChargeFailure(CConnector *connector, EFailure kind)
{
    const COrxIpAddr &addr = connector->m_remote;
    uint32_t add = m_nReconnectTimeValue;
    if (kind == FAIL_TIMEOUT) {
        ORX_LOG_ERROR("connect time out at %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
        add += m_nConnectTimeoutValue;
    } else if (kind == FAIL_REPORTED) {
        ORX_LOG_ERROR("connect failed at %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
    }
    connector->m_nRetryTotal += add;
    if (connector->m_nRetryTotal <= m_nMaxReconnectNum) {
        ORX_LOG_ERROR("connect failed at %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
        // addr refers into the connector, so the timer, which keeps its own copy, is started
        // before the release.
        StartReconnectTimer(addr, connector->m_pLocal, connector->m_nHandleID, connector->m_nRetryTotal);
        ReleaseConnector(connector);
        return 0;
    }
    // The callback and the drop run after the release and need an address of their own. The
    // waiting blocks are still in the table while OnConnectFailed runs.
    const COrxIpAddr copy = addr;
    ReleaseConnector(connector);
    OnConnectFailed(copy);
    DropPending(copy);
    return -1;
}

int CKvpClientService::OnConnectFailed(CConnector *connector)
{
    ChargeFailure(connector, FAIL_REPORTED);
    return 0;
}

int CKvpClientService::OnTimeOut(CConnector *connector)
{
    ChargeFailure(connector, FAIL_TIMEOUT);
    return 0;
}

int CKvpClientService::DoReconnect(CConnector *connector)
{
    return DoConnect(connector->m_remote, connector->m_pLocal, connector->m_nHandleID, connector->m_nRetryTotal);
}

int CKvpClientService::CReconnectTimerHandler::OnTimeOut() { return m_pService->OnTimeOut(this); }

// Does nothing more than drop the timer when the address got its connection in the meantime.
// Otherwise the timer's total goes into the next attempt, so the budget continues across retries.
// The timer is deleted last because DoConnect works on a reference to its m_remote.
int CKvpClientService::OnTimeOut(CReconnectTimerHandler *timer)
{
    m_reconnectTimers.erase(timer);
    if (m_connected.find(timer->m_remote) == m_connected.end()) {
        ORX_LOG_INFO("reconnect to %s:%d", timer->m_remote.GetAddr().c_str(), timer->m_remote.GetPort());
        DoConnect(timer->m_remote, timer->m_pLocal, timer->m_nHandleID, timer->m_nRetryTotal);
    }
    delete timer;
    return 0;
}

int CKvpClientService::OnConnected(CConnector *connector)
{
    // Copied out because the connector is released before the handler is made.
    const COrxIpAddr addr = connector->m_remote;
    const COrxIpAddr *local = connector->m_pLocal;
    const uint32_t handleId = connector->m_nHandleID;
    // The connection already in the table stays, and the new socket is closed together with its
    // connector.
    if (m_connected.count(addr)) {
        ORX_LOG_WARNING("dup connect to %s:%d", addr.GetAddr().c_str(), addr.GetPort());
        ReleaseConnector(connector);
        return 0;
    }
    // The socket changes owner here: its handle is saved and the connector's is cleared, so the
    // connector is released without it. Until a handler holds the socket, this method has to close
    // it itself.
    ACE_HANDLE sock = connector->get_handle();
    UnRegistHandler(connector, ORX_ALL_EVENTS_MASK);
    CancelTimer(connector);
    connector->set_handle(ACE_INVALID_HANDLE);
    connector->ReleaseServiceHandler();

    auto *handler = new (std::nothrow) CKvpClientHandler(this, sock, handleId, GetMaxLostHB(), addr, local);
    if (!handler) {
        OrxCloseSocket(sock);
        ORX_LOG_ERROR("connect failed at %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
        // The connect itself succeeded, so the retry starts with a total of 0.
        StartReconnectTimer(addr, local, handleId, 0);
        return 0;
    }
    // Entered before the registration below: if that fails, OnNetworkError finds the address under
    // this id and schedules the reconnect. Without the entry it would only release the handler.
    m_connected[addr] = handleId;
    ORX_LOG_INFO("client connected, hid:%d", static_cast<int>(handleId));
    CKvpService::OnConnected(handler);
    if (GetHandler(handleId) != handler)
        return 0; // could not be watched: already handed to OnNetworkError
    // The address already counts as connected, so a frame sent to it from this callback goes out
    // ahead of the waiting blocks. A non-zero result discards those blocks but leaves the
    // connection up.
    if (OnConnected(addr) != 0) {
        DropPending(addr);
        return 0;
    }
    FlushPending(addr, handler);
    return 0;
}

// Each pass looks the entry and the handler up afresh, because a write can end in OnNetworkError,
// which changes the entry and releases the handler. The id is read at the start for that reason,
// and later the pointer is compared before it is used. An emptied entry is erased; blocks that
// were not taken stay for the next connection.
void CKvpClientService::FlushPending(const COrxIpAddr &addr, CKvpHandler *handler)
{
    const uint32_t handleId = handler->GetHandleID();
    for (;;) {
        auto it = m_pending.find(addr);
        if (it == m_pending.end())
            return;
        CPendingEntry &entry = it->second;
        if (entry.m_blocks.empty()) {
            m_pending.erase(it);
            return;
        }
        if (GetHandler(handleId) != handler)
            return;
        // The block stays in the entry while it is offered: when the write breaks the
        // connection, the blocks the handler held come back in front of it, in order.
        const std::string &block = entry.m_blocks.front();
        if (handler->SendHandlerMessage(block.data(), static_cast<uint32_t>(block.size())) == -1)
            return;
        entry.m_nBytes -= entry.m_blocks.front().size();
        entry.m_blocks.pop_front();
    }
}

void CKvpClientService::DropPending(const COrxIpAddr &addr) { m_pending.erase(addr); }

// Prepares the reconnect before the base class releases the handler, since the peer address and
// the queued blocks are still needed from it. This happens only if m_connected names this very
// handle id; otherwise the handler is just closed.
void CKvpClientService::OnNetworkError(CKvpHandler *handler)
{
    auto *client = dynamic_cast<CKvpClientHandler *>(handler);
    if (client) {
        const COrxIpAddr addr = client->GetPeerAddr();
        auto it = m_connected.find(addr);
        if (it != m_connected.end() && it->second == client->GetHandleID()) {
            ORX_LOG_ERROR("connection to %s:%d error", addr.GetAddr().c_str(), addr.GetPort());
            m_connected.erase(it);
            const uint32_t newId = AllocHandleID();
            auto pit = m_pending.find(addr);
            // The entry is made even when the connection held nothing. It marks the address as
            // waiting, so that SendFrameByAddr adds frames to it during the delay and does not
            // start a second connect.
            if (pit == m_pending.end()) {
                pit = m_pending.emplace(addr, CPendingEntry()).first;
                pit->second.m_nHandleID = newId;
            }
            // What the lost connection still held goes out first on the next one.
            std::deque<std::string> held;
            client->TakeCachedMessages(held);
            // Walked from the back so that the order survives push_front: with A and B held and C
            // waiting, B goes in front of C, then A in front of B, giving A, B, C. The limits of
            // AppendPendingBlock are not applied here, but the bytes count against later appends.
            for (auto r = held.rbegin(); r != held.rend(); ++r) {
                pit->second.m_nBytes += r->size();
                pit->second.m_blocks.push_front(std::move(*r));
            }
            StartReconnectTimer(addr, client->GetLocalAddr(), newId, 0);
        }
    }
    CKvpService::OnNetworkError(handler);
}

// The address is taken out first, while the handler can still tell it. The next SendFrameByAddr
// then no longer finds a connection there.
int CKvpClientService::DisConnect(uint32_t handleId)
{
    auto *client = dynamic_cast<CKvpClientHandler *>(GetHandler(handleId));
    if (client) {
        auto it = m_connected.find(client->GetPeerAddr());
        if (it != m_connected.end() && it->second == handleId)
            m_connected.erase(it);
    }
    return CKvpService::DisConnect(handleId);
}

int CKvpClientService::GetIpAddr(COrxIpAddr &addr, uint32_t handleId) const
{
    auto *client = dynamic_cast<CKvpClientHandler *>(GetHandler(handleId));
    if (!client) {
        ORX_LOG_INFO("can't find handle, nHandle id:%d", static_cast<int>(handleId));
        return -1;
    }
    addr = client->GetPeerAddr();
    return 0;
}

CKvpHandler *CKvpClientService::GetHandlerByIpaddr(const COrxIpAddr &addr) const
{
    auto it = m_connected.find(addr);
    return it == m_connected.end() ? nullptr : GetHandler(it->second);
}

int CKvpClientService::AppendPendingBlock(const COrxIpAddr &addr, uint32_t handleId, const char *data,
                                          uint32_t length)
{
    auto it = m_pending.find(addr);
    if (it == m_pending.end()) {
        it = m_pending.emplace(addr, CPendingEntry()).first;
        it->second.m_nHandleID = handleId;
    }
    CPendingEntry &entry = it->second;
    // An entry may reach both limits but not pass them: with 4095 blocks one more is taken, with
    // 4096 none. For the bytes, 67108800 waiting leave room for a block of 64 but not of 65. The
    // sum is formed in 64 bits and does not wrap.
    if (entry.m_blocks.size() >= MAX_PENDING_BLOCKS || entry.m_nBytes + length > MAX_PENDING_BYTES) {
        ORX_LOG_INFO("too many blocks wait for %s:%d", addr.GetAddr().c_str(), addr.GetPort());
        return -1;
    }
    entry.m_blocks.emplace_back(data, length);
    entry.m_nBytes += length;
    return 0;
}

int CKvpClientService::GetPendingBlockNum(const COrxIpAddr &addr) const
{
    auto it = m_pending.find(addr);
    return it == m_pending.end() ? -1 : static_cast<int>(it->second.m_blocks.size());
}

// An address with a connection is written to directly. One with only a pending entry is taken to
// have a connect or a retry on its way, so the frame just joins the queue under that entry's id.
// Only an address with neither gets a new id and a connect.
int CKvpClientService::SendFrameByAddr(uint32_t &handleId, const std::string &frame, const COrxIpAddr &addr,
                                       const COrxIpAddr *local)
{
    auto cit = m_connected.find(addr);
    if (cit != m_connected.end()) {
        handleId = cit->second;
        return SendFrameByHandle(frame, handleId);
    }
    auto pit = m_pending.find(addr);
    if (pit != m_pending.end()) {
        handleId = pit->second.m_nHandleID;
        return AppendPendingBlock(addr, handleId, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    // The frame waits in the entry before the connect starts, so a connect that completes at
    // once finds it; a connect that cannot start drops the entry again.
    handleId = AllocHandleID();
    // A first frame over the byte limit is refused after its entry was made. The empty entry has
    // to go, or later frames would queue in it with no connect started.
    if (AppendPendingBlock(addr, handleId, frame.data(), static_cast<uint32_t>(frame.size())) != 0) {
        DropPending(addr);
        return -1;
    }
    return DoConnect(addr, local, handleId, 0);
}

// Connectors and reconnect timers are released before the base class closes the handlers. The
// connectors are walked through a copy because their destructor erases them from m_connectors. The
// timers are deleted directly, which leaves their set unchanged until it is cleared. With
// m_connected empty, an error reported for a handler from then on starts no reconnect.
int CKvpClientService::OnExit()
{
    m_pending.clear();
    std::vector<CConnector *> connectors(m_connectors.begin(), m_connectors.end());
    for (CConnector *c : connectors) {
        UnRegistHandler(c, ORX_DONT_CALL_MASK | ORX_CONNECT_MASK);
        ACE_HANDLE h = c->get_handle();
        if (h != ACE_INVALID_HANDLE) {
            OrxCloseSocket(h);
            c->set_handle(ACE_INVALID_HANDLE);
        }
        CancelTimer(c);
        c->ReleaseServiceHandler();
    }
    for (CReconnectTimerHandler *t : m_reconnectTimers) {
        CancelTimer(t);
        delete t;
    }
    m_reconnectTimers.clear();
    m_connected.clear();
    return CKvpService::OnExit();
}

// ---------------------------------------------------------------- CKvpServerService

CKvpServerService::CKvpServerService() {}

CKvpServerService::~CKvpServerService() {}

int CKvpServerService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == EN_KVP_ACCEPT_SOCKET_MSG) {
        // The data pointer is not an address: its value is the socket handle itself.
        OnAccept(static_cast<ACE_HANDLE>(reinterpret_cast<intptr_t>(msg->GetData())));
        return 0;
    }
    return CKvpService::OnCtrlMsg(msg);
}

// Takes over the socket: it is closed here when no handler can be made, and belongs to the handler
// otherwise.
void CKvpServerService::OnAccept(ACE_HANDLE handle)
{
    auto *handler = new (std::nothrow) CKvpServerHandler(this, handle, AllocHandleID(), GetMaxLostHB());
    if (!handler) {
        OrxCloseSocket(handle);
        return;
    }
    // Logged before OnConnected, which may release the handler if the registration fails.
    ORX_LOG_INFO("server accept, hid:%d", static_cast<int>(handler->GetHandleID()));
    CKvpService::OnConnected(handler);
}

// A server handler stores no peer address, so the socket itself is asked at each call. When it
// cannot tell, the result is -1 and addr stays as it was.
int CKvpServerService::GetIpAddr(COrxIpAddr &addr, const CKvpHandler *handler) const
{
    ACE_INET_Addr peer;
    if (!handler || ORX::OrxGetRemoteAddr(peer, handler->get_handle()) != 0)
        return -1;
    char text[INET6_ADDRSTRLEN] = "";
    peer.get_host_addr(text, sizeof text);
    addr.SetAddr(text);
    addr.SetPort(peer.get_port_number());
    return 0;
}

int CKvpServerService::GetIpAddr(COrxIpAddr &addr, uint32_t handleId) const
{
    CKvpHandler *handler = GetHandler(handleId);
    if (!handler) {
        ORX_LOG_INFO("can't find handle, nHandle id:%d", static_cast<int>(handleId));
        return -1;
    }
    return GetIpAddr(addr, handler);
}

// ---------------------------------------------------------------- CKvpSynchAcceptor

CKvpSynchAcceptor::CKvpSynchAcceptor(short serviceTaskType) : CSocketHandOverAcceptor(serviceTaskType) {}

CKvpSynchAcceptor::~CKvpSynchAcceptor() {}

void CKvpSynchAcceptor::OnHandOverFailed(ACE_HANDLE handle)
{
    (void)handle;
    ORX_LOG_WARNING("send socket handle to owk server service failed");
}
