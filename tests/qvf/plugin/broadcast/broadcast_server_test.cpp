// The broadcast server in a test node, spoken to by python3 peers on loopback addresses: search
// answers, viewers, liveness on a clock moved by hand with timer expiries driven by hand, what it
// passes on to local services (recording tasks), the listen port, malformed datagrams, and the
// cap of its repetition map.
#include "qvf/plugin/broadcast/broadcast_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

namespace {

// The peer script is driven over a UDP control socket and answers on its output with three kinds
// of line: "ports ..." once it is ready, "sent N" after a command, and "dgram ..." for a reply
// that one of its data sockets received.
const std::string kPeer = std::string(ORX_TEST_BROADCAST_DIR) + "/lan_server_peer.py";
// Address type of the recording task that plays the user interface. It is also the default sender
// in Deliver, so a registration sent without another type makes m_ui the receiver of the server's
// notices.
const short kUiType = 15990;
// Marker ids start far above the ids the tests pick by hand, so an answer to a marker cannot be
// mistaken for an answer to a test's own datagram.
const uint32_t kMarkBase = 0x70000000;
// Data sockets of the peer process: two viewers and the marker that closes each exchange.
enum { PEER_A = 0, PEER_B = 1, PEER_MARK = 2 };
const char *const kHosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.9"};

// One "dgram" line of the peer, with the fields in the order the line gives them. The hex text
// covers the whole datagram, header included, which is why DecodeReply can check it like a
// received one.
struct Datagram {
    int peer = 0;
    uint32_t id = 0, total = 0, type = 0, len = 0;
    std::string hex;
};

// The loop variable is unsigned because a signed byte of 0x80 or more would shift to a negative
// index. The byte 0x1F becomes "1F": 0x1F >> 4 is 1 and 0x1F & 15 is 15.
std::string ToHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds a whole datagram, the encoded header followed by the body. The total length counts both
// parts: with the 12-byte header, an empty body gives 12 and a body of 28 bytes gives 40.
std::string Frame(uint32_t id, uint32_t type, const std::string &body)
{
    CUDPMsgHeader h;
    h.m_nMsgId = id;
    h.m_nType = type;
    h.m_nTotalLen = static_cast<uint32_t>(QVF_UDP_HEADER_LEN + body.size());
    char head[QVF_UDP_HEADER_LEN];
    EncodeUDPMsgHeader(h, head);
    return std::string(head, sizeof head) + body;
}

// The encoder writes into memory it is given, so the string is first made exactly as long as the
// record needs.
template <class R> std::string Body(const R &rec)
{
    std::string body(QVF_MSG::BinarySize(rec), '\0');
    QVF_MSG::EncodeBinary(rec, &body[0]);
    return body;
}

template <class R> std::string Dgram(uint32_t id, uint32_t type, const R &rec) { return Frame(id, type, Body(rec)); }

// Turns the hex text back into bytes two digits at a time, then applies the same header check and
// body decoding as the wire format demands. The result is false when either refuses the bytes, and
// rec should then not be used.
template <class R> bool DecodeReply(const Datagram &d, R &rec)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < d.hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(d.hex.substr(i, 2), nullptr, 16));
    CUDPMsgHeader h;
    return CheckUDPDatagram(bytes.data(), static_cast<uint32_t>(bytes.size()), h) == UDP_CHECK_OK &&
           DecodeUDPBody(bytes.data(), h, rec);
}

// The server with closures run on its thread and its tick thread left out.
class CTestServer : public CBroadcastServerService {
public:
    // Without the tick thread the server's timer stands still until a test calls MsecTimeOut
    // itself, so expiries happen at known points of the manual clock.
    CTestServer() { EnableMsecTickThread(false); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        // A control message that carries a closure is run here, on the server's own thread, and
        // goes no further. Other control messages must still reach the base class, or the server
        // would miss its normal ones.
        return orx_test::RunClosure(msg) ? 0 : CBroadcastServerService::OnCtrlMsg(msg);
    }
};

// Creates the server under test at the address (broadcast server type, 1), the one Deliver sends
// to, and remembers it so that the fixture can look inside it.
class CTestFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        server = new CTestServer;
        server->SetTaskType(QVF_BROADCAST_SERVER_SERVICE_TYPE);
        server->SetTaskID(1);
        return server;
    }
    // A borrowed pointer, null until the container has asked for the service. This class does not
    // delete it, and it must not be used once the node is gone.
    CTestServer *server = nullptr;
};

