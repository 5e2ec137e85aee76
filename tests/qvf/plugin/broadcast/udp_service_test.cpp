// The LAN datagram layer against silent python3 peers on loopback: the datagrams it frames (as
// python's struct reads them), the resend schedule and time-out on a clock moved by hand (also
// through the 32-bit tick wrap), waiting requests per (type, peer), replies, failed sends, the
// time-out key of the node configuration, and the receive check.
#include "qvf/plugin/broadcast/udp_service.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orx/base/orx_node_state.h"
#include "orx/boot_test_util.h"
#include "orx/log/orx_log_impl.h"
#include "orx/service/orx_service_handler.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_hex.h"

namespace {

const std::string kPeer = std::string(ORX_TEST_BROADCAST_DIR) + "/lan_udp_peer.py";
// Peer::Drain reads up to this type, so it must differ from the types the tests send; a test
// datagram carrying it would end the drain early and be lost from the list.
const uint32_t kMarkType = 9999;

// The owner's socket handler: an unbound UDP socket, as the client has.
class CUdpHandler : public CServiceHandler {
public:
    // The socket is not bound; the kernel gives it a local port at the first send. A failed socket
    // call leaves -1, which the destructor skips.
    CUdpHandler() : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~CUdpHandler() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int handle_input() override { return 0; }
    int handle_output() override { return 0; }
    int handle_exception() override { return 0; }
    int handle_close() override { return 0; }
    int get_handle() const override { return m_fd; }

private:
    // Handlers in these tests are locals, so there is nothing to delete here.
    void Destroy() override {}
    int m_fd;
};

// The layer with its time-outs recorded.
class CRecordingUDPService : public CUDPService {
public:
    struct TimeOut {
        uint32_t type;
        std::string ip;
        uint16_t port;
        uint32_t tick;
    };
    // Stores the tick of the call itself, so that a test can subtract the tick of the send and get
    // the exact walk at which the layer gave up.
    void OnRequestTimeOut(uint32_t type, const COrxString &ip, uint16_t port) override
    {
        m_timeOuts.push_back({type, ip.c_str(), port, TuGetTickCount()});
    }
    std::vector<TimeOut> m_timeOuts;
};

// One "dgram" line of the peer: the three header words as python unpacked them, the number of
// bytes that really arrived, and the whole datagram in hex, header included.
struct Datagram {
    uint32_t id = 0, total = 0, type = 0, len = 0;
    std::string hex;
};

// One silent peer process.
class Peer {
public:
    // Starts the python process and waits up to 30 s for its "port " line. Without that line the
    // port stays 0, which is why the tests assert a non-zero port before they send.
    explicit Peer(const std::string &host = "127.0.0.1") : m_host(host), m_child({"python3", kPeer, host})
    {
        std::string line;
        // A python3 start can take seconds on a loaded machine.
        if (m_child.WaitLine("port ", line, 30000))
            m_nPort = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }
    uint16_t Port() const { return m_nPort; }
    const std::string &Host() const { return m_host; }

