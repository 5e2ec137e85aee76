// CSocketHandOverAcceptor: the listener shared by the protocol servers (Kvp, Owk, RTSP). It
// runs in the acceptor container and posts each accepted socket as control code 6 (the socket
// as the data) to one service task of a given type, the tasks of that type taking the sockets
// in turn (the dispatcher's round robin with the acceptor's index). A socket that no task
// takes is closed after OnHandOverFailed has logged it.
#ifndef ORX_PROTOCOL_ORX_SOCKET_HAND_OVER_H_
#define ORX_PROTOCOL_ORX_SOCKET_HAND_OVER_H_

#include <ace/config-lite.h>

#include <cstdint>

#include "orx/base/orx_export.h"
#include "orx/socket_synch_acceptor.h"

// Control code that carries an accepted socket to a protocol server service.
enum { EN_ACCEPT_SOCKET_MSG = 6 };

class ORX_API CSocketHandOverAcceptor : public CSocketSynchAcceptor {
public:
    explicit CSocketHandOverAcceptor(short serviceTaskType);
    ~CSocketHandOverAcceptor() override;

    // Posts the socket; returns 0.
    int OnAccept(ACE_HANDLE handle) override;

protected:
    // The socket could not be handed on (it is closed next); logs it.
    virtual void OnHandOverFailed(ACE_HANDLE handle) = 0;

private:
    short m_nServiceTaskType;
    int16_t m_nIndex;
};

// The socket that a code-6 control message carries.
inline ACE_HANDLE HandOverSocketOf(const void *data)
{
    return static_cast<ACE_HANDLE>(reinterpret_cast<intptr_t>(data));
}

#endif
