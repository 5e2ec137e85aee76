/*
 * Keeps the Owk connections of one service, accepted or opened by it, and queues frames by address
 * while there is no connection. PushMessage2CachedMessage sends at once or fills m_cache and
 * starts a connector. That ends in OnConnected, where Adopt enters a handler in m_table and Flush
 * drains the queue, or in OnConnectFailed, which sets a reconnect timer or drops the queue. A
 * broken client connection takes the same timer path from OnNetworkError, under a new session id.
 * Nothing here takes a lock, so calls belong on the service's own task.
 */
#include "orx/protocol/owk/owk_service.h"

#include <new>
#include <utility>
#include <vector>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"

using PROT_COMM::COrxIpAddr;

// ---------------------------------------------------------------- COwkHandlerTable

bool COwkService::COwkHandlerTable::Insert(COwkHandlerTableNode *node)
{
    // An id or address already present refuses the node with both maps unchanged. On false the
    // caller still owns the node.
    if (!node || m_byId.count(node->m_nSessionID) || m_byAddr.count(node->m_addr))
        return false;
    m_byId.emplace(node->m_nSessionID, node);
    m_byAddr.emplace(node->m_addr, node->m_nSessionID);
    return true;
}

// Unlinks the node and gives it to the caller to delete; null when the id is unknown.
COwkService::COwkHandlerTableNode *COwkService::COwkHandlerTable::Remove(uint32_t sessionId)
{
    auto it = m_byId.find(sessionId);
    if (it == m_byId.end())
        return nullptr;
    COwkHandlerTableNode *node = it->second;
    m_byId.erase(it);
    auto ait = m_byAddr.find(node->m_addr);
    // Erased only while the address still maps to this id, so removing one session can't unlink
    // another.
    if (ait != m_byAddr.end() && ait->second == sessionId)
        m_byAddr.erase(ait);
    return node;
}

// Deletes the nodes only. The handlers they point to must be released separately, as OnExit does
// first.
void COwkService::COwkHandlerTable::Clear()
{
    for (auto &kv : m_byId)
        delete kv.second;
    m_byId.clear();
    m_byAddr.clear();
}

bool COwkService::COwkHandlerTable::Delete(uint32_t sessionId)
{
    COwkHandlerTableNode *node = Remove(sessionId);
    delete node;
    return node != nullptr;
}

COwkService::COwkHandlerTableNode *COwkService::COwkHandlerTable::Find(uint32_t sessionId) const
{
    auto it = m_byId.find(sessionId);
    return it == m_byId.end() ? nullptr : it->second;
}

// Goes from address to session id to node, so only m_byId holds node pointers.
COwkService::COwkHandlerTableNode *COwkService::COwkHandlerTable::FindByAddr(const COrxIpAddr &addr) const
{
    auto it = m_byAddr.find(addr);
    return it == m_byAddr.end() ? nullptr : Find(it->second);
}

// ---------------------------------------------------------------- COwkService

COwkService::COwkService()
    : m_nSessionCounter(0), m_nHBInterval(DEFAULT_HB_INTERVAL), m_nMaxLostHB(DEFAULT_MAX_LOST_HB),
      m_nMaxCachedBytes(DEFAULT_MAX_CACHED_BYTES), m_nMaxReconnect(DEFAULT_MAX_RECONNECT)
{
}

COwkService::~COwkService() {}

uint32_t COwkService::NextSessionID()
{
    // After 4294967295 the ids go on with 1, because 0 is what GetCachedSessionID returns for no
    // entry.
    if (++m_nSessionCounter == 0)
        m_nSessionCounter = 1;
    return m_nSessionCounter;
}

int COwkService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    // Accepted sockets arrive here from the acceptor; other codes go to the base class.
    if (msg->GetMsgType() == EN_ACCEPT_SOCKET_MSG) {
        OnAccept(HandOverSocketOf(msg->GetData()));
        return 0;
    }
    return COrxService::OnCtrlMsg(msg);
}

