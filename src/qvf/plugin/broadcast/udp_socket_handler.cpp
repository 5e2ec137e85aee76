/*
 * Reads one datagram per input event and passes it on with its sender, without looking at the
 * header; judging the content is left to the receiver behind Deliver. The handler owns its socket
 * and reuses one buffer, so the data is valid only during that call.
 */
#include "qvf/plugin/broadcast/udp_socket_handler.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "orx/log/orx_log.h"

CLanSocketHandler::CLanSocketHandler(int socket)
    : m_nReadPos(0), m_nSocket(socket), m_nLength(0), m_nSpare(-1)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(&m_from, 0, sizeof m_from);
}

CLanSocketHandler::~CLanSocketHandler()
{
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

void CLanSocketHandler::Destroy()
{
    // The object was built by placement new in a malloc block, so destructor and free are separate
    // steps; delete would not match.
    this->~CLanSocketHandler();
    ACE_OS::free(this);
}

int CLanSocketHandler::handle_input()
{
    m_nReadPos = 0;
    m_nLength = 0;
    m_nSpare = -1;
    socklen_t fromLen = sizeof m_from;
    // One byte more than the largest datagram taken: a longer one shows as too long.
    ssize_t n = ::recvfrom(m_nSocket, m_buffer, QVF_UDP_RECV_BUFFER, 0, reinterpret_cast<sockaddr *>(&m_from),
                           &fromLen);
    // Receive errors and empty datagrams also end here and are ignored.
    if (n < 1 || n > QVF_UDP_MAX_DATAGRAM)
        return 0;
    m_nLength = static_cast<int32_t>(n);
    // At most index 1500, which fits because the buffer has 1502 bytes.
    m_buffer[n] = 0;
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &m_from.sin_addr, ip, sizeof ip);
    if (Deliver(m_buffer, static_cast<uint32_t>(n), COrxString(ip), ntohs(m_from.sin_port)) == -1)
        ORX_LOG_WARNING("Failed to handle the message.");
    // A failed delivery is only logged; the event itself still reports success.
    return 0;
}

int CLanSocketHandler::handle_exception()
{
    int err = errno;
    ORX_LOG_ERROR("handle_exception, error code:%d, last error:%s", err, std::strerror(err));
    return 0;
}

int CLanSocketHandler::handle_close()
{
    int err = errno;
    ORX_LOG_ERROR("handle_close, error code:%d, last error:%s", err, std::strerror(err));
    return 0;
}
