/*
 * Moves raw bytes over a connected socket handle and keeps no state between calls. The single send
 * and the receive turn a would-block condition into 0 and a failure into -1, so a caller can poll;
 * the send-all call loops until the buffer is out. Both send paths consult COrxNodeState after an
 * interrupted call, so a signal during shutdown ends the loop instead of restarting it.
 */
#include "orx/stream_io.h"

#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"

#include <ace/ACE.h>
#include <ace/OS_NS_errno.h>
#include <ace/OS_NS_string.h>
#include <ace/OS_NS_sys_socket.h>

#include <cerrno>
#include <sys/socket.h>

namespace {

// Linux raises SIGPIPE on a send to a closed peer; the platform reports it as an error.
const int kSendFlags = MSG_NOSIGNAL;

} // namespace

int SendOrxMessage(const void *data, unsigned int len, ACE_HANDLE handle)
{
    if (handle == ACE_INVALID_HANDLE)
        return -1;
    for (;;) {
        ssize_t n = ACE_OS::send(handle, static_cast<const char *>(data), len, kSendFlags);
        if (n >= 0)
            return static_cast<int>(n);
        // Copied before the logging below, which may change errno.
        int err = errno;
        // A send that fails with EINTR took no bytes, so the whole buffer can be offered again.
        if (err == EINTR) {
            if (!COrxNodeState::IsExiting())
                continue;
            ORX_LOG_ERROR("app exited, socket[%d] socket err:%d", handle, err);
            return -1;
        }
        if (err == EWOULDBLOCK || err == EAGAIN || err == ENOBUFS)
            return 0;
        ORX_LOG_PEER(ORX_LOG_ERROR, "socket[%d] socket err:%d", handle, err);
        return -1;
    }
}

int SendOrxMessage_n(const void *data, unsigned int len, ACE_HANDLE handle)
{
    const char *p = static_cast<const char *>(data);
    size_t left = len;
    for (;;) {
        size_t sent = 0;
        ssize_t n = ACE::send_n(handle, p, left, kSendFlags, nullptr, &sent);
        if (n > 0 || (n == 0 && left == 0))
            return 0;
        if (n == 0)
            return -1; // the peer closed the connection
        // sent holds the progress of the failed call: with 300 of 1000 bytes out, p moves on by
        // 300 and left becomes 700.
        if (errno == EINTR && !COrxNodeState::IsExiting() && sent <= left) {
            // Resume after what already went out, so the peer never sees a byte twice.
            p += sent;
            left -= sent;
            if (left == 0)
                return 0;
            continue;
        }
        return -1;
    }
}

int StreamRecv(void *buf, unsigned int size, ACE_HANDLE handle)
{
    // A zero-size recv can also return 0, which would read as a close below.
    if (size == 0)
        return 0;
    ssize_t n = ACE_OS::recv(handle, static_cast<char *>(buf), size, 0);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0)
        return -1; // orderly close by the peer
    int err = errno;
    if (err == EWOULDBLOCK || err == EAGAIN || err == EINTR)
        return 0;
    ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to read message, last error code:%d reason:%s.", err, ACE_OS::strerror(err));
    return -1;
}
