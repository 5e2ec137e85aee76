// COwkService: the platform service that speaks Owk as a server and as a client at once. It
// adopts the sockets an COwkAcceptor hands it (control code 6), opens a connection to an
// address on demand and keeps the frames for that address in a cache until the connection
// stands, reconnects a connection it opened when that fails (every 5 seconds, under a new
// session id), runs the heartbeats of all its connections and passes every received message
// to its subclass (OnOwkMessage) by type and session id. Session ids are never 0.
//
// The cache of one address is bounded in bytes (SetMaxCachedBytes): past the cap the oldest
// frames are dropped, with a log line. A frame the connection took (written, or queued by the
// handler) leaves the cache; a frame the connection refused stays there, with those behind it,
// for the next connection to the address, and what a lost connection still held queued goes
// back in front of them. Reconnecting is bounded too: after SetMaxReconnect failed attempts
// in a row the address is given up and its frames dropped.
//
// Threads: everything runs on the reactor task that hosts the service (handlers, connectors
// and timers included); the table and the cache have no lock, so a subclass uses them only
// from that thread (OnOwkMessage, OnConnected, its own message and control handling).
#ifndef ORX_PROTOCOL_OWK_OWK_SERVICE_H_
#define ORX_PROTOCOL_OWK_OWK_SERVICE_H_

#include <ace/config-lite.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "orx/base/orx_export.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/protocol/owk/owk_handler.h"
#include "orx/protocol/owk/owk_msg.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_asynch_connector.h"

template <class Service>
class COwkAsynchConnector;

class ORX_API COwkService : public COrxService {
public:
    enum {
        DEFAULT_HB_INTERVAL = 30,
        DEFAULT_MAX_LOST_HB = 10,
        CONNECT_TIMEOUT = 30,
        RECONNECT_DELAY = 5,
        // Failed attempts in a row before an address is given up (about an hour of refusals).
        DEFAULT_MAX_RECONNECT = 720,
        DEFAULT_MAX_CACHED_BYTES = 64 * 1024 * 1024
    };

    // One connection: its session id, its handler and its address (the one connected to, or
    // the peer's for an accepted connection).
    struct COwkHandlerTableNode {
        uint32_t m_nSessionID;
        COwkHandler *m_pHandler;
        PROT_COMM::COrxIpAddr m_addr;
    };

    // The connections by session id and, uniquely, by address. Owns its nodes.
    class ORX_API COwkHandlerTable {
    public:
        COwkHandlerTable() {}
        virtual ~COwkHandlerTable() { Clear(); }
        COwkHandlerTable(const COwkHandlerTable &) = delete;
        COwkHandlerTable &operator=(const COwkHandlerTable &) = delete;

        // Enters the node under its id and address; false (nothing entered, the node stays
        // the caller's) when either is taken.
        virtual bool Insert(COwkHandlerTableNode *node);
        // Takes the node of the id out of both indexes without freeing it; null when none.
        virtual COwkHandlerTableNode *Remove(uint32_t sessionId);
        // Removes and frees every node.
        virtual void Clear();
        // Removes and frees the node of the id; false when there is none.
        virtual bool Delete(uint32_t sessionId);

        COwkHandlerTableNode *Find(uint32_t sessionId) const;
        COwkHandlerTableNode *FindByAddr(const PROT_COMM::COrxIpAddr &addr) const;
        size_t Size() const { return m_byId.size(); }
        template <class F>
        void ForEach(F fn) const
        {
            for (const auto &kv : m_byId)
                fn(*kv.second);
        }

    private:
        std::unordered_map<uint32_t, COwkHandlerTableNode *> m_byId;
        std::map<PROT_COMM::COrxIpAddr, uint32_t> m_byAddr;
    };

    // A reconnect waiting for its delay (one-shot).
    class ORX_API COwkServiceReconnectTimerHandler : public COrxServiceTimerHandler {
    public:
        COwkServiceReconnectTimerHandler(COwkService *service, const PROT_COMM::COrxIpAddr &addr,
                                         const PROT_COMM::COrxIpAddr *local, uint32_t sessionId, uint32_t attempts)
            : m_pService(service), m_addr(addr), m_pLocal(local), m_nSessionID(sessionId), m_nAttempts(attempts)
        {
        }
        int OnTimeOut() override;

