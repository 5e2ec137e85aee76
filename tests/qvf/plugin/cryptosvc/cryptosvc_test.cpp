// The crypto-module task without its thread (the test thread is its only one): the request
// intake, the replies and their texts (bytes checked with python3's struct), the transaction
// pool and its lookups, the deadline of unanswered commands on a manual clock, commands issued
// to the software device with their answers handled inside the issuing call, the device's
// faults, and no password in any log or trace line even at grade FINE.
#include "qvf/plugin/cryptosvc/cryptosvc.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_hex.h"
#include "cryptosvc_test_support.h"

namespace {

using cmtest::ReplySink;

// Records the device's answers before the service handles them.
class CTestCryptosvc : public CCryptosvc {
public:
    // The lookup runs before the base class handles the answer, because handling it takes the
    // transaction out of the pool. "registered" therefore means that the command was still pending
    // when its answer arrived. An answer 0xCE12 with result 0, number 0 and no text is kept as
    // "52754 0 0 [] registered".
    int OnDeviceNotify(unsigned short seq, unsigned int code, int result, unsigned int number,
                       COrxString text) override
    {
        events.push_back(std::to_string(code) + " " + std::to_string(result) + " " + std::to_string(number) + " [" +
                         text.c_str() + "]" + (GetTransaction(seq) ? " registered" : " unknown"));
        return CCryptosvc::OnDeviceNotify(seq, code, result, number, text);
    }
    // The base class is not called here, so output ends in this list. The bytes are copied into a
    // string, and a null pointer is recorded as an empty entry whatever its length says.
    int OnDeviceOutput(unsigned short seq, unsigned char *data, int length, unsigned int flags) override
    {
        outputs.push_back(std::string(reinterpret_cast<char *>(data), data ? static_cast<size_t>(length) : 0));
        (void)seq;
        (void)flags;
        return 0;
    }
    // The software device does not speak to the key server: with holdNetAuth the network
    // authentication is taken and left unanswered, as the key server's round trip would.
    int WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit) override
    {
        // Bytes 8 and 9 hold the command code, high byte first, so 0xEE followed by 0x00 gives
        // 0xEE00. The length test comes first because a frame shorter than ten bytes has no
        // complete code to read.
        if (holdNetAuth && length >= 10 && (frame[8] << 8 | frame[9]) == 0xEE00) {
            // Returning 0 makes the command count as issued, so its transaction stays in the pool
            // until a test plays the answer through OnDeviceNotify.
            UpdateAccessTick();
            return 0;
        }
        return CCryptosvc::WriteAndRead(code, frame, length, limit);
    }
    bool holdNetAuth = false;
    std::vector<std::string> events;
    std::vector<std::string> outputs;
};

// Members are destroyed in reverse order of declaration, so the service goes away while the sink
// that its replies are addressed to still exists.
class Cryptosvc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Planned faults are set through calls that name no device, so they would carry over from
        // one test to the next. Resetting both here and in TearDown prevents that.
        cmsim_reset();
        svc.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
        svc.SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
        // The pool must have its size before the first AllocateTransaction; with a pool of 0 every
        // allocation returns null.
        svc.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
        state = dir / "device.state";
        // Start and InitReq use this user and password by default, so a login with the defaults
        // succeeds unless a test plans a fault or changes the password.
        ASSERT_EQ(0, cmsim_enrol_user(state.c_str(), "alice", "pass-1234"));
    }
    void TearDown() override { cmsim_reset(); }
    // A device manager over the software device; the Init result.
    int Start(const char *password = "pass-1234")
    {
        // The manager is installed before Init runs and stays installed when Init fails, so a
        // later Start simply replaces it. Init does not log the user in: the first login event
        // comes from a test that issues 0xCE02.
        auto *m = new CCmManager(&svc);
        svc.SetDeviceManager(m);
        return m->Init(2, "alice", password, state.c_str(), 0);
    }
    // When the pool is full the allocation gives null, and PerformTransaction turns that into
    // CM_RESULT_INVALID_PARAM. Callers therefore see an exhausted pool as an ordinary result code.
    int Issue(unsigned code, unsigned value = 0)
    {
        return svc.PerformTransaction(svc.AllocateTransaction(code, value, 0), sink.Addr());
    }
    // Feeds an encoded body through the same entry that real messages take, so decoding is tested
    // too. The message still belongs to this helper after the call and is freed here whatever the
    // result is.
    int Deliver(int type, const std::string &body)
    {
        COrxMsg *m = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
        m->SetMsgType(type);
        m->SetSrcMsgAddr(sink.Addr());
        std::copy(body.begin(), body.end(), m->GetMessageBodyPtr());
        const int rc = svc.OnOrxServiceMessage(m);
        ORX::FreeOrxMsg(m);
        return rc;
    }
    template <class T>
    int Deliver(const T &rec)
    {
        // EncodeBinary gets a bare pointer and cannot grow the string, so the body must have its
        // full encoded size beforehand.
        std::string body(QVF_MSG::BinarySize(rec), '\0');
        QVF_MSG::EncodeBinary(rec, &body[0]);
        return Deliver(T::kMsgType, body);
    }

    // Calls the typed handler directly and skips encoding and decoding, unlike Deliver.
    int Init(CCmMsgInitReq req) { return svc.OnOrxService(req, sink.Addr()); }
    void Stop()
    {
        CCmMsgExitReq req;
        svc.OnOrxService(req, sink.Addr());
    }
    // The flags travel in m_nParam. With 1 the start is local and ends in state 5 after the login;
    // with 0 it goes on to network authentication, waits in state 2 and reaches state 4 on
    // success.
    CCmMsgInitReq InitReq(uint32_t flags, const char *password = "pass-1234")
    {
        CCmMsgInitReq init;
        init.m_nDevType = 2;
        init.m_strUserId = "alice";
        init.m_strText = password;
        init.m_strDevPath = state.c_str();
        init.m_strKdcServer = "127.0.0.1";
        init.m_nKdcPort = 7000;
        init.m_nParam = static_cast<int32_t>(flags);
        return init;
    }
    // Replies are taken out of the sink, so a call whose result is ignored discards whatever
    // earlier steps produced.
    std::vector<std::string> Replies() { return cmtest::TakeReplies(svc, sink); }

    ReplySink sink;
    CTestCryptosvc svc;
    orxtest::TempDir dir;
    std::string state;
};

