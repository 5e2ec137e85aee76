// Platform messages from records and back.
//
// BuildOrxMsg makes a message of the record's type with its binary body; the caller owns it.
// SendTypedMsg builds and hands it to the sending task's SendOrxMessage(msg, true): 0 there
// means the receiver owns it; any other result frees it here and returns -1.
//
// The sending task is any type with GetTaskType(), GetTaskID() and SendOrxMessage(COrxMsg *,
// bool) (the SDK task; a double in tests). Build and send on that task's own thread.
#ifndef QVF_MESSAGE_QVF_MSG_BUILD_H_
#define QVF_MESSAGE_QVF_MSG_BUILD_H_

#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_msg_export.h"
#include "qvf/message/qvf_record.h"

#include <cstdint>

namespace QVF_MSG {

// A message with bodyLen uninitialised body bytes, type msgType, source (this node, srcTaskType,
// srcTaskId) and destination dest; null when the body is too long or no memory can be had.
QVF_MSG_API COrxMsg *NewRecordMsg(uint64_t bodyLen, int msgType, short srcTaskType, short srcTaskId,
                                  const COrxMsgAddr &dest);

// Reads the message's body into the record: 0, or -1 when the body is short.
template <class T>
int DecodeOrxMsgBody(const COrxMsg *msg, T &rec)
{
    if (!msg)
        return -1;
    return DecodeBinary(rec, msg->GetMessageBodyPtr(), msg->GetBodyLen());
}

} // namespace QVF_MSG

template <class Task, class T>
COrxMsg *BuildOrxMsg(Task *task, const T &rec, const COrxMsgAddr &dest)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), T::kMsgType, task->GetTaskType(),
                                         task->GetTaskID(), dest);
    if (msg)
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
    return msg;
}

template <class Task, class T>
int SendTypedMsg(Task *task, const T &rec, const COrxMsgAddr &dest)
{
    COrxMsg *msg = BuildOrxMsg(task, rec, dest);
    if (!msg)
        return -1;
    if (task->SendOrxMessage(msg, true) == 0)
        return 0;
    ORX::FreeOrxMsg(msg);
    return -1;
}

#endif // QVF_MESSAGE_QVF_MSG_BUILD_H_