COwkHandler *COwkService::GetOwkHandler(uint32_t sessionId) const
{
    COwkHandlerTableNode *node = m_table.Find(sessionId);
    return node ? node->m_pHandler : nullptr;
}

COwkHandler *COwkService::GetOwkHandlerByAddr(const COrxIpAddr &addr) const
{
    COwkHandlerTableNode *node = m_table.FindByAddr(addr);
    return node ? node->m_pHandler : nullptr;
}

// Gives the address the connection was entered under: the connect address for an opened one, the
// peer's for an accepted one. addr is untouched on -1.
int COwkService::GetIpAddtr(COrxIpAddr &addr, uint32_t sessionId) const
{
    COwkHandlerTableNode *node = m_table.Find(sessionId);
    if (!node) {
        ORX_LOG_INFO("cann't find handle,session id:%d", static_cast<int>(sessionId));
        return -1;
    }
    addr = node->m_addr;
    return 0;
}

void COwkService::GetRemoteIpAddr(const COwkHandler *handler, COrxIpAddr &addr) const
{
    handler->GetRemotIpAddr(addr);
}

// ---------------------------------------------------------------- the cache

void COwkService::AppendToCache(CCacheEntry &entry, const COrxIpAddr &addr, std::string frame)
{
    // Adds first, then drops from the front until the total fits. With a limit of 100 bytes and
    // frames of 60 and 30 held, adding 50 makes 140, and dropping the 60 leaves 80. A frame that
    // is over the limit by itself empties the queue and is dropped too.
    entry.m_nBytes += frame.size();
    entry.m_frames.push_back(std::move(frame));
    while (entry.m_nBytes > m_nMaxCachedBytes && !entry.m_frames.empty()) {
        ORX_LOG_WARNING("owk cache of %s:%d full, oldest message dropped (%u bytes)", addr.GetAddr().c_str(),
                        addr.GetPort(), static_cast<unsigned>(entry.m_frames.front().size()));
        entry.m_nBytes -= entry.m_frames.front().size();
        entry.m_frames.pop_front();
    }
}

void COwkService::DropCache(const COrxIpAddr &addr) { m_cache.erase(addr); }

// With a connection the frame is sent, or queued behind waiting ones. With only a cache entry a
// connect or reconnect is pending, so the frame joins the queue. With neither, an entry is made
// and a connect started; only then do local and reconnect matter. sessionId is set in each case,
// and when the frame is queued 0 does not mean it was delivered.
int COwkService::PushMessage2CachedMessage(uint32_t &sessionId, std::string frame, const COrxIpAddr &addr,
                                           const COrxIpAddr *local, bool reconnect)
{
    auto it = m_cache.find(addr);
    if (COwkHandlerTableNode *node = m_table.FindByAddr(addr)) {
        // Connected: straight to the connection, behind frames a refused flush left waiting.
        sessionId = node->m_nSessionID;
        if (it == m_cache.end() || it->second.m_frames.empty())
            return node->m_pHandler->SendHandlerMessage(frame.data(), static_cast<uint32_t>(frame.size())) == -1 ? -1
                                                                                                                : 0;
        // Sending directly would overtake the waiting frames, so this one joins the end and the
        // whole queue is tried.
        AppendToCache(it->second, addr, std::move(frame));
        Flush(addr, node->m_pHandler);
        return 0;
    }
    if (it != m_cache.end()) {
        sessionId = it->second.m_nSessionID;
        AppendToCache(it->second, addr, std::move(frame));
        return 0;
    }
    sessionId = NextSessionID();
    ORX_LOG_INFO("connect to %s:%d", addr.GetAddr().c_str(), addr.GetPort());
    // The entry must be filled before DoConnect, which may connect at once and flush it, or fail
    // at once and erase it. For the same reason entry is not used after that call.
    CCacheEntry &entry = m_cache[addr];
    entry.m_nSessionID = sessionId;
    AppendToCache(entry, addr, std::move(frame));
    DoConnect(sessionId, addr, local, reconnect);
    return 0;
}

