// MINIMAL STAND-INS for the node-to-node long connection with its OTP layer. They carry the
// names and the members that the node boot fills (Listen and Connect), so that a node with
// T_LISTEN and T_CONNECT rows boots; they speak no protocol and host nothing: Init reports
// that long connections are not available, closes an accepted socket and frees the service.
// The real services replace this header and its source.
#ifndef ORX_PROTOCOL_LONG_CONNECT_ORX_LONG_CONNECT_SERVICE_H_
#define ORX_PROTOCOL_LONG_CONNECT_ORX_LONG_CONNECT_SERVICE_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"
#include "orx/service/orx_service.h"

#include <ace/config-lite.h>

#include <cstdint>

class ORX_API COrxLongConnectService : public COrxService {
public:
    COrxLongConnectService() {}
    ~COrxLongConnectService() override {}

    // Stand-in: logs, releases what the service holds and frees it. 0. The service must not
    // be used after the call.
    int Init() override;

protected:
    virtual void Release() {}
    virtual void Describe(COrxString &peer) const = 0;
    // Whether the line about this connection is written now; suppressed is then the count of
    // such lines held back before it. Every line by default.
    virtual bool AdmitLine(uint64_t &suppressed)
    {
        suppressed = 0;
        return true;
    }
};

class ORX_API CClientLongConnectService : public COrxLongConnectService {
public:
    CClientLongConnectService() : m_nPeerPort(0), m_nLocalPort(0) {}

    // Stores the peer and local addresses (a null local address clears them), then Init.
    void InitWithAddr(const char *peerAddr, uint16_t peerPort, const char *localAddr, uint16_t localPort);

    COrxString m_strPeerAddr;
    uint16_t m_nPeerPort;
    COrxString m_strLocalAddr;
    uint16_t m_nLocalPort; // 0: no local binding

protected:
    void Describe(COrxString &peer) const override;
};

class ORX_API COrxServerLongConnectService : public COrxLongConnectService {
public:
    COrxServerLongConnectService() : m_hSocket(ACE_INVALID_HANDLE) {}

    ACE_HANDLE m_hSocket; // the accepted connection

protected:
    void Release() override;
    void Describe(COrxString &peer) const override;
    // Peers decide how often connections are accepted: at most one line a second.
    bool AdmitLine(uint64_t &suppressed) override;
};

// The OTP layer over a client or server long connection.
template <class LongConnect>
class COrxOtpService : public LongConnect {
};

class ORX_API CClientOtpService : public COrxOtpService<CClientLongConnectService> {
};

class ORX_API CServerOrxOtpService : public COrxOtpService<COrxServerLongConnectService> {
};

#endif
