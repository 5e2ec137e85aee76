// The link to a network crypto device, driven by hand on the test thread: socket events are
// polled here and handed to the connector and the socket handler as the reactor would, the
// task's one-second ticks are counted by calling its timer manager, and milliseconds come from
// a manual clock. The device is cmdevice_sim on 127.0.0.1 (the software device behind a TCP
// listener, with its fault switches), socat in front of it passing one byte at a time, or a
// bare listener for crafted byte streams and connects that never complete.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cryptosvc_test_support.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/tbasic.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace {

using cmtest::ReplySink;

class CLinkSvc : public CCryptosvc {
public:
    int OnDeviceNotify(unsigned short seq, unsigned int code, int result, unsigned int number,
                       COrxString text) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "%04x %d", code, result);
        events.push_back(line);
        // A result the link cannot live with: the link goes in the middle of the delivery.
        if (code == 0xCE15 && result == resetOn)
            ResetConnection();
        return CCryptosvc::OnDeviceNotify(seq, code, result, number, text);
    }
    bool OpenConnection() override
    {
        ++attempts;
        return CCryptosvc::OpenConnection();
    }
    // One tick of the timer driver (a second).
    void Tick() { GetTimerManager().Expire(); }
    std::vector<std::string> events;
    int attempts = 0;
    int resetOn = -1;
};

// Hands one event to a handler as the reactor does: with a second reference held meanwhile.
template <class F>
void Dispatch(CServiceHandler *h, F call)
{
    h->RetainServiceHandler();
    call();
    h->ReleaseServiceHandler();
}

// Connections that fill the accept queue of a listener with backlog 0 that never accepts:
// connects after them stay under way.
std::vector<int> FillQueue(uint16_t port)
{
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(0x7F000001);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fds.push_back(fd);
    }
    return fds;
}

bool Ready(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    return fd >= 0 && ::poll(&p, 1, ms) == 1;
}

class CryptosvcLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        cmsim_reset();
        svc.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
        svc.SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
        svc.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
        state = dir / "device.state";
        ASSERT_EQ(0, cmsim_enrol_user(state.c_str(), "alice", "pass-1234"));
        ASSERT_EQ(0, cmsim_answer_net_auth(state.c_str(), 1));
        saved = TuSetClockSource(&clock);
    }
    void TearDown() override
    {
        Stop();
        TuSetClockSource(saved);
    }

    // Starts cmdevice_sim with the switches; its port.
    uint16_t StartSim(std::vector<std::string> switches = {})
    {
        std::vector<std::string> argv = {CMDEVICE_SIM_PATH, "--state", state, "--port", "0"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        sim.reset(new orxtest::ChildProcess(argv));
        std::string line;
        if (!sim->Started() || !sim->ReadLine(line) || line.rfind("listening ", 0) != 0)
            return 0;
        return static_cast<uint16_t>(std::stoi(line.substr(10)));
    }
    // The simulator's lines up to and including one that starts with prefix ("" when none came).
    std::string SimUntil(const std::string &prefix, std::vector<std::string> *seen = nullptr)
    {
        std::string line;
        while (sim->ReadLine(line)) {
            if (seen)
                seen->push_back(line);
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        return "";
    }

    CCmMsgInitReq NetReq(uint16_t port, uint32_t flags = 0)
    {
        CCmMsgInitReq r;
        r.m_nDevType = 1;
        r.m_strUserId = "alice";
        r.m_strText = "pass-1234";
        r.m_strDcmServer = "127.0.0.1";
        r.m_nDcmPort = port;
        r.m_strKdcServer = "127.0.0.1";
        r.m_nKdcPort = 7000;
        r.m_nParam = static_cast<int32_t>(flags);
        return r;
    }
    void Init(CCmMsgInitReq req) { svc.OnOrxService(req, sink.Addr()); }
    void Stop()
    {
        CCmMsgExitReq req;
        svc.OnOrxService(req, sink.Addr());
    }
    std::vector<std::string> Replies() { return cmtest::TakeReplies(svc, sink); }

    // One round of the reactor: a connect that completed or failed, then what can be read.
    void Pump(int ms = 20)
    {
        CCmSocketAsyncConnector &c = svc.GetConnector();
        if (c.HasSocket() && Ready(c.get_handle(), POLLOUT, ms))
            Dispatch(&c, [&] { c.handle_output(); });
        if (CCmTcpHandler *h = svc.GetTcpHandler())
            if (Ready(h->get_handle(), POLLIN, ms))
                Dispatch(h, [&] { h->handle_input(); });
    }
    // Pumps until done() holds; false after 10 s.
    bool PumpUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
        }
        return true;
    }
    bool Seen(const std::string &event)
    {
        for (const auto &e : svc.events)
            if (e == event)
                return true;
        return false;
    }

    ReplySink sink;
    CLinkSvc svc;
    orxtest::TempDir dir;
    std::string state;
    CManualClockSource clock;
    ITuClockSource *saved = nullptr;
    std::unique_ptr<orxtest::ChildProcess> sim;
};

