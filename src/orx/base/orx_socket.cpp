#include "orx/base/orx_socket.h"

#include <cerrno>

#include <unistd.h>

int OrxCloseSocket(ACE_HANDLE sock)
{
    if (sock == ACE_INVALID_HANDLE) {
        errno = EBADF;
        return -1;
    }
    // close() releases the descriptor even when it reports EINTR, so it is not retried.
    return ::close(sock) == 0 ? 0 : -1;
}