TEST_F(Cryptosvc, RepliesCarryTheirKindAndResultText)
{
    // Each row pairs the arguments of SendNotifyMessageA with the expected message type and a
    // python expression for the body. The layout is thus checked against an independent encoder
    // and not against the service's own.
    struct Case {
        unsigned kind;
        int result;
        const char *desc;
        unsigned number;
        const char *text;
        int type;
        std::string python;
    };
    // Kind 3 treats the positive result 3 as success and sends 0, while kinds 0 and 5 pass 17 on
    // as an unknown error. Negative codes are printed as 32-bit patterns, so -11 becomes
    // 0xfffffff5, and small positive ones are padded to four digits, so 17 becomes 0x0011. Kinds 2
    // and 6 leave the description out of the text.
    const std::vector<Case> cases = {
        {0, 0, "start ", 0, "", 45427, "struct.pack('>i', 0) + s(b'uninited') + s(b'start success') + struct.pack('>i', 0)"},
        {0, 17, "start ", 0, "", 45427,
         "struct.pack('>i', 0) + s(b'uninited') + s(b'start unknown error') + struct.pack('>i', 17)"},
        {1, -11, "stop ", 0, "", 45429,
         "struct.pack('>i', 0) + s(b'uinited') + s(b'stop invalid state') + struct.pack('>i', -11)"},
        {2, -2, "ignored ", 0, "", 45449, "struct.pack('>Ii', 0, -2) + s(b'invalid parameter')"},
        {3, 3, "start session ", 9, "", 45433, "struct.pack('>Ii', 9, 0) + s(b'start session success')"},
        {4, -11, "stop session ", 9, "", 45435,
         "struct.pack('>Ii', 9, -11) + s(b'stop session invalid state, error code<0xfffffff5>')"},
        {5, 17, "bind user ", 6, "alice", 45431,
         "struct.pack('>I', 6) + s(b'bind user unknown error, error code<0x0011>') + struct.pack('>i', 17) + s(b'alice')"},
        {6, -9, "unused", 4, "unused", 45446, "struct.pack('>iii', 4, 0, -9) + s(b'connection error')"},
    };
    // The unknown kind goes first so that a reply sent by mistake would take the first place in
    // the sink and shift every row below.
    EXPECT_EQ(0, svc.SendNotifyMessageA(sink.Addr(), 7, 0, "x", 0, "y"));
    for (const Case &c : cases)
        EXPECT_EQ(0, svc.SendNotifyMessageA(sink.Addr(), c.kind, c.result, c.desc, c.number, c.text));
    const auto got = sink.Wait(cases.size());
    ASSERT_EQ(cases.size(), got.size());  // kind 7 sent nothing
    std::vector<orxtest::PyBody> rows;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].type, got[i].first);
        rows.push_back({"reply", got[i].second, cases[i].python});
    }
    orxtest::ExpectPythonBuildsSame(rows);
    // The error code suffix appears only when the last argument is not 0. Here -2 is passed twice
    // and gives both the text and 0xfffffffe, while the calls below pass 0 and get the bare text.
    EXPECT_STREQ("start session invalid parameter, error code<0xfffffffe>",
                 CCryptosvc::GetResultDecribe(-2, "start session ", -2).c_str());
    EXPECT_STREQ("device busy", CCryptosvc::GetResultDecribe(-10, "", 0).c_str());
    EXPECT_STREQ("low power mode", CCryptosvc::GetResultDecribe(4, "", 0).c_str());
    EXPECT_STREQ("unknown error", CCryptosvc::GetResultDecribe(-13, "", 0).c_str());
}

