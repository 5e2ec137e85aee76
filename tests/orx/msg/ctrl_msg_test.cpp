// Control messages and the synchronous round trip through the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_msg_queue.h"

namespace {

// A one-shot gate between two threads.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The receiving task's handling of a synchronous block (kind 3), as its thread runs it.
// Returns true when the handler ran.
template <class Handler>
bool HandleSyncBlock(CSyncMsgMng &mng, const COrxMsgBlock &block, Handler handler)
{
    CSynchCtrlMsg *msg = mng.AcquireCtrlMsg(block.GetSyncMsgID());
    if (!msg)
        return false;
    CAsyncCtrlMsg view(msg->GetMsgType(), msg->GetData(), block.GetReservedPtr());
    handler(view);
    mng.ReleaseCtrlMsg(block.GetSyncMsgID());
    return true;
}

// The sender's side: register, queue, wait, finish.
int SendSync(CSyncMsgMng &mng, COrxCondiMessageQueue &q, CSynchCtrlMsg &msg)
{
    uint32_t id = mng.RegSyncMsg(msg);
    if (q.EncodeMessage(COrxMsgBlock::FromSyncId(id, msg.GetReservedPtr()), true) < 0) {
        mng.UnregSyncMsg(id);
        return -1;
    }
    msg.wait();
    return mng.FinishSyncMsg(id, msg);
}

} // namespace

TEST(CtrlMsg, AsyncConstructorsLeaveMissingPointersNull)
{
    int a, b;
    CAsyncCtrlMsg m1(17, &a, &b), m2(18, &a), m3(4);
    EXPECT_EQ(m1.GetMsgType(), 17u);
    EXPECT_EQ(m1.GetData(), &a);
    EXPECT_EQ(m1.GetReservedPtr(), &b);
    EXPECT_EQ(m2.GetReservedPtr(), nullptr);
    EXPECT_EQ(m3.GetData(), nullptr);
    m3.GetDataRef() = &b;
    EXPECT_EQ(m3.GetData(), &b);

    COrxMsgBlock block = COrxMsgBlock::FromCtrlMsg(m1);
    EXPECT_EQ(block.GetBlockType(), EN_ASYNC_CTRL_MSG_BLOCK);
    EXPECT_EQ(block.GetMsgType(), 17);
    EXPECT_EQ(block.GetData(), &a);
    EXPECT_EQ(block.GetReservedPtr(), &b);
}

TEST(SyncMsgMng, IdsCountFromOneAndUnregisterOnce)
{
    CSyncMsgMng mng;
    CSynchCtrlMsg a(8), b(8);
    EXPECT_EQ(mng.RegSyncMsg(a), 1u);
    EXPECT_EQ(mng.RegSyncMsg(b), 2u);
    EXPECT_EQ(mng.UnregSyncMsg(1), 0);
    EXPECT_EQ(mng.UnregSyncMsg(1), -1);
    EXPECT_EQ(mng.AcquireCtrlMsg(1), nullptr);
    mng.ReleaseCtrlMsg(1); // unknown: nothing happens
    mng.ReleaseCtrlMsg(2); // registered but not acquired: nothing happens
    EXPECT_FALSE(b.IsProcessed());
    EXPECT_EQ(mng.GetRegisteredCount(), 1u);
}

TEST(SyncMsgMng, LazyInstanceIsOneObjectForAllThreads)
{
    std::vector<std::thread> threads;
    std::vector<CSyncMsgMng *> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = CSyncMsgMng::LazyInstance(); });
    for (auto &t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (CSyncMsgMng *m : seen)
        EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(CSyncMsgMng::instance(), seen[0]);
}

