// CLongConnectAcceptor<T>: the node's listener (task type 9, id 1); every accepted socket
// becomes a new long-connection service of type T, hosted by the type-2 containers.
#ifndef ORX_PROTOCOL_LONG_CONNECT_LONG_CONNECT_ACCEPTOR_H_
#define ORX_PROTOCOL_LONG_CONNECT_LONG_CONNECT_ACCEPTOR_H_

#include "orx/base/orx_socket.h"
#include "orx/socket_synch_acceptor.h"

#include <new>

template <class T>
class CLongConnectAcceptor : public CSocketSynchAcceptor {
public:
    enum { LONG_CONNECT_ACCEPTOR_TYPE = 9, LONG_CONNECT_ACCEPTOR_ID = 1 };

    CLongConnectAcceptor()
    {
        SetTaskType(LONG_CONNECT_ACCEPTOR_TYPE);
        SetTaskID(LONG_CONNECT_ACCEPTOR_ID);
    }
    ~CLongConnectAcceptor() override {}

    int OnAccept(ACE_HANDLE handle) override
    {
        T *service = new (std::nothrow) T;
        if (!service) {
            OrxCloseSocket(handle);
            return 0;
        }
        service->m_hSocket = handle;
        service->Init();
        return 0;
    }
};

#endif
