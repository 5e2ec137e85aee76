// The broadcast client in a test node: the destinations and schedule of its search passes (finds
// recorded instead of broadcast, adapters given by the test, the clock moved by hand and timer
// expiries driven by hand), and where device reports go: to the task of the last search, minus
// the local server's reports of this machine's addresses; malformed datagrams.
#include "qvf/plugin/broadcast/broadcast_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"

namespace {

// Two distinct sender types, so a test can tell which task a report was routed to. Both are
// registered as fake tasks in SetUp.
const short kUiType = 15990;
const short kPanelType = 15991;

// The client with closures run on its thread, its tick thread left out, finds recorded and the
// adapters chosen by the test.
class CTestClient : public CBroadcastClientService {
public:
    // With no tick thread, passes, probes and give-ups happen at the moments a test chooses,
    // through Run.
    CTestClient() { EnableMsecTickThread(false); }
    // RunClosure takes the functions that OnClient posts and reports whether the message was one.
    // Other control messages must still reach the base class, or the client's own handling would
    // be cut off.
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        return orx_test::RunClosure(msg) ? 0 : CBroadcastClientService::OnCtrlMsg(msg);
    }
    // Written on the client's thread by SendFind, so tests read or swap it inside OnClient rather
    // than directly.
    std::vector<std::pair<uint32_t, std::string>> finds;  // (tick, destination)
    std::map<COrxString, COrxString> adapters;            // address -> subnet broadcast address
    CQvfFindCaptureDeviceReq lastFind;

protected:
    // Does not call the base class, so a search sends no real find datagram. The finds of one pass
    // share a tick, because the manual clock stands still while the pass runs.
    void SendFind(const CQvfFindCaptureDeviceReq &req, const COrxString &ip) override
    {
        finds.emplace_back(TuGetTickCount(), ip.c_str());
        lastFind = req;
    }
    void GetAdapterIPs(std::map<COrxString, COrxString> &out) override { out = adapters; }
};

// Builds the client when the container asks for its service and keeps a plain pointer to it. The
// factory never deletes the client.
class CTestFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        client = new CTestClient;
        client->SetTaskType(QVF_BROADCAST_CLIENT_SERVICE_TYPE);
        client->SetTaskID(1);
        return client;
    }
    CTestClient *client = nullptr;
};

// Builds a whole datagram: encoded header, then body. The length word counts both, so an empty
// body gives a 12-byte frame with length 12, and a 5-byte body gives 17. Tests make malformed
// input by altering the returned bytes, which leaves the length word as it was.
std::string Frame(uint32_t type, const std::string &body)
{
    CUDPMsgHeader h;
    h.m_nMsgId = 7;
    h.m_nType = type;
    h.m_nTotalLen = static_cast<uint32_t>(QVF_UDP_HEADER_LEN + body.size());
    char head[QVF_UDP_HEADER_LEN];
    EncodeUDPMsgHeader(h, head);
    return std::string(head, sizeof head) + body;
}

// Sizes the string first because EncodeBinary writes straight into it. The result is the bare
// record, ready to be passed to Frame.
template <class R> std::string Body(const R &rec)
{
    std::string body(QVF_MSG::BinarySize(rec), '\0');
    QVF_MSG::EncodeBinary(rec, &body[0]);
    return body;
}

CQvfFindCaptureDeviceRsp Report(const char *ip, const char *name)
{
    CQvfFindCaptureDeviceRsp r;
    r.m_strIP = ip;
    r.m_strName = name;
    r.m_nCaptureState = 1;
    return r;
}

