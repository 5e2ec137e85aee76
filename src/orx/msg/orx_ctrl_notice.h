// Control notices that thread tasks and services handle alike: the receiver's hook sees the
// object the message carries, which is freed afterwards. A message without one is ignored.
#ifndef ORX_MSG_ORX_CTRL_NOTICE_H_
#define ORX_MSG_ORX_CTRL_NOTICE_H_

#include "orx/msg/orx_connect_info.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/orx_thread_task.h"

// EN_CONNECTED_MSG to OnConnected, EN_DISCONNECTED_MSG to OnDisConnected.
template <class Receiver>
void OrxDeliverConnectNotice(Receiver &receiver, CAsyncCtrlMsg *msg)
{
    auto *info = static_cast<COrxConnectInfo *>(msg->GetData());
    if (!info)
        return;
    if (msg->GetMsgType() == EN_CONNECTED_MSG)
        receiver.OnConnected(*info);
    else
        receiver.OnDisConnected(*info);
    ORX::OrxFreeMsg(info);
}

// EN_CONFIGURE_CHANGE_MSG to OnConfigureChange.
template <class Receiver>
void OrxDeliverConfigureChange(Receiver &receiver, CAsyncCtrlMsg *msg)
{
    auto *change = static_cast<CConfigureChangeMessage *>(msg->GetData());
    if (!change)
        return;
    receiver.OnConfigureChange(change);
    OrxFreeConfigureChange(change);
}

#endif
