#include "service/orx_service_handler.h"

#include <cerrno>

#include <sys/socket.h>

bool CServiceHandler::IsSocketValide()
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(get_handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return false;  // errno holds the reason
    return err == 0;
}
