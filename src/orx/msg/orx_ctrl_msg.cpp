/*
 * Lets a sending thread block until another thread has handled its message, without the message
 * dying under the receiver. The registry maps an id to the sender's message and an acquired flag;
 * the flag, guarded by the registry's mutex, keeps the sender inside UnregSyncMsg while a receiver
 * holds the message. The message's own mutex guards its processed flag, and its event wakes the
 * sender.
 */
#include "orx/msg/orx_ctrl_msg.h"

#include <ace/Guard_T.h>
#include <ace/Time_Value.h>

#include <new>

#include "orx/base/orx_global_lock.h"

int CSynchCtrlMsg::wait()
{
    int rc;
    if (m_nTimeOut == -1) {
        rc = m_event.wait();
    } else {
        // Relative seconds: 0, or a negative value other than -1, polls once without blocking.
        ACE_Time_Value rel(m_nTimeOut > 0 ? m_nTimeOut : 0);
        rc = m_event.wait(&rel, 0);
    }
    m_event.reset();
    return rc == 0 ? 0 : -1;
}

bool CSynchCtrlMsg::IsProcessed()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_bProcessed;
}

std::atomic<CSyncMsgMng *> CSyncMsgMng::s_instance(nullptr);

CSyncMsgMng *CSyncMsgMng::create()
{
    return new (std::nothrow) CSyncMsgMng;
}

CSyncMsgMng *CSyncMsgMng::instance()
{
    return s_instance.load(std::memory_order_acquire);
}

void CSyncMsgMng::instance(CSyncMsgMng *mng)
{
    s_instance.store(mng, std::memory_order_release);
}

// A failed allocation stores null and returns it, so the next call tries again.
CSyncMsgMng *CSyncMsgMng::LazyInstance()
{
    CSyncMsgMng *mng = instance();
    if (mng)
        return mng;
    Lock();
    mng = instance();
    if (!mng) {
        mng = create();
        instance(mng);
    }
    UnLock();
    return mng;
}

CSyncMsgMng::CSyncMsgMng() : m_released(m_mutex), m_nLastID(0) {}

CSyncMsgMng::~CSyncMsgMng() = default;

uint32_t CSyncMsgMng::RegSyncMsg(CSynchCtrlMsg &msg)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    // After 2^32 registrations the ids wrap; skip 0 and any id still waiting.
    for (;;) {
        // From 4294967295 the increment gives 0, which is skipped; the next try is 1, or 2 if 1 is
        // still registered.
        uint32_t id = ++m_nLastID;
        if (id != 0 && m_msgs.emplace(id, Entry{&msg, false}).second)
            return id;
    }
}

CSynchCtrlMsg *CSyncMsgMng::AcquireCtrlMsg(uint32_t id)
{
    CSynchCtrlMsg *msg;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        auto it = m_msgs.find(id);
        // An id that another receiver holds also gives null, so one message has one handler at a
        // time.
        if (it == m_msgs.end() || it->second.acquired)
            return nullptr;
        // From here the sender cannot leave UnregSyncMsg, so the message stays alive
        // after the registry's mutex is released.
        it->second.acquired = true;
        msg = it->second.msg;
    }
    msg->m_mutex.acquire();
    return msg;
}

void CSyncMsgMng::ReleaseCtrlMsg(uint32_t id)
{
    CSynchCtrlMsg *msg;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        auto it = m_msgs.find(id);
        if (it == m_msgs.end() || !it->second.acquired)
            return;
        msg = it->second.msg;
    }
    // Signal while the message is still locked: a sender that already timed out blocks
    // in IsProcessed or UnregSyncMsg until this thread is done with it.
    msg->m_bProcessed = true;
    msg->m_event.signal();
    msg->m_mutex.release();

    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    auto it = m_msgs.find(id);
    if (it != m_msgs.end())
        it->second.acquired = false;
    // Senders of different ids share this condition, so all wake and each rechecks its own entry.
    m_released.broadcast();
}

int CSyncMsgMng::UnregSyncMsg(uint32_t id)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    auto it = m_msgs.find(id);
    if (it == m_msgs.end())
        return -1;
    while (it->second.acquired) {
        m_released.wait();
        // The wait gives up the mutex, so the entry may be gone and the old iterator invalid.
        it = m_msgs.find(id);
        if (it == m_msgs.end())
            return -1;
    }
    m_msgs.erase(it);
    return 0;
}

int CSyncMsgMng::FinishSyncMsg(uint32_t id, CSynchCtrlMsg &msg)
{
    // Unregistering first settles the flag: a receiver finishing after the time-out still yields
    // 0.
    UnregSyncMsg(id);
    return msg.IsProcessed() ? 0 : -1;
}

size_t CSyncMsgMng::GetRegisteredCount()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_msgs.size();
}
