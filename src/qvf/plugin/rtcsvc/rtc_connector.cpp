/*
 * Runs the non-blocking connect so that the socket has one holder at a time: the connector, or
 * whoever took it.
 */
#include "qvf/plugin/rtcsvc/rtc_connector.h"

#include <unistd.h>

CRtcSocketAsyncConnector::CRtcSocketAsyncConnector(IRtcLinkOwner *owner) : m_pOwner(owner), m_timer(owner) {}

CRtcSocketAsyncConnector::~CRtcSocketAsyncConnector() { CloseSocket(); }

int CRtcSocketAsyncConnector::ConnectTarget()
{
    CloseSocket();
    int rc = Connect(m_target.GetAddr().c_str(), m_target.GetPort(), nullptr, 0);
    return rc == 0 || rc == 1 ? rc : -1;
}

int CRtcSocketAsyncConnector::TakeSocket()
{
    int socket = get_handle();
    set_handle(ACE_INVALID_HANDLE);
    return socket;
}

// Goes through TakeSocket, so a repeated call finds -1 and closes nothing.
void CRtcSocketAsyncConnector::CloseSocket()
{
    int socket = TakeSocket();
    if (socket >= 0)
        ::close(socket);
}