TEST_F(CryptosvcLink, AStartOverTheLinkLogsInAuthenticatesAndWakesTheDevice)
{
    {
        std::ofstream(state, std::ios::app) << "wakeup 2303\n";
    }
    const uint16_t port = StartSim();
    ASSERT_NE(0, port);
    Init(NetReq(port));
    EXPECT_EQ(2, svc.GetCmState());
    EXPECT_EQ(std::vector<std::string>(), Replies());  // the answer comes over the link
    ASSERT_TRUE(PumpUntil([&] { return Seen("ce11 0"); }));
    EXPECT_EQ((std::vector<std::string>{"ce12 0", "ee12 0", "ce11 0"}), svc.events);
    EXPECT_EQ((std::vector<std::string>{"init 0 1 alice network auth rsp success"}), Replies());
    EXPECT_EQ(4, svc.GetCmState());
    // A network device always takes 10000-byte blocks, whatever its figure.
    EXPECT_EQ(10000u, svc.GetBlockSize());
    EXPECT_EQ(0u, svc.GetTransactionCount());
    EXPECT_EQ("frame ce02", SimUntil("frame ce02").substr(0, 10));

    // A control command's answer comes back over the link too.
    CCmMsgCtrlReq ctrl;
    ctrl.m_nCtrlId = 8;  // query the bound user
    svc.OnOrxService(ctrl, sink.Addr());
    ASSERT_TRUE(PumpUntil([&] { return Seen("dd16 0"); }));
    EXPECT_EQ((std::vector<std::string>{"ctrl 8 0 success []"}), Replies());

    // The keep-alive: a wake-up after 5 s alone.
    svc.events.clear();
    clock.AdvanceMs(5000);
    svc.OnIdle();
    ASSERT_TRUE(PumpUntil([&] { return Seen("ce11 0"); }));

    // A stop closes the link: the device sees the connection go, and nothing reconnects.
    Stop();
    EXPECT_EQ((std::vector<std::string>{"exit 0 0 uinited success"}), Replies());
    EXPECT_EQ(nullptr, svc.GetTcpHandler());
    EXPECT_EQ("close 1", SimUntil("close"));
}

TEST_F(CryptosvcLink, ALostLinkIsResetAndReconnectedHalfASecondLaterWithANewLogin)
{
    // The device closes after its third answer (the wake-up), or cuts that answer in half.
    for (const char *fault : {"--drop-after", "--cut-frame"}) {
        SCOPED_TRACE(fault);
        svc.events.clear();
        svc.attempts = 0;
        const uint16_t port = StartSim({fault, "3"});
        ASSERT_NE(0, port);
        Init(NetReq(port));
        ASSERT_TRUE(PumpUntil([&] { return svc.IsReconnectNeeded(); }));
        EXPECT_EQ(nullptr, svc.GetTcpHandler());
        EXPECT_NE(0, svc.GetFirstFailure());
        EXPECT_EQ(1, svc.attempts);
        EXPECT_EQ((std::vector<std::string>{"init 0 1 alice network auth rsp success"}), Replies());

        clock.AdvanceMs(500);
        svc.OnIdle();
        EXPECT_EQ(1, svc.attempts);  // not yet
        clock.AdvanceMs(1);
        svc.OnIdle();
        EXPECT_EQ(2, svc.attempts);
        EXPECT_FALSE(svc.IsReconnectNeeded());
        svc.events.clear();
        ASSERT_TRUE(PumpUntil([&] { return Seen("ee12 0"); }));
        EXPECT_EQ("ce12 0", svc.events.front());  // a new login on the new connection
        EXPECT_EQ(0, svc.GetFirstFailure());      // a connection clears the row of failures
        std::vector<std::string> seen;
        SimUntil("accept 2", &seen);
        EXPECT_EQ("frame ce02", SimUntil("frame ce02").substr(0, 10));
        Stop();
        Replies();
        sim.reset();
        clock.AdvanceMs(1);  // times kept with bit 0 set: start the next round on an even one
    }
}