uint16_t FreeUdpPort()
{
    // Binding with port 0 lets the kernel pick a free port, and getsockname then tells which one.
    // The socket is closed before returning because the server has to bind the same port itself.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class BroadcastServer : public ::testing::Test {
protected:
    // The order matters: the clock and the configuration must be in place before the node boots,
    // and the recording tasks and the container before the server is created.
    void SetUp() override
    {
        // The peer first, before the node's threads exist.
        m_peer.reset(new orxtest::ChildProcess({"python3", kPeer, kHosts[0], kHosts[1], kHosts[2]}));
        std::string line;
        // The long wait of 30 s leaves room for the Python interpreter to start. The prefix "ports
        // " is six characters, so the number after it, the control port, begins at index 6.
        ASSERT_TRUE(m_peer->WaitLine("ports ", line, 30000));
        m_nCtl = static_cast<uint16_t>(std::stoi(line.substr(6)));
        m_nCtlFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The manual clock starts at 100 s rather than zero and moves only by AdvanceMs. The
        // previous source is kept because the clock is global to the process and TearDown has to
        // put it back.
        m_clock.SetTickMs(100000);
        m_pPrevClock = TuSetClockSource(&m_clock);
        m_nPort = FreeUdpPort();
        // The port goes into the database as text since the server reads it as a parameter at
        // start. The application type 7 set here is the one a search must carry to be answered.
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_BROADCAST_APP_TYPE', '7', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_BROADCAST_LISTEN_PORT', '" +
                        std::to_string(m_nPort) + "', 0, 0);\n"));
        orx_test::ManualDriver();
        {
            // The capture covers the boot alone, so its lines can be shown if the node fails to
            // start and are out of the way when a test opens a capture of its own.
            orxtest::LogCapture log;
            m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
            ASSERT_EQ(0, m_node->InitResult()) << log.Lines();
        }
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        // These addresses are occupied by recording tasks, so what the server passes on can be
        // inspected. The capture-chain manager is missing from the list because its mere presence
        // changes the server's answers; SetCapture adds it when a test wants it.
        const std::pair<orx_test::CFakeTask *, short> tasks[] = {
            {&m_client, short(QVF_BROADCAST_CLIENT_SERVICE_TYPE)},
            {&m_source, short(QVF_UDP_SOURCE_SERVICE_TYPE)},
            {&m_crypto, short(QVF_CRYPTO_MODULE_SERVICE_TYPE)},
            {&m_ui, kUiType}};
        for (const auto &t : tasks)
            ASSERT_EQ(0, d->RegistOrxTask(t.first, static_cast<short>(t.second), 1, false));
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 2, 1));
        // Registering the factory in container 2 makes it create the server during the call, which
        // is why the pointer can be checked on the next line.
        ASSERT_EQ(0, RegistOneReactorOrxService(&m_factory, 2));
        ASSERT_NE(nullptr, m_factory.server);
    }
    // The recorders leave the dispatcher first, then the node goes down while the factory and the
    // recorders still exist. The clock is restored last, when no thread of the node can read the
    // manual one any more.
    void TearDown() override
    {
        SetCapture(false);
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        for (short t : {short(QVF_BROADCAST_CLIENT_SERVICE_TYPE), short(QVF_UDP_SOURCE_SERVICE_TYPE),
                        short(QVF_CRYPTO_MODULE_SERVICE_TYPE), kUiType})
            d->UnRegistOrxTask(t, 1, false);
        m_node.reset();
        m_peer.reset();
        if (m_nCtlFd >= 0)
            ::close(m_nCtlFd);
        TuSetClockSource(m_pPrevClock);
    }

    CTestServer *Server() { return m_factory.server; }
    // Tests look at the server's maps through this, so that they are read on the thread that
    // changes them. A failed ASSERT in here, or inside the closure, ends that function and not the
    // test.
    void OnServer(std::function<void()> fn) { ASSERT_EQ(0, orx_test::RunOn(Server(), std::move(fn))); }

    // The capture-chain manager present or not.
    void SetCapture(bool present)
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        // The flag makes repeated calls harmless: a second "present" registers nothing, and
        // TearDown can ask for removal without knowing whether the test ever added the manager.
        if (present && !m_bCapture) {
            ASSERT_EQ(0, d->RegistOrxTask(&m_capture, QVF_CAPTURE_CHAIN_MANAGER_TYPE, 1, false));
        }
        if (!present && m_bCapture)
            d->UnRegistOrxTask(QVF_CAPTURE_CHAIN_MANAGER_TYPE, 1, false);
        m_bCapture = present;
    }

    // A platform message to the server from (this node, fromType, 1): the handler's result.
    template <class R> int Deliver(const R &rec, short fromType = kUiType)
    {
        // The record is encoded straight into the body of a message made to its exact size. The
        // message stays the caller's: it is handled on the server's thread, and freed here once
        // the result is known.
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, fromType, 1,
                                             COrxMsgAddr(0, 0, QVF_BROADCAST_SERVER_SERVICE_TYPE, 1));
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        int rc = orx_test::DeliverOn(Server(), Server(), msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // Besides naming the server, a non-empty name opens its socket, so tests that exchange
    // datagrams call this first. The name is also forwarded to m_client and counts among that
    // task's messages.
    void Name(const char *name, const char *info = "desk")
    {
        CSetCaptureNameReq req;
        req.m_strName = name;
        req.m_strInfo = info;
        ASSERT_EQ(0, Deliver(req));
    }

    // The peer at index sends bytes to port (the listen port unless given).
    void Send(int peer, const std::string &bytes, uint16_t port = 0)
    {
        // A command reads "<peer> <port> <hex>", for example "0 5000 0AFF" to have peer 0 send two
        // bytes to port 5000. Going through the script gives the datagram a real source address,
        // which the server uses to tell peers apart.
        const std::string cmd = std::to_string(peer) + " " + std::to_string(port ? port : m_nPort) + " " + ToHex(bytes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_nCtl);
        ASSERT_EQ(static_cast<ssize_t>(cmd.size()),
                  ::sendto(m_nCtlFd, cmd.data(), cmd.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a));
        // Markers sent by Replies count too, as they pass through here; the number has to match
        // the script's own count for AllSent to work.
        ++m_nSent;
    }

    // Waits until the peer has sent everything asked of it so far (skips other lines: only while
    // no reply is awaited).
    bool AllSent()
    {
        const std::string want = "sent " + std::to_string(m_nSent);
        std::string line;
        // Lines with lower counts belong to earlier commands and are passed over. After the third
        // command the loop ends at "sent 3", or gives up when no such line comes within 10 s.
        while (m_peer->WaitLine("sent ", line, 10000))
            if (line == want)
                return true;
        return false;
    }

    // Every reply to the peers before the answer to a marker probe sent now (the server reads
    // its socket in order, and the marker address is never a viewer).
    std::vector<Datagram> Replies()
    {
        // A fresh id for each exchange, 0x70000001 first, so that the answer to an earlier marker
        // cannot end this one too soon.
        const uint32_t mark = kMarkBase + ++m_nMarks;
        // A keep-alive probe suits as a marker because the server answers it even for an address
        // that is not viewing, and adds no viewer for it. The server's socket must be open, or the
        // wait below runs into its time limit.
        Send(PEER_MARK, Frame(mark, EN_QVF_LAN_KEEP_ALIVE_REQ, ""));
        std::vector<Datagram> got;
        std::string line;
        while (m_peer->WaitLine("dgram ", line, 10000)) {
            std::istringstream in(line.substr(6));
            Datagram d;
            in >> d.peer >> d.id >> d.total >> d.type >> d.len >> d.hex;
            // Address, id and type must all fit before the line counts as the end of the exchange;
            // anything else is a reply the test has to account for.
            if (d.peer == PEER_MARK && d.id == mark && d.type == EN_QVF_LAN_KEEP_ALIVE_RSP)
                return got;
            got.push_back(d);
        }
        // A function with a return value cannot use a fatal assertion, so the failure is recorded
        // and the replies gathered so far are still handed back.
        ADD_FAILURE() << "the marker was not answered";
        return got;
    }

    // The records of type R a task got from index from on.
    template <class R> std::vector<R> Got(orx_test::CFakeTask &task, size_t from = 0)
    {
        std::vector<R> out;
        // Messages arrive from other threads, hence the lock for the whole pass. They are decoded
        // but not removed, so the task's count stays cumulative over a test.
        std::lock_guard<std::mutex> g(task.mutex);
        for (size_t i = from; i < task.msgs.size(); ++i) {
            R rec;
            if (task.msgs[i]->GetMsgType() == R::kMsgType && QVF_MSG::DecodeOrxMsgBody(task.msgs[i], rec) == 0)
                out.push_back(rec);
        }
        return out;
    }
    // Waits until the task holds count messages; false when it does not.
    bool Holds(orx_test::CFakeTask &task, size_t count)
    {
        // Waits for at least count and then insists on exactly count, so a task with three
        // messages fails a check for two. Once the count is reached it returns at once, so call it
        // after Replies or OnServer, when the server has already dealt with the input.
        return orx_test::WaitFor([&] { return task.MsgCount() >= count; }, 5000) && task.MsgCount() == count;
    }

    CManualClockSource m_clock;
    ITuClockSource *m_pPrevClock = nullptr;
    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    // Members are destroyed in reverse order, which would take the factory and the recorders away
    // before the node that uses them; TearDown therefore resets m_node explicitly.
    CTestFactory m_factory;
    orx_test::CFakeTask m_client, m_source, m_crypto, m_ui, m_capture;
    bool m_bCapture = false;
    std::unique_ptr<orxtest::ChildProcess> m_peer;
    // m_nPort is where Send aims by default, so a test that moves the server's socket must update
    // it. m_nCtl is the script's control port and not one of its data sockets.
    uint16_t m_nPort = 0, m_nCtl = 0;
    int m_nCtlFd = -1;
    uint32_t m_nMarks = 0;
    int m_nSent = 0;  // commands given to the peer
};

