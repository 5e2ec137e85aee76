// The dispatcher's registry: id allocation, refused registrations, message-type bindings and
// notices, the exit of every task, and the addressing rules of a task's sends.
#include "orx/dispatcher/dispatcher_center.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>

#include "support/orx_test_tasks.h"
#include "orx/orx_appmanager.h"

using namespace orx_test;

namespace {

typedef COrxDispatcherWriteGuard WriteGuard;

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDispatcher = CDispatcherCenter::create();
        CDispatcherCenter::instance(m_pDispatcher);
        m_app.SetNodeType(1831);
        m_app.SetNodeID(1);
        COrxAppManager::Instance(&m_app);
    }
    void TearDown() override
    {
        CDispatcherCenter::instance(nullptr);
        delete m_pDispatcher;
        COrxAppManager::Instance(nullptr);
    }

    CFakeTask *Fake()
    {
        m_fakes.emplace_back(new CFakeTask);
        return m_fakes.back().get();
    }

    std::vector<int> Ints(std::initializer_list<int> l) { return std::vector<int>(l); }

    CDispatcherCenter *m_pDispatcher = nullptr;
    COrxAppManager m_app;
    std::vector<std::unique_ptr<CFakeTask>> m_fakes;
};

ORX_CODEC::COrxList<int> *NewList(std::initializer_list<int> types, ORX_CODEC::COrxList<int> &list)
{
    for (int t : types)
        list.push_back(t);
    return &list;
}

std::vector<uint32_t> NoticeBody(const COrxMsg *msg)
{
    std::vector<uint32_t> v;
    const char *p = msg->GetMessageBodyPtr();
    for (unsigned off = 0; off + 4 <= msg->GetBodyLen(); off += 4) {
        uint32_t be;
        std::memcpy(&be, p + off, 4);
        v.push_back(ntohl(be));
    }
    return v;
}

} // namespace

TEST_F(DispatcherTest, IdsCountUpWrapAndSkipTakenIds)
{
    CFakeTask *a = Fake(), *b = Fake(), *c = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(a, 5, 0, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(b, 5, 0, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(c, 5, 0, false));
    EXPECT_EQ(1, a->GetTaskID());
    EXPECT_EQ(2, b->GetTaskID());
    EXPECT_EQ(3, c->GetTaskID());
    EXPECT_EQ(5, c->GetTaskType());

    m_pDispatcher->SetNextTaskID(32765);
    CFakeTask *last = Fake(), *wrapped = Fake(), *other = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(last, 5, 0, false));
    EXPECT_EQ(32765, last->GetTaskID());
    // The counter wraps to 1; ids 1 to 3 of the type are taken and passed over.
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(wrapped, 5, 0, false));
    EXPECT_EQ(4, wrapped->GetTaskID());
    // Taken only counts within a type: the shared counter goes on at 5.
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(other, 6, 0, false));
    EXPECT_EQ(5, other->GetTaskID());
    EXPECT_EQ(wrapped, m_pDispatcher->GetOrxTask(5, 4));
}

TEST_F(DispatcherTest, RefusedRegistrationsLeaveTheTaskWithItsCaller)
{
    CFakeTask *first = Fake(), *second = Fake(), *twice = Fake(), *failing = Fake();
    EXPECT_EQ(-1, m_pDispatcher->RegistOrxTask(first, 0, 3, true));  // type 0
    EXPECT_EQ(0, first->inits);

    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(first, 9, 5, true));
    EXPECT_EQ(1, first->inits);
    // The same (type, id) again: refused, nothing touched.
    EXPECT_EQ(-1, m_pDispatcher->RegistOrxTask(second, 9, 5, true));
    EXPECT_EQ(0, second->inits);
    EXPECT_EQ(0, second->GetTaskType());
    EXPECT_EQ(first, m_pDispatcher->GetOrxTask(9, 5));

    // One task object under two ids of a type: the second is refused, its entry stays.
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(twice, 9, 6, false));
    EXPECT_EQ(-1, m_pDispatcher->RegistOrxTask(twice, 9, 7, false));
    EXPECT_EQ(twice, m_pDispatcher->GetOrxTask(9, 7));

    // Init fails: refused, never exited, not registered.
    failing->initResult = -1;
    EXPECT_EQ(-1, m_pDispatcher->RegistOrxTask(failing, 9, 8, true));
    EXPECT_EQ(1, failing->inits);
    EXPECT_EQ(0, failing->exits + failing->exitIs);
    EXPECT_EQ(nullptr, m_pDispatcher->GetOrxTask(9, 8));

    // The inner registration refuses a taken key after Init and exits the task it started.
    CFakeTask *late = Fake();
    {
        WriteGuard g(m_pDispatcher->GetRWLock());
        EXPECT_EQ(-1, m_pDispatcher->RegistOrxTask_i(late, 9, 5, true));
    }
    EXPECT_EQ(1, late->inits);
    EXPECT_EQ(1, late->exitIs);
    EXPECT_EQ(first, m_pDispatcher->GetOrxTask(9, 5));
}

