// Minimal stand-ins; see the header.
#include "orx/protocol/long_connect/orx_long_connect_service.h"

#include "orx/log/orx_log.h"
#include "orx/base/orx_socket.h"

#include <cstdio>

int COrxLongConnectService::Init()
{
    COrxString peer;
    Describe(peer);
    ORX_LOG_WARNING("long connections are not available in this build, %s is not served.", peer.c_str());
    Release();
    delete this;
    return 0;
}

void CClientLongConnectService::InitWithAddr(const char *peerAddr, uint16_t peerPort, const char *localAddr,
                                             uint16_t localPort)
{
    m_strPeerAddr = peerAddr;
    m_nPeerPort = peerPort;
    if (localAddr) {
        m_strLocalAddr = localAddr;
        m_nLocalPort = localPort;
    } else {
        m_strLocalAddr = "";
        m_nLocalPort = 0;
    }
    Init();
}

void CClientLongConnectService::Describe(COrxString &peer) const
{
    char text[300];
    std::snprintf(text, sizeof text, "the connection to %s:%u from %s:%u", m_strPeerAddr.c_str(),
                  static_cast<unsigned>(m_nPeerPort), m_strLocalAddr.c_str(), static_cast<unsigned>(m_nLocalPort));
    peer = text;
}

void COrxServerLongConnectService::Release()
{
    if (m_hSocket != ACE_INVALID_HANDLE) {
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
    }
}

void COrxServerLongConnectService::Describe(COrxString &peer) const
{
    peer = "an accepted connection";
}
