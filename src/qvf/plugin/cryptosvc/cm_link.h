// The TCP link to a network crypto device: the non-blocking connector with its time-out timer
// and the socket handler that cuts the device's byte stream into response frames.
//
// CCmSocketAsyncConnector lives inside its owner (never deleted through its reference count);
// on success the owner takes its socket and the connector holds none afterwards.
// CCmTimerHandler is the connect time-out, counted in the owning task's one-second ticks.
// CCmTcpHandler owns the connected socket: every complete frame goes to the owner's
// OnReceiveData, a closed or failed socket to OnReadError. It is released through its
// reference count: the reactor holds a second reference while it dispatches, so a handler
// released inside a delivery stops delivering and goes when the dispatch ends.
//
// Threads: everything on the owning reactor task's thread.
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_LINK_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_LINK_H_

#include <cstdint>
#include <vector>

#include "orx/base/orx_string.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_asynch_connector.h"
#include "qvf/plugin/cryptosvc/cm_frame_reader.h"

class CCmTimerHandler;

enum {
    CM_CONNECT_TIMEOUT_TICKS = 5,
    CM_TCP_BUFFER_BYTES = 16384,
    CM_SEND_WAIT_MS = 2000,
    // In UnRegistHandler: connect events without the close callback.
    CM_CONNECT_NO_CLOSE_MASK = ORX_CONNECT_MASK | ORX_DONT_CALL_MASK
};

// What the owner of the connector, its timer and the socket handler implements.
class ICmLinkOwner {
public:
    virtual ~ICmLinkOwner() {}
    virtual int OnConnected() = 0;
    virtual int OnConnectFailed() = 0;
    virtual void OnTimer(CCmTimerHandler *timer) = 0;
    virtual void OnSendReady(CServiceHandler *handler) = 0;
    virtual void OnReadError(CServiceHandler *handler) = 0;
    virtual void OnSendError(CServiceHandler *handler) = 0;
    virtual int OnReceiveData(CServiceHandler *handler, unsigned char *frame, unsigned int length) = 0;
    // Removes reactor events of a handler (ORX_*_MASK bits).
    virtual int UnregisterLinkEvents(CServiceHandler *handler, unsigned long mask) = 0;
};

class CCmTimerHandler : public COrxServiceTimerHandler {
public:
    explicit CCmTimerHandler(ICmLinkOwner *owner) : m_pOwner(owner) {}
    int OnTimeOut() override
    {
        m_pOwner->OnTimer(this);
        return 0;
    }

private:
    ICmLinkOwner *m_pOwner;
};

class CCmSocketAsyncConnector : public CSocketAsynchConnector {
public:
    explicit CCmSocketAsyncConnector(ICmLinkOwner *owner) : m_pOwner(owner), m_timer(owner) {}
    ~CCmSocketAsyncConnector() override;

    void SetTarget(const COrxString &host, uint16_t port)
    {
        m_strHost = host;
        m_nPort = port;
    }
    const COrxString &GetHost() const { return m_strHost; }
    uint16_t GetPort() const { return m_nPort; }
    // 0 connected at once, 1 under way (register for connect events), -1 failed.
    int ConnectTarget() { return Connect(m_strHost.c_str(), m_nPort, nullptr, 0); }
    bool HasSocket() const { return get_handle() >= 0; }
    // Closes a socket still held (a connect under way or failed).
    void CloseSocket();
    CCmTimerHandler &GetTimer() { return m_timer; }

    // A connector without a socket has nothing to report (a close event that follows the
    // connect event of the same wake-up).
    int OnConnected() override { return HasSocket() ? m_pOwner->OnConnected() : 0; }
    int OnConnectFailed() override { return HasSocket() ? m_pOwner->OnConnectFailed() : 0; }

private:
    void Destroy() override {}  // a member of its owner

    ICmLinkOwner *m_pOwner;
    CCmTimerHandler m_timer;
    COrxString m_strHost;
    uint16_t m_nPort = 0;
};

class CCmTcpHandler : public CServiceHandler {
public:
    // Takes the connected socket.
    CCmTcpHandler(ICmLinkOwner *owner, int socket);

    // Reads what is there and delivers every complete frame.
    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }
    void set_handle(int socket) { m_nSocket = socket; }
    // The last reference: unregisters, closes the socket and forgets what was buffered.
    bool ReleaseServiceHandler() override;

    // Unregisters all events and closes the socket now (the handler may still be referenced).
    void CloseLink();
    // Writes every byte, waiting for the socket to take more (at most waitMs per wait): 0, or
    // -1 on an error or when the socket stayed full.
    int SendAll(const unsigned char *data, unsigned int length);
    void SetSendWait(int ms) { m_nSendWaitMs = ms; }

    size_t GetBuffered() const { return m_reader.Buffered(); }
    size_t GetCapacity() const { return m_reader.Capacity(); }

private:
    ~CCmTcpHandler() override;
    void Destroy() override { delete this; }
    void CloseSocket();

    ICmLinkOwner *m_pOwner;
    int m_nSocket;
    int m_nSendWaitMs = CM_SEND_WAIT_MS;
    std::vector<unsigned char> m_read;
    CCmFrameReader m_reader;
};

#endif