TEST_F(Cryptosvc, TheIntakeTakesTwelveTypesAndRefusesShortBodies)
{
    // A query carries no body, only a local pointer to this list, which the handler fills during
    // the call. The comparison covers the order of the types as well as their values.
    ORX_CODEC::COrxList<int> list;
    COrxMsg *query = ORX::NewOrxMsg(0);
    query->SetMsgType(ORX_MSG_TYPE_QUERY);
    query->SetLocalPtr(&list);
    EXPECT_EQ(0, svc.OnOrxServiceMessage(query));
    ORX::FreeOrxMsg(query);
    EXPECT_EQ((std::vector<int>{45426, 45430, 45428, 45432, 45434, 45436, 45437, 45439, 45447, 45448, 45446, 45455}),
              std::vector<int>(list.begin(), list.end()));

    // A body that is too short for its type is an error and gives -1. A type outside the list,
    // such as the start reply 45427, is only logged and gives 0. Neither case sends a reply.
    orxtest::LogCapture log;
    EXPECT_EQ(-1, Deliver(45434, std::string(3, '\0')));
    EXPECT_NE(std::string::npos, log.Lines().find("decode msg error,  msg type:45434"));
    EXPECT_EQ(0, Deliver(45427, std::string(40, '\0')));
    EXPECT_NE(std::string::npos, log.Lines().find("unknow msg type:45427, src[1831:1:15257:91]"));
    EXPECT_EQ(0u, sink.Count());

    // A frame request without a session goes back to its sender's release function.
    static void *released = nullptr;
    CCmMsgDecryptReq req;
    int user = 0;
    req.m_pUserData.m_ptr = &user;
    // The unary plus turns the lambda into a plain function pointer, which is possible only
    // without captures; that is why the result goes to a static variable. Both pointers travel
    // through the encoded body as raw values, which works because sender and service share one
    // process.
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(+[](void *p) { released = p; });
    EXPECT_EQ(0, Deliver(req));
    EXPECT_EQ(&user, released);
}

TEST_F(Cryptosvc, ThePoolHoldsThreeHundredTwentyAndSequenceNumbersWrapPastRegisteredOnes)
{
    Start();
    std::vector<CCmTransaction *> held;
    for (int i = 0; i < QVF_CM_TRANSACTION_POOL; ++i)
        held.push_back(svc.AllocateTransaction(0xDD06, 0, 0));
    EXPECT_EQ(nullptr, held.back() ? svc.AllocateTransaction(0xDD06, 0, 0) : held.back());
    EXPECT_EQ(CM_RESULT_INVALID_PARAM, svc.PerformTransaction(svc.AllocateTransaction(0xDD06, 0, 0), sink.Addr()));
    // From here on the pointers in held refer to slots that are free again and must not be used.
    svc.RemoveAllTransaction();
    EXPECT_EQ(0u, svc.GetTransactionCount());

    // Brings the counter to its last value, so that the next number shows the wrap. The next
    // transaction gets 1 because 0 is skipped.
    while (svc.GenerateSessionId(false) != 0xFFFF) {
    }
    CCmTransaction *one = svc.AllocateTransaction(0xCE01, 0, 0);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(1, one->m_nSeq);
    // Once round the counter: the next number would be 1 again, which is still held.
    for (int i = 0; i < 65534; ++i)
        svc.GenerateSessionId(true);
    CCmTransaction *two = svc.AllocateTransaction(0xCE01, 0, 0);
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(2, two->m_nSeq);
    EXPECT_EQ(one, svc.GetTransaction(1));

    // A frame covering 0xFFFE .. 1.
    CCmTransaction *frame = svc.AllocateTransaction(0xFF01, 0, 77);
    // The end is exclusive and the range may cross zero, so 0xFFFE to 2 covers four numbers. The
    // lookup by one argument goes by these ranges and not by a transaction's own number: 1 finds
    // the frame although another transaction was given 1, and 2 finds nothing although 2 is in
    // use.
    frame->m_nFirstSeq = 0xFFFE;
    frame->m_nEndSeq = 2;
    for (unsigned seq : {0xFFFEu, 0xFFFFu, 0u, 1u})
        EXPECT_EQ(frame, svc.FindTransaction(static_cast<unsigned short>(seq))) << seq;
    for (unsigned seq : {2u, 0xFFFDu})
        EXPECT_EQ(nullptr, svc.FindTransaction(static_cast<unsigned short>(seq))) << seq;
    CCmTransaction *key = svc.AllocateTransaction(0xEE01, 1, 55);
    // The first argument selects a group of commands and the second must equal the number given at
    // allocation. Group 3 finds 0xEE01 with 55 but not with 56. Group 0 finds 0xCE01, and of the
    // two pending ones it returns the older.
    EXPECT_EQ(key, svc.FindTransaction(3, 55));
    EXPECT_EQ(nullptr, svc.FindTransaction(3, 56));
    EXPECT_EQ(one, svc.FindTransaction(0, 0));
}