    // Everything received before a marker datagram sent now on the handler's socket.
    std::vector<Datagram> Drain(CServiceHandler &handler)
    {
        // The marker goes through a service of its own, so it uses up no request id of the layer
        // under test and leaves no waiting entry there. It must leave on the handler's socket,
        // behind the datagrams already sent from it, for the peer to report it last.
        CUDPService sender;
        EXPECT_TRUE(sender.SendUDPRequest(&handler, kMarkType, m_host.c_str(), m_nPort, false));
        std::vector<Datagram> got;
        std::string line;
        // The 10 s limit applies to each line, not to the whole drain. Lines are collected in
        // arrival order, and the marker itself is left out of the result.
        while (m_child.WaitLine("dgram ", line, 10000)) {
            std::istringstream in(line.substr(6));
            Datagram d;
            in >> d.id >> d.total >> d.type >> d.len >> d.hex;
            if (d.type == kMarkType)
                return got;
            got.push_back(d);
        }
        // Reached when a line fails to come in time; the datagrams read so far are still returned,
        // so the caller's own checks show what was missing.
        ADD_FAILURE() << "the peer did not report the marker";
        return got;
    }

private:
    std::string m_host;
    orxtest::ChildProcess m_child;
    uint16_t m_nPort = 0;
};

// The clock of the common library, moved by hand; installed while the object lives.
class ManualClock {
public:
    // The wall time is given in milliseconds and handed on in microseconds, hence the factor of
    // 1000. Tick and wall time are set apart from each other, which lets a test tell which of the
    // two a value comes from.
    explicit ManualClock(uint32_t tick, int64_t wallMs = 1700000000123LL) : m_clock(0, wallMs * 1000)
    {
        m_clock.SetTickMs(tick);
        m_pPrev = TuSetClockSource(&m_clock);
    }
    // The previous source goes back before m_clock is destroyed, so the library is not left with a
    // pointer to a dead clock. Tests declare the clock ahead of the layer, which therefore is
    // destroyed while the manual clock is still installed.
    ~ManualClock() { TuSetClockSource(m_pPrev); }
    void Advance(uint32_t ms) { m_clock.AdvanceMs(ms); }

private:
    CManualClockSource m_clock;
    ITuClockSource *m_pPrev;
};

// Encodes to 19 bytes: a zero word, 1, 2, the text length 3 and the three letters. With the
// 12-byte header that makes the 31-byte datagram expected below.
CQvfCommonUDPMsg CommonMsg()
{
    CQvfCommonUDPMsg m;
    m.m_nMsgType = 1;
    m.m_nSeqNo = 2;
    m.m_strContent = "abc";
    return m;
}

// Eight digits with the highest first, the way a big-endian word looks in a hex dump; the ninth
// char holds the terminating zero.
std::string Hex32(uint32_t v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The elapsed times of the "send data again" lines in the captured text.
std::vector<uint32_t> ResendTimes(const std::string &log)
{
    // stoul stops at the first character that is not a digit, so the number directly behind the
    // mark is taken and the rest of the line is ignored. The result keeps the order of the log.
    std::vector<uint32_t> out;
    const std::string mark = "no response for ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        out.push_back(static_cast<uint32_t>(std::stoul(log.substr(at + mark.size()))));
    return out;
}

TEST(UdpService, FramesDatagramsAsPythonStructReadsThem)
{
    ManualClock clock(1000, 1700000000123LL);
    Peer peer;
    ASSERT_NE(peer.Port(), 0);
    CUdpHandler handler;
    // 1700000000123 modulo 2^32 is 3487918203. The tick was set to 1000, so a layer that seeded
    // its ids from the tick would fail the next check.
    CUDPService layer;
    // Request ids start at the absolute tick: wall milliseconds in 32 bits.
    const uint32_t seed = static_cast<uint32_t>(1700000000123ULL);
    EXPECT_EQ(layer.GetMsgId(), seed);

    CQvfCommonRawUDPMsg raw;
    raw.m_nCmd = 7;
    raw.m_data.Assign("\x01\x02\x03", 3);
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, CommonMsg(), "127.0.0.1", peer.Port(), false));
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_LAN_KEEP_ALIVE_REQ, "127.0.0.1", peer.Port(), false));
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_RAW_UDP_MSG_REQ, raw, "127.0.0.1", peer.Port(), false));
    // Replies carry the id of the request they answer, so both replies below must go out with this
    // value instead of the layer's own counter.
    layer.SetRecvMsgId(0xA0B0C0D0u);
    ASSERT_TRUE(layer.SendUDPReply(&handler, EN_QVF_COMMON_UDP_MSG_RSP, "127.0.0.1", peer.Port()));
    ASSERT_TRUE(layer.SendUDPReply(&handler, EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, CQvfFindCaptureDeviceRsp(), "127.0.0.1",
                                   peer.Port()));
    EXPECT_EQ(layer.GetMsgId(), seed + 3) << "replies take no request id";
    EXPECT_TRUE(layer.WaitingRequests().empty());

    struct Row {
        uint32_t id, total, type;
        std::string body;
    };
    // Totals are the 12 header bytes plus the body: 12 + 19 = 31 for the two messages with
    // content, 12 alone for the empty ones, and 12 + 16 = 28 for the default device reply.
    const std::vector<Row> rows = {
        {seed + 1, 31, 4967, "00000000000000010000000200000003616263"},
        {seed + 2, 12, 4963, ""},
        {seed + 3, 31, 5134, "00000000" "00000007" "00000000" "00000003010203"},
        {0xA0B0C0D0u, 12, 4968, ""},
        {0xA0B0C0D0u, 28, 4932, "00000000000000000000000000000000"},
    };
    const std::vector<Datagram> got = peer.Drain(handler);
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, rows[i].id);
        EXPECT_EQ(got[i].total, rows[i].total);
        EXPECT_EQ(got[i].len, rows[i].total) << "the total length counts the whole datagram";
        EXPECT_EQ(got[i].type, rows[i].type);
        EXPECT_EQ(got[i].hex, Hex32(rows[i].id) + Hex32(rows[i].total) + Hex32(rows[i].type) + rows[i].body);
    }
}