TEST_F(DispatcherTest, UnregistrationAndListing)
{
    CFakeTask *a = Fake(), *b = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(a, 11, 1, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(b, 11, 2, false));
    std::vector<IOrxTask *> list;
    m_pDispatcher->GetOrxTaskListByType(list, 11);
    EXPECT_EQ((std::vector<IOrxTask *>{a, b}), list);

    EXPECT_EQ(nullptr, m_pDispatcher->UnRegistOrxTask(11, 9, true));
    EXPECT_EQ(a, m_pDispatcher->UnRegistOrxTask(11, 1, true));
    EXPECT_EQ(1, a->exits);
    EXPECT_EQ(b, m_pDispatcher->UnRegistOrxTask(11, 2, false));
    EXPECT_EQ(0, b->exits);
    m_pDispatcher->GetOrxTaskListByType(list, 11);
    EXPECT_TRUE(list.empty());
    m_pDispatcher->GetOrxTaskList(list);
    EXPECT_TRUE(list.empty());
}

// Many task types that all use task id 1 (the usual layout): each is found, removals from
// the middle of a shared chain keep the rest, and listing keeps the table order (bucket by
// bucket, newest first within one).
TEST_F(DispatcherTest, ManyTypesWithOneIdAreFoundAndListedInTableOrder)
{
    const int n = 3000;
    std::vector<CFakeTask *> tasks;
    for (int i = 0; i < n; ++i) {
        tasks.push_back(Fake());
        ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(tasks.back(), short(100 + i), 1, false));
    }
    for (int i = 0; i < n; i += 3)
        ASSERT_EQ(tasks[i], m_pDispatcher->UnRegistOrxTask(short(100 + i), 1, false));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(i % 3 == 0 ? nullptr : tasks[i], m_pDispatcher->GetOrxTask(short(100 + i), 1)) << i;
    // Type t and id 1 fall in bucket (t * 65536 + 1) % 1024 == 1: one chain, newest first.
    std::vector<IOrxTask *> expected, list;
    for (int i = n - 1; i >= 0; --i)
        if (i % 3 != 0)
            expected.push_back(tasks[i]);
    m_pDispatcher->GetOrxTaskList(list);
    EXPECT_EQ(expected, list);
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(tasks[0], 100, 1, false));
    EXPECT_EQ(-1, m_pDispatcher->RegistOrxTask(Fake(), 100, 1, false));
    m_pDispatcher->GetOrxTaskList(list);
    EXPECT_EQ(tasks[0], list.front());
}

TEST(DispatcherTypeTask, RoundRobinIndex)
{
    CFakeTask a, b, c;
    CTypeTask list;
    int16_t index = 0;
    EXPECT_EQ(nullptr, list.GetTask(index));
    EXPECT_EQ(0, index);
    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    index = 5;
    EXPECT_EQ(&a, list.GetTask(index));
    EXPECT_EQ(1, index);
    index = -3;
    EXPECT_EQ(&a, list.GetTask(index));
    EXPECT_EQ(&b, list.GetTask(index));
    EXPECT_EQ(&c, list.GetTask(index));
    EXPECT_EQ(&a, list.GetTask(index));
}