// Runs a real node around one client, with fake tasks in place of the local server, the UI and a
// panel. Messages and datagrams are handed over on the client's thread and the helpers wait for
// the result, so a test can check the outcome right after the call.
class BroadcastClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
        m_strPrevDir = cwd;
        // The start value is set before the clock is installed, so the node and client start at
        // tick 100000. The gap test counts from that same number.
        m_clock.SetTickMs(100000);
        m_pPrevClock = TuSetClockSource(&m_clock);
        // The database must be there before the node starts on this folder. The application type 7
        // stored here is the value the search test later expects in the find request.
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_BROADCAST_APP_TYPE', '7', 0, 0);\n"));
        // "fake_lan_ip.txt" is read from the current folder.
        ASSERT_EQ(0, ::chdir(m_root.Path().c_str()));
        orx_test::ManualDriver();
        {
            // Captured only so that a failed start can print the node's own log lines. The capture
            // ends with this block, leaving tests free to open their own.
            orxtest::LogCapture log;
            m_node.reset(new orxtest::NodeRunner({"-t", "1832", "-n", "1", "-h", m_root.Path()}));
            ASSERT_EQ(0, m_node->InitResult()) << log.Lines();
        }
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        // The tasks are registered after the node is up and before the client exists, so whatever
        // the client sends has a destination from its first message on.
        const std::pair<orx_test::CFakeTask *, short> tasks[] = {
            {&m_server, short(QVF_BROADCAST_SERVER_SERVICE_TYPE)}, {&m_ui, kUiType}, {&m_panel, kPanelType}};
        for (const auto &t : tasks)
            ASSERT_EQ(0, d->RegistOrxTask(t.first, t.second, 1, false));
        // Container 2 is registered first because the next call places the client in it by that
        // number. The pointer check then shows that the factory was really asked for the service.
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 2, 1));
        ASSERT_EQ(0, RegistOneReactorOrxService(&m_factory, 2));
        ASSERT_NE(nullptr, m_factory.client);
    }
    // The order matters. The fake tasks leave the dispatcher while they still exist, the node goes
    // next, and only then is the manual clock taken away, since the node's threads may read it.
    // The folder is changed back before the temporary root is destroyed. GoogleTest also calls
    // this after a fatal failure in SetUp, hence the check for an empty path.
    void TearDown() override
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        for (short t : {short(QVF_BROADCAST_SERVER_SERVICE_TYPE), kUiType, kPanelType})
            d->UnRegistOrxTask(t, 1, false);
        m_node.reset();
        TuSetClockSource(m_pPrevClock);
        if (!m_strPrevDir.empty())
            (void)::chdir(m_strPrevDir.c_str());
    }

    CTestClient *Client() { return m_factory.client; }
    // The closures capture locals by reference and callers read the results straight afterwards,
    // so RunOn has to finish the function before it returns. A failed assertion here leaves this
    // helper only; the test body goes on.
    void OnClient(std::function<void()> fn) { ASSERT_EQ(0, orx_test::RunOn(Client(), std::move(fn))); }

    // A platform message to the client from (this node, fromType, 1): the handler's result.
    template <class R> int Deliver(const R &rec, short fromType = kUiType)
    {
        // The body is allocated at the exact encoded size and filled in afterwards. The sender
        // type matters for a search, because later reports go back to the task that sent it.
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, fromType, 1,
                                             COrxMsgAddr(0, 0, QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        int rc = orx_test::DeliverOn(Client(), Client(), msg);
        // Freed here once the handler has returned, so callers own nothing after Deliver.
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // Calls the receive handler directly with a chosen source address, without a socket. This lets
    // a test use LAN addresses this machine does not have and gives it the handler's return code.
    int Datagram(const std::string &bytes, const char *ip)
    {
        int rc = 0;
        OnClient([&] {
            rc = Client()->OnRecvUDPMsg(bytes.data(), static_cast<uint32_t>(bytes.size()), COrxString(ip), 4985);
        });
        return rc;
    }
    // Moves the clock by ms in timer periods of 200 ms, expiring the timer after each.
    void Run(uint32_t ms)
    {
        // Time moves in whole periods, so an ms that is no multiple of 200 is rounded up: Run(500)
        // makes three steps and advances 600 ms. Run(0) does nothing.
        for (uint32_t t = 0; t < ms; t += 200) {
            m_clock.AdvanceMs(200);
            OnClient([&] { Client()->OnTimeOut(); });
        }
    }
    // Swapping also empties the record, so each call returns the finds made since the previous
    // one.
    std::vector<std::pair<uint32_t, std::string>> TakeFinds()
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        OnClient([&] { out.swap(Client()->finds); });
        return out;
    }
    // The device reports a task got, as (IP, name).
    std::vector<std::pair<std::string, std::string>> Reports(orx_test::CFakeTask &task)
    {
        std::vector<std::pair<std::string, std::string>> out;
        // The task's mutex is held for the whole walk, as messages can be added from another
        // thread. Other message types and bodies that fail to decode are left out, so the result
        // may be shorter than MsgCount.
        std::lock_guard<std::mutex> g(task.mutex);
        for (COrxMsg *m : task.msgs) {
            CQvfFindCaptureDeviceRsp rec;
            if (m->GetMsgType() == CQvfFindCaptureDeviceRsp::kMsgType && QVF_MSG::DecodeOrxMsgBody(m, rec) == 0)
                out.emplace_back(rec.m_strIP.c_str(), rec.m_strName.c_str());
        }
        return out;
    }
    // Waits up to 5 s of real time for the count to be reached, then demands exactly that count,
    // so one message too many fails as well.
    bool Holds(orx_test::CFakeTask &task, size_t count)
    {
        return orx_test::WaitFor([&] { return task.MsgCount() >= count; }, 5000) && task.MsgCount() == count;
    }

    // Members are destroyed in reverse order, so the factory and the fake tasks would go before
    // the node. That is why TearDown unregisters the tasks and resets the node itself instead of
    // leaving it to the destructors.
    CManualClockSource m_clock;
    ITuClockSource *m_pPrevClock = nullptr;
    std::string m_strPrevDir;
    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    CTestFactory m_factory;
    orx_test::CFakeTask m_server, m_ui, m_panel;
};

