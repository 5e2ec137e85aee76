/*
 * Posts each accepted socket as the data pointer of a control message; when the post fails,
 * OnHandOverFailed runs while the socket is still open, and only then is it closed.
 */
#include "orx/protocol/orx_socket_hand_over.h"

#include "orx/base/orx_socket.h"
#include "orx/msg/orx_ctrl_msg.h"

CSocketHandOverAcceptor::CSocketHandOverAcceptor(short serviceTaskType)
    : m_nServiceTaskType(serviceTaskType), m_nIndex(0)
{
}

CSocketHandOverAcceptor::~CSocketHandOverAcceptor() {}

int CSocketHandOverAcceptor::OnAccept(ACE_HANDLE handle)
{
    CAsyncCtrlMsg msg(EN_ACCEPT_SOCKET_MSG, reinterpret_cast<void *>(static_cast<intptr_t>(handle)));
    if (SendOrxMessage(&msg, m_nServiceTaskType, m_nIndex) != 0) {
        OnHandOverFailed(handle);
        OrxCloseSocket(handle);
    }
    return 0;
}
