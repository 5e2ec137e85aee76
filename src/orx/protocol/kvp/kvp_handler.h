// One Kvp connection (CKvpHandler) and its connecting and accepting forms. A handler is a
// framed socket handler (CLongConnectHandler) whose frames are Kvp frames, and a timer of its
// service's task: the heartbeat. Every received byte proves the peer alive; each heartbeat
// period without one counts a lost heartbeat, and past the maximum the connection is given up
// through OnReadError. Heartbeat frames are answered by nobody and never delivered.
//
// Handlers belong to their service (a reactor task) and run on its thread only.
#ifndef ORX_PROTOCOL_KVP_KVP_HANDLER_H_
#define ORX_PROTOCOL_KVP_KVP_HANDLER_H_

#include <cstdint>

#include "orx/base/orx_export.h"
#include "orx/protocol/long_connect/long_connect_handler.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/service/orx_timer.h"

class CKvpService;
class CKvpClientService;
class CKvpServerService;

class ORX_API CKvpHandler : public CLongConnectHandler, public COrxServiceTimerHandler {
public:
    CKvpHandler(CKvpService *service, ACE_HANDLE handle, uint32_t handleId, int16_t maxLostHB);
    ~CKvpHandler() override;

    // Restarts the heartbeat timer with the interval (seconds); 0 or below stops it.
    void SetHBInterval(int16_t seconds);

    uint32_t GetHandleID() const { return m_nHandleID; }
    int16_t GetLostHBCount() const { return m_nLostHB; }
    int16_t GetMaxLostHB() const { return m_nMaxLostHB; }
    void SetReadStream(void *stream) { m_pReadStream = stream; }
    void *GetReadStream() const { return m_pReadStream; }
    void SetWriteStream(void *stream) { m_pWriteStream = stream; }
    void *GetWriteStream() const { return m_pWriteStream; }

    int RegistHandler(unsigned long mask) override;
    int UnRegistHandler(unsigned long mask) override;
    void OnReadError() override;
    void OnSendError() override;

    // A whole frame other than a heartbeat; body valid during the call only.
    virtual int OnKvpMessage(uint32_t type, const char *body, uint32_t length) = 0;

    // The heartbeat timer fired.
    int OnTimeOut() override { return OnTimer(); }
    int OnTimer();

protected:
    int OnGetMessage(char *buffer, int length, int &count) override;

private:
    void Destroy() override { delete this; }

    CKvpService *m_pService;
    uint32_t m_nHandleID;
    int16_t m_nMaxLostHB;
    int16_t m_nLostHB;
    void *m_pReadStream;
    void *m_pWriteStream;
};

class ORX_API CKvpClientHandler : public CKvpHandler {
public:
    // peer is copied; local (possibly null) must outlive the handler.
    CKvpClientHandler(CKvpClientService *service, ACE_HANDLE handle, uint32_t handleId, int16_t maxLostHB,
                      const PROT_COMM::COrxIpAddr &peer, const PROT_COMM::COrxIpAddr *local);

    int OnKvpMessage(uint32_t type, const char *body, uint32_t length) override;

    const PROT_COMM::COrxIpAddr &GetPeerAddr() const { return m_peerAddr; }
    const PROT_COMM::COrxIpAddr *GetLocalAddr() const { return m_pLocalAddr; }

private:
    CKvpClientService *m_pClientService;
    PROT_COMM::COrxIpAddr m_peerAddr;
    const PROT_COMM::COrxIpAddr *m_pLocalAddr;
};

class ORX_API CKvpServerHandler : public CKvpHandler {
public:
    CKvpServerHandler(CKvpServerService *service, ACE_HANDLE handle, uint32_t handleId, int16_t maxLostHB);

    int OnKvpMessage(uint32_t type, const char *body, uint32_t length) override;

private:
    CKvpServerService *m_pServerService;
};

#endif
