/*
 * Reads bytes from the connected socket and hands each whole Kvp frame, heartbeats excepted, to
 * the owner. handle_input appends at m_nFill, then SplitFrames dispatches from the front and moves
 * the unfinished rest down, so a frame may span several reads. Failures are only reported through
 * OnLinkReadError; the socket itself is closed in Close or the destructor. Once m_bClosed is set,
 * the reactor callbacks do nothing.
 */
#include "qvf/plugin/streampub/publisher_link.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "orx/log/orx_log.h"
#include "orx/protocol/kvp/kvp_frame.h"

// ---------------------------------------------------------------- handler

CPublisherHandler::CPublisherHandler(IPublisherLinkOwner *owner, int socket) : m_pOwner(owner), m_nSocket(socket)
{
    m_buffer.resize(PUBLISHER_FIRST_READ);
}

CPublisherHandler::~CPublisherHandler()
{
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

void CPublisherHandler::Close()
{
    if (m_bClosed)
        return;
    // Set before the owner is called, so a nested Close or a callback arriving meanwhile returns
    // at once.
    m_bClosed = true;
    // The reactor is left while the descriptor is still open; after close the system may give the
    // same number to another socket.
    if (GetSlotIndex() >= 0 && m_pOwner)
        m_pOwner->DropFromReactor(this);
    if (m_nSocket >= 0)
        ::close(m_nSocket);
    m_nSocket = -1;
    // The buffer stays until the handler goes: a frame being handled may point into it.
    m_nFill = 0;
}

int CPublisherHandler::handle_input()
{
    if (m_bClosed)
        return 0;
    if (m_nFill >= m_buffer.size()) {
        // Cannot happen after SplitFrames (it always leaves room); a guard, not a path.
        m_pOwner->OnLinkReadError(this);
        return 0;
    }
    ssize_t n;
    do {
        // One successful recv per call, into the free tail only. A signal repeats it, an empty
        // socket ends the call quietly, and zero bytes mean the peer has closed.
        n = ::recv(m_nSocket, m_buffer.data() + m_nFill, m_buffer.size() - m_nFill, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        ORX_LOG_INFO("Socket closed");
        m_pOwner->OnLinkReadError(this);
        return 0;
    }
    if (n < 0) {
        ORX_LOG_FINE("there is no message or EWOULDBLOCK|EINTR");
        return 0;
    }
    m_nFill += static_cast<uint32_t>(n);
    SplitFrames();
    return 0;
}

bool CPublisherHandler::Feed(const char *data, uint32_t length)
{
    // m_nFill never exceeds the buffer size, so the subtraction cannot wrap. Feed only stores the
    // bytes; the caller runs SplitFrames itself.
    if (m_bClosed || length > m_buffer.size() - m_nFill)
        return false;
    std::memcpy(m_buffer.data() + m_nFill, data, length);
    m_nFill += length;
    return true;
}

bool CPublisherHandler::SplitFrames()
{
    uint32_t pos = 0;
    uint32_t need = 0;
    while (pos < m_nFill) {
        int count = 0;
        uint32_t type = 0;
        const char *body = nullptr;
        uint32_t bodyLength = 0;
        const uint32_t left = m_nFill - pos;
        if (KvpCutFrame(m_buffer.data() + pos, static_cast<int>(left), count, type, body, bodyLength) != 0) {
            uint32_t length = 0;
            std::memcpy(&length, m_buffer.data() + pos, 4);
            ORX_LOG_ERROR("Failed to read owk length[%d].", static_cast<int>(ntohl(length)));
            ORX_LOG_ERROR("Failed to handle message");
            m_pOwner->OnLinkReadError(this);
            return false;
        }
        if (count < 0) {
            need = count == -1024 ? 64 : static_cast<uint32_t>(-count);
            break;
        }
        if (type != KVP_HEARTBEAT_TYPE)
            m_pOwner->OnKvpMessage(static_cast<int>(type), body, bodyLength, 0);
        // The owner may call Close while it handles the message. That has reset m_nFill, so going
        // on with pos would compute a wrong remainder; the handler must also outlive the callback
        // for this read.
        if (m_bClosed)
            return false;
        pos += static_cast<uint32_t>(count);
    }
    const uint32_t left = m_nFill - pos;
    if (left == 0) {
        m_nFill = 0;
        return true;
    }
    // need counts the bytes wanted beyond those left. If both fit, the remainder moves to the
    // front, with memmove because the ranges may overlap.
    if (left + need <= m_buffer.size()) {
        std::memmove(m_buffer.data(), m_buffer.data() + pos, left);
    } else {
        // A frame longer than the buffer: grow to it (KvpCutFrame has capped its length).
        const size_t size = (static_cast<size_t>(left) + need + 63) / 64 * 64;
        // With 200 bytes left and 300 needed, size is 563 / 64 * 64 = 512. The old buffer keeps
        // its bytes until the copy is done.
        std::vector<char> bigger;
        try {
            bigger.resize(size);
        } catch (const std::bad_alloc &) {
            ORX_LOG_ERROR("Failed to malloc memory length:%d", static_cast<int>(size));
            m_pOwner->OnLinkReadError(this);
            return false;
        }
        std::memcpy(bigger.data(), m_buffer.data() + pos, left);
        m_buffer.swap(bigger);
    }
    m_nFill = left;
    return true;
}

int CPublisherHandler::handle_output()
{
    if (!m_bClosed)
        m_pOwner->OnLinkSendReady(this);
    return 0;
}

int CPublisherHandler::handle_exception()
{
    if (!m_bClosed)
        m_pOwner->OnLinkReadError(this);
    return 0;
}

int CPublisherHandler::handle_close()
{
    if (m_bClosed)
        return 0;
    ORX_LOG_INFO("Handle close");
    m_pOwner->OnLinkReadError(this);
    return 0;
}