// The info text is filled in together with a name only, so the default call describes a searcher
// without any identity. The name must not be null, as its first character is read.
CQvfFindCaptureDeviceReq Search(int32_t appType, const char *name = "", int32_t hasCapture = 0)
{
    CQvfFindCaptureDeviceReq r;
    r.m_nAppType = appType;
    r.m_strCaptureName = name;
    r.m_strCaptureInfo = name[0] ? "lab" : "";
    r.m_nHasCapture = hasCapture;
    return r;
}

TEST_F(BroadcastServer, SearchesAreAnsweredBySameTypeWithANameAndTheCaptureState)
{
    EXPECT_EQ(7, Server()->GetAppType());
    EXPECT_EQ((std::vector<int>{45392, 45385, 45453, 45450, 45391}),
              orx_test::QueryServiceTypes(Server(), Server()));
    // No name yet: no socket, so nothing reaches the server at all.
    EXPECT_EQ(nullptr, Server()->GetHandler());
    Send(PEER_A, Dgram(1, EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, Search(7)));
    // Sending is asynchronous, so without this wait the datagram could arrive after the socket has
    // opened and be answered after all.
    ASSERT_TRUE(AllSent());  // gone before any socket can open
    Name("", "");
    EXPECT_EQ(nullptr, Server()->GetHandler());
    Name("hall-2", "court two");
    ASSERT_NE(nullptr, Server()->GetHandler());
    ASSERT_TRUE(Holds(m_client, 2));  // both names forwarded to the client
    ASSERT_EQ(2u, Got<CSetCaptureNameReq>(m_client).size());
    EXPECT_EQ("hall-2", std::string(Got<CSetCaptureNameReq>(m_client)[1].m_strName.c_str()));
    // The first datagram never reached a socket: the marker exchange sees no reply.
    EXPECT_TRUE(Replies().empty());

    // State 1 needs both the start notice and the manager's presence; either alone gives 0. The
    // viewed case has to come last, because nothing in the loop removes the viewer again and it
    // would change later answers.
    struct Case {
        const char *what;
        int32_t appType;
        bool captureNotice, captureTask, viewer;
        int32_t state;  // -1: no reply
    };
    const Case cases[] = {
        {"another application type", 8, false, false, false, -1},
        {"idle", 7, false, false, false, 0},
        {"capture notice without the manager", 7, true, false, false, 0},
        {"manager without the notice", 7, false, true, false, 0},
        {"capturing", 7, true, true, false, 1},
        {"viewed, capture stopped", 7, false, false, true, 2},
    };
    uint32_t id = 100;
    // Ids keep rising over the loop because the server recognises a repetition by sender address
    // and id; a reused one would not be handled as a new request.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CLanPublishStateNotify notice;
        notice.m_bStarted = c.captureNotice;
        ASSERT_EQ(0, Deliver(notice, QVF_CAPTURE_CHAIN_MANAGER_TYPE));
        SetCapture(c.captureTask);
        OnServer([&] {
            if (c.viewer) {
                // A viewer enters through a view request while the manager exists.
                SetCapture(true);
                CQvfViewCaptureDeviceReq view;
                std::string d = Dgram(++id, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, view);
                // Calling the handler directly with port 9 sends the view answer to a port no peer
                // socket uses, so it does not turn up among the replies counted below. The manager
                // is withdrawn afterwards, which leaves a viewer without a capture.
                Server()->OnRecvUDPMsg(d.data(), d.size(), "127.0.0.2", 9);
                SetCapture(false);
            }
        });
        Send(PEER_A, Dgram(++id, EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, Search(c.appType)));
        std::vector<Datagram> got = Replies();
        if (c.state < 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(id, got[0].id);
        EXPECT_EQ(uint32_t(EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP), got[0].type);
        CQvfFindCaptureDeviceRsp rsp;
        ASSERT_TRUE(DecodeReply(got[0], rsp));
        // The answer carries no address of its own, in contrast to the report to the client
        // further down, where the server fills in the address the search came from.
        EXPECT_EQ("", std::string(rsp.m_strIP.c_str()));
        EXPECT_EQ("hall-2", std::string(rsp.m_strName.c_str()));
        EXPECT_EQ("court two", std::string(rsp.m_strInfo.c_str()));
        EXPECT_EQ(c.state, rsp.m_nCaptureState);
    }
    // Nothing but the two names went to the client: unnamed searchers are not reported.
    EXPECT_EQ(2u, m_client.MsgCount());

    // A named searcher is reported to the client with its address and capture flag.
    Send(PEER_A, Dgram(++id, EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, Search(7, "cell-9", 1)));
    EXPECT_EQ(1u, Replies().size());
    // Two forwarded names and one report make three. The searcher's capture flag of 1 arrives in
    // the report as capture state 1.
    ASSERT_TRUE(Holds(m_client, 3));
    std::vector<CQvfFindCaptureDeviceRsp> seen = Got<CQvfFindCaptureDeviceRsp>(m_client);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("127.0.0.1", std::string(seen[0].m_strIP.c_str()));
    EXPECT_EQ("cell-9", std::string(seen[0].m_strName.c_str()));
    EXPECT_EQ("lab", std::string(seen[0].m_strInfo.c_str()));
    EXPECT_EQ(1, seen[0].m_nCaptureState);
}

