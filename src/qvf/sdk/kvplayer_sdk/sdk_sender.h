// The sending side of the SDK: the task whose address every message the SDK builds carries as
// its source, and whose SendOrxMessage hands the message to the dispatcher.
//
// SendOrxMessage(msg, append): 0 when the receiver took the message (it now owns it); any other
// result leaves the message with the caller, who frees it. Callable from any thread.
#ifndef QVF_SDK_KVPLAYER_SDK_SDK_SENDER_H_
#define QVF_SDK_KVPLAYER_SDK_SDK_SENDER_H_

#include "orx/msg/orx_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"

class KVP_SDK_API IKvSdkSender {
public:
    virtual ~IKvSdkSender();
    virtual short GetTaskType() const = 0;
    virtual short GetTaskID() const = 0;
    virtual int SendOrxMessage(COrxMsg *msg, bool append) = 0;
};

// Any task-like object (the SDK task, a double in tests) as the SDK's sender; not owned.
template <class Task>
class CKvSdkSenderOf : public IKvSdkSender {
public:
    explicit CKvSdkSenderOf(Task *task) : m_pTask(task) {}
    short GetTaskType() const override { return m_pTask->GetTaskType(); }
    short GetTaskID() const override { return m_pTask->GetTaskID(); }
    int SendOrxMessage(COrxMsg *msg, bool append) override { return m_pTask->SendOrxMessage(msg, append); }

private:
    Task *m_pTask;
};

#endif // QVF_SDK_KVPLAYER_SDK_SDK_SENDER_H_