TEST_F(BroadcastClient, SearchGoesToEveryBroadcastAddressAndValidFileLinesThenRepeatsWithGrowingGaps)
{
    // Set before the search because the first pass runs inside its delivery. Both the adapters and
    // the file have to be in place by then.
    OnClient([&] { Client()->adapters = {{"10.1.2.3", "10.1.2.255"}, {"192.168.5.9", "192.168.5.255"}}; });
    {
        std::ofstream file(m_root.Path() + "/fake_lan_ip.txt");
        file << "10.9.9.9\n\nnot-an-address\n10.9.9.9; rm -rf /\n172.16.0.4\r\n"
             << std::string(80, '1') << "\n";
    }
    CQvfFindCaptureDeviceReq search;
    ASSERT_EQ(0, Deliver(search));
    std::vector<std::string> first;
    for (const auto &f : TakeFinds())
        first.push_back(f.second);
    // The broadcast set in text order, then the file's valid lines in file order.
    EXPECT_EQ((std::vector<std::string>{"10.1.2.255", "192.168.5.255", "255.255.255.255", "10.9.9.9", "172.16.0.4"}),
              first);

    // A name from the local server goes into the next pass, with the configured application type.
    CSetCaptureNameReq name;
    name.m_strName = "hall";
    name.m_strInfo = "left";
    // Delivered with the server's type as sender. The name shows up in lastFind only after another
    // pass, so the check comes after Run.
    ASSERT_EQ(0, Deliver(name, QVF_BROADCAST_SERVER_SERVICE_TYPE));

    // Pass gaps on the 200 ms timer: 500 rounds up to 600, 1000 stays, ... up to 5000, then 5000.
    const uint32_t start = 100000;
    // The eleven gaps expected below add up to 33 s, so 60 s leaves ample room for them.
    Run(60000);
    std::vector<uint32_t> gaps;
    uint32_t last = start;
    for (const auto &f : TakeFinds()) {
        EXPECT_NE("10.9.9.9", f.second) << "later passes skip the file";
        // One pass makes several finds with the same tick, so only a change of tick counts as a
        // new pass. For example, ticks 100600, 100600, 101600 after the start at 100000 give the
        // gaps 600 and 1000.
        if (f.first != last) {
            gaps.push_back(f.first - last);
            last = f.first;
        }
    }
    OnClient([&] {
        EXPECT_EQ("hall", std::string(Client()->lastFind.m_strCaptureName.c_str()));
        EXPECT_EQ("left", std::string(Client()->lastFind.m_strCaptureInfo.c_str()));
        EXPECT_EQ(7, Client()->lastFind.m_nAppType);
    });
    // The nominal gap grows by 500 and is measured from the tick at which the last pass really
    // ran. After the pass at 101600 the gap of 1500 is due at 103100, and the first expiry at or
    // after that is 103200, hence 1600.
    const std::vector<uint32_t> want = {600, 1000, 1600, 2000, 2600, 3000, 3600, 4000, 4600, 5000, 5000};
    // Stops the test before the range below could run past the end of a shorter list.
    ASSERT_GE(gaps.size(), want.size());
    EXPECT_EQ(want, std::vector<uint32_t>(gaps.begin(), gaps.begin() + want.size()));

    // Stop ends the passes; the next search starts again at 500.
    ASSERT_EQ(0, Deliver(CQvfStopFindCaptureDeviceReq()));
    // Twice the longest gap, so a pass that was still scheduled would show up.
    Run(10000);
    EXPECT_TRUE(TakeFinds().empty());
    ASSERT_EQ(0, Deliver(search));
    const uint32_t again = TuGetTickCount();
    // Throws away the immediate pass of the new search, so the first find left is the one after
    // the gap. Three expiries reach 600, which shows the gap is back at 500 rather than still at
    // 5000.
    TakeFinds();
    Run(600);
    const auto next = TakeFinds();
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(600u, next.front().first - again);
}

