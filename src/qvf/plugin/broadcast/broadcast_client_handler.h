// CBroadcastClientHandler: the broadcast client's UDP socket (see CLanSocketHandler); its datagrams go to
// CBroadcastClientService::OnRecvUDPMsg.
#ifndef QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_HANDLER_H_
#define QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_HANDLER_H_

#include "qvf/plugin/broadcast/udp_socket_handler.h"

class CBroadcastClientService;

class CBroadcastClientHandler : public CLanSocketHandler {
public:
    static CBroadcastClientHandler *Create(CBroadcastClientService *service, int socket)
    {
        return Make<CBroadcastClientHandler>(service, socket);
    }

protected:
    int Deliver(const char *data, uint32_t length, const COrxString &ip, uint16_t port) override;

private:
    // Lets the base's Make reach the private constructor, so outside code gets a handler through
    // Create instead of building one directly.
    friend class CLanSocketHandler;
    CBroadcastClientHandler(CBroadcastClientService *service, int socket) : CLanSocketHandler(socket), m_pService(service) {}

    // Borrowed, never freed here: Deliver uses it without a null check, so the service must stay
    // alive while datagrams can still arrive.
    CBroadcastClientService *m_pService;
};

#endif // QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_HANDLER_H_