// Each row sends one request, walks the waiting list at a fixed interval and compares three
// things: the elapsed times in the log, the moment of giving up, and the datagrams at the peer.
// The expected times fit a resend at the first walk where the elapsed time has doubled since the
// last one, or a full second has passed: 210, then 610 (due at 420), then 1410 (due at 1220), then
// 2410.
TEST(UdpService, ResendsOnTheRisingScheduleThenGivesUpOnce)
{
    struct Row {
        const char *name;
        uint32_t startTick;
        int32_t timeOut;
        uint32_t interval;
        uint32_t firstWalk;  // ms after the send
        std::vector<uint32_t> resends;
        // Also counted in ms after the send. With 15 s the request is dropped at the first walk
        // past 15000, so a walk at exactly 15000 does not end it; with 0 it still gets one resend
        // before the second walk ends it.
        uint32_t givenUpAt;
    };
    // From 1600 ms on the gap stays at one second, so the rows that resend at 1600 share this
    // tail.
    const std::vector<uint32_t> late = {2600, 3600, 4600, 5600, 6600, 7600, 8600, 9600, 10600, 11600, 12600, 13600, 14600};
    auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Row> rows = {
        {"walks every 200 ms", 5000, 15, 200, 200, join({200, 400, 800, 1600}, late), 15200},
        {"walks every 50 ms", 5000, 15, 50, 50, join({50, 100, 200, 400, 800, 1600}, late), 15050},
        {"time-out 0", 5000, 0, 200, 200, {200}, 400},
        {"sent 10 ms before a walk", 5000, 15, 200, 10,
         {210, 610, 1410, 2410, 3410, 4410, 5410, 6410, 7410, 8410, 9410, 10410, 11410, 12410, 13410, 14410}, 15010},
        // A walk lands on tick 0 itself; the schedule does not notice the wrap.
        {"tick wraps at 1600 ms", 0xFFFFFFFFu - 1599, 15, 200, 200, join({200, 400, 800, 1600}, late), 15200},
    };
    Peer peer;
    ASSERT_NE(peer.Port(), 0);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ManualClock clock(r.startTick);
        CUdpHandler handler;
        CRecordingUDPService layer;
        layer.SetRequestTimeOut(r.timeOut);
        orxtest::LogCapture log(LOG_GRADE_INFO);
        ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, CommonMsg(), "127.0.0.1", peer.Port(), true));
        const uint32_t id = layer.GetMsgId();
        // The loop moves this counter and the clock by the same step, so it stays equal to the
        // time since the send. Walking on to 17000, well past the last give-up at 15200, would
        // expose a second time-out call for the same request.
        uint32_t at = r.firstWalk;
        clock.Advance(r.firstWalk);
        for (; at <= 17000; at += r.interval, clock.Advance(r.interval))
            layer.CheckRequestTimeOut(&handler);

        EXPECT_EQ(ResendTimes(log.Lines()), r.resends);
        ASSERT_EQ(layer.m_timeOuts.size(), 1u);
        // Unsigned subtraction holds across the wrap: in the last row the tick is 13600 at the
        // give-up, and 13600 - 0xFFFFF9C0 is 15200 in 32 bits.
        EXPECT_EQ(layer.m_timeOuts[0].tick - r.startTick, r.givenUpAt);
        EXPECT_EQ(layer.m_timeOuts[0].type, 4967u);
        EXPECT_EQ(layer.m_timeOuts[0].ip, "127.0.0.1");
        EXPECT_EQ(layer.m_timeOuts[0].port, peer.Port());
        EXPECT_TRUE(layer.WaitingRequests().empty());

        // The rows share one peer, so each has to drain it completely or its datagrams would be
        // counted in the next row.
        const std::vector<Datagram> got = peer.Drain(handler);
        EXPECT_EQ(got.size(), 1 + r.resends.size());
        for (const Datagram &d : got)
            EXPECT_EQ(d.id, id) << "a resend is the same datagram";
    }
}