TEST_F(BroadcastClient, ReportsReachTheLastSearcherWithoutThisMachinesOwnAddresses)
{
    OnClient([&] { Client()->adapters = {{"10.1.2.3", "10.1.2.255"}}; });
    CSetBroadcastIPInfo settings;
    // This address belongs to no adapter in the map, so when its report is dropped below, the
    // cause can only be this setting.
    settings.m_lstIP1 = {COrxString("10.7.7.7")};  // a local address named by the UI
    ASSERT_EQ(0, Deliver(settings));
    ASSERT_TRUE(Holds(m_server, 1)) << "the settings go on to the local server";

    struct Case {
        const char *what;
        std::function<int()> act;
        // The handler's expected return value. It is separate from the reported address because
        // some inputs return 0 and still report nothing.
        int rc;
        const char *ip;  // the reported IP at the searcher, null: nothing reported
    };
    // Frame with an empty body is 12 header bytes, so dropping one leaves 11. Appending "zz" makes
    // the datagram two bytes longer than its length word says. Three 0xff bytes pass the header
    // check but do not decode as a record, which is why that case returns 0 and not -1. The cases
    // share one client and run in this order.
    const Case cases[] = {
        {"peer answer, its source replaces the IP",
         [&] { return Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, Body(Report("1.1.1.1", "cam"))), "10.1.2.40"); },
         0, "10.1.2.40"},
        {"own server answering on the LAN is forwarded",
         [&] { return Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, Body(Report("", "me"))), "10.1.2.3"); }, 0,
         "10.1.2.3"},
        {"local server report of an adapter address is dropped",
         [&] { return Deliver(Report("10.1.2.3", "me"), QVF_BROADCAST_SERVER_SERVICE_TYPE); }, 0, nullptr},
        {"local server report of a configured local address is dropped",
         [&] { return Deliver(Report("10.7.7.7", "me"), QVF_BROADCAST_SERVER_SERVICE_TYPE); }, 0, nullptr},
        {"local server report of another machine is forwarded",
         [&] { return Deliver(Report("10.1.2.50", "desk"), QVF_BROADCAST_SERVER_SERVICE_TYPE); }, 0, "10.1.2.50"},
        {"1500-byte datagram is taken",
         [&] {
             // The name takes 1472 characters; with the 12-byte header and 16 bytes for the rest
             // of the record that makes 1500.
             return Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP,
                                   Body(Report("", std::string(1500 - 12 - 16, 'n').c_str()))),
                             "10.1.2.41");
         },
         0, "10.1.2.41"},
        {"11 bytes are rejected", [&] { return Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, "").substr(1), "10.1.2.42"); },
         -1, nullptr},
        {"length word differing from the bytes is rejected",
         [&] {
             return Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, Body(Report("", "x"))) + "zz", "10.1.2.43");
         },
         -1, nullptr},
        {"unknown type is rejected", [&] { return Datagram(Frame(4940, Body(Report("", "x"))), "10.1.2.44"); }, -1,
         nullptr},
        {"body past its end is dropped silently",
         [&] { return Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, std::string(3, '\xff')), "10.1.2.45"); }, 0,
         nullptr},
    };
    // Must come before the cases: it makes the UI the last searcher, and without it the forwarded
    // reports would have nowhere to go.
    ASSERT_EQ(0, Deliver(CQvfFindCaptureDeviceReq(), kUiType));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The UI's messages pile up over the cases, so each case is judged by the increase and its
        // report is the last one in the list.
        const size_t before = m_ui.MsgCount();
        EXPECT_EQ(c.rc, c.act());
        if (c.ip) {
            ASSERT_TRUE(Holds(m_ui, before + 1));
            EXPECT_EQ(c.ip, Reports(m_ui).back().first);
        } else {
            EXPECT_TRUE(Holds(m_ui, before));
        }
    }

    // A search from the panel moves later reports there.
    ASSERT_EQ(0, Deliver(CQvfFindCaptureDeviceReq(), kPanelType));
    // Taken after the panel's search, so the closing comparison covers just the report that
    // follows it.
    const size_t atUi = m_ui.MsgCount();
    ASSERT_EQ(0, Datagram(Frame(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, Body(Report("", "cam"))), "10.1.2.40"));
    ASSERT_TRUE(Holds(m_panel, 1));
    EXPECT_EQ("10.1.2.40", Reports(m_panel).front().first);
    EXPECT_EQ(atUi, m_ui.MsgCount());
}

