/*
 * Opens the TCP connection to the server and hands the connected socket over. ConnectTarget starts
 * each attempt without an old socket, OnConnected passes success to the owner, and a timer expiry
 * goes to the owner's OnTimer.
 */
#include <unistd.h>

#include "qvf/plugin/streampub/base_publisher.h"
#include "qvf/plugin/streampub/publisher_link.h"

// ---------------------------------------------------------------- connector

CPublisherConnector::CPublisherConnector(CPublisher *owner) : m_pOwner(owner), m_timer(owner) {}

CPublisherConnector::~CPublisherConnector() { CloseSocket(); }

int CPublisherConnector::ConnectTarget()
{
    CloseSocket();
    const int rc = Connect(m_strServerIP.c_str(), m_nServerPort, nullptr, 0);
    if (rc == 0 || rc == 1)
        return rc;
    CloseSocket();
    return -1;
}

int CPublisherConnector::TakeSocket()
{
    // The handle is cleared as it is taken, so a later CloseSocket or the destructor cannot close
    // a socket that now belongs to the caller.
    const int socket = get_handle();
    set_handle(ACE_INVALID_HANDLE);
    return socket;
}

void CPublisherConnector::CloseSocket()
{
    const int socket = TakeSocket();
    if (socket >= 0)
        ::close(socket);
}

int CPublisherConnector::OnConnected()
{
    if (m_pOwner)
        m_pOwner->OnConnected();
    return 0;
}

int CPublisherTimer::OnTimeOut()
{
    if (m_pOwner)
        m_pOwner->OnTimer(this);
    return 0;
}
