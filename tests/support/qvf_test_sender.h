// A stand-in for the SDK task on the sending side of the message catalogue: it has a task
// address and a SendOrxMessage that accepts (and then owns) or refuses each message.
#ifndef TESTS_SUPPORT_QVF_TEST_SENDER_H_
#define TESTS_SUPPORT_QVF_TEST_SENDER_H_

#include "orx/msg/orx_msg.h"

#include <vector>

namespace orxtest {

class FakeSendTask {
public:
    FakeSendTask(short taskType, short taskId) : m_nTaskType(taskType), m_nTaskID(taskId) {}
    ~FakeSendTask()
    {
        for (COrxMsg *m : m_accepted)
            ORX::FreeOrxMsg(m);
    }
    FakeSendTask(const FakeSendTask &) = delete;
    FakeSendTask &operator=(const FakeSendTask &) = delete;

    short GetTaskType() const { return m_nTaskType; }
    short GetTaskID() const { return m_nTaskID; }

    // 0 and keeps the message, or -1 (refusing) and leaves it with the caller.
    int SendOrxMessage(COrxMsg *msg, bool append)
    {
        m_lastAppend = append;
        ++m_nCalls;
        if (m_bRefuse)
            return -1;
        m_accepted.push_back(msg);
        return 0;
    }

    void Refuse(bool refuse) { m_bRefuse = refuse; }
    const std::vector<COrxMsg *> &Accepted() const { return m_accepted; }
    int Calls() const { return m_nCalls; }
    bool LastAppend() const { return m_lastAppend; }

private:
    short m_nTaskType;
    short m_nTaskID;
    bool m_bRefuse = false;
    bool m_lastAppend = false;
    int m_nCalls = 0;
    std::vector<COrxMsg *> m_accepted;
};

} // namespace orxtest

#endif