// Four different numbers, so that a port mixed up with a conversation, or audio with video, would
// show in the publish request.
CQvfViewCaptureDeviceReq View()
{
    CQvfViewCaptureDeviceReq v;
    v.m_nAudioPort = 6001;
    v.m_nAudioConv = 11;
    v.m_nVideoPort = 6002;
    v.m_nVideoConv = 12;
    return v;
}

CQvfStopViewCaptureDeviceReq StopView()
{
    CQvfStopViewCaptureDeviceReq s;
    s.m_nAudioPort = 6001;
    return s;
}

TEST_F(BroadcastServer, ViewersEnterWithTheManagerAndLeaveByStopViewRepetitionsAnsweredOnce)
{
    Name("hall-2");
    ASSERT_TRUE(Holds(m_client, 1));

    // No capture-chain manager: refused, nobody viewing, nothing asked of the source.
    Send(PEER_A, Dgram(10, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, View()));
    std::vector<Datagram> got = Replies();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(10u, got[0].id);
    EXPECT_EQ(uint32_t(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP), got[0].type);
    CQvfViewCaptureDeviceRsp rsp;
    ASSERT_TRUE(DecodeReply(got[0], rsp));
    EXPECT_EQ(-1, rsp.m_nResult);
    EXPECT_EQ("capture not start", std::string(rsp.m_strText.c_str()));
    EXPECT_EQ("", std::string(rsp.m_strIP.c_str()));
    OnServer([&] { EXPECT_TRUE(Server()->Viewers().empty()); });

    // With it: accepted, one publish request with the ports and conversations.
    SetCapture(true);
    Send(PEER_A, Dgram(11, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, View()));
    got = Replies();
    ASSERT_EQ(1u, got.size());
    ASSERT_TRUE(DecodeReply(got[0], rsp));
    EXPECT_EQ(0, rsp.m_nResult);
    EXPECT_EQ("ok", std::string(rsp.m_strText.c_str()));
    ASSERT_TRUE(Holds(m_source, 1));
    std::vector<CPublishToLanViewerReq> pubs = Got<CPublishToLanViewerReq>(m_source);
    ASSERT_EQ(1u, pubs.size());
    EXPECT_EQ("127.0.0.1", std::string(pubs[0].m_strViewerIP.c_str()));
    EXPECT_EQ(6001, pubs[0].m_nAudioPort);
    EXPECT_EQ(11, pubs[0].m_nAudioConv);
    EXPECT_EQ(6002, pubs[0].m_nVideoPort);
    EXPECT_EQ(12, pubs[0].m_nVideoConv);
    uint32_t firstTick = 0;
    OnServer([&] {
        EXPECT_EQ(1u, Server()->Viewers().count("127.0.0.1"));
        // The tick is kept to compare with the one after the repeated request; at() throws if the
        // view request left no entry for this address.
        firstTick = Server()->AliveTicks().at("127.0.0.1");
    });

    // The same datagram again: answered again, tick refreshed, nothing new for the source.
    m_clock.AdvanceMs(500);
    Send(PEER_A, Dgram(11, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, View()));
    got = Replies();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(11u, got[0].id);
    ASSERT_TRUE(DecodeReply(got[0], rsp));
    EXPECT_EQ(0, rsp.m_nResult);
    // Exactly 500 ms later than before: the repetition counts as a sign of life although the
    // source hears nothing of it.
    OnServer([&] { EXPECT_EQ(firstTick + 500, Server()->AliveTicks().at("127.0.0.1")); });
    EXPECT_TRUE(Holds(m_source, 1));

    // A stranger's stop-view: no reply, the viewer stays.
    Send(PEER_B, Dgram(12, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, StopView()));
    EXPECT_TRUE(Replies().empty());
    OnServer([&] { EXPECT_EQ(1u, Server()->Viewers().size()); });

    // The viewer's own: answered, the source told once; its repetition answered again only.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Send(PEER_A, Dgram(13, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, StopView()));
        got = Replies();
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(13u, got[0].id);
        EXPECT_EQ(uint32_t(EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_RSP), got[0].type);
        // Twelve bytes are the header alone; this reply has no body.
        EXPECT_EQ(12u, got[0].len);
    }
    // One publish and one stop make two, so the second round added nothing.
    ASSERT_TRUE(Holds(m_source, 2));
    std::vector<CStopPublishToLanViewerReq> stops = Got<CStopPublishToLanViewerReq>(m_source);
    ASSERT_EQ(1u, stops.size());
    EXPECT_EQ("127.0.0.1", std::string(stops[0].m_strViewerIP.c_str()));
    EXPECT_EQ(6001, stops[0].m_nAudioPort);
    OnServer([&] {
        EXPECT_TRUE(Server()->Viewers().empty());
        EXPECT_TRUE(Server()->AliveTicks().empty());
    });
}

