// CSocketAsynchConnector: one outgoing TCP connection opened without blocking. Connect
// answers 0 (connected at once), 1 (under way: register the connector with the reactor
// for connect events and learn the outcome through OnConnected / OnConnectFailed) or -1.
#ifndef ORX_SOCKET_ASYNCH_CONNECTOR_H_
#define ORX_SOCKET_ASYNCH_CONNECTOR_H_

#include "orx/base/orx_export.h"

#include "orx/service/orx_service_handler.h"
#include "orx/stream_io.h"

#include <ace/Addr.h>
#include <ace/INET_Addr.h>

class ORX_API CSocketAsynchConnector : public CServiceHandler {
public:
    CSocketAsynchConnector();
    ~CSocketAsynchConnector() override; // does not close the socket

    // ip with port 0 holds "address:port"; a null or empty localIp binds nothing.
    int Connect(const char *ip, unsigned short port, const char *localIp, unsigned short localPort);
    int Connect(const ACE_INET_Addr &remote, const ACE_Addr &local);

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_handle; }
    void set_handle(ACE_HANDLE handle) { m_handle = handle; }

    virtual int OnConnected() = 0;
    virtual int OnConnectFailed() = 0;

private:
    ACE_HANDLE m_handle;
};

#endif