TEST(UdpService, WaitingRequestsAreKeptPerTypeAndPeer)
{
    ManualClock clock(100000);
    Peer one("127.0.0.1");
    // Entries are looked up by type and IP without the port, so the second peer needs another
    // loopback address; another port would not tell them apart.
    Peer two("127.0.0.2");
    ASSERT_NE(one.Port(), 0);
    ASSERT_NE(two.Port(), 0);
    CUdpHandler handler;
    CRecordingUDPService layer;
    CQvfViewCaptureDeviceReq view;
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, view, "127.0.0.1", one.Port(), true));
    const uint32_t firstId = layer.GetMsgId();
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, view, "127.0.0.2", two.Port(), true));
    // A second request of that type to the first peer goes out once; the first one stays.
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, view, "127.0.0.1", one.Port(), true));
    const uint32_t secondId = layer.GetMsgId();
    EXPECT_EQ(layer.WaitingRequests().size(), 2u);

    // This walk resends both entries, before the reply is taken to have come in.
    clock.Advance(200);
    layer.CheckRequestTimeOut(&handler);
    // The reply of the first peer removes its entry only.
    EXPECT_TRUE(layer.RemoveWaitingRequest(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, "127.0.0.1"));
    // The entry is gone after the first removal, so a repeated reply finds nothing; the next line
    // has a waiting address but the wrong type.
    EXPECT_FALSE(layer.RemoveWaitingRequest(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, "127.0.0.1"));
    EXPECT_FALSE(layer.RemoveWaitingRequest(EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, "127.0.0.2"));
    clock.Advance(400);
    layer.CheckRequestTimeOut(&handler);

    std::vector<uint32_t> ids;
    for (const Datagram &d : one.Drain(handler))
        ids.push_back(d.id);
    // The walk before the reply resent the first request, not the second.
    EXPECT_EQ(ids, (std::vector<uint32_t>{firstId, secondId, firstId}));
    EXPECT_EQ(two.Drain(handler).size(), 3u) << "sent, then resent at 200 and 600 ms";
    ASSERT_EQ(layer.WaitingRequests().size(), 1u);
    EXPECT_EQ(layer.WaitingRequests().begin()->first.second, COrxString("127.0.0.2"));
    EXPECT_TRUE(layer.m_timeOuts.empty());
}

TEST(UdpService, SecondRequestToAWaitingPeerDoesNotReplaceTheFirst)
{
    ManualClock clock(100000);
    Peer peer;
    ASSERT_NE(peer.Port(), 0);
    CUdpHandler handler;
    CUDPService layer;
    CQvfStopViewCaptureDeviceReq stop;
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, stop, "127.0.0.1", peer.Port(), true));
    const uint32_t first = layer.GetMsgId();
    // Separates the two sends in time, so the requests differ in age as well as in id.
    clock.Advance(30);
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, stop, "127.0.0.1", peer.Port(), true));
    const uint32_t second = layer.GetMsgId();
    // Two seconds exceed the longest gap of the schedule, so each of the three walks resends what
    // is waiting. All three must carry the first id.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(2000);
        layer.CheckRequestTimeOut(&handler);
    }
    std::vector<uint32_t> ids;
    for (const Datagram &d : peer.Drain(handler))
        ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{first, second, first, first, first}));
}