        COwkService *m_pService;
        PROT_COMM::COrxIpAddr m_addr;
        const PROT_COMM::COrxIpAddr *m_pLocal;
        uint32_t m_nSessionID;
        uint32_t m_nAttempts;  // failed attempts in a row so far
    };

    typedef COwkAsynchConnector<COwkService> CConnector;

    COwkService();
    ~COwkService() override;

    int OnExit() override;
    // Code 6: OnAccept with the socket; others: the ordinary handling.
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    // Queues one whole frame for an address. With a connection to the address the frame is
    // written on it; otherwise it waits in the address's cache, a connect being started with
    // a new session id when the address has no cache entry yet. sessionId receives the id the
    // address's connection has or will have. local (possibly null) must outlive the
    // connection. 0, or -1 (the connection refused the frame).
    int PushMessage2CachedMessage(uint32_t &sessionId, std::string frame, const PROT_COMM::COrxIpAddr &addr,
                                  const PROT_COMM::COrxIpAddr *local, bool reconnect);
    // Makes the address's cache entry with the id, or gives an existing one the id.
    void PushEmptyMessage(uint32_t sessionId, const PROT_COMM::COrxIpAddr &addr, const PROT_COMM::COrxIpAddr *local);
    // Starts one connect; failures arrive at OnConnectFailed. 0.
    int DoConnect(uint32_t sessionId, const PROT_COMM::COrxIpAddr &addr, const PROT_COMM::COrxIpAddr *local,
                  bool reconnect);

    // Ends a connection without reconnecting. 0, or -1 ("cann't find handle,session id:%d").
    virtual int DisConnect(uint32_t sessionId);
    // 0 with the table address of the session, or -1 ("cann't find handle,session id:%d").
    int GetIpAddtr(PROT_COMM::COrxIpAddr &addr, uint32_t sessionId) const;
    void GetRemoteIpAddr(const COwkHandler *handler, PROT_COMM::COrxIpAddr &addr) const;
    COwkHandlerTable &GetOwkHandlerTbl() { return m_table; }
    COwkHandler *GetOwkHandler(uint32_t sessionId) const;
    COwkHandler *GetOwkHandlerByAddr(const PROT_COMM::COrxIpAddr &addr) const;

    // For connections made afterwards.
    void SetHBInterval(int16_t seconds) { m_nHBInterval = seconds; }
    void SetMaxLostHB(int16_t count) { m_nMaxLostHB = count; }
    void SetMaxCachedBytes(uint64_t bytes) { m_nMaxCachedBytes = bytes; }
    void SetMaxReconnect(uint32_t attempts) { m_nMaxReconnect = attempts; }

    // Frames waiting for the address; -1 when it has no cache entry.
    int GetCachedMessageNum(const PROT_COMM::COrxIpAddr &addr) const;
    uint64_t GetCachedBytes(const PROT_COMM::COrxIpAddr &addr) const;
    // The session id of the address's cache entry; 0 when none.
    uint32_t GetCachedSessionID(const PROT_COMM::COrxIpAddr &addr) const;
    size_t GetConnectorNum() const { return m_connectors.size(); }
    size_t GetReconnectTimerNum() const { return m_reconnectTimers.size(); }

    // The counter plus one; 0 is skipped.
    uint32_t NextSessionID();
    // Writes a heartbeat carrying count on the session's connection.
    void SendHeartbeat(uint32_t sessionId, int16_t count);
    // Schedules a reconnect of the address under the id in RECONNECT_DELAY seconds.
    void StartReconnectTimer(const PROT_COMM::COrxIpAddr &addr, const PROT_COMM::COrxIpAddr *local,
                             uint32_t sessionId, uint32_t attempts);
    // Puts frames a lost connection still held in front of the address's cache.
    void PutBackInFront(const PROT_COMM::COrxIpAddr &addr, std::deque<std::string> &frames);