TEST_F(DispatcherTest, MessageTypesBindOnceAlternateAndUnbind)
{
    CFakeTask *a = Fake(), *b = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(a, 12, 1, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(b, 12, 2, false));
    ORX_CODEC::COrxList<int> types;
    NewList({700}, types);
    m_pDispatcher->RegMsgType(types, a, false);
    m_pDispatcher->RegMsgType(types, a, false);  // bound once only
    m_pDispatcher->RegMsgType(types, b, true);   // announced: consulted first

    int16_t sender1 = 0, sender2 = 0;
    for (int i = 0; i < 4; ++i) {
        COrxMsg *msg = MakeMsg(700, COrxMsgAddr(0, 0, 0, 0), i);
        ASSERT_EQ(0, m_pDispatcher->SendOrxMessageByMsgType(msg, i % 2 ? sender2 : sender1, true));
    }
    EXPECT_EQ(4u, b->MsgCount());  // the announced binding wins over the local one
    EXPECT_EQ(0u, a->MsgCount());

    m_pDispatcher->UnRegistOrxTask(12, 2, false);
    COrxMsg *msg = MakeMsg(700, COrxMsgAddr(0, 0, 0, 0));
    ASSERT_EQ(0, m_pDispatcher->SendOrxMessageByMsgType(msg, sender1, true));
    EXPECT_EQ(1u, a->MsgCount());
    m_pDispatcher->UnRegistOrxTask(12, 1, false);
    msg = MakeMsg(700, COrxMsgAddr(0, 0, 0, 0));
    EXPECT_EQ(-1, m_pDispatcher->SendOrxMessageByMsgType(msg, sender1, true));
    ORX::FreeOrxMsg(msg);
}

TEST_F(DispatcherTest, ATaskThatBindsAfterLeavingTheTableIsUnboundBeforeItIsDeleted)
{
    CFakeTask *a = Fake(), *b = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(a, 12, 1, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(b, 12, 2, false));
    m_pDispatcher->UnRegistOrxTask(12, 1, false);
    ORX_CODEC::COrxList<int> types;
    NewList({700, 701}, types);
    m_pDispatcher->RegMsgType(types, a, true);  // still draining its queue
    NewList({702}, types);
    m_pDispatcher->RegMsgType(types, a, false);
    m_pDispatcher->LeaveBeforeDelete(a);
    for (int type : {700, 701, 702}) {
        int16_t index = 0;
        COrxMsg *msg = MakeMsg(type, COrxMsgAddr(0, 0, 0, 0));
        int rc = m_pDispatcher->SendOrxMessageByMsgType(msg, index, true);
        EXPECT_EQ(-1, rc) << type;  // nobody bound
        if (rc != 0)
            ORX::FreeOrxMsg(msg);
    }
    // Another task leaving walks the lists: none may hold the deleted task.
    m_fakes.front().reset();
    m_pDispatcher->UnRegistOrxTask(12, 2, false);
}

TEST_F(DispatcherTest, ByMessageTypeExceptSkipsTheSenderAndFailsWhenOnlyItIsBound)
{
    CFakeTask *sender = Fake(), *other = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(sender, 13, 1, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(other, 14, 1, false));
    ORX_CODEC::COrxList<int> types;
    NewList({701}, types);
    m_pDispatcher->RegMsgType(types, sender, true);  // announced, alone in its table
    COrxMsg *msg = MakeMsg(701, COrxMsgAddr(0, 0, 0, 0));
    EXPECT_EQ(-1, m_pDispatcher->SendOrxMessageByMsgTypeExcept(msg, sender, true));
    m_pDispatcher->RegMsgType(types, other, false);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, m_pDispatcher->SendOrxMessageByMsgTypeExcept(i == 0 ? msg : MakeMsg(701, COrxMsgAddr(0, 0, 0, 0)),
                                                                  sender, true));
    EXPECT_EQ(3u, other->MsgCount());
    EXPECT_EQ(0u, sender->MsgCount());
    m_pDispatcher->UnRegistOrxTask(13, 1, false);
    m_pDispatcher->UnRegistOrxTask(14, 1, false);
}

