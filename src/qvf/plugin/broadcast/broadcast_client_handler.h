// CBroadcastClientHandler: the broadcast client's UDP socket in its reactor. Each readable event
// reads one datagram of at most 1500 bytes (a longer one fills the 1501-byte buffer and is
// dropped) and hands it, with the sender's dotted address and port, to the service.
//
// Its memory comes from ACE_OS::malloc and goes back with ACE_OS::free on the last release; the
// socket is closed with it. Service thread only.
#ifndef QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_HANDLER_H_
#define QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_HANDLER_H_

#include <netinet/in.h>

#include <cstdint>

#include "orx/service/orx_service_handler.h"
#include "qvf/plugin/broadcast/udp_msg_header.h"

class CBroadcastClientService;

class CBroadcastClientHandler : public CServiceHandler {
public:
    // A handler for socket in memory of ACE_OS::malloc; null when there is none.
    static CBroadcastClientHandler *Create(CBroadcastClientService *service, int socket);

    int handle_input() override;
    int handle_output() override { return 0; }
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }

protected:
    void Destroy() override;

private:
    CBroadcastClientHandler(CBroadcastClientService *service, int socket);
    ~CBroadcastClientHandler() override;

    char m_buffer[QVF_UDP_RECV_BUFFER + 1];  // one datagram and a terminating zero
    uint32_t m_nReadPos;
    int m_nSocket;
    int32_t m_nLength;
    int32_t m_nSpare;
    sockaddr_in m_from;
    CBroadcastClientService *m_pService;
};

#endif // QVF_PLUGIN_BROADCAST_BROADCAST_CLIENT_HANDLER_H_