    virtual void OnReadError(COwkHandler *handler) { OnNetworkError(handler); }
    virtual void OnSendError(COwkHandler *handler) { OnNetworkError(handler); }
    virtual void OnConnectFailed(CConnector *connector);
    // A connection is ready (opened or accepted); this class does nothing.
    virtual void OnConnected(COwkHandler *handler) { (void)handler; }
    virtual int OnConnected(CConnector *connector);
    using COrxService::OnConnected;
    virtual int OnOwkMessage(uint32_t type, const char *payload, uint32_t length, COwkHandler *handler);
    // The payload is valid only during the call.
    virtual int OnOwkMessage(uint32_t type, const char *payload, uint32_t length, uint32_t sessionId) = 0;
    virtual COwkHandler *AllocOwkHandler(ACE_HANDLE socket, uint32_t sessionId);
    virtual void OnNetworkError(COwkHandler *handler);

    // Adopts an accepted socket.
    void OnAccept(ACE_HANDLE socket);

    // Called by the connectors and timers.
    int OnTimeOut(CConnector *connector);
    int OnTimeOut(COwkServiceReconnectTimerHandler *timer);
    using COrxService::OnTimeOut;
    void RegOwkAsynchConnectorPtr(CConnector *connector) { m_connectors.insert(connector); }
    void UnRegOwkAsynchConnectorPtr(CConnector *connector) { m_connectors.erase(connector); }

private:
    struct CCacheEntry {
        uint32_t m_nSessionID = 0;
        std::deque<std::string> m_frames;
        uint64_t m_nBytes = 0;
    };

    int StartConnect(uint32_t sessionId, const PROT_COMM::COrxIpAddr &addr, const PROT_COMM::COrxIpAddr *local,
                     bool reconnect, uint32_t attempts);
    void ReleaseConnector(CConnector *connector);
    // Starts the heartbeat, enters the handler and watches it. False (handler released) on failure.
    bool Adopt(COwkHandler *handler, const PROT_COMM::COrxIpAddr &addr);
    // Ends the connection: heartbeat stopped, table entry deleted, reference dropped.
    void Drop(COwkHandler *handler);
    void Flush(const PROT_COMM::COrxIpAddr &addr, COwkHandler *handler);
    void AppendToCache(CCacheEntry &entry, const PROT_COMM::COrxIpAddr &addr, std::string frame);
    void DropCache(const PROT_COMM::COrxIpAddr &addr);

    COwkHandlerTable m_table;
    std::map<PROT_COMM::COrxIpAddr, CCacheEntry> m_cache;
    std::set<CConnector *> m_connectors;
    std::set<COwkServiceReconnectTimerHandler *> m_reconnectTimers;
    uint32_t m_nSessionCounter;
    int16_t m_nHBInterval;
    int16_t m_nMaxLostHB;
    uint64_t m_nMaxCachedBytes;
    uint32_t m_nMaxReconnect;
};

// One connect in progress, with its time-out. Reference counted like a handler.
template <class Service>
class COwkAsynchConnector : public CSocketAsynchConnector, public COrxServiceTimerHandler {
public:
    COwkAsynchConnector(Service *service, const PROT_COMM::COrxIpAddr &addr, const PROT_COMM::COrxIpAddr *local,
                        uint32_t sessionId, bool reconnect, uint32_t attempts)
        : m_pService(service), m_addr(addr), m_pLocal(local), m_nSessionID(sessionId), m_bReconnect(reconnect),
          m_nAttempts(attempts)
    {
        m_pService->RegOwkAsynchConnectorPtr(this);
    }
    ~COwkAsynchConnector() override { m_pService->UnRegOwkAsynchConnectorPtr(this); }

    int OnConnected() override { return m_pService->OnConnected(this); }
    int OnConnectFailed() override
    {
        m_pService->OnConnectFailed(this);
        return 0;
    }
    int OnTimeOut() override { return m_pService->OnTimeOut(this); }

    Service *m_pService;
    PROT_COMM::COrxIpAddr m_addr;
    const PROT_COMM::COrxIpAddr *m_pLocal;
    uint32_t m_nSessionID;
    bool m_bReconnect;
    uint32_t m_nAttempts;  // failed attempts in a row before this one

private:
    void Destroy() override { delete this; }
};

#endif