// Leaves an entry even when there are no frames, so a push during the reconnect wait joins it
// instead of opening a second connection. Frames already there are kept.
void COwkService::PushEmptyMessage(uint32_t sessionId, const COrxIpAddr &addr, const COrxIpAddr *local)
{
    (void)local;
    // An entry left by a refused flush now waits for the connection under the new id.
    m_cache[addr].m_nSessionID = sessionId;
}

void COwkService::PutBackInFront(const COrxIpAddr &addr, std::deque<std::string> &frames)
{
    if (frames.empty())
        return;
    CCacheEntry &entry = m_cache[addr];
    // Walked backwards so the order survives: with A, B put back before a waiting C, B is pushed
    // and then A, giving A, B, C.
    for (auto r = frames.rbegin(); r != frames.rend(); ++r) {
        entry.m_nBytes += r->size();
        entry.m_frames.push_front(std::move(*r));
    }
    frames.clear();
    // Over the limit the oldest go first, and these are the frames just put back.
    while (entry.m_nBytes > m_nMaxCachedBytes && !entry.m_frames.empty()) {
        ORX_LOG_WARNING("owk cache of %s:%d full, oldest message dropped (%u bytes)", addr.GetAddr().c_str(),
                        addr.GetPort(), static_cast<unsigned>(entry.m_frames.front().size()));
        entry.m_nBytes -= entry.m_frames.front().size();
        entry.m_frames.pop_front();
    }
}

// -1 means no entry; 0 means an entry without frames, such as a reconnect with nothing to send
// yet.
int COwkService::GetCachedMessageNum(const COrxIpAddr &addr) const
{
    auto it = m_cache.find(addr);
    return it == m_cache.end() ? -1 : static_cast<int>(it->second.m_frames.size());
}

uint64_t COwkService::GetCachedBytes(const COrxIpAddr &addr) const
{
    auto it = m_cache.find(addr);
    return it == m_cache.end() ? 0 : it->second.m_nBytes;
}

uint32_t COwkService::GetCachedSessionID(const COrxIpAddr &addr) const
{
    auto it = m_cache.find(addr);
    return it == m_cache.end() ? 0 : it->second.m_nSessionID;
}

// Sends the queued frames in order until none is left, one is refused or the connection ends. The
// entry is erased once empty, so the next push goes straight to the connection.
void COwkService::Flush(const COrxIpAddr &addr, COwkHandler *handler)
{
    // Read up front, because a send can end the connection and with it the handler.
    const uint32_t id = handler->GetSessionID();
    for (;;) {
        // Entry and node are looked up again each round, since the send before may have changed
        // either; handler is used only after the table confirms it.
        auto it = m_cache.find(addr);
        if (it == m_cache.end())
            return;
        CCacheEntry &entry = it->second;
        if (entry.m_frames.empty()) {
            m_cache.erase(it);
            return;
        }
        COwkHandlerTableNode *node = m_table.Find(id);
        if (!node || node->m_pHandler != handler)
            return;  // the connection broke during the flush
        // Written (0), partly written or queued by the handler (1, 3): taken. Refused (-1):
        // it and the frames behind it wait for the next connection.
        const std::string &frame = entry.m_frames.front();
        if (handler->SendHandlerMessage(frame.data(), static_cast<uint32_t>(frame.size())) ==
            CLongConnectHandler::SEND_REFUSED)
            return;
        entry.m_nBytes -= entry.m_frames.front().size();
        entry.m_frames.pop_front();
    }
}

// ---------------------------------------------------------------- connecting

int COwkService::DoConnect(uint32_t sessionId, const COrxIpAddr &addr, const COrxIpAddr *local, bool reconnect)
{
    return StartConnect(sessionId, addr, local, reconnect, 0);
}

