#include "orx/service/orx_service_handler.h"

#include <cerrno>

#include <sys/socket.h>

bool CServiceHandler::IsSocketValide()
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(get_handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return false;  // errno holds the reason
    if (err != 0)
        errno = err;  // the pending error, for the caller's log line
    return err == 0;
}