// A device on 127.0.0.2 that the client's requests reach: each datagram read with a bounded wait.
class CDevice {
public:
    CDevice()
    {
        // The address is zeroed first, so the port is 0 and the system picks a free one.
        // getsockname then reads it back, and port holds it in host byte order for the client's
        // settings.
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000002);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~CDevice() { ::close(m_fd); }
    // The next datagram's type and bytes; type 0 when none came within waitMs.
    uint32_t Next(std::string *bytes = nullptr, int waitMs = 3000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1)
            return 0;
        char buf[2048];
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        CUDPMsgHeader h;
        if (n < 0 || CheckUDPDatagram(buf, static_cast<uint32_t>(n), h) != UDP_CHECK_OK)
            return 0;
        if (bytes)
            bytes->assign(buf, static_cast<size_t>(n));
        return h.m_nType;
    }
    // A reply of that type to the client's socket.
    void Reply(uint32_t type, const std::string &body = "")
    {
        const std::string d = Frame(type, body);
        ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    }
    uint16_t port = 0;
    sockaddr_in from{};

private:
    int m_fd = -1;
};

TEST_F(BroadcastClient, ViewedDevicesAreProbedEverySecondAndReportedSilentEveryTimeOut)
{
    CDevice dev;
    CSetBroadcastIPInfo settings;
    // Points the client at the port the system gave the device; without this its requests would go
    // to another port and Next would time out.
    settings.m_nPort = dev.port;
    ASSERT_EQ(0, Deliver(settings));
    ASSERT_EQ(0, Deliver(CQvfFindCaptureDeviceReq(), kUiType));  // the UI hears the notices
    CQvfViewCaptureDeviceReq view;
    view.m_strIP = "127.0.0.2";
    ASSERT_EQ(0, Deliver(view));
    ASSERT_EQ(0, Deliver(view));  // twice: one entry
    // Both view requests are read here, so that neither is still queued when the probes are
    // counted.
    ASSERT_EQ(uint32_t(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ), dev.Next());
    ASSERT_EQ(uint32_t(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ), dev.Next());
    OnClient([&] {
        EXPECT_EQ(1u, Client()->AliveTicks().size());
        EXPECT_EQ(1u, Client()->ProbeTicks().size());
    });
    orxtest::LogCapture log(LOG_GRADE_FINE);
    // This reply travels through the real socket, so its handling is waited for in real time while
    // the manual clock stands still. Two views were sent, yet one reply must leave no request
    // waiting.
    dev.Reply(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP, Body(CQvfViewCaptureDeviceRsp()));
    ASSERT_TRUE(orx_test::WaitFor(
        [&] {
            bool empty = false;
            OnClient([&] { empty = Client()->WaitingRequests().empty(); });
            return empty;
        },
        5000))
        << "the view reply ends the waiting request";
    // Take also empties the capture, so the next Take shows only what the late copy logged.
    EXPECT_NE(std::string::npos, log.Take().find("from the device[127.0.0.2] will be viewed"));
    // A late copy of the reply finds no waiting request: dropped without a line.
    EXPECT_EQ(0, Datagram(Frame(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP, Body(CQvfViewCaptureDeviceRsp())), "127.0.0.2"));
    EXPECT_EQ("", log.Take());

    // A stranger's liveness reply creates nothing.
    ASSERT_EQ(0, Datagram(Frame(EN_QVF_LAN_KEEP_ALIVE_RSP, ""), "127.0.0.8"));
    OnClient([&] { EXPECT_EQ(0u, Client()->AliveTicks().count("127.0.0.8")); });

    // Silent: a probe every second, the notice at 15 s and 30 s; the device stays.
    const size_t before = m_ui.MsgCount();
    int probes = 0;
    for (int s = 0; s < 30; ++s) {
        // Five timer expiries per round. The queue is drained after each round, which ties the
        // probes to their second and leaves the socket empty for the stop request read later.
        Run(1000);
        while (dev.Next(nullptr, 0) == EN_QVF_LAN_KEEP_ALIVE_REQ)
            ++probes;
    }
    EXPECT_GE(probes, 28);
    EXPECT_LE(probes, 30);
    // Thirty silent seconds bring exactly two notices. A third would mean the silence was reported
    // more often than every 15 s.
    ASSERT_TRUE(Holds(m_ui, before + 2));
    OnClient([&] { EXPECT_EQ(1u, Client()->AliveTicks().count("127.0.0.2")); });

    // Stop view for an unviewed address sends nothing; for the device, the waiting stop.
    CQvfStopViewCaptureDeviceReq stop;
    stop.m_strIP = "127.0.0.7";
    ASSERT_EQ(0, Deliver(stop));
    stop.m_strIP = "127.0.0.2";
    ASSERT_EQ(0, Deliver(stop));
    // Next returns the oldest datagram, so this also shows that no probe was left over from the
    // loop.
    EXPECT_EQ(uint32_t(EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ), dev.Next());
    OnClient([&] { EXPECT_TRUE(Client()->AliveTicks().empty()); });
}