TEST_F(DispatcherTest, AnnouncingSendsOneNoticePerListener)
{
    CFakeTask *bound = Fake(), *l1 = Fake(), *l2 = Fake(), *refusing = Fake();
    refusing->refuse = true;
    {
        WriteGuard g(m_pDispatcher->GetRWLock());
        m_pDispatcher->AddRegMsgTypeListener(l1);
        m_pDispatcher->AddRegMsgTypeListener(l2);
        m_pDispatcher->AddRegMsgTypeListener(l2);
        m_pDispatcher->AddRegMsgTypeListener(refusing);  // its notice is freed
    }
    ORX_CODEC::COrxList<int> types;
    NewList({30001, 30002}, types);
    m_pDispatcher->RegMsgType(types, bound, false);
    EXPECT_EQ(0u, l1->MsgCount());
    m_pDispatcher->RegMsgType(types, bound, true);
    m_pDispatcher->RegMsgType(types, bound, true);  // told again although nothing changed
    for (CFakeTask *l : {l1, l2}) {
        ASSERT_EQ(2u, l->MsgCount());
        const COrxMsg *notice = l->msgs[0];
        EXPECT_EQ(30, notice->GetMsgType());
        EXPECT_EQ(24 + 12, notice->GetTotalLen());
        EXPECT_EQ((std::vector<uint32_t>{2, 30001, 30002}), NoticeBody(notice));
        EXPECT_EQ(COrxMsgAddr(1831, 1, 0, 0), notice->GetSrcMsgAddr());
        EXPECT_EQ(COrxMsgAddr(0, 0, 0, 0), notice->GetDesMsgAddr());
        EXPECT_TRUE(l->appends[0]);
    }
    ORX_CODEC::COrxList<int> announced;
    announced.push_back(1);
    m_pDispatcher->GetRegMsgTypeList(announced);
    std::vector<int> got(announced.begin(), announced.end());
    EXPECT_EQ((std::vector<int>{30001, 30002}), got);
}

TEST_F(DispatcherTest, ExitStopsRegisteredAndDetachedTasksOnce)
{
    CFakeTask *a = Fake(), *b = Fake(), *detached = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(a, 13, 1, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(b, 14, 0, false));
    detached->SetTaskType(2);
    detached->SetTaskID(77);
    {
        WriteGuard g(m_pDispatcher->GetRWLock());
        EXPECT_EQ(0, m_pDispatcher->AddDetachedTask(detached));
        EXPECT_EQ(1, m_pDispatcher->AddDetachedTask(detached));
    }
    EXPECT_EQ(0, m_pDispatcher->Exit());
    EXPECT_EQ(1, a->exits);
    EXPECT_EQ(1, b->exits);
    EXPECT_EQ(1, detached->exitIs);
    EXPECT_EQ(nullptr, m_pDispatcher->GetOrxTask(13, 1));
    EXPECT_EQ(0, m_pDispatcher->Exit());
    EXPECT_EQ(1, a->exits);
    EXPECT_EQ(1, detached->exitIs);
    WriteGuard g(m_pDispatcher->GetRWLock());
    EXPECT_EQ(-1, m_pDispatcher->RemoveDetachedTask(COrxTypeIDPair(2, 77)));
}

