/*
 * Passes each received datagram straight to the client service and returns that service's result
 * unchanged.
 */
#include "qvf/plugin/broadcast/broadcast_client_handler.h"

#include "qvf/plugin/broadcast/broadcast_client.h"

int CBroadcastClientHandler::Deliver(const char *data, uint32_t length, const COrxString &ip, uint16_t port)
{
    return m_pService->OnRecvUDPMsg(data, length, ip, port);
}
