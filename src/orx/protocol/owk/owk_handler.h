// One Owk connection. COwkHandler is a framed socket handler (CLongConnectHandler) whose frames
// are Owk frames, and the connection's heartbeat timer on its service's task: every receipt
// sets the missed-heartbeat count to 0; each interval without one counts a miss and sends a
// heartbeat carrying the count, and past the limit the connection is given up through
// OnReadError. Heartbeats of the peer are never passed on. COwkClientHandler is a connection
// that the service opened: it remembers the address it was opened to and, when it fails,
// has the service reconnect that address under a new session id.
//
// Handlers belong to their COwkService and run on its reactor thread only; the service holds
// the owning reference (CLongConnectHandler's rules).
#ifndef ORX_PROTOCOL_OWK_OWK_HANDLER_H_
#define ORX_PROTOCOL_OWK_OWK_HANDLER_H_

#include <cstdint>

#include "orx/base/orx_export.h"
#include "orx/protocol/long_connect/long_connect_handler.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/protocol/orx_socket_hand_over.h"
#include "orx/service/orx_timer.h"

class COwkService;

class ORX_API COwkHandler : public CLongConnectHandler, public COrxServiceTimerHandler {
public:
    enum { DEFAULT_MAX_LOST_HB = 10 };

    // Reads the socket's peer address; no heartbeat timer yet.
    COwkHandler(COwkService *service, ACE_HANDLE handle, uint32_t sessionId);
    // Cancels the heartbeat timer.
    ~COwkHandler() override;

    // Restarts the heartbeat timer, repeating, with the interval (seconds; 0 or below stops it).
    void SetHBInterval(int16_t seconds);
    void SetMaxLostHB(int16_t count) { m_nMaxLostHB = count; }
    int16_t GetMaxLostHB() const { return m_nMaxLostHB; }
    int16_t GetLostHBCount() const { return m_nLostHB; }

    uint32_t GetSessionID() const { return m_nSessionID; }
    void GetRemotIpAddr(PROT_COMM::COrxIpAddr &addr) const { addr = m_remoteAddr; }
    COwkService *GetOwkService() const { return m_pService; }

    int RegistHandler(unsigned long mask) override;
    int UnRegistHandler(unsigned long mask) override;
    void OnReadError() override;
    void OnSendError() override;

    // The service found this connection failed; this class does nothing.
    virtual void OnNetworkError(COwkService *service);

    // The heartbeat timer fired.
    int OnTimeOut() override { return OnTimer(); }
    int OnTimer();

protected:
    int OnGetMessage(char *buffer, int length, int &count) override;

private:
    void Destroy() override { delete this; }

    uint32_t m_nSessionID;
    int16_t m_nLostHB;
    PROT_COMM::COrxIpAddr m_remoteAddr;
    COwkService *m_pService;
    int16_t m_nMaxLostHB;
};

class ORX_API COwkClientHandler : public COwkHandler {
public:
    // addr is copied; local (possibly null) must outlive the connection and its reconnects.
    COwkClientHandler(COwkService *service, ACE_HANDLE handle, uint32_t sessionId, const PROT_COMM::COrxIpAddr &addr,
                      const PROT_COMM::COrxIpAddr *local);

    // Logs and has the service reconnect the address under a new session id, with what this
    // connection still held queued waiting in front.
    void OnNetworkError(COwkService *service) override;

    const PROT_COMM::COrxIpAddr &GetConnectAddr() const { return m_connectAddr; }
    const PROT_COMM::COrxIpAddr *GetLocalAddr() const { return m_pLocalAddr; }

private:
    PROT_COMM::COrxIpAddr m_connectAddr;
    const PROT_COMM::COrxIpAddr *m_pLocalAddr;
};

// The Owk listener: hands each accepted socket to the Owk services of one task type, in turn.
class ORX_API COwkAcceptor : public CSocketHandOverAcceptor {
public:
    explicit COwkAcceptor(short serviceTaskType);
    ~COwkAcceptor() override;

protected:
    void OnHandOverFailed(ACE_HANDLE handle) override;
};

#endif