// The addressing rules of a task's sends, one destination form per case.
TEST_F(DispatcherTest, RoutingTable)
{
    ProbeHooks hooks;
    CProbeMqTask sender(&hooks);  // never started: only its routing is used
    CFakeTask *t73 = Fake(), *t74 = Fake(), *remote = Fake(), *n1 = Fake(), *n2 = Fake(), *n3 = Fake();
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(t73, 7, 3, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(t74, 7, 4, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(remote, 2000, 5, false));  // a peer node's connection
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(n1, 2001, 1, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(n2, 2001, 2, false));
    ASSERT_EQ(0, m_pDispatcher->RegistOrxTask(n3, 2001, 3, false));

    struct Case {
        const char *what;
        COrxMsgAddr dest;
        std::vector<CFakeTask *> receivers;  // in order, one send each
    };
    const std::vector<Case> cases = {
        {"full local address", COrxMsgAddr(1831, 1, 7, 3), {t73}},
        // Without a node id the address is not full: round robin by task type (index 0 -> 1).
        {"node id 0 goes by task type", COrxMsgAddr(1831, 0, 7, 4), {t73}},
        {"another node's task goes to its connection", COrxMsgAddr(2000, 5, 7, 3), {remote}},
        // One index per sender, shared by every round-robin send.
        {"task id 0 goes round robin by type", COrxMsgAddr(1831, 1, 7, 0), {t74, t73, t74}},
        {"another node without task goes by node type", COrxMsgAddr(2001, 9, 0, 0), {n3, n1, n2}},
    };
    for (const Case &c : cases) {
        for (CFakeTask *expected : c.receivers) {
            size_t before = expected->MsgCount();
            COrxMsg *msg = MakeMsg(900, c.dest);
            ASSERT_EQ(0, sender.SendOrxMessage(msg, true)) << c.what;
            EXPECT_EQ(before + 1, expected->MsgCount()) << c.what;
        }
    }

    // No task under the address: the caller keeps the message.
    COrxMsg *lost = MakeMsg(900, COrxMsgAddr(1831, 1, 7, 9));
    EXPECT_EQ(-1, sender.SendOrxMessage(lost, true));
    ORX::FreeOrxMsg(lost);

    // Broadcast: one full copy per task of the node type, its node id set to the task's id.
    COrxMsg *bc = MakeMsg(901, COrxMsgAddr(2001, -1, 7, 3), 42);
    bc->SetSrcMsgAddr(COrxMsgAddr(1831, 1, 4, 4));
    ASSERT_EQ(0, sender.SendOrxMessage(bc, true));
    for (CFakeTask *n : {n1, n2, n3}) {
        const COrxMsg *copy = n->msgs.back();
        EXPECT_EQ(901, copy->GetMsgType());
        EXPECT_EQ(COrxMsgAddr(2001, n->GetTaskID(), 7, 3), copy->GetDesMsgAddr());
        EXPECT_EQ(COrxMsgAddr(1831, 1, 4, 4), copy->GetSrcMsgAddr());
        EXPECT_EQ(42, BodyInt(copy));
    }
    // Broadcast to a type without tasks: freed, 0.
    EXPECT_EQ(0, sender.SendOrxMessage(MakeMsg(902, COrxMsgAddr(2999, -1, 0, 0)), true));

    // By message type: alternates between the bound tasks, per sender.
    ORX_CODEC::COrxList<int> types;
    NewList({903}, types);
    m_pDispatcher->RegMsgType(types, t73, true);
    m_pDispatcher->RegMsgType(types, t74, true);
    ProbeHooks hooks2;
    CProbeMqTask other(&hooks2);
    size_t a0 = t73->MsgCount(), b0 = t74->MsgCount();
    ASSERT_EQ(0, sender.SendOrxMessage(MakeMsg(903, COrxMsgAddr(0, 0, 0, 0)), true));
    ASSERT_EQ(0, other.SendOrxMessage(MakeMsg(903, COrxMsgAddr(0, 0, 0, 0)), true));
    ASSERT_EQ(0, sender.SendOrxMessage(MakeMsg(903, COrxMsgAddr(0, 0, 0, 0)), true));
    EXPECT_EQ(a0 + 2, t73->MsgCount());  // sender: t73; other: t73; sender: t74
    EXPECT_EQ(b0 + 1, t74->MsgCount());

    // Control messages by (type, id) and by type.
    CAsyncCtrlMsg ctrl(45500);
    EXPECT_EQ(0, sender.SendOrxMessage(&ctrl, COrxTypeIDPair(2000, 5), false));
    EXPECT_EQ(-1, sender.SendOrxMessage(&ctrl, COrxTypeIDPair(2000, 6), false));
    int16_t index = 0;
    EXPECT_EQ(0, sender.SendOrxMessage(&ctrl, 2001, index, true));
    EXPECT_EQ(1, index);
    EXPECT_EQ(-1, sender.SendOrxMessage(&ctrl, 2999, index, true));
    EXPECT_EQ((std::vector<uint32_t>{45500}), remote->ctrls);
    EXPECT_FALSE(remote->appends.back());
}
