/*
 * Passes each received datagram straight to the server service and returns that service's result
 * unchanged.
 */
#include "qvf/plugin/broadcast/broadcast_server_handler.h"

#include "qvf/plugin/broadcast/broadcast_server.h"

int CBroadcastServerHandler::Deliver(const char *data, uint32_t length, const COrxString &ip, uint16_t port)
{
    return m_pService->OnRecvUDPMsg(data, length, ip, port);
}
