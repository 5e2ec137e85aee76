// Minimal stand-ins; see the header.
#include "orx/protocol/long_connect/orx_long_connect_service.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/base/orx_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>

namespace {

// A flood of accepted connections must not rotate the run log away.
COrxLogRateLimit g_acceptedLines(1000);

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int COrxLongConnectService::Init()
{
    uint64_t suppressed = 0;
    if (AdmitLine(suppressed)) {
        COrxString peer;
        Describe(peer);
        if (suppressed)
            ORX_LOG_WARNING("long connections are not available in this build, %s is not served (%llu more "
                            "connections since the last such line were not logged).",
                            peer.c_str(), static_cast<unsigned long long>(suppressed));
        else
            ORX_LOG_WARNING("long connections are not available in this build, %s is not served.", peer.c_str());
    }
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

bool COrxServerLongConnectService::AdmitLine(uint64_t &suppressed)
{
    return g_acceptedLines.Admit(SteadyMs(), suppressed);
}

void COrxServerLongConnectService::Describe(COrxString &peer) const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (m_hSocket != ACE_INVALID_HANDLE && ::getpeername(m_hSocket, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        if (addr.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
            port = ntohs(in6->sin6_port);
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "an accepted connection from %s:%u", host, port);
    peer = text;
}
