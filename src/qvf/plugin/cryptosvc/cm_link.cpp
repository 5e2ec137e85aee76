/*
 * Moves bytes between a TCP socket and its owner. Input goes through a fixed read buffer into the
 * frame reader and on to the owner frame by frame, while read failures, exceptions and closes end
 * in OnReadError. Output is written synchronously by SendAll.
 */
#include "qvf/plugin/cryptosvc/cm_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/stream_io.h"

CCmSocketAsyncConnector::~CCmSocketAsyncConnector() {}

void CCmSocketAsyncConnector::CloseSocket()
{
    if (get_handle() >= 0) {
        OrxCloseSocket(get_handle());
        set_handle(-1);
    }
}

CCmTcpHandler::CCmTcpHandler(ICmLinkOwner *owner, int socket)
    : m_pOwner(owner), m_nSocket(socket), m_read(CM_TCP_BUFFER_BYTES)
{
}

CCmTcpHandler::~CCmTcpHandler() { CloseSocket(); }

void CCmTcpHandler::CloseSocket()
{
    if (m_nSocket >= 0) {
        OrxCloseSocket(m_nSocket);
        m_nSocket = -1;
    }
}

void CCmTcpHandler::CloseLink()
{
    if (m_nSocket >= 0) {
        // Done before the close, while get_handle still returns the socket.
        m_pOwner->UnregisterLinkEvents(this, ORX_ALL_EVENTS_MASK);
        CloseSocket();
    }
}

bool CCmTcpHandler::ReleaseServiceHandler()
{
    // An earlier release, with another reference still held, leaves the socket open and just
    // passes on to the base class.
    if (GetRefNum() <= 1) {
        CloseLink();
        m_reader.Clear();
    }
    return CServiceHandler::ReleaseServiceHandler();
}

int CCmTcpHandler::handle_input()
{
    if (m_nSocket < 0)
        return 0;
    const int n = StreamRecv(m_read.data(), static_cast<unsigned int>(m_read.size()), m_nSocket);
    if (n == 0) {
        ORX_LOG_FINE("there is no message or EWOULDBLOCK|EINTR");
        return 0;
    }
    if (n < 0) {
        ORX_LOG_ERROR("Socket closed");
        m_pOwner->OnReadError(this);
        return 0;
    }
    // A delivery may release this handler: then nothing more is delivered.
    const int r = m_reader.Push(m_read.data(), static_cast<size_t>(n), [this](unsigned char *frame, unsigned int len) {
        m_pOwner->OnReceiveData(this, frame, len);
        return GetRefNum() >= 2;
    });
    // A delivery that stopped the reader makes Push return 0, so a released handler reports no
    // error here.
    if (r != 0) {
        ORX_LOG_ERROR("Failed to malloc memory length:%d", CM_FRAME_MAX_BYTES);
        m_pOwner->OnReadError(this);
    }
    return 0;
}

int CCmTcpHandler::handle_output()
{
    m_pOwner->OnSendReady(this);
    return 0;
}

int CCmTcpHandler::handle_exception()
{
    m_pOwner->OnReadError(this);
    return 0;
}

int CCmTcpHandler::handle_close()
{
    ORX_LOG_WARNING("Handle close");
    m_pOwner->OnReadError(this);
    return 0;
}

// Blocks the calling thread while the socket is full. The wait applies to each poll, not to the
// whole call, and after -1 a part of the data may already have been sent.
int CCmTcpHandler::SendAll(const unsigned char *data, unsigned int length)
{
    while (length > 0) {
        if (m_nSocket < 0)
            return -1;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT leaves
        // the waiting to the poll below.
        const ssize_t n = ::send(m_nSocket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            length -= static_cast<unsigned int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ORX_LOG_ERROR("Send orx msg failed");
            return -1;
        }
        // Full: wait until it takes more, never for ever.
        pollfd p{m_nSocket, POLLOUT, 0};
        int w;
        do {
            w = ::poll(&p, 1, m_nSendWaitMs);
        } while (w < 0 && errno == EINTR);
        // Zero is the time-out: the socket took nothing for the whole wait.
        if (w <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            ORX_LOG_ERROR("Send orx msg failed");
            return -1;
        }
    }
    return 0;
}