// One expiry of the server's timer: its 1000 ticks driven by hand on its thread.
#define EXPIRE() OnServer([&] { for (int i = 0; i < 1000; ++i) Server()->MsecTimeOut(); })

// A viewer silent for more than 17 s is reported but stays a viewer, and the count starts again
// from the report. With steps of 4 s, 16 s is still too short and 20 s is the first expiry past
// the limit, hence a report at the fifth and the tenth step.
TEST_F(BroadcastServer, SilentViewersAreReportedEvery17SecondsUntilTheyProbeOrPublishingStops)
{
    CQvfRegistUIToBroadcastServer reg;
    ASSERT_EQ(0, Deliver(reg, kUiType));
    Name("hall-2");
    SetCapture(true);
    Send(PEER_A, Dgram(20, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, View()));
    ASSERT_EQ(1u, Replies().size());
    ASSERT_TRUE(Holds(m_source, 1));

    // A probe from a non-viewer is answered and creates nothing.
    Send(PEER_B, Frame(21, EN_QVF_LAN_KEEP_ALIVE_REQ, ""));
    std::vector<Datagram> got = Replies();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(PEER_B, got[0].peer);
    EXPECT_EQ(21u, got[0].id);
    EXPECT_EQ(uint32_t(EN_QVF_LAN_KEEP_ALIVE_RSP), got[0].type);
    OnServer([&] { EXPECT_EQ(1u, Server()->AliveTicks().size()); });

    // Expiries every 4 s: silent since the view request, reported at 20 s, then 20 s after that.
    const bool reportAt[] = {false, false, false, false, true, false, false, false, false, true};
    size_t reports = 0;
    for (size_t i = 0; i < sizeof reportAt / sizeof reportAt[0]; ++i) {
        SCOPED_TRACE(i);
        // The clock moves before the expiry is driven, since the expiry judges silence by the time
        // it reads then.
        m_clock.AdvanceMs(4000);
        EXPIRE();
        // Adding the flag keeps a running total, and the exact count in Holds also catches a
        // report that comes a step too early.
        reports += reportAt[i];
        EXPECT_TRUE(Holds(m_ui, reports));
    }
    std::vector<CQvfViewerNotAliveNotify> notices = Got<CQvfViewerNotAliveNotify>(m_ui);
    ASSERT_EQ(2u, notices.size());
    EXPECT_EQ("127.0.0.1", std::string(notices[1].m_strIP.c_str()));
    OnServer([&] { EXPECT_EQ(1u, Server()->Viewers().count("127.0.0.1")); });

    // Probing keeps it quiet.
    for (int i = 0; i < 6; ++i) {
        m_clock.AdvanceMs(4000);
        Send(PEER_A, Frame(30 + i, EN_QVF_LAN_KEEP_ALIVE_REQ, ""));
        ASSERT_EQ(1u, Replies().size());
        EXPIRE();
    }
    EXPECT_TRUE(Holds(m_ui, 2));

    // This machine's publishing stopped: every viewer forgotten, none reported again.
    CQvfLanUDPPublishStopped stopped;
    // A notice that still says active must change nothing; only the one with the flag cleared
    // empties both maps.
    stopped.m_bActive = true;
    ASSERT_EQ(0, Deliver(stopped, QVF_UDP_SOURCE_SERVICE_TYPE));
    OnServer([&] { EXPECT_EQ(1u, Server()->Viewers().size()); });
    stopped.m_bActive = false;
    ASSERT_EQ(0, Deliver(stopped, QVF_UDP_SOURCE_SERVICE_TYPE));
    OnServer([&] {
        EXPECT_TRUE(Server()->Viewers().empty());
        EXPECT_TRUE(Server()->AliveTicks().empty());
    });
    m_clock.AdvanceMs(40000);
    EXPIRE();
    EXPECT_TRUE(Holds(m_ui, 2));
}