TEST_F(BroadcastClient, CarriedRequestsReachThePeerAndCryptoBuffersAreReleasedOnce)
{
    CDevice dev;
    CSetBroadcastIPInfo settings;
    settings.m_nPort = dev.port;
    ASSERT_EQ(0, Deliver(settings));

    CQvfLanUDPPublishStopped stopped;
    // For this record the session ID is the peer's address: the client sends the notice to it, and
    // it arrives at the device.
    stopped.m_strSessionID = "127.0.0.2";
    CQvfPublishInitNotify init;
    init.m_strIP = "127.0.0.2";
    CQvfCommonUDPMsg text;
    text.m_strIP = "127.0.0.2";
    text.m_strContent = "hello";
    struct Case {
        const char *what;
        std::function<int()> act;
        uint32_t type;
    };
    const Case cases[] = {
        {"publish stopped", [&] { return Deliver(stopped); }, EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ},
        {"publish set-up", [&] { return Deliver(init); }, EN_QVF_PUBLISH_INIT_NOTIFY_REQ},
        {"text message", [&] { return Deliver(text); }, EN_QVF_COMMON_UDP_MSG_REQ},
    };
    // Each datagram is read before the next request is sent, so a type can be matched to its case.
    // Run is not called in this test, so the clock stands still throughout.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, c.act());
        EXPECT_EQ(c.type, dev.Next());
    }

    // Crypto data: the buffer's bytes go out and the client gives back the reference it was handed.
    void *block = RcAllocWithContext(nullptr, 5);
    std::memcpy(block, "\x01\x02\x03\x04\x05", 5);
    // The count goes from 1 to 2. The client releases the reference it was handed, which leaves 1,
    // and the test's reference keeps the block alive so the count can still be read. A missing
    // release would leave 2.
    RcRetain(block);  // the test's own reference
    CQvfTrans2PeerMsg peer;
    peer.m_strPeerAddr = "127.0.0.2";
    peer.m_nCmd = 9;
    peer.m_nSessionId = 4;
    peer.m_pData.m_ptr = block;
    peer.m_nDataLen = 5;
    ASSERT_EQ(0, Deliver(peer));
    std::string bytes;
    ASSERT_EQ(uint32_t(EN_QVF_COMMON_RAW_UDP_MSG_REQ), dev.Next(&bytes));
    CUDPMsgHeader h;
    // Fills in the header that DecodeUDPBody needs, so it has to come first.
    ASSERT_EQ(UDP_CHECK_OK, CheckUDPDatagram(bytes.data(), static_cast<uint32_t>(bytes.size()), h));
    CQvfCommonRawUDPMsg raw;
    ASSERT_TRUE(DecodeUDPBody(bytes.data(), h, raw));
    EXPECT_EQ(9u, raw.m_nCmd);
    EXPECT_EQ(4u, raw.m_nSessionId);
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x05"), std::string(raw.m_data.Data(), raw.m_data.Data() + 5));
    EXPECT_EQ(1, RcGetRetainCount(block));
    RcRelease(block);

    // A flagged publish-stopped ends probing of a viewed peer and sends nothing.
    CQvfViewCaptureDeviceReq view;
    view.m_strIP = "127.0.0.2";
    ASSERT_EQ(0, Deliver(view));
    ASSERT_EQ(uint32_t(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ), dev.Next());
    // The same record was sent as a notice above; with the flag set it changes the client's own
    // state instead. The view before it gives the client a probe entry to remove.
    stopped.m_bActive = true;
    ASSERT_EQ(0, Deliver(stopped));
    OnClient([&] { EXPECT_TRUE(Client()->ProbeTicks().empty()); });
    // The next datagram is the text sent after it: nothing went out for the flagged notice.
    ASSERT_EQ(0, Deliver(text));
    EXPECT_EQ(uint32_t(EN_QVF_COMMON_UDP_MSG_REQ), dev.Next());
}

