// CBroadcastServerHandler: the broadcast server's UDP socket (see CLanSocketHandler); its datagrams go to
// CBroadcastServerService::OnRecvUDPMsg.
#ifndef QVF_PLUGIN_BROADCAST_BROADCAST_SERVER_HANDLER_H_
#define QVF_PLUGIN_BROADCAST_BROADCAST_SERVER_HANDLER_H_

#include "qvf/plugin/broadcast/udp_socket_handler.h"

class CBroadcastServerService;

class CBroadcastServerHandler : public CLanSocketHandler {
public:
    static CBroadcastServerHandler *Create(CBroadcastServerService *service, int socket)
    {
        return Make<CBroadcastServerHandler>(service, socket);
    }

protected:
    int Deliver(const char *data, uint32_t length, const COrxString &ip, uint16_t port) override;

private:
    // Make in the base class constructs the object, which the private constructor would otherwise
    // forbid; other code has to go through Create.
    friend class CLanSocketHandler;
    CBroadcastServerHandler(CBroadcastServerService *service, int socket) : CLanSocketHandler(socket), m_pService(service) {}

    // Not owned: the service creates this handler and releases it in CloseSocket, which its
    // destructor also calls, so the pointer is valid while the handler is registered.
    CBroadcastServerService *m_pService;
};

#endif // QVF_PLUGIN_BROADCAST_BROADCAST_SERVER_HANDLER_H_