TEST(UdpService, DestroyingTheLayerFreesWaitingRequestsWithoutTimeOuts)
{
    ManualClock clock(100000);
    Peer peer;
    ASSERT_NE(peer.Port(), 0);
    CUdpHandler handler;
    orxtest::LogCapture log(LOG_GRADE_INFO);
    {
        CUDPService layer;  // the default time-out call would log a line
        // Six different types, because a repeated type to the same address would not get an entry
        // of its own.
        for (uint32_t type : {4933u, 4935u, 4957u, 4965u, 4967u, 5134u})
            ASSERT_TRUE(layer.SendUDPRequest(&handler, type, "127.0.0.1", peer.Port(), true));
        EXPECT_EQ(layer.WaitingRequests().size(), 6u);
    }
    EXPECT_EQ(log.Lines().find("timeout"), std::string::npos) << log.Lines();
    // One datagram per request: no walk took place, and destroying the layer sent nothing.
    EXPECT_EQ(peer.Drain(handler).size(), 6u);
}

TEST(UdpService, FailedSendsKeepNothingAndHopelessOnesAreLoggedOnce)
{
    ManualClock clock(100000);
    Peer peer;
    ASSERT_NE(peer.Port(), 0);
    CUdpHandler handler;
    CUDPService layer;
    orxtest::LogCapture log;
    // Taking the text also empties the capture, so each call counts the lines written since the
    // previous call.
    auto errors = [&log] {
        const std::string text = log.Take();
        size_t n = 0;
        for (size_t at = text.find("sendto error"); at != std::string::npos; at = text.find("sendto error", at + 1))
            ++n;
        return n;
    };

    // Not an IPv4 text: refused, never sent to the broadcast address inet_addr would make of it.
    EXPECT_FALSE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, CommonMsg(), "no.such.host", peer.Port(), true));
    EXPECT_EQ(errors(), 1u);
    EXPECT_TRUE(layer.WaitingRequests().empty());
    // One request that waits, to show that failures below add no entry.
    ASSERT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_LAN_KEEP_ALIVE_REQ, "127.0.0.1", peer.Port(), true));

    // Too long for any datagram: EMSGSIZE, logged once per (type, IP) until a send succeeds.
    CQvfCommonUDPMsg huge = CommonMsg();
    // Above 65507 bytes, the largest payload a UDP datagram can have over IPv4, so the kernel
    // refuses it whatever the interface.
    std::string text(70000, 'x');
    huge.m_strContent = text.c_str();
    EXPECT_FALSE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, huge, "127.0.0.1", peer.Port(), true));
    EXPECT_FALSE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, huge, "127.0.0.1", peer.Port(), true));
    EXPECT_EQ(errors(), 1u);
    // Same type and IP as the failures, since the success has to clear that very pair. It is sent
    // without waiting, so the keep-alive remains the one entry.
    EXPECT_TRUE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, CommonMsg(), "127.0.0.1", peer.Port(), false));
    EXPECT_FALSE(layer.SendUDPRequest(&handler, EN_QVF_COMMON_UDP_MSG_REQ, huge, "127.0.0.1", peer.Port(), true));
    EXPECT_EQ(errors(), 1u) << "logged again after a success";
    EXPECT_EQ(layer.WaitingRequests().size(), 1u) << "no entry for a failed first send";

    // No socket at all.
    EXPECT_FALSE(layer.SendUDPReply(nullptr, EN_QVF_COMMON_UDP_MSG_RSP, "127.0.0.1", peer.Port()));
    EXPECT_EQ(errors(), 1u);
    // The keep-alive and the one short message; none of the failed sends reached the peer.
    EXPECT_EQ(peer.Drain(handler).size(), 2u);
}

