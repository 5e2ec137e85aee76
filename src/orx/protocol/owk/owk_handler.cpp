/*
 * Turns socket bytes into Owk frames for a COwkService and watches each connection for silence.
 * Receipt enters at OnGetMessage, which clears the miss count; the timer enters at OnTimer, which
 * raises it and either sends a heartbeat or reports the connection lost. Registration, timers and
 * errors all go through m_pService, which calls OnNetworkError before it releases the handler.
 */
#include "orx/protocol/owk/owk_handler.h"

#include <ace/INET_Addr.h>

#include <deque>
#include <string>

#include "orx/log/orx_log.h"
#include "orx/orx_comm_func.h"
#include "orx/protocol/owk/owk_msg.h"
#include "orx/protocol/owk/owk_service.h"

using PROT_COMM::COrxIpAddr;

// ---------------------------------------------------------------- COwkHandler

COwkHandler::COwkHandler(COwkService *service, ACE_HANDLE handle, uint32_t sessionId)
    : CLongConnectHandler(handle), m_nSessionID(sessionId), m_nLostHB(0), m_pService(service),
      m_nMaxLostHB(DEFAULT_MAX_LOST_HB)
{
    ACE_INET_Addr peer;
    // If the peer address can't be read, m_remoteAddr keeps its default value.
    if (handle != ACE_INVALID_HANDLE && ORX::OrxGetRemoteAddr(peer, handle) == 0) {
        char text[INET6_ADDRSTRLEN] = "";
        peer.get_host_addr(text, sizeof text);
        m_remoteAddr.SetAddr(text);
        m_remoteAddr.SetPort(peer.get_port_number());
    }
}

COwkHandler::~COwkHandler()
{
    if (IsValidTimerHandler() && m_pService)
        m_pService->CancelTimer(this);
}

void COwkHandler::SetHBInterval(int16_t seconds)
{
    // Cancelling first means a changed interval replaces the running timer.
    m_pService->CancelTimer(this);
    if (seconds > 0)
        m_pService->SetTimer(this, static_cast<unsigned>(seconds), true);
}

int COwkHandler::RegistHandler(unsigned long mask) { return m_pService->RegistHandler(this, mask); }

int COwkHandler::UnRegistHandler(unsigned long mask) { return m_pService->UnRegistHandler(this, mask); }

void COwkHandler::OnReadError() { m_pService->OnReadError(this); }

void COwkHandler::OnSendError() { m_pService->OnSendError(this); }

void COwkHandler::OnNetworkError(COwkService *service) { (void)service; }

int COwkHandler::OnGetMessage(char *buffer, int length, int &count)
{
    m_nLostHB = 0;  // any byte proves the peer alive
    COwkMsg head;
    const char *payload = nullptr;
    if (OwkCutFrame(buffer, length, count, head, payload) != 0)
        return -1;
    // A partial frame has count 0 or below and is not passed on. The frame rule ensures a length
    // of at least 8, so the subtraction can't wrap: a length of 20 gives 12 payload bytes.
    if (count > 0 && head.m_nType != OWK_HEARTBEAT_TYPE)
        m_pService->OnOwkMessage(head.m_nType, payload, head.m_nLength - OWK_HEADER_LEN, this);
    return 0;
}

int COwkHandler::OnTimer()
{
    ++m_nLostHB;
    // With the default limit of 10, misses 1 to 10 each send a heartbeat and the 11th gives the
    // connection up.
    if (m_nLostHB > m_nMaxLostHB) {
        ORX_LOG_WARNING("hb timeout");
        OnReadError();  // the service releases the handler: nothing of it is touched after
        return 0;
    }
    m_pService->SendHeartbeat(m_nSessionID, m_nLostHB);
    return 0;
}

// ---------------------------------------------------------------- COwkClientHandler

COwkClientHandler::COwkClientHandler(COwkService *service, ACE_HANDLE handle, uint32_t sessionId,
                                     const COrxIpAddr &addr, const COrxIpAddr *local)
    : COwkHandler(service, handle, sessionId), m_connectAddr(addr), m_pLocalAddr(local)
{
}

// The cache entry gets the new id before the held frames are put back, and the timer carries the
// same id, so the next connection finds its queue.
void COwkClientHandler::OnNetworkError(COwkService *service)
{
    ORX_LOG_ERROR("connection to %s:%d error", m_connectAddr.GetAddr().c_str(), m_connectAddr.GetPort());
    const uint32_t newId = service->NextSessionID();
    service->PushEmptyMessage(newId, m_connectAddr, m_pLocalAddr);
    // Frames the socket had not taken go out first, whole, on the next connection.
    std::deque<std::string> held;
    TakeCachedMessages(held);
    service->PutBackInFront(m_connectAddr, held);
    service->StartReconnectTimer(m_connectAddr, m_pLocalAddr, newId, 0);
}

// ---------------------------------------------------------------- COwkAcceptor

COwkAcceptor::COwkAcceptor(short serviceTaskType) : CSocketHandOverAcceptor(serviceTaskType) {}

COwkAcceptor::~COwkAcceptor() {}

void COwkAcceptor::OnHandOverFailed(ACE_HANDLE handle)
{
    (void)handle;
    ORX_LOG_WARNING("send socket handle to owk server service failed");
}