TEST(SynchCtrlMsg, WaitForeverReturnsOnceTheReceiverHasHandledIt)
{
    CSyncMsgMng mng;
    COrxCondiMessageQueue q;
    int payload = 5, reserved = 0;
    std::atomic<int> handled{0};
    std::thread receiver([&] {
        COrxMsgBlock block;
        q.DecodeMessage(block);
        ASSERT_EQ(block.GetBlockType(), EN_SYNC_CTRL_MSG_BLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the sender is already waiting
        EXPECT_TRUE(HandleSyncBlock(mng, block, [&](CAsyncCtrlMsg &m) {
            EXPECT_EQ(m.GetMsgType(), 45001u);
            EXPECT_EQ(m.GetData(), &payload);
            EXPECT_EQ(m.GetReservedPtr(), &reserved);
            ++handled;
        }));
    });
    CSynchCtrlMsg msg(45001, &payload, &reserved, -1);
    EXPECT_EQ(SendSync(mng, q, msg), 0);
    EXPECT_EQ(handled.load(), 1);
    EXPECT_TRUE(msg.IsProcessed());
    receiver.join();
    EXPECT_EQ(mng.GetRegisteredCount(), 0u);
}

TEST(SynchCtrlMsg, TimeOutZeroWithoutReceiverFailsAndTheLateReceiverSkipsIt)
{
    CSyncMsgMng mng;
    COrxCondiMessageQueue q;
    std::atomic<int> handled{0};
    {
        CSynchCtrlMsg msg(45002, nullptr, nullptr, 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendSync(mng, q, msg), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    } // the sender's message is gone now
    COrxMsgBlock block;
    q.DecodeMessage(block);
    EXPECT_FALSE(HandleSyncBlock(mng, block, [&](CAsyncCtrlMsg &) { ++handled; }));
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(mng.GetRegisteredCount(), 0u);
}

TEST(SynchCtrlMsg, RefusedPostUnregistersAndFails)
{
    CSyncMsgMng mng;
    COrxCondiMessageQueue q;
    q.Deactivate(); // a task that is exiting never takes the message
    CSynchCtrlMsg msg(8, nullptr, nullptr, -1);
    EXPECT_EQ(SendSync(mng, q, msg), -1);
    EXPECT_EQ(mng.GetRegisteredCount(), 0u);
}

// The receiver has begun when the sender's time-out passes: the sender waits for the end
// and reports success, whichever order it finishes in.
TEST(SynchCtrlMsg, TimeOutZeroWaitsForAReceiverAlreadyHandlingIt)
{
    for (bool spec_order : {false, true}) {
        SCOPED_TRACE(spec_order ? "processed flag first" : "unregister first");
        CSyncMsgMng mng;
        CSynchCtrlMsg msg(45003, nullptr, nullptr, 0);
        uint32_t id = mng.RegSyncMsg(msg);
        Gate acquired, finish;
        std::atomic<bool> done{false};
        std::thread receiver([&] {
            CSynchCtrlMsg *m = mng.AcquireCtrlMsg(id);
            ASSERT_EQ(m, &msg);
            acquired.Open();
            finish.Wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
            mng.ReleaseCtrlMsg(id);
        });
        acquired.Wait();
        EXPECT_EQ(msg.wait(), -1); // nothing signalled within 0 seconds
        finish.Open();
        int rc;
        if (spec_order) {
            rc = msg.IsProcessed() ? 0 : -1;
            EXPECT_EQ(mng.UnregSyncMsg(id), 0);
        } else {
            rc = mng.FinishSyncMsg(id, msg);
        }
        EXPECT_TRUE(done.load());
        EXPECT_EQ(rc, 0);
        receiver.join();
    }
}

// Unregistering waits for a receiver that acquired the message, even when the sender
// skipped reading the flag: after UnregSyncMsg nobody touches the message.
TEST(SynchCtrlMsg, UnregisterWaitsForTheReceiver)
{
    CSyncMsgMng mng;
    auto *msg = new CSynchCtrlMsg(45004, nullptr, nullptr, 0);
    uint32_t id = mng.RegSyncMsg(*msg);
    Gate acquired;
    std::atomic<bool> released{false};
    std::thread receiver([&] {
        ASSERT_NE(mng.AcquireCtrlMsg(id), nullptr);
        acquired.Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        released = true;
        mng.ReleaseCtrlMsg(id);
    });
    acquired.Wait();
    EXPECT_EQ(mng.UnregSyncMsg(id), 0);
    EXPECT_TRUE(released.load());
    delete msg; // a receiver still inside would be a use after free
    receiver.join();
}

// Many senders with short time-outs racing several receiving tasks. Every message lives
// on the heap and is deleted the moment its sender returns, so a receiver that touched
// one afterwards shows up under the sanitizers. A sender's result is 0 exactly when the
// handler ran, and then the handler ran once.
TEST(SynchCtrlMsg, StressTimeOutsRacingReceivers)
{
    const int receivers = 3, senders = 6, per_sender = 1500;
    CSyncMsgMng mng;
    std::vector<std::unique_ptr<COrxCondiMessageQueue>> queues;
    for (int r = 0; r < receivers; ++r)
        queues.emplace_back(new COrxCondiMessageQueue);

    std::atomic<long> handled_total{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < receivers; ++r)
        threads.emplace_back([&, r] {
            std::minstd_rand rng(r + 1);
            COrxMsgBlock block;
            for (;;) {
                queues[r]->DecodeMessage(block);
                if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK && block.GetMsgType() == EN_TASK_EXIT_MSG)
                    return;
                if (rng() % 4 == 0)
                    std::this_thread::yield();
                HandleSyncBlock(mng, block, [&](CAsyncCtrlMsg &m) {
                    std::atomic<int> *count = static_cast<std::atomic<int> *>(m.GetData());
                    ++*count;
                    ++handled_total;
                });
            }
        });

    std::atomic<long> ok_total{0};
    std::vector<std::thread> sender_threads;
    for (int s = 0; s < senders; ++s)
        sender_threads.emplace_back([&, s] {
            std::minstd_rand rng(100 + s);
            for (int i = 0; i < per_sender; ++i) {
                auto *count = new std::atomic<int>(0);
                // Mostly time-out 0; now and then a sender that waits for the answer.
                auto *msg = new CSynchCtrlMsg(45005, count, nullptr, rng() % 8 == 0 ? -1 : 0);
                int rc = SendSync(mng, *queues[rng() % receivers], *msg);
                delete msg;
                ASSERT_EQ(count->load(), rc == 0 ? 1 : 0) << "result " << rc;
                if (rc == 0)
                    ++ok_total;
                delete count;
            }
        });
    for (auto &t : sender_threads)
        t.join();
    for (auto &q : queues)
        q->EncodeMessage(COrxMsgBlock::FromCtrlMsg(CAsyncCtrlMsg(EN_TASK_EXIT_MSG)), true);
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(handled_total.load(), ok_total.load());
    EXPECT_EQ(mng.GetRegisteredCount(), 0u);
    // Both outcomes were exercised.
    EXPECT_GT(ok_total.load(), 0);
    EXPECT_LT(ok_total.load(), long(senders) * per_sender);
}