TEST_F(BroadcastServer, PeersNoticesReachTheLocalServicesOnceAndCryptoDataCarriesTheSender)
{
    CQvfRegistUIToBroadcastServer reg;
    ASSERT_EQ(0, Deliver(reg, kUiType));
    Name("hall-2");
    ASSERT_TRUE(Holds(m_client, 1));

    CQvfLanUDPStreamStopped stopped;
    // This text must not survive: the server replaces the session id with the sender's address,
    // which is checked below.
    stopped.m_strSessionID = "anything";
    CQvfPublishInitNotify init;
    init.m_nFps = 25;
    init.m_nAudioPort = 7001;
    CQvfCommonUDPMsg text;
    text.m_nMsgType = 3;
    text.m_nSeqNo = 4;
    text.m_strContent = "hello";
    // The second round repeats the same ids, so it must be acknowledged again without reaching the
    // local services a second time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Send(PEER_A, Dgram(40, EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ, stopped));
        Send(PEER_A, Dgram(41, EN_QVF_PUBLISH_INIT_NOTIFY_REQ, init));
        Send(PEER_A, Dgram(42, EN_QVF_COMMON_UDP_MSG_REQ, text));
        std::vector<Datagram> got = Replies();
        ASSERT_EQ(3u, got.size());
        const uint32_t want[][2] = {{40, EN_QVF_PUBLISH_STOPPED_NOTIFY_RSP},
                                    {41, EN_QVF_PUBLISH_INIT_NOTIFY_RSP},
                                    {42, EN_QVF_COMMON_UDP_MSG_RSP}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(want[i][0], got[i].id);
            EXPECT_EQ(want[i][1], got[i].type);
            EXPECT_EQ(12u, got[i].len);
        }
    }
    // Once each: the stream stop to the source then the client, the set-up to the source, the
    // text to the registered UI; each with the sender's address.
    ASSERT_TRUE(Holds(m_source, 2));
    ASSERT_TRUE(Holds(m_client, 2));
    ASSERT_TRUE(Holds(m_ui, 1));
    std::vector<CQvfLanUDPStreamStopped> s1 = Got<CQvfLanUDPStreamStopped>(m_source);
    std::vector<CQvfLanUDPStreamStopped> s2 = Got<CQvfLanUDPStreamStopped>(m_client);
    ASSERT_EQ(1u, s1.size());
    ASSERT_EQ(1u, s2.size());
    EXPECT_EQ("127.0.0.1", std::string(s1[0].m_strSessionID.c_str()));
    EXPECT_TRUE(s1[0].m_bActive);
    EXPECT_TRUE(s2[0].m_bActive);
    std::vector<CQvfPublishInitNotify> inits = Got<CQvfPublishInitNotify>(m_source);
    ASSERT_EQ(1u, inits.size());
    EXPECT_EQ("127.0.0.1", std::string(inits[0].m_strIP.c_str()));
    EXPECT_EQ(25u, inits[0].m_nFps);
    EXPECT_EQ(7001, inits[0].m_nAudioPort);
    std::vector<CQvfCommonUDPMsg> texts = Got<CQvfCommonUDPMsg>(m_ui);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("127.0.0.1", std::string(texts[0].m_strIP.c_str()));
    EXPECT_EQ("hello", std::string(texts[0].m_strContent.c_str()));
    EXPECT_EQ(4u, texts[0].m_nSeqNo);

    // Crypto data: a block with a copy of the bytes and the sender, none for an empty blob.
    CQvfCommonRawUDPMsg raw;
    raw.m_nCmd = 9;
    raw.m_nSessionId = 77;
    raw.m_data.Assign("\x01\x02\x03", 3);
    // Sent twice with id 50, then once with id 51 and no data: three replies, but two messages for
    // the crypto task.
    Send(PEER_A, Dgram(50, EN_QVF_COMMON_RAW_UDP_MSG_REQ, raw));
    Send(PEER_A, Dgram(50, EN_QVF_COMMON_RAW_UDP_MSG_REQ, raw));
    raw.m_data.Assign("", 0);
    Send(PEER_A, Dgram(51, EN_QVF_COMMON_RAW_UDP_MSG_REQ, raw));
    std::vector<Datagram> got = Replies();
    ASSERT_EQ(3u, got.size());
    for (const Datagram &d : got)
        EXPECT_EQ(uint32_t(EN_QVF_COMMON_RAW_UDP_MSG_RSP), d.type);
    ASSERT_TRUE(Holds(m_crypto, 2));
    std::vector<CQvfTrans2PeerMsg> out = Got<CQvfTrans2PeerMsg>(m_crypto);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ("127.0.0.1", std::string(out[0].m_strPeerAddr.c_str()));
    EXPECT_EQ(9u, out[0].m_nCmd);
    EXPECT_EQ(77u, out[0].m_nSessionId);
    ASSERT_EQ(3u, out[0].m_nDataLen);
    ASSERT_NE(nullptr, out[0].m_pData.m_ptr);
    EXPECT_EQ(0, std::memcmp(out[0].m_pData.m_ptr, "\x01\x02\x03", 3));
    // The message carried a counted reference to the block, and the recording task does not
    // release it, so the test has to.
    RcRelease(out[0].m_pData.m_ptr);
    EXPECT_EQ(nullptr, out[1].m_pData.m_ptr);
    EXPECT_EQ(0u, out[1].m_nDataLen);

    // No crypto task: the send fails and the block goes back (the leak sanitizer watches).
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(QVF_CRYPTO_MODULE_SERVICE_TYPE, 1, false);
    raw.m_data.Assign("\x05\x06", 2);
    // The peer is answered even though the data could not be passed on, and m_crypto keeps its two
    // messages because it is no longer registered.
    Send(PEER_A, Dgram(52, EN_QVF_COMMON_RAW_UDP_MSG_REQ, raw));
    EXPECT_EQ(1u, Replies().size());
    EXPECT_EQ(2u, m_crypto.MsgCount());
}