TEST_F(CryptosvcLink, ARefusedLoginFailsTheStart)
{
    const uint16_t port = StartSim({"--refuse-login"});
    ASSERT_NE(0, port);
    Init(NetReq(port));
    ASSERT_TRUE(PumpUntil([&] { return Seen("ce12 1"); }));
    // The device's result byte 1 would read as "repeated initialization": a failure goes instead.
    EXPECT_EQ((std::vector<std::string>{"init -4 1 alice verification failed"}), Replies());
    EXPECT_EQ(-1, svc.GetCmState());
    EXPECT_EQ(0u, svc.GetTransactionCount());
}

TEST_F(CryptosvcLink, AnswersCutIntoPiecesAreJoinedBeforeTheyAreRead)
{
    const uint16_t port = StartSim({"--split", "3"});
    ASSERT_NE(0, port);
    Init(NetReq(port));
    ASSERT_TRUE(PumpUntil([&] { return Seen("ce11 0"); }));
    EXPECT_EQ((std::vector<std::string>{"ce12 0", "ee12 0", "ce11 0"}), svc.events);
    EXPECT_EQ(4, svc.GetCmState());
}

TEST_F(CryptosvcLink, AStartThroughAProxyThatPassesOneByteAtATimeCompletes)
{
    const uint16_t port = StartSim();
    ASSERT_NE(0, port);
    // socat between the service and the device, with a one-byte buffer.
    orxtest::ChildProcess proxy({"/bin/sh", "-c",
                                 "exec socat -d -d -b1 TCP-LISTEN:0,bind=127.0.0.1,reuseaddr TCP:127.0.0.1:" +
                                     std::to_string(port) + " 2>&1"});
    std::string line;
    while (proxy.ReadLine(line) && line.find("listening on") == std::string::npos) {
    }
    const size_t colon = line.rfind(':');
    ASSERT_NE(std::string::npos, colon) << "socat did not listen: " << line;
    Init(NetReq(static_cast<uint16_t>(std::stoi(line.substr(colon + 1)))));
    ASSERT_TRUE(PumpUntil([&] { return Seen("ce11 0"); }));
    EXPECT_EQ((std::vector<std::string>{"ce12 0", "ee12 0", "ce11 0"}), svc.events);
    EXPECT_EQ((std::vector<std::string>{"init 0 1 alice network auth rsp success"}), Replies());
    EXPECT_EQ(4, svc.GetCmState());
}

