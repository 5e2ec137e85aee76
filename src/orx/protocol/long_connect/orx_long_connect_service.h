// MINIMAL STAND-INS for the node-to-node long connection with its OTP layer. They carry the
// names, members and Init calls that the node boot uses (Listen and Connect), so that a node
// with T_LISTEN and T_CONNECT rows boots; they speak no protocol. The real services replace
// this header and its source.
#ifndef ORX_LONG_CONNECT_SERVICE_H
#define ORX_LONG_CONNECT_SERVICE_H

#include "orx_string.h"
#include "service/orx_service.h"

#include <cstdint>

// A long connection hosted in the reactor containers of task type 2.
class COrxLongConnectService : public COrxService {
public:
    enum { LONG_CONNECT_CONTAINER_TYPE = 2 };

    COrxLongConnectService() {}
    ~COrxLongConnectService() override {}

    // Makes sure the type-2 reactor containers exist and has one of them host this
    // service; the result of the hosting request.
    int Init() override;
};

class CClientLongConnectService : public COrxLongConnectService {
public:
    CClientLongConnectService() : m_nPeerPort(0), m_nLocalPort(0) {}

    // Stores the peer and local addresses (a null local address clears them) and Init.
    void InitWithAddr(const char *peerAddr, uint16_t peerPort, const char *localAddr, uint16_t localPort);

    int OnInit() override;

    COrxString m_strPeerAddr;
    uint16_t m_nPeerPort;
    COrxString m_strLocalAddr;
    uint16_t m_nLocalPort; // 0: no local binding
};

class COrxServerLongConnectService : public COrxLongConnectService {
public:
    COrxServerLongConnectService() : m_hSocket(ACE_INVALID_HANDLE) {}

    // The stand-in speaks no protocol: it closes the accepted socket.
    int OnInit() override;

    ACE_HANDLE m_hSocket; // the accepted connection
};

// The OTP layer over a client or server long connection.
template <class LongConnect>
class COrxOtpService : public LongConnect {
};

class CClientOtpService : public COrxOtpService<CClientLongConnectService> {
};

class CServerOrxOtpService : public COrxOtpService<COrxServerLongConnectService> {
};

#endif
