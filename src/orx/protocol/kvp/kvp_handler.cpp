/*
 * Turns the bytes of one connection into Kvp messages and watches that the peer is still there.
 * OnGetMessage cuts a frame and passes it to the subclass's OnKvpMessage, while the service's
 * timer drives OnTimer; both share m_nLostHB, which input clears and the timer raises.
 * Registration and errors go on to the service, which decides what becomes of the handler.
 */
#include "orx/protocol/kvp/kvp_handler.h"

#include "orx/log/orx_log.h"
#include "orx/protocol/kvp/kvp_frame.h"
#include "orx/protocol/kvp/kvp_service.h"

CKvpHandler::CKvpHandler(CKvpService *service, ACE_HANDLE handle, uint32_t handleId, int16_t maxLostHB)
    : CLongConnectHandler(handle), m_pService(service), m_nHandleID(handleId), m_nMaxLostHB(maxLostHB),
      m_nLostHB(0), m_pReadStream(nullptr), m_pWriteStream(nullptr)
{
}

CKvpHandler::~CKvpHandler() {}

void CKvpHandler::SetHBInterval(int16_t seconds)
{
    // Cancelled even when a new interval follows, so that an earlier timer does not go on counting
    // beside the new one.
    m_pService->CancelTimer(this);
    if (seconds > 0)
        m_pService->SetTimer(this, static_cast<unsigned>(seconds), true);
}

int CKvpHandler::RegistHandler(unsigned long mask) { return m_pService->RegistHandler(this, mask); }

int CKvpHandler::UnRegistHandler(unsigned long mask) { return m_pService->UnRegistHandler(this, mask); }

void CKvpHandler::OnReadError() { m_pService->OnReadError(this); }

void CKvpHandler::OnSendError() { m_pService->OnSendError(this); }

int CKvpHandler::OnGetMessage(char *buffer, int length, int &count)
{
    m_nLostHB = 0; // any byte proves the peer alive
    uint32_t type = 0;
    const char *body = nullptr;
    uint32_t bodyLength = 0;
    if (KvpCutFrame(buffer, length, count, type, body, bodyLength) != 0)
        return -1;
    // The result of OnKvpMessage is dropped: a subclass cannot report a bad message through it.
    if (count > 0 && type != KVP_HEARTBEAT_TYPE)
        OnKvpMessage(type, body, bodyLength);
    return 0;
}

int CKvpHandler::OnTimer()
{
    // Counted before the test: with a maximum of 10 and a period of 30 seconds, ticks 1 to 10 each
    // send a heartbeat and tick 11 gives up, 300 to 330 seconds after the last byte.
    ++m_nLostHB;
    if (m_nLostHB > m_nMaxLostHB) {
        ORX_LOG_FINE("hb timeout");
        OnReadError(); // the service releases the handler: nothing of it is touched after
        return 0;
    }
    char frame[KVP_HEARTBEAT_LEN];
    KvpBuildHeartbeat(frame, m_nLostHB);
    SendHandlerMessage(frame, sizeof frame);
    return 0;
}

CKvpClientHandler::CKvpClientHandler(CKvpClientService *service, ACE_HANDLE handle, uint32_t handleId,
                                     int16_t maxLostHB, const PROT_COMM::COrxIpAddr &peer,
                                     const PROT_COMM::COrxIpAddr *local)
    : CKvpHandler(service, handle, handleId, maxLostHB), m_pClientService(service), m_peerAddr(peer),
      m_pLocalAddr(local)
{
}

int CKvpClientHandler::OnKvpMessage(uint32_t type, const char *body, uint32_t length)
{
    return m_pClientService->OnKvpMessage(type, body, length, GetHandleID());
}

CKvpServerHandler::CKvpServerHandler(CKvpServerService *service, ACE_HANDLE handle, uint32_t handleId,
                                     int16_t maxLostHB)
    : CKvpHandler(service, handle, handleId, maxLostHB), m_pServerService(service)
{
}

int CKvpServerHandler::OnKvpMessage(uint32_t type, const char *body, uint32_t length)
{
    return m_pServerService->OnKvpMessage(type, body, length, GetHandleID());
}
