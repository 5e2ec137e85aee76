// CLanSocketHandler: a LAN service's UDP socket in its reactor. Each readable event reads one
// datagram of at most 1500 bytes (a longer one fills the 1501-byte buffer and is dropped) and
// hands it, with the sender's dotted address and port, to the service through Deliver.
//
// Its memory comes from ACE_OS::malloc and goes back with ACE_OS::free on the last release; the
// socket is closed with it. Service thread only.
#ifndef QVF_PLUGIN_BROADCAST_UDP_SOCKET_HANDLER_H_
#define QVF_PLUGIN_BROADCAST_UDP_SOCKET_HANDLER_H_

#include <netinet/in.h>

#include <cstdint>
#include <new>

#include <ace/OS_NS_stdlib.h>

#include "orx/base/orx_string.h"
#include "orx/service/orx_service_handler.h"
#include "qvf/plugin/broadcast/udp_msg_header.h"

class CLanSocketHandler : public CServiceHandler {
public:
    int handle_input() override;
    int handle_output() override { return 0; }
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }

protected:
    explicit CLanSocketHandler(int socket);
    ~CLanSocketHandler() override;
    void Destroy() override;

    // A handler of type H for socket in memory of ACE_OS::malloc; null when there is none.
    template <class H, class S> static H *Make(S *service, int socket)
    {
        void *mem = ACE_OS::malloc(sizeof(H));
        return mem ? new (mem) H(service, socket) : nullptr;
    }

    // One datagram for the service; -1 when it could not be handled.
    virtual int Deliver(const char *data, uint32_t length, const COrxString &ip, uint16_t port) = 0;

private:
    char m_buffer[QVF_UDP_RECV_BUFFER + 1];  // one datagram and a terminating zero
    uint32_t m_nReadPos;
    int m_nSocket;
    int32_t m_nLength;
    int32_t m_nSpare;
    sockaddr_in m_from;
};

// The socket of one LAN service of type S: each datagram goes to S::OnRecvUDPMsg.
template <class S>
class CLanServiceSocketHandler final : public CLanSocketHandler {
public:
    static CLanServiceSocketHandler *Create(S *service, int socket)
    {
        return Make<CLanServiceSocketHandler>(service, socket);
    }

protected:
    int Deliver(const char *data, uint32_t length, const COrxString &ip, uint16_t port) override
    {
        return m_pService->OnRecvUDPMsg(data, length, ip, port);
    }

private:
    friend class CLanSocketHandler;
    CLanServiceSocketHandler(S *service, int socket) : CLanSocketHandler(socket), m_pService(service) {}

    S *m_pService;
};

#endif // QVF_PLUGIN_BROADCAST_UDP_SOCKET_HANDLER_H_