TEST_F(Cryptosvc, AnUnansweredCommandFailsAfterTheDeadlineAndItsSlotReturns)
{
    CManualClockSource clock;
    // The manual clock goes in before the first allocation so that every transaction is stamped
    // with its time.
    ITuClockSource *saved = TuSetClockSource(&clock);
    ASSERT_EQ(0, Start());
    cmsim_plan_answer(CMSIM_ANSWER_EMPTY);  // the device takes the command and never answers
    CCmTransaction *login = svc.AllocateTransaction(0xCE02, 0, 0);
    // The number is copied because the transaction returns to the pool when it expires, and the
    // pointer must not be read after that.
    const unsigned short seq = login->m_nSeq;
    ASSERT_EQ(0, svc.PerformTransaction(login, sink.Addr()));

    // A second later: a frame whose sender waits for its data back, then the rest of the pool.
    static int releasedUser = 0;
    clock.AdvanceMs(1000);
    CCmTransaction *frame = svc.AllocateTransaction(0xFF02, 0, 0);
    ASSERT_NE(nullptr, frame);
    void *out = RcAllocWithContext(nullptr, 64);
    // The buffer now has two references, one for the test and one handed over to the transaction.
    // After expiry the count must be 1, which shows that the transaction dropped its own reference
    // and no more.
    RcRetain(out);
    frame->m_pOutput = out;
    frame->m_pUser = &releasedUser;
    // Adding instead of setting a flag makes a second release visible as 2.
    frame->m_pfnRelease = [](void *p) { *static_cast<int *>(p) += 1; };
    while (svc.AllocateTransaction(0xDD06, 0, 0)) {
    }
    ASSERT_EQ(320u, svc.GetTransactionCount());

    // The login is now 29999 ms old and the others 28999 ms, so nothing expires. One more
    // millisecond makes the login exactly 30000 ms old, which already counts as expired, while the
    // rest stay.
    clock.AdvanceMs(28999);
    svc.ExpireTransactions();
    EXPECT_EQ(320u, svc.GetTransactionCount());
    clock.AdvanceMs(1);  // 30 s after the login
    svc.ExpireTransactions();
    EXPECT_EQ(nullptr, svc.GetTransaction(seq));
    EXPECT_EQ(319u, svc.GetTransactionCount());
    // This new command is stamped at 30 s, so it is the one transaction that survives the next
    // expiry at 31 s.
    EXPECT_NE(nullptr, svc.AllocateTransaction(0xDD06, 0, 0));  // the slot is back
    const auto got = sink.Wait(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(45427, got[0].first);
    // Replies are held as hex text, so the wanted words are converted before the search. An
    // expired login is answered with the start reply, type 45427.
    EXPECT_NE(std::string::npos, got[0].second.find(orxtest::ToHex("device IO error", 15)));

    clock.AdvanceMs(1000);
    svc.ExpireTransactions();
    EXPECT_EQ(1u, svc.GetTransactionCount());
    EXPECT_EQ(1, releasedUser);
    EXPECT_EQ(1, RcGetRetainCount(out));
    RcRelease(out);
    EXPECT_EQ(1u, sink.Count());  // commands without a requester fail silently
    // The clock is a local variable, so the global source must stop pointing to it before this
    // scope ends.
    TuSetClockSource(saved);
}

TEST_F(Cryptosvc, TheSoftwareDeviceAnswersInsideTheIssuingCall)
{
    ASSERT_EQ(0, Start());
    ASSERT_NE(nullptr, svc.GetDeviceHandle());
    EXPECT_EQ(0, Issue(0xCE02));
    // The answer was handled while the command was issued: its transaction was still there.
    ASSERT_EQ(1u, svc.events.size());
    EXPECT_EQ("52754 0 0 [] registered", svc.events[0]);
    EXPECT_EQ(0u, svc.GetTransactionCount());
    EXPECT_EQ(0, Issue(0xCE01));
    EXPECT_EQ("52753 0 2304 [] registered", svc.events.at(1));
    EXPECT_EQ(0, Issue(0xDD04));
    EXPECT_EQ(0, Issue(0xDD06));
    // Index 3 is right because each of the four commands left one event: login, wake-up, 0xDD04
    // and 0xDD06. The last one reports the user that 0xDD04 bound.
    EXPECT_EQ("56598 0 0 [alice] registered", svc.events.at(3));

    // A block through the device and back.
    auto *m = svc.GetDeviceManager();
    const std::string plain = "a frame to protect";
    ASSERT_EQ(0, m->EncryptBlock(40, 0xFEEDBEEF, 2, 1, reinterpret_cast<const unsigned char *>(plain.data()),
                                 static_cast<int>(plain.size())));
    ASSERT_EQ(1u, svc.outputs.size());
    // The sealed block is 28 bytes longer than its input, so the 18 bytes here become 46.
    ASSERT_EQ(plain.size() + 28, svc.outputs[0].size());
    // A copy is needed because DecryptBlock appends to outputs during the call, which may move the
    // vector's elements while the input is still being read.
    const std::string sealed = svc.outputs[0];
    ASSERT_EQ(0, m->DecryptBlock(41, 0xFEEDBEEF, 2, 1, reinterpret_cast<const unsigned char *>(sealed.data()),
                                 static_cast<int>(sealed.size())));
    EXPECT_EQ(plain, svc.outputs.at(1));
}

TEST_F(Cryptosvc, DeviceFaultsReachTheIssuer)
{
    // The planned failure is used up by one Init, so the second Start succeeds without a reset.
    cmsim_fail_init(1);
    EXPECT_EQ(CM_RESULT_INIT_FAILED, Start());
    ASSERT_EQ(0, Start());
    struct Case {
        int fault;
        int rc;
        size_t left;
        const char *event;  // the answer the service saw, or null
    };
    // A return value of 0 says only that the command was issued. An error byte from the device
    // still gives 0, and its result 32 arrives through OnDeviceNotify. Failures to exchange the
    // frame come back as the return value, remove the transaction and produce no event.
    const std::vector<Case> cases = {
        {CMSIM_ANSWER_EMPTY, 0, 1, nullptr},  // counts as issued: it waits for the deadline
        {CMSIM_ANSWER_FAIL, -1, 0, nullptr},
        {CMSIM_ANSWER_BAD_MAGIC, CM_RESULT_CORRUPT, 0, nullptr},
        {CMSIM_ANSWER_ERROR_BYTE, 0, 0, "52754 32 0 [] registered"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // The first case leaves its login pending, which would otherwise be counted in the next
        // one.
        svc.RemoveAllTransaction();
        svc.events.clear();
        cmsim_plan_answer(c.fault);
        EXPECT_EQ(c.rc, Issue(0xCE02));
        EXPECT_EQ(c.left, svc.GetTransactionCount());
        EXPECT_EQ(c.event ? std::vector<std::string>{c.event} : std::vector<std::string>(), svc.events);
    }
    svc.SetDeviceManager(nullptr);
    EXPECT_EQ(nullptr, svc.GetDeviceHandle());
    // Allocation works without a device, so the missing manager is noticed only when the command
    // is performed.
    EXPECT_EQ(CM_RESULT_DEVICE_IO, Issue(0xCE02));
}

// Captures the common library's trace lines as the log capture does the log's.
std::mutex g_traceLock;
// The callback has no context argument, so the collected text has to be global. The lock covers
// the sink and the later read alike.
std::string g_trace;
void TraceSink(int, const char *line)
{
    std::lock_guard<std::mutex> g(g_traceLock);
    g_trace += line;
    g_trace += '\n';
}

TEST_F(Cryptosvc, NoPasswordReachesALogOrTraceLineEvenAtFine)
{
    orxtest::LogCapture log(LOG_GRADE_FINE);
    TBasicLogCallback savedTrace = tbasic_set_log_callback(&TraceSink);
    // This request is delivered encoded so that the intake's own log lines are covered too. Its
    // password is wrong, so the login is refused, but the manager stays and the password change
    // below still reaches the device.
    CCmMsgInitReq init;
    init.m_nDevType = 2;
    init.m_strUserId = "alice";
    init.m_strText = "Init-Secret1";
    init.m_strDevPath = state.c_str();
    Deliver(init);
    CCmChangePwdReq change;
    change.m_strOldPwd = "Old-Secret22";
    change.m_strNewPwd = "New-Secret33";
    Deliver(change);
    ASSERT_EQ(0, Start("pass-1234"));
    EXPECT_EQ(0, Issue(0xCE02));
    CCmTransaction *t = svc.AllocateTransaction(0xCE03, 0, 0);
    t->m_strFirst = "pass-1234";
    t->m_strSecond = "Chg-Secret44";
    EXPECT_EQ(0, svc.PerformTransaction(t, sink.Addr()));
    EXPECT_EQ(4u, svc.events.size());  // both logins and both password changes reached the device
    // The device is closed while the trace sink is still installed, so lines written during the
    // shutdown are searched as well.
    svc.SetDeviceManager(nullptr);
    tbasic_set_log_callback(savedTrace);
    std::string all = log.Lines();
    {
        std::lock_guard<std::mutex> g(g_traceLock);
        all += g_trace;
    }
    // Without this check the search below would also pass if nothing had been captured.
    EXPECT_NE(std::string::npos, all.find("CCmManager::PerformTransaction cmd ce02"));  // FINE lines were on
    for (const char *secret : {"Init-Secret1", "Old-Secret22", "New-Secret33", "pass-1234", "Chg-Secret44"})
        EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
}

TEST_F(Cryptosvc, LocalStartsAnswerWithTheirOutcome)
{
    struct Case {
        const char *name;
        uint32_t flags;
        const char *password;
        bool emptyPath;
        int failInit;
        std::vector<std::string> replies;
        // The states seen here are 5 for a finished local start, 4 for a finished online start, 2
        // for a start that got as far as network authentication, and -1 for a failed one.
        int state;
        bool deviceAuth = false;  // the device answers network authentication itself
    };
    const std::vector<Case> cases = {
        {"offline", 1, "pass-1234", false, 0, {"init 0 2 alice success"}, 5},
        {"init fails", 1, "pass-1234", false, 1, {"init -3 2 alice initialize failed"}, -1},
        {"empty path", 1, "pass-1234", true, 0, {"init -1 2 alice generic error"}, -1},
        // The device's refusal (its result byte 1) is a failure, not "repeated initialization".
        {"wrong password", 1, "wrong-pass", false, 0, {"init -4 2 alice verification failed"}, -1},
        {"online, no key server", 0, "pass-1234", false, 0, {"init -1 2 alice generic error"}, 2},
        {"online", 0, "pass-1234", false, 0, {"init 0 2 alice network auth rsp success"}, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must begin without a device, since a start equal to the running one would be
        // answered as repeated. The reply to the stop is then discarded.
        Stop();
        Replies();
        cmsim_fail_init(c.failInit);
        ASSERT_EQ(0, cmsim_answer_net_auth(state.c_str(), c.deviceAuth));
        CCmMsgInitReq init = InitReq(c.flags, c.password);
        if (c.emptyPath)
            init.m_strDevPath = "";
        // The handler returns 0 even when the start fails; the outcome is only in the reply and
        // the state.
        EXPECT_EQ(0, svc.OnOrxService(init, sink.Addr()));
        EXPECT_EQ(c.replies, Replies());
        EXPECT_EQ(c.state, svc.GetCmState());
        EXPECT_EQ(0u, svc.GetTransactionCount());
        EXPECT_EQ(c.state >= 4, svc.GetKeyTime() != 0);  // set by a start reply with 0
    }

    // A refused start asked again is tried again (refused again), and the right password then opens.
    Stop();
    Replies();
    for (const char *password : {"wrong-pass", "wrong-pass", "pass-1234"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(0, Init(InitReq(1, password)));
        const bool right = std::string(password) == "pass-1234";
        EXPECT_EQ((std::vector<std::string>{right ? "init 0 2 alice success" : "init -4 2 alice verification failed"}),
                  Replies());
        EXPECT_EQ(right ? 5 : -1, svc.GetCmState());
    }
}

TEST_F(Cryptosvc, ARepeatedStartChangesNothingAndAnyDifferenceRebuildsTheDevice)
{
    ASSERT_EQ(0, Init(InitReq(1)));
    CCmManager *first = svc.GetDeviceManager();
    void *device = svc.GetDeviceHandle();
    // This command is never issued and serves as a marker: it survives a repeated start and
    // disappears when the device is rebuilt. The requester is set so that a failure reply for it
    // would be seen.
    CCmTransaction *pending = svc.AllocateTransaction(0xDD06, 8, 0);
    pending->m_requester = sink.Addr();
    EXPECT_EQ((std::vector<std::string>{"init 0 2 alice success"}), Replies());

    Init(InitReq(1));
    EXPECT_EQ((std::vector<std::string>{"init 1 2 alice repeated initialization"}), Replies());
    EXPECT_EQ(first, svc.GetDeviceManager());
    EXPECT_EQ(device, svc.GetDeviceHandle());
    EXPECT_EQ(1u, svc.GetTransactionCount());
    EXPECT_EQ(5, svc.GetCmState());

    // Only the key-server port differs: the device is opened again, the command is dropped
    // without a reply.
    svc.events.clear();
    CCmMsgInitReq other = InitReq(1);
    other.m_nKdcPort = 7001;
    Init(other);
    EXPECT_EQ((std::vector<std::string>{"init 0 2 alice success"}), Replies());
    EXPECT_EQ(0u, svc.GetTransactionCount());
    EXPECT_EQ((std::vector<std::string>{"52754 0 0 [] registered"}), svc.events);  // a new login
    // Ports count in their low 16 bits.
    other.m_nKdcPort = 7001 + 65536;
    Init(other);
    EXPECT_EQ((std::vector<std::string>{"init 1 2 alice repeated initialization"}), Replies());
}

TEST_F(Cryptosvc, NetworkAuthenticationCompletesAnOnlineStart)
{
    for (int result : {0, -5}) {
        SCOPED_TRACE(result);
        svc.holdNetAuth = true;
        svc.events.clear();
        ASSERT_EQ(0, Init(InitReq(0)));
        EXPECT_EQ(std::vector<std::string>(), Replies());  // waits for the key server
        EXPECT_EQ(2, svc.GetCmState());
        CCmTransaction *auth = svc.FindTransaction(1, 0);
        ASSERT_NE(nullptr, auth);
        // Plays the key server's answer for the held command. The sequence number is read first,
        // because handling the answer removes the transaction and auth must not be used
        // afterwards.
        svc.OnDeviceNotify(auth->m_nSeq, 0xEE12, result, 0, "");
        if (result == 0) {
            EXPECT_EQ((std::vector<std::string>{"init 0 2 alice network auth rsp success"}), Replies());
            EXPECT_EQ(4, svc.GetCmState());
            EXPECT_EQ("52753 0 2304 [] registered", svc.events.back());  // the wake-up
            EXPECT_NE(0, svc.GetKeyTime());
        } else {
            EXPECT_EQ((std::vector<std::string>{"init -5 2 alice network auth rsp authentication failed"}),
                      Replies());
            EXPECT_EQ(-1, svc.GetCmState());
        }
        EXPECT_EQ(0u, svc.GetTransactionCount());
        // A stop: type 0 and "uinited", key time cleared.
        Stop();
        EXPECT_EQ((std::vector<std::string>{"exit 0 0 uinited success"}), Replies());
        EXPECT_EQ(0, svc.GetCmState());
        EXPECT_EQ(0, svc.GetKeyTime());
        EXPECT_EQ(nullptr, svc.GetDeviceManager());
        EXPECT_EQ(nullptr, svc.GetDeviceHandle());
    }
}

TEST_F(Cryptosvc, ControlCodesReplyNowOrWithTheDevicesAnswer)
{
    ASSERT_EQ(0, Init(InitReq(1)));
    Replies();
    struct Case {
        int code;
        const char *reply;  // null: none
        int state;
    };
    // The rows depend on their order. The wake-up by code 4 moves the state from 5 to 4, code 6
    // binds the user that the first 8 reports, and code 7 removes the binding, so the second 8
    // reports none. Code 9 is unknown and gets no reply.
    const std::vector<Case> cases = {
        {3, "ctrl 3 -1 generic error, error code<0xffffffff> []", 5},
        {4, "ctrl 4 0 leave LOWPWR mode success []", 4},
        {6, "ctrl 6 0 success []", 4},
        {8, "ctrl 8 0 success [alice]", 4},
        {7, "ctrl 7 0 success []", 4},
        {8, "ctrl 8 0 success []", 4},
        {2, "ctrl 2 -1 upgrade passwd generic error, error code<0xffffffff> []", 4},
        {9, nullptr, 4},
        {1, "ctrl 1 0 success []", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        CCmMsgCtrlReq req;
        req.m_nCtrlId = c.code;
        EXPECT_EQ(0, svc.OnOrxService(req, sink.Addr()));
        EXPECT_EQ(c.reply ? std::vector<std::string>{c.reply} : std::vector<std::string>(), Replies());
        EXPECT_EQ(c.state, svc.GetCmState());
        EXPECT_EQ(0u, svc.GetTransactionCount());
    }

    // No free transaction.
    svc.AllocateTransactionList(0);
    // Code 4 stands last because its failure sets the state to -1. Code 3 needs at least state 4
    // to get as far as the allocation; below that it answers -11 instead of -2.
    const std::vector<std::pair<int, std::string>> full = {
        {1, "ctrl 1 -2 reset passwd invalid parameter, error code<0xfffffffe> []"},
        {2, "ctrl 2 -2 upgrade passwd invalid parameter, error code<0xfffffffe> []"},
        {3, "ctrl 3 -2 enter LOWPWR mode invalid parameter, error code<0xfffffffe> []"},
        {5, "ctrl 5 -1 self destruct generic error, error code<0xffffffff> []"},
        {6, "ctrl 6 -1 bind user generic error, error code<0xffffffff> []"},
        {7, "ctrl 7 -1 unbind user generic error, error code<0xffffffff> []"},
        {8, "ctrl 8 -1 query bind user generic error, error code<0xffffffff> []"},
        {4, "ctrl 4 -1 leave LOWPWR mode generic error, error code<0xffffffff> []"},
    };
    for (const auto &c : full) {
        CCmMsgCtrlReq req;
        req.m_nCtrlId = c.first;
        svc.OnOrxService(req, sink.Addr());
        EXPECT_EQ(std::vector<std::string>{c.second}, Replies()) << c.first;
    }
    EXPECT_EQ(-1, svc.GetCmState());
    // Below state 4 there is no low-power mode; without a device no wake-up.
    CCmMsgCtrlReq low;
    low.m_nCtrlId = 3;
    svc.OnOrxService(low, sink.Addr());
    // The stop sets the state to 0, so the -1 checked at the end comes from the failed wake-up and
    // is not left over from before.
    Stop();
    CCmMsgCtrlReq wake;
    wake.m_nCtrlId = 4;
    svc.OnOrxService(wake, sink.Addr());
    EXPECT_EQ((std::vector<std::string>{"ctrl 3 -11 enter LOWPWR mode invalid state, error code<0xfffffff5> []",
                                        "exit 0 0 uinited success",
                                        "ctrl 4 -1 leave LOWPWR mode generic error, error code<0xffffffff> []"}),
              Replies());
    EXPECT_EQ(-1, svc.GetCmState());
}

TEST_F(Cryptosvc, PasswordChangeRepliesWithTheDevicesResult)
{
    ASSERT_EQ(0, Init(InitReq(1)));
    Replies();
    CCmChangePwdReq change;
    change.m_strOldPwd = "pass-1234";
    change.m_strNewPwd = "pass-5678";
    svc.OnOrxService(change, sink.Addr());
    CCmChangePwdReq wrong;
    wrong.m_strOldPwd = "not-it";
    wrong.m_strNewPwd = "pass-9999";
    svc.OnOrxService(wrong, sink.Addr());
    CCmChangePwdReq longer;
    // The old password is the right one after the first change, so only the length of the new one
    // can be the reason for -2. Thirteen bytes are refused here, while the twelve-byte passwords
    // of the log test reach the device.
    longer.m_strOldPwd = "pass-5678";
    longer.m_strNewPwd = "thirteen-byte";
    svc.OnOrxService(longer, sink.Addr());
    EXPECT_EQ((std::vector<std::string>{"pwd 0", "pwd 1", "pwd -2"}), Replies());
    EXPECT_EQ(0u, svc.GetTransactionCount());
    // Opening the device again with the new password shows that the change was kept and that the
    // two failed attempts did not disturb it.
    Stop();
    Init(InitReq(1, "pass-5678"));
    EXPECT_EQ((std::vector<std::string>{"exit 0 0 uinited success", "init 0 2 alice success"}), Replies());
}

TEST_F(Cryptosvc, ErrorReportsFailWhatWaitsOnTheKeyServerOrGoToTheRequester)
{
    QVF_GW::CCmErrorReportMsg report;
    report.nSession = 31;
    report.nResult = -9;
    // A refused login (state -1): the report goes to the requester.
    Init(InitReq(1, "wrong-pass"));
    Replies();
    ASSERT_EQ(-1, svc.GetCmState());
    svc.OnOrxService(report, sink.Addr());
    // A report with result 0 has nothing to announce and adds no reply, so only the first one
    // appears.
    QVF_GW::CCmErrorReportMsg none = report;
    none.nResult = 0;
    svc.OnOrxService(none, sink.Addr());
    EXPECT_EQ((std::vector<std::string>{"report 31 -9 connection error"}), Replies());

    // State 4 with a key application and a second network authentication pending: each
    // requester gets its failure, the transactions go.
    Init(InitReq(1));
    // A local start ends in state 5, so the online state is set by hand to avoid a key server.
    svc.SetCmState(4);
    Replies();
    CCmTransaction *apply = svc.AllocateTransaction(0xEE01, 0, 77);
    apply->m_requester = sink.Addr();
    CCmTransaction *auth = svc.AllocateTransaction(0xEE00, 0, 0);
    auth->m_requester = sink.Addr();
    svc.AllocateTransaction(0xDD06, 8, 0)->m_requester = sink.Addr();
    svc.OnOrxService(report, sink.Addr());
    // The network authentication is answered before the key application although it was allocated
    // later. The 77 is the number given at allocation, not the session 31 of the report.
    EXPECT_EQ((std::vector<std::string>{"init -9 2 alice network auth rsp network error", "start session 77 -9"}),
              Replies());
    EXPECT_EQ(1u, svc.GetTransactionCount());  // the control command is not the key server's
    EXPECT_EQ(4, svc.GetCmState());
}

TEST_F(Cryptosvc, IdleDutiesKeepTheDeviceAwakeAndAnnounceKeyExpiry)
{
    CManualClockSource clock;
    ITuClockSource *saved = TuSetClockSource(&clock);
    ASSERT_EQ(0, Init(InitReq(1)));
    EXPECT_EQ((std::vector<std::string>{"init 0 2 alice success"}), Replies());
    svc.events.clear();
    clock.AdvanceMs(4999);
    svc.OnIdle();
    EXPECT_TRUE(svc.events.empty());
    clock.AdvanceMs(1);
    // The first call finds exactly 5000 ms without device access and wakes the device. That access
    // restarts the interval, so the second call does nothing.
    svc.OnIdle();
    svc.OnIdle();
    EXPECT_EQ((std::vector<std::string>{"52753 0 2304 [] registered"}), svc.events);
    EXPECT_EQ(0u, svc.GetTransactionCount());
    // Below state 4 no wake-up.
    svc.SetCmState(2);
    clock.AdvanceMs(60000);
    svc.OnIdle();
    EXPECT_EQ(1u, svc.events.size());
    svc.SetCmState(5);

    // 23 hours after the start reply: one notice.
    clock.AdvanceMs(82800000 - 65000 - 1);
    svc.OnIdle();
    EXPECT_EQ(std::vector<std::string>(), Replies());
    clock.AdvanceMs(1);
    svc.OnIdle();
    clock.AdvanceMs(82800000);
    svc.OnIdle();
    EXPECT_EQ((std::vector<std::string>{"key expired"}), Replies());
    // None after a stop.
    Stop();
    Init(InitReq(1));
    EXPECT_NE(0, svc.GetKeyTime());
    Stop();
    Replies();
    clock.AdvanceMs(82800000);
    svc.OnIdle();
    EXPECT_EQ(std::vector<std::string>(), Replies());

    // The wake-up's figure sets the block size of a local device.
    Init(InitReq(1));
    // Sequence number 0 belongs to no transaction, yet the figure is still applied. The limit lies
    // at 2304: 2303 gives blocks of 4000 and 2304 gives 10000.
    svc.OnDeviceNotify(0, 0xCE11, 0, 2303, "");
    EXPECT_EQ(4000u, svc.GetBlockSize());
    svc.OnDeviceNotify(0, 0xCE11, 0, 2304, "");
    EXPECT_EQ(10000u, svc.GetBlockSize());
    TuSetClockSource(saved);
}

} // namespace