// Returns 0 whatever happens. The outcome is handled in OnConnected or OnConnectFailed, possibly
// before this call returns.
int COwkService::StartConnect(uint32_t sessionId, const COrxIpAddr &addr, const COrxIpAddr *local, bool reconnect,
                              uint32_t attempts)
{
    auto *c = new (std::nothrow) CConnector(this, addr, local, sessionId, reconnect, attempts);
    // No retry follows here, even with reconnect set.
    if (!c) {
        ORX_LOG_WARNING("Failed to connect %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
        DropCache(addr);
        return 0;
    }
    int rc = c->Connect(addr.GetAddr().c_str(), addr.GetPort(), local ? local->GetAddr().c_str() : nullptr,
                        local ? local->GetPort() : 0);
    if (rc == 0) {
        OnConnected(c);
        return 0;
    }
    // 1 means the connect is in progress: the reactor reports its end, and the one-shot timer
    // bounds the wait.
    if (rc == 1) {
        if (RegistHandler(c, ORX_CONNECT_MASK) == 0) {
            SetTimer(c, CONNECT_TIMEOUT, false);
            return 0;
        }
        ORX_LOG_WARNING("Failed to register handle when connect %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
        OnConnectFailed(c);
        return 0;
    }
    ORX_LOG_WARNING("Failed to connect %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
    OnConnectFailed(c);
    return 0;
}

// Ends a connector that may still own its socket; c must not be used afterwards.
void COwkService::ReleaseConnector(CConnector *c)
{
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    // Taken off the reactor before the close, because the system may give the same descriptor
    // number to another socket straight away.
    UnRegistHandler(c, ORX_DONT_CALL_MASK | ORX_CONNECT_MASK);
    if (c->get_handle() != ACE_INVALID_HANDLE) {
        OrxCloseSocket(c->get_handle());
        c->set_handle(ACE_INVALID_HANDLE);
    }
    c->ReleaseServiceHandler();
}

int COwkService::OnTimeOut(CConnector *c)
{
    ORX_LOG_ERROR("connect time out at %s:%d.", c->m_addr.GetAddr().c_str(), c->m_addr.GetPort());
    OnConnectFailed(c);
    return 0;
}

// Reached from an immediate failure, a failed registration or the timeout, and decides whether the
// address is tried again.
void COwkService::OnConnectFailed(CConnector *c)
{
    const COrxIpAddr &addr = c->m_addr;
    ORX_LOG_ERROR("connect failed at %s:%d.", addr.GetAddr().c_str(), addr.GetPort());
    // m_nAttempts counts the earlier failures. With a maximum of 3, the first failure gives 1 and
    // the second 2, each setting a timer; the third gives 3 and ends it, so three connects are
    // made in all.
    const uint32_t failures = c->m_nAttempts + 1;
    if (c->m_bReconnect && failures < m_nMaxReconnect) {
        StartReconnectTimer(addr, c->m_pLocal, c->m_nSessionID, failures);
    } else {
        if (c->m_bReconnect)
            ORX_LOG_ERROR("give up connecting %s:%d after %u attempts, its messages dropped", addr.GetAddr().c_str(),
                          addr.GetPort(), failures);
        DropCache(addr);
    }
    // Comes last because addr refers into the connector.
    ReleaseConnector(c);
}

// The timer object carries the session id and failure count over to the next attempt. Without
// memory for it no attempt would follow, so the queue is dropped rather than left waiting.
void COwkService::StartReconnectTimer(const COrxIpAddr &addr, const COrxIpAddr *local, uint32_t sessionId,
                                      uint32_t attempts)
{
    auto *t = new (std::nothrow) COwkServiceReconnectTimerHandler(this, addr, local, sessionId, attempts);
    if (!t) {
        ORX_LOG_ERROR("no memory for the reconnect to %s:%d", addr.GetAddr().c_str(), addr.GetPort());
        DropCache(addr);
        return;
    }
    // The set lets OnExit find and delete the timers that have not fired.
    m_reconnectTimers.insert(t);
    SetTimer(t, RECONNECT_DELAY, false);
}

int COwkService::COwkServiceReconnectTimerHandler::OnTimeOut() { return m_pService->OnTimeOut(this); }

int COwkService::OnTimeOut(COwkServiceReconnectTimerHandler *t)
{
    // Taken out of the set before the delete, or OnExit would delete it a second time.
    m_reconnectTimers.erase(t);
    // Copied because t is deleted before the connect starts.
    const COrxIpAddr addr = t->m_addr;
    const COrxIpAddr *local = t->m_pLocal;
    const uint32_t sessionId = t->m_nSessionID;
    const uint32_t attempts = t->m_nAttempts;
    delete t;
    if (m_table.FindByAddr(addr))
        return 0;  // connected meanwhile
    ORX_LOG_INFO("connect to %s:%d", addr.GetAddr().c_str(), addr.GetPort());
    StartConnect(sessionId, addr, local, true, attempts);
    return 0;
}

// Replaces a finished connector by a client connection. Its fields are copied first, because it is
// released before the handler is built.
int COwkService::OnConnected(CConnector *c)
{
    const COrxIpAddr addr = c->m_addr;
    const COrxIpAddr *local = c->m_pLocal;
    const uint32_t sessionId = c->m_nSessionID;
    const ACE_HANDLE sock = c->get_handle();
    // Done while the connector still has its handle, by which the reactor knows it.
    UnRegistHandler(c, ORX_DONT_CALL_MASK | ORX_CONNECT_MASK);
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    c->set_handle(ACE_INVALID_HANDLE);  // the handler's now
    c->ReleaseServiceHandler();

    if (COwkHandlerTableNode *node = m_table.FindByAddr(addr)) {
        // The address has its connection: what waits for it goes there.
        ORX_LOG_WARNING("dup connect to %s:%d", addr.GetAddr().c_str(), addr.GetPort());
        OrxCloseSocket(sock);
        Flush(addr, node->m_pHandler);
        return 0;
    }
    auto *h = new (std::nothrow) COwkClientHandler(this, sock, sessionId, addr, local);
    if (!h) {
        OrxCloseSocket(sock);
        DropCache(addr);
        return 0;
    }
    // On failure Adopt has already released h, so only the queue is left to drop.
    if (!Adopt(h, addr)) {
        DropCache(addr);
        return 0;
    }
    // Must follow Adopt, since Flush sends nothing for a handler that is not in the table.
    Flush(addr, h);
    // h is only compared here, not read, because the flush may have released it.
    if (GetOwkHandler(sessionId) != h)
        return 0;  // the flush broke the connection: a reconnect is under way
    ORX_LOG_INFO("client connected, hid:%d", static_cast<int>(sessionId));
    OnConnected(static_cast<COwkHandler *>(h));
    return 0;
}

// ---------------------------------------------------------------- connections

bool COwkService::Adopt(COwkHandler *h, const COrxIpAddr &addr)
{
    // Takes charge of h. On true it is in the table and watched for reading; on false it has been
    // released and the caller must not touch it. A failure here sets no reconnect.
    h->SetHBInterval(m_nHBInterval);
    h->SetMaxLostHB(m_nMaxLostHB);
    auto *node = new (std::nothrow) COwkHandlerTableNode{h->GetSessionID(), h, addr};
    // Insert also refuses an address that already has a connection.
    if (!node || !m_table.Insert(node)) {
        ORX_LOG_ERROR("cann't enter connection %s:%d, hid:%d", addr.GetAddr().c_str(), addr.GetPort(),
                      static_cast<int>(h->GetSessionID()));
        delete node;
        // The timer was started above, so it is cancelled before the handler is let go.
        CancelTimer(h);
        h->ReleaseServiceHandler();
        return false;
    }
    if (RegistHandler(h, ORX_READ_MASK) != 0) {
        ORX_LOG_WARNING("cann't watch connection, hid:%d", static_cast<int>(h->GetSessionID()));
        Drop(h);
        return false;
    }
    return true;
}

// Ends a connection without a reconnect; OnNetworkError runs the handler's own error step before
// calling this.
void COwkService::Drop(COwkHandler *h)
{
    if (h->IsValidTimerHandler())
        CancelTimer(h);
    COwkHandlerTableNode *node = m_table.Find(h->GetSessionID());
    // The pointer check keeps the node if the id belongs to a different handler.
    if (node && node->m_pHandler == h)
        m_table.Delete(h->GetSessionID());
    h->ReleaseServiceHandler();
}

void COwkService::OnAccept(ACE_HANDLE socket)
{
    if (socket == ACE_INVALID_HANDLE)
        return;
    COwkHandler *h = AllocOwkHandler(socket, NextSessionID());
    if (!h) {
        // No handler took the socket, so it is closed here.
        OrxCloseSocket(socket);
        return;
    }
    COrxIpAddr peer;
    h->GetRemotIpAddr(peer);
    // The peer address becomes the table key, so a later push to that same address uses this
    // accepted connection.
    if (!Adopt(h, peer))
        return;
    ORX_LOG_INFO("accept new connect, handle:%d", static_cast<int>(socket));
    OnConnected(h);
}

COwkHandler *COwkService::AllocOwkHandler(ACE_HANDLE socket, uint32_t sessionId)
{
    return new (std::nothrow) COwkHandler(this, socket, sessionId);
}

int COwkService::OnOwkMessage(uint32_t type, const char *payload, uint32_t length, COwkHandler *handler)
{
    // Passes on the session id alone; a receiver can get the handler back through GetOwkHandler
    // while the session lasts.
    return OnOwkMessage(type, payload, length, handler->GetSessionID());
}

// Looks the handler up by id, so an ended session gives a log line and no frame. count is the
// number of intervals in a row without receipt.
void COwkService::SendHeartbeat(uint32_t sessionId, int16_t count)
{
    COwkHandler *h = GetOwkHandler(sessionId);
    if (!h) {
        ORX_LOG_INFO("cann't find handle,session id:%d", static_cast<int>(sessionId));
        return;
    }
    char frame[OWK_HEARTBEAT_LEN];
    KvpBuildHeartbeat(frame, count);
    h->SendHandlerMessage(frame, sizeof frame);
}

void COwkService::OnNetworkError(COwkHandler *h)
{
    COwkHandlerTableNode *node = m_table.Find(h->GetSessionID());
    // One failure can be reported more than once, for reading and for sending; only the first
    // finds the node, so only one reconnect is set.
    if (!node || node->m_pHandler != h)
        return;  // ended already
    ORX_LOG_ERROR("network error, hid:%d", static_cast<int>(h->GetSessionID()));
    // Must come before Drop: a client handler still has to give up its unsent frames and set the
    // reconnect timer. The connect itself waits for that timer, by which time Drop has freed the
    // address in the table.
    h->OnNetworkError(this);
    Drop(h);
}

// Goes straight to Drop, past the handler's OnNetworkError, so the service sets no reconnect for a
// connection closed on request.
int COwkService::DisConnect(uint32_t sessionId)
{
    COwkHandler *h = GetOwkHandler(sessionId);
    if (!h) {
        ORX_LOG_INFO("cann't find handle,session id:%d", static_cast<int>(sessionId));
        return -1;
    }
    Drop(h);
    return 0;
}

// Releases handlers, connectors and reconnect timers directly, not through the error paths, so
// nothing is set to reconnect during shutdown. The base class exits last, after the timers and
// registrations made here have been cancelled.
int COwkService::OnExit()
{
    m_cache.clear();
    // Gathered first so that no handler is released while ForEach walks the table.
    std::vector<COwkHandler *> handlers;
    m_table.ForEach([&](const COwkHandlerTableNode &n) { handlers.push_back(n.m_pHandler); });
    for (COwkHandler *h : handlers) {
        if (h->IsValidTimerHandler())
            CancelTimer(h);
        h->ReleaseServiceHandler();
    }
    m_table.Clear();
    // Works on a copy, so the loop stays valid if a release changes m_connectors.
    std::vector<CConnector *> connectors(m_connectors.begin(), m_connectors.end());
    for (CConnector *c : connectors)
        ReleaseConnector(c);
    for (COwkServiceReconnectTimerHandler *t : m_reconnectTimers) {
        // Cancelled before the delete, so the timer can't fire on a deleted object.
        CancelTimer(t);
        delete t;
    }
    m_reconnectTimers.clear();
    return COrxService::OnExit();
}