TEST_F(CryptosvcLink, AConnectThatNeverCompletesRetriesEveryFiveTicksAndGivesUpAfterThirtyMinutes)
{
    // A listener that never accepts, its queue full: later connects stay under way.
    orx_test::CLoopbackListener listener(0);
    ASSERT_NE(0, listener.Port());
    const std::vector<int> fillers = FillQueue(listener.Port());
    Init(NetReq(listener.Port()));
    EXPECT_EQ(2, svc.GetCmState());
    EXPECT_EQ(1, svc.attempts);
    EXPECT_FALSE(Ready(svc.GetConnector().get_handle(), POLLOUT, 50));  // under way

    // Seconds pass: each a tick of the timer driver, then the idle step.
    int second = 0;
    auto runTo = [&](int until) {
        for (; second < until; ) {
            clock.AdvanceMs(1000);
            ++second;
            svc.Tick();
            svc.OnIdle();
        }
    };
    runTo(4);
    EXPECT_EQ(1, svc.attempts);
    EXPECT_FALSE(svc.IsReconnectNeeded());
    runTo(5);  // the fifth tick: time-out, reset
    EXPECT_TRUE(svc.IsReconnectNeeded());
    EXPECT_FALSE(svc.GetConnector().HasSocket());
    const int64_t first = svc.GetFirstFailure();
    runTo(6);  // the idle step, more than 500 ms later
    EXPECT_EQ(2, svc.attempts);
    runTo(12);
    EXPECT_EQ(3, svc.attempts);
    EXPECT_EQ(first, svc.GetFirstFailure());  // the row of failures keeps its start

    runTo(1804);
    EXPECT_EQ(std::vector<std::string>(), Replies());
    runTo(1805);  // 30 minutes after the first failure
    EXPECT_EQ((std::vector<std::string>{"report -2 -9 connection error"}), Replies());
    EXPECT_EQ(0, svc.GetFirstFailure());
    const int attempts = svc.attempts;
    runTo(1900);
    EXPECT_EQ(attempts, svc.attempts);  // given up: no more attempts
    EXPECT_FALSE(svc.GetConnector().HasSocket());
    EXPECT_EQ(std::vector<std::string>(), Replies());
    for (int fd : fillers)
        ::close(fd);
}

TEST_F(CryptosvcLink, AStopWhileWaitingToReconnectLeavesTheLinkClosed)
{
    orx_test::CLoopbackListener listener(0);
    const std::vector<int> fillers = FillQueue(listener.Port());
    Init(NetReq(listener.Port()));
    for (int i = 0; i < 5; ++i)
        svc.Tick();  // the time-out
    EXPECT_TRUE(svc.IsReconnectNeeded());
    Stop();
    Replies();
    clock.AdvanceMs(1000);
    svc.OnIdle();
    EXPECT_EQ(1, svc.attempts);
    EXPECT_FALSE(svc.IsReconnectNeeded());
    EXPECT_FALSE(svc.GetConnector().HasSocket());
    EXPECT_EQ(std::vector<std::string>(), Replies());
    for (int fd : fillers)
        ::close(fd);
}

// A bare listener plays the device: it accepts and writes crafted bytes.
int g_linkReleased = 0;
void CountLinkRelease(void *) { ++g_linkReleased; }

