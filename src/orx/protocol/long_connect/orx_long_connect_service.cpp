// Minimal stand-ins; see the header.
#include "protocol/long_connect/orx_long_connect_service.h"

#include "orx_log.h"
#include "orx_socket.h"
#include "container/orx_service_container.h"

namespace {

// Hands out one ready-made service.
class CThisServiceFactory : public IOrxServiceFactory {
public:
    explicit CThisServiceFactory(COrxService *service) : m_pService(service) {}
    COrxService *CreateOrxService() override { return m_pService; }

private:
    COrxService *m_pService;
};

} // namespace

int COrxLongConnectService::Init()
{
    if (RegistOrxReactorServiceContainer(nullptr, LONG_CONNECT_CONTAINER_TYPE, -1) != 0)
        return -1;
    CThisServiceFactory factory(this);
    return RegistOneOrxService(&factory, LONG_CONNECT_CONTAINER_TYPE);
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

int CClientLongConnectService::OnInit()
{
    ORX_LOG_INFO("long connection to %s:%d is not available yet.", m_strPeerAddr.c_str(), m_nPeerPort);
    return 0;
}

int COrxServerLongConnectService::OnInit()
{
    if (m_hSocket != ACE_INVALID_HANDLE) {
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
    }
    return 0;
}