TEST_F(BroadcastClient, UnansweredRequestsAreNamedWhenGivenUpAndUserTextStaysOutOfTheLog)
{
    CDevice dev;
    CSetBroadcastIPInfo settings;
    settings.m_nPort = dev.port;
    ASSERT_EQ(0, Deliver(settings));
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CQvfViewCaptureDeviceReq view;
    view.m_strIP = "127.0.0.2";
    ASSERT_EQ(0, Deliver(view));
    CQvfCommonUDPMsg text;
    text.m_strIP = "127.0.0.2";
    // Twelve characters: the log is expected to give this length and not the words themselves.
    text.m_strContent = "secret-words";
    ASSERT_EQ(0, Deliver(text));
    CQvfTrans2PeerMsg peer;
    peer.m_strPeerAddr = "127.0.0.2";
    // Sent without a buffer. It still becomes a waiting request, and it is the one the log later
    // calls Unknown Req.
    ASSERT_EQ(0, Deliver(peer));
    // The device never replies here, so 85 expiries over 17 s must be enough to give up all three
    // requests.
    Run(17000);
    const std::string lines = log.Lines();
    const std::string port = std::to_string(dev.port);
    EXPECT_NE(std::string::npos,
              lines.find("OnRequestTimeOut EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ[4933] send to 127.0.0.2:" + port))
        << lines;
    EXPECT_NE(std::string::npos, lines.find("OnRequestTimeOut EN_QVF_COMMON_UDP_MSG_REQ[4967] send to 127.0.0.2:"));
    EXPECT_NE(std::string::npos, lines.find("OnRequestTimeOut Unknown Req[5134] send to 127.0.0.2:"));
    EXPECT_NE(std::string::npos, lines.find("send CQvfCommonUDPMsg to 127.0.0.2, type 0, seqno 0, length 12"));
    EXPECT_EQ(std::string::npos, lines.find("secret-words"));
    // A request that was given up must also leave the waiting list, not just be logged.
    OnClient([&] { EXPECT_TRUE(Client()->WaitingRequests().empty()); });
}

} // namespace