TEST(UdpService, TimeOutComesFromTheNodeConfiguration)
{
    orx_test::TestNode();
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(boot_test::MakeConfigDb(
        root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_UDP_MSG_TIMEOUT', '0', 0, 0);"));
    // Copied before the root is changed, so that the end of the test can put it back for the tests
    // that follow.
    const std::string saved = COrxNodeState::WorkRoot();
    COrxNodeState::SetWorkRoot(root.Path().c_str());
    {
        // The time-out is read while the layer is constructed, so each configuration needs a new
        // one. A configured 0 must be kept as a value and not be taken for a missing key, which
        // gives the default further down.
        CUDPService layer;
        EXPECT_EQ(layer.GetRequestTimeOut(), 0);
    }
    ASSERT_TRUE(boot_test::RunSqlite(root / "conf/orx.db", "DELETE FROM T_ORX_PARAM_CONFIG;"));
    {
        CUDPService layer;
        EXPECT_EQ(layer.GetRequestTimeOut(), QVF_UDP_DEFAULT_TIMEOUT);
    }
    COrxNodeState::SetWorkRoot(saved.c_str());
}

TEST(UdpDatagramCheck, RefusesShortMismatchedAndOverlongDatagrams)
{
    // Builds a datagram whose header claims one length while the buffer has another. The header is
    // written only where all 12 bytes fit, as encoding into a shorter string would run past its
    // end.
    auto datagram = [](uint32_t total, size_t received) {
        std::string d(received, '\0');
        CUDPMsgHeader h;
        h.m_nMsgId = 5;
        h.m_nType = EN_QVF_COMMON_UDP_MSG_REQ;
        h.m_nTotalLen = total;
        if (received >= QVF_UDP_HEADER_LEN)
            EncodeUDPMsgHeader(h, &d[0]);
        return d;
    };
    struct Row {
        const char *name;
        std::string bytes;
        EUDPCheck want;
    };
    // The accepted range runs from a bare 12-byte header to 1500 bytes, both ends included. A
    // claimed length that differs from the received one is refused in either direction.
    const std::vector<Row> rows = {
        {"11 bytes", std::string(11, '\0'), UDP_CHECK_TOO_SHORT},
        {"length 40, 52 received", datagram(40, 52), UDP_CHECK_LENGTH_MISMATCH},
        {"length 52, 40 received", datagram(52, 40), UDP_CHECK_LENGTH_MISMATCH},
        {"header only", datagram(12, 12), UDP_CHECK_OK},
        {"exactly 1500", datagram(1500, 1500), UDP_CHECK_OK},
        {"1501, as the receive buffer holds it", datagram(1501, QVF_UDP_RECV_BUFFER), UDP_CHECK_TOO_LONG},
    };
    for (const Row &r : rows) {
        CUDPMsgHeader h;
        EXPECT_EQ(CheckUDPDatagram(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), h), r.want) << r.name;
        if (r.want == UDP_CHECK_OK) {
            EXPECT_EQ(h.m_nMsgId, 5u);
            EXPECT_EQ(h.m_nType, 4967u);
        }
    }

    // The body decoder reads no further than the total length says, even with bytes behind.
    CQvfCommonUDPMsg msg = CommonMsg();
    std::string body = orxtest::FromHex(orxtest::BodyHex(msg));
    // The header claims 12 + 19 = 31 bytes although the helper makes just the 12; appending the
    // body brings the buffer up to the claim.
    std::string whole = datagram(static_cast<uint32_t>(12 + body.size()), 12) + body;
    CUDPMsgHeader h;
    ASSERT_EQ(CheckUDPDatagram(whole.data(), static_cast<uint32_t>(whole.size()), h), UDP_CHECK_OK);
    CQvfCommonUDPMsg back;
    ASSERT_TRUE(DecodeUDPBody(whole.data(), h, back));
    EXPECT_EQ(std::string(back.m_strContent.c_str()), "abc");
    // The total drops to 30, leaving 18 body bytes: the text length still says 3, but only two
    // letters lie inside. The third is still in memory, so a decoder that ignored the total would
    // succeed here.
    h.m_nTotalLen -= 1;  // one byte of the text outside the body
    EXPECT_FALSE(DecodeUDPBody(whole.data(), h, back));
}

} // namespace
