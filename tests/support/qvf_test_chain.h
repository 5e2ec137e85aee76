// A fake member of a play chain: a task of the dispatcher at (type, id) that keeps the
// messages it receives, for the tests of the chain's services.
#ifndef TESTS_SUPPORT_QVF_TEST_CHAIN_H_
#define TESTS_SUPPORT_QVF_TEST_CHAIN_H_

#include <mutex>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_tasks.h"

namespace qvftest {

// A fake task of the dispatcher that keeps what it receives, at (type, id) while it lives.
class CChainPeer {
public:
    CChainPeer(short type, short id) : m_type(type), m_id(id)
    {
        registered = CDispatcherCenter::LazyInstance()->RegistOrxTask(&task, type, id, false) == 0;
    }
    ~CChainPeer()
    {
        if (registered)
            CDispatcherCenter::LazyInstance()->UnRegistOrxTask(m_type, m_id, false);
        Clear();
    }
    COrxMsgAddr Addr() const
    {
        COrxMsgAddr a;
        a.SetTaskType(m_type);
        a.SetTaskID(m_id);
        return a;
    }
    // The received records of type T, in order (frames in them still to be released).
    template <class T>
    std::vector<T> Take()
    {
        std::vector<T> out;
        std::lock_guard<std::mutex> g(task.mutex);
        for (auto it = task.msgs.begin(); it != task.msgs.end();) {
            if ((*it)->GetMsgType() == T::kMsgType) {
                T rec;
                if (QVF_MSG::DecodeOrxMsgBody(*it, rec) == 0)
                    out.push_back(rec);
                ORX::FreeOrxMsg(*it);
                it = task.msgs.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(task.mutex);
        return task.msgs.size();
    }
    // Frees what arrived; frames riding in decoded-frame messages are released.
    void Clear()
    {
        for (auto &m : Take<CDecodedVideoFrameMsg>())
            static_cast<CMediaFrame *>(m.m_pFrame.m_ptr)->Release();
        for (auto &m : Take<CDecodedAudioFrameMsg>())
            static_cast<CMediaFrame *>(m.m_pFrame.m_ptr)->Release();
        std::lock_guard<std::mutex> g(task.mutex);
        for (COrxMsg *m : task.msgs)
            ORX::FreeOrxMsg(m);
        task.msgs.clear();
    }

    orx_test::CFakeTask task;
    bool registered = false;

private:
    short m_type;
    short m_id;
};

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_CHAIN_H_