TEST_F(BroadcastServer, ANewListenPortMovesTheSocketEvenWithoutAName)
{
    const uint16_t old = m_nPort;
    CSetBroadcastIPInfo info;
    // Zero and the port already set are both accepted without effect: no socket opens and the port
    // stays.
    for (int32_t port : {0, static_cast<int32_t>(old)}) {
        info.m_nPort = port;
        ASSERT_EQ(0, Deliver(info, QVF_BROADCAST_CLIENT_SERVICE_TYPE));
        OnServer([&] { EXPECT_EQ(nullptr, Server()->GetHandler()); });
        EXPECT_EQ(old, Server()->GetListenPort());
    }
    const uint16_t moved = FreeUdpPort();
    info.m_nPort = moved;
    ASSERT_EQ(0, Deliver(info, QVF_BROADCAST_CLIENT_SERVICE_TYPE));
    OnServer([&] { EXPECT_NE(nullptr, Server()->GetHandler()); });
    m_nPort = moved;
    // Probe 60 goes to the old port and must be lost, while 61 goes to the new one. Exactly one
    // reply, with id 61, shows that the server listens at the new port and not at both.
    Send(PEER_A, Frame(60, EN_QVF_LAN_KEEP_ALIVE_REQ, ""), old);
    Send(PEER_A, Frame(61, EN_QVF_LAN_KEEP_ALIVE_REQ, ""));
    std::vector<Datagram> got = Replies();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(61u, got[0].id);
}