// Frames over the link: the device's answers come later, pipelined on the one stream, in
// reverse order, or with one block failed.
TEST_F(CryptosvcLink, PipelinedBlockAnswersInAnyOrderCompleteTheFrameAndAFailedBlockFailsIt)
{
    struct Case {
        std::vector<std::string> switches;
        bool completes;
    } cases[] = {{{"--reverse-blocks", "3"}, true}, {{"--fail-block", "2"}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches[0]);
        svc.events.clear();
        const uint16_t port = StartSim(c.switches);
        ASSERT_NE(0, port);
        Init(NetReq(port));
        ASSERT_TRUE(PumpUntil([&] { return Seen("ce11 0"); }));
        CCmMsgStartSessionReq start;
        start.m_nSessionId = 9;
        start.m_nNetworkMode = 2;
        start.m_nCallType = 2;
        svc.OnOrxService(start, sink.Addr());
        Replies();
        std::string plain(25000, '\0');
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 31);
        g_linkReleased = 0;
        CCmMsgEncryptReq req;
        req.m_nDataKind = 2;
        req.m_pData.m_ptr = &plain[0];
        req.m_nDataLen = static_cast<uint32_t>(plain.size());
        req.m_nCryptoSessionID = 9;
        req.m_nHeadRoom = 4;
        req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&CountLinkRelease);
        svc.OnOrxService(req, sink.Addr());
        ASSERT_TRUE(PumpUntil([&] { return svc.GetTransactionCount() == 0; }));
        auto raw = cmtest::TakeRawReplies(svc, sink);
        if (!c.completes) {
            EXPECT_TRUE(raw.empty());
            EXPECT_EQ(1, g_linkReleased);
            // The blocks after the failed one are answered, found no frame and were dropped.
            for (int i = 0; i < 5; ++i)
                Pump();
            EXPECT_TRUE(cmtest::TakeRawReplies(svc, sink).empty());
            EXPECT_EQ(1, g_linkReleased);
            Stop();
            Replies();
            continue;
        }
        ASSERT_EQ(1u, raw.size());
        CCmMsgEncryptRsp rsp;
        QVF_MSG::DecodeBinary(rsp, raw[0].second.data(), static_cast<uint32_t>(raw[0].second.size()));
        auto *block = static_cast<unsigned char *>(rsp.m_pData.m_ptr);
        const std::string sealed(reinterpret_cast<char *>(block) + 4, rsp.m_nDataLen);
        RcRelease(block);
        EXPECT_EQ(3, CCryptosvc::CheckEncryptFrame(reinterpret_cast<const unsigned char *>(sealed.data()),
                                                   static_cast<unsigned>(sealed.size())));
        // Its blocks in the frame's order: decrypted (answers reversed again), it is the input.
        CCmMsgDecryptReq dec;
        dec.m_nDataKind = 2;
        dec.m_pData.m_ptr = const_cast<char *>(sealed.data());
        dec.m_nDataLen = static_cast<uint32_t>(sealed.size());
        dec.m_nCryptoSessionID = 9;
        dec.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&CountLinkRelease);
        svc.OnOrxService(dec, sink.Addr());
        ASSERT_TRUE(PumpUntil([&] { return svc.GetTransactionCount() == 0; }));
        raw = cmtest::TakeRawReplies(svc, sink);
        ASSERT_EQ(1u, raw.size());
        CCmMsgDecryptRsp out;
        QVF_MSG::DecodeBinary(out, raw[0].second.data(), static_cast<uint32_t>(raw[0].second.size()));
        auto *plainBlock = static_cast<char *>(out.m_pData.m_ptr);
        EXPECT_TRUE(std::string(plainBlock, out.m_nDataLen) == plain);
        RcRelease(plainBlock);
        EXPECT_EQ(0, g_linkReleased);
        Stop();
        Replies();
    }
}

class CryptosvcLinkBytes : public CryptosvcLink {
protected:
    void Connect()
    {
        Init(NetReq(listener.Port()));
        peer = listener.Accept();
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(PumpUntil([&] { return svc.GetTcpHandler() != nullptr; }));
        ASSERT_EQ(1u, svc.GetTransactionCount());  // the login
    }
    void TearDown() override
    {
        if (peer >= 0)
            ::close(peer);
        CryptosvcLink::TearDown();
    }
    // A 16-byte enter-low-power answer with result r.
    static std::string Answer(uint16_t seq, uint8_t r)
    {
        std::string f = {0x06, 0x51, 0x00, 0x08, 0x00, 0x00, static_cast<char>(seq >> 8), static_cast<char>(seq),
                         static_cast<char>(0xCE), 0x15, 0x00, 0x01, static_cast<char>(r), 0, 0, 0};
        return f;
    }
    void Send(const std::string &bytes)
    {
        ASSERT_TRUE(orx_test::WriteAll(peer, bytes));
        ASSERT_TRUE(Ready(svc.GetTcpHandler()->get_handle(), POLLIN, 5000));
        // All of it in one read: wait until the bytes are there.
        for (int i = 0; i < 1000; ++i) {
            int avail = 0;
            if (::ioctl(svc.GetTcpHandler()->get_handle(), FIONREAD, &avail) != 0 ||
                avail >= static_cast<int>(bytes.size()))
                break;
            ::usleep(1000);
        }
        CCmTcpHandler *h = svc.GetTcpHandler();
        Dispatch(h, [&] { h->handle_input(); });
    }

    orx_test::CLoopbackListener listener;
    int peer = -1;
};