TEST_F(BroadcastServer, MalformedDatagramsGetNoReplyAndLeaveNoEntry)
{
    Name("hall-2");
    // One byte less than the header needs, so not even the header can be read.
    std::string shortOne = Frame(70, EN_QVF_LAN_KEEP_ALIVE_REQ, "").substr(0, 11);
    // A body of 28 bytes after the 12-byte header gives 40 bytes. The length word occupies bytes 4
    // to 7 with the lowest byte last, so changing byte 7 alone turns 40 into 52.
    std::string mismatch = Frame(71, EN_QVF_LAN_KEEP_ALIVE_REQ, std::string(28, 'x'));
    mismatch[7] = 52;  // total length word 52 for 40 bytes
    struct Case {
        const char *what;
        std::string bytes;
        const char *line;  // the server's log line; null: none
    };
    const Case cases[] = {
        {"11 bytes", shortOne, "broadcast server failed to read udp msg length[11]."},
        {"length word 52 for 40 bytes", mismatch, "udp msg len 52 != real len 40"},
        {"unknown type", Frame(72, 9999, ""), "Unknown msg type 9999"},
        {"a reply type", Frame(73, EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, Body(CQvfFindCaptureDeviceRsp())),
         "Unknown msg type 4932"},
        {"a body cut short", Frame(74, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, std::string("\0\0\0\x09" "ab", 6)), nullptr},
    };
    // The last case has a correct header, and its total length matches its size; just the body
    // fails to decode. It is dropped without the failure line and, unlike the other four, is
    // remembered under its id 74.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        orxtest::LogCapture log;
        Send(PEER_A, c.bytes);
        EXPECT_TRUE(Replies().empty());
        const std::string lines = log.Lines();
        if (c.line) {
            EXPECT_NE(std::string::npos, lines.find(c.line)) << lines;
            EXPECT_NE(std::string::npos, lines.find("Failed to handle the message.")) << lines;
        } else {
            EXPECT_EQ(std::string::npos, lines.find("Failed to handle the message.")) << lines;
        }
    }
    OnServer([&] {
        for (const auto &entry : Server()->RecvMsgs())
            EXPECT_TRUE(std::string(entry.first.first.c_str()) != "127.0.0.1" || entry.first.second == 74) << entry.first.second;
        EXPECT_EQ(1u, Server()->RecvMsgs().count({"127.0.0.1", 74}));
    });
}

TEST_F(BroadcastServer, TheRepetitionMapHoldsAtMost4096AndAgesWithoutViewers)
{
    Name("hall-2");
    // The datagrams are handed to the server directly and in one closure, so none can be lost in a
    // full socket buffer and the manual clock gives them all the same time.
    OnServer([&] {
        const std::string d0 = Dgram(0, EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, Search(7));
        for (uint32_t i = 0; i < 10000; ++i) {
            std::string d = d0;
            CUDPMsgHeader h;
            h.m_nMsgId = i;
            h.m_nType = EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ;
            h.m_nTotalLen = static_cast<uint32_t>(d.size());
            // Only the header is rewritten for each round; the body stays that of d0, and the
            // differing id is what makes it a new entry.
            EncodeUDPMsgHeader(h, &d[0]);
            Server()->OnRecvUDPMsg(d.data(), static_cast<uint32_t>(d.size()), "127.0.0.5", 9);
        }
        EXPECT_EQ(size_t(CBroadcastServerService::MAX_RECV_ENTRIES), Server()->RecvMsgs().size());
        // The newest stay, the oldest made room.
        EXPECT_EQ(1u, Server()->RecvMsgs().count({"127.0.0.5", 9999}));
        // With 10000 ids and room for 4096, the survivors are 5904 to 9999: 10000 - 4096 = 5904 is
        // the oldest kept and 5903 the newest dropped.
        EXPECT_EQ(1u, Server()->RecvMsgs().count({"127.0.0.5", 10000 - 4096}));
        EXPECT_EQ(0u, Server()->RecvMsgs().count({"127.0.0.5", 10000 - 4097}));
    });
    // Aged out 17 s later although nobody ever viewed.
    m_clock.AdvanceMs(17001);
    EXPIRE();
    OnServer([&] { EXPECT_TRUE(Server()->RecvMsgs().empty()); });
}

TEST_F(BroadcastServer, AnOccupiedListenPortFailsTheNameWhichIsNotForwardedAndTheNextNameRetries)
{
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_nPort);
    // The port is taken on every local address before the name is given, and the server does not
    // try to bind until then, so its attempt is certain to collide.
    ASSERT_EQ(0, ::bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a));
    CSetCaptureNameReq req;
    req.m_strName = "hall-2";
    {
        orxtest::LogCapture log;
        // The handler reports the failed bind as its own result, and the name is not forwarded, so
        // the client task stays empty.
        EXPECT_EQ(-1, Deliver(req));
        EXPECT_NE(std::string::npos,
                  log.Lines().find("CBroadcastServerService Failed to open the socket(0.0.0.0:" + std::to_string(m_nPort) +
                                   ")!"))
            << log.Lines();
    }
    OnServer([&] { EXPECT_EQ(nullptr, Server()->GetHandler()); });
    EXPECT_EQ(0u, m_client.MsgCount());
    ::close(blocker);
    // The same request succeeds once the port is free, which shows that the failure left nothing
    // behind that would block a new attempt. The client now gets the name once, and the search
    // below proves that the socket works.
    EXPECT_EQ(0, Deliver(req));
    OnServer([&] { EXPECT_NE(nullptr, Server()->GetHandler()); });
    EXPECT_TRUE(Holds(m_client, 1));
    Send(PEER_A, Dgram(80, EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, Search(7)));
    EXPECT_EQ(1u, Replies().size());
}

} // namespace