TEST_F(CryptosvcLinkBytes, TheHandlerDeliversWholeFramesAndKeepsTheRest)
{
    Connect();
    CCmTcpHandler *h = svc.GetTcpHandler();
    const std::string a = Answer(101, 0), b = Answer(102, 0xFF), c = Answer(103, 0);
    Send(a.substr(0, 5));
    EXPECT_TRUE(svc.events.empty());
    EXPECT_EQ(5u, h->GetBuffered());
    EXPECT_GE(h->GetCapacity(), 69u);
    // The rest of the first, the second and half of the third in one read.
    Send(a.substr(5) + b + c.substr(0, 8));
    EXPECT_EQ((std::vector<std::string>{"ce15 0", "ce15 255"}), svc.events);
    EXPECT_EQ(8u, h->GetBuffered());
    // One byte at a time.
    for (size_t i = 8; i < c.size(); ++i)
        Send(c.substr(i, 1));
    EXPECT_EQ(3u, svc.events.size());
    EXPECT_EQ(0u, h->GetBuffered());
    // A length word of 20000: room for the whole frame before its bytes come.
    Send(std::string{0x06, 0x51, 0x4E, 0x20, 0, 0, 0, 9, static_cast<char>(0xCE), 0x15, 0, 1});
    EXPECT_EQ(20032u, h->GetCapacity());
    EXPECT_EQ(3u, svc.events.size());
    EXPECT_EQ(svc.GetTcpHandler(), h);
}

TEST_F(CryptosvcLinkBytes, AHandlerReleasedInsideADeliveryDeliversNothingMore)
{
    Connect();
    svc.resetOn = 0x77;
    Send(Answer(101, 0) + Answer(102, 0x77) + Answer(103, 0) + Answer(104, 0));
    EXPECT_EQ((std::vector<std::string>{"ce15 0", "ce15 119"}), svc.events);
    EXPECT_EQ(nullptr, svc.GetTcpHandler());
    EXPECT_TRUE(svc.IsReconnectNeeded());
    EXPECT_TRUE(orx_test::PeerClosed(peer, 5000));
}

TEST_F(CryptosvcLinkBytes, AConnectionToALocalDeviceRepliesMinusOneWithoutALogin)
{
    // A local device is running when a connection completes.
    CCmMsgInitReq local = NetReq(0, 1);
    local.m_nDevType = 2;
    local.m_strDevPath = state.c_str();
    Init(local);
    EXPECT_EQ((std::vector<std::string>{"init 0 2 alice success"}), Replies());
    svc.GetConnector().SetTarget("127.0.0.1", listener.Port());
    EXPECT_TRUE(svc.OpenConnection());
    peer = listener.Accept();
    ASSERT_TRUE(PumpUntil([&] { return svc.GetTcpHandler() != nullptr; }));
    EXPECT_EQ((std::vector<std::string>{"init -1 2 alice generic error"}), Replies());
    EXPECT_EQ(5, svc.GetCmState());
    EXPECT_FALSE(Ready(peer, POLLIN, 50));  // nothing was written to it
}

TEST_F(CryptosvcLinkBytes, ASecondConnectClosesTheFirstSocket)
{
    Init(NetReq(listener.Port()));
    const int first = listener.Accept();
    ASSERT_GE(first, 0);
    EXPECT_TRUE(svc.OpenConnection());  // the connector still holds the first socket
    peer = listener.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(orx_test::PeerClosed(first, 5000));
    ASSERT_TRUE(PumpUntil([&] { return svc.GetTcpHandler() != nullptr; }));
    EXPECT_EQ(1u, svc.GetTransactionCount());  // one login, on the second connection
    EXPECT_NE("", orx_test::ReadUntil(peer, std::string("\xCE\x02", 2), 5000));
    ::close(first);
}

TEST_F(CryptosvcLinkBytes, ADeviceThatStopsReadingFailsTheSendAndResetsTheLink)
{
    Connect();
    CCmTcpHandler *h = svc.GetTcpHandler();
    h->SetSendWait(0);  // the 2 s wait, shortened: the socket stays full either way
    int small = 4096;
    ::setsockopt(h->get_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<unsigned char> big(16 << 20, 0x5A);
    EXPECT_EQ(CM_RESULT_DEVICE_IO, svc.WriteAndRead(0, big.data(), static_cast<unsigned>(big.size()), 16));
    EXPECT_EQ(nullptr, svc.GetTcpHandler());
    EXPECT_TRUE(svc.IsReconnectNeeded());
    // Without a handler nothing can be written.
    EXPECT_EQ(-1, svc.WriteAndRead(0, big.data(), 16, 16));
}

}  // namespace
