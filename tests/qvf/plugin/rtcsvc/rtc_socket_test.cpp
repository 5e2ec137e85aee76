// The RTC socket handlers on real sockets: TCP frame cutting over a socket pair at every
// split point, the length checks and buffer growth, the send cache under a full socket; the
// UDP pool on 127.0.0.1 with buffers held until the pool runs out, and sends without a peer.
#include "qvf/plugin/rtcsvc/rtc_tcp_handler.h"
#include "qvf/plugin/rtcsvc/rtc_udp_handler.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"

namespace {

using PROT_COMM::COrxIpAddr;

struct Owner : IRtcSocketOwner {
    // Only TCP frames get the type prefix; UDP datagrams are stored as bare bytes.
    std::vector<std::string> frames;  // "type:bytes"
    std::vector<uint8_t *> held;      // UDP buffers kept like an RTC source would
    bool holdUdp = false;
    int readErrors = 0, sendErrors = 0, writeRegs = 0, writeUnregs = 0;
    void OnUdpReceive(CRtcUdpHandler *, uint8_t *buffer, const COrxIpAddr &) override
    {
        frames.emplace_back(reinterpret_cast<char *>(RtcPacketOf(buffer)), RcGetSize(buffer));
        if (holdUdp)
            held.push_back(buffer);
        else
            RcRelease(buffer);
    }
    void OnTcpReceive(uint32_t type, uint8_t *buffer, uint32_t size) override
    {
        // The size passed in counts the headroom in front of the packet, so it is taken off to get
        // the packet's own length.
        frames.push_back(std::to_string(type) + ":" +
                         std::string(reinterpret_cast<char *>(RtcPacketOf(buffer)), size - RTC_HEADROOM));
        RcRelease(buffer);
    }
    void OnKvpMessage(uint32_t type, const uint8_t *body, uint32_t len, int) override
    {
        // The body is only lent for the call: it is copied and, unlike the buffer in OnTcpReceive,
        // not released.
        frames.push_back(std::to_string(type) + ":" + std::string(reinterpret_cast<const char *>(body), len));
    }
    void OnReadError(CServiceHandler *) override { ++readErrors; }
    void OnSendError(CServiceHandler *) override { ++sendErrors; }
    int RegisterEvents(CServiceHandler *, unsigned long mask) override
    {
        // Only masks with the write bit count, so the send cache test can tell when the handler
        // starts and stops waiting for a writable socket.
        writeRegs += (mask & ORX_WRITE_MASK) ? 1 : 0;
        return 0;
    }
    int UnregisterEvents(CServiceHandler *, unsigned long mask) override
    {
        writeUnregs += (mask & ORX_WRITE_MASK) ? 1 : 0;
        return 0;
    }
    void ReleaseHeld()
    {
        for (uint8_t *b : held)
            RcRelease(b);
        held.clear();
    }
};

// Builds an 8-byte header of length and type, followed by the body. The length includes the
// header: a 7-byte body gives 15. A non-zero len replaces the computed value to forge bad headers;
// 0 cannot be forged, as it means "compute".
std::string Frame(uint32_t type, const std::string &body, uint32_t len = 0)
{
    std::string f(8, '\0');
    RtcPut32(reinterpret_cast<uint8_t *>(&f[0]), len ? len : static_cast<uint32_t>(8 + body.size()));
    RtcPut32(reinterpret_cast<uint8_t *>(&f[4]), type);
    return f + body;
}

// The handler under test owns one end of a socket pair and the test plays the peer on the other.
// Tests with several cases call TearDown and SetUp themselves to get a fresh link for each.
class TcpPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        handler = new CRtcTcpHandler(&owner, fds[0]);
    }
    void TearDown() override
    {
        // Only the peer's end is closed here; fds[0] was handed to the handler.
        handler->ReleaseServiceHandler();
        ::close(fds[1]);
    }
    // Writes bytes in pieces cut at the given points, reading after each.
    void Feed(const std::string &bytes, const std::vector<size_t> &cuts)
    {
        // Cuts are byte offsets in ascending order, none beyond the end of bytes. {3} on a 15-byte
        // frame writes 3 bytes, then 12; an offset not past the last one is skipped.
        size_t pos = 0;
        std::vector<size_t> ends = cuts;
        ends.push_back(bytes.size());
        for (size_t end : ends) {
            if (end <= pos)
                continue;
            ASSERT_EQ(::write(fds[1], bytes.data() + pos, end - pos), static_cast<ssize_t>(end - pos));
            pos = end;
            // One read takes at most the free capacity: read until the socket is drained.
            pollfd p{fds[0], POLLIN, 0};
            // The loop also ends at the first read error, so handle_input is not called again on a
            // link the handler has given up.
            while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && owner.readErrors == 0)
                handler->handle_input();
        }
    }
    int fds[2];
    Owner owner;
    CRtcTcpHandler *handler = nullptr;
};

TEST_F(TcpPair, FramesAreCutAtEverySplitPoint)
{
    // Type 21 is missing from the expected list: the handler has to skip that frame and still find
    // the next one's start.
    std::string stream = Frame(35, "{\"a\":1}") + Frame(21, "ignored") + Frame(RTC_PKT_VIDEO, std::string(300, 'v')) +
                         Frame(RTC_PKT_AUDIO, "au") + Frame(55065, "");
    // Media frames reach the owner with their 8-byte header still in front, while the other types
    // arrive as body alone. The last frame is a bare header of length 8, the shortest that is
    // accepted.
    const std::vector<std::string> want = {"35:{\"a\":1}", "4738:" + Frame(RTC_PKT_VIDEO, std::string(300, 'v')),
                                           "4739:" + Frame(RTC_PKT_AUDIO, "au"), "55065:"};
    struct Case {
        const char *name;
        std::vector<size_t> cuts;
    };
    // The first frame is 15 bytes long: 3 falls inside its length field, 8 right behind its
    // header, and 20 five bytes into the second frame's header.
    std::vector<Case> cases = {{"all at once", {}}, {"inside a header", {3}}, {"after a header", {8, 20}}};
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < stream.size(); ++i)
        everyByte.push_back(i);
    cases.push_back({"byte by byte", everyByte});
    for (const auto &c : cases) {
        // The old handler must be gone before the owner it reports to is overwritten, and SetUp
        // then gives the new one a clean owner.
        TearDown();
        owner = Owner();
        SetUp();
        Feed(stream, c.cuts);
        EXPECT_EQ(owner.frames, want) << c.name;
        EXPECT_EQ(owner.readErrors, 0) << c.name;
        EXPECT_EQ(handler->GetHeld(), 0u) << c.name;
    }
}

TEST_F(TcpPair, ALongFrameGrowsTheReadBufferToA64ByteMultiple)
{
    // 8 + 292 = 300 bytes, and the next multiple of 64 is 320. The cut at 100 makes the buffer
    // grow while part of the frame is already in it.
    Feed(Frame(35, std::string(292, 'x')), {100});  // 300 bytes
    EXPECT_EQ(handler->GetReadCapacity(), 320u);
    ASSERT_EQ(owner.frames.size(), 1u);
}

TEST_F(TcpPair, BadLengthFieldsResetTheLink)
{
    struct Case {
        const char *name;
        uint32_t len;
    };
    // 7 is one below the header's own size, and the last case is one byte above the upper limit.
    const Case cases[] = {{"length 7", 7}, {"length 1", 1}, {"10 MiB + 1", 10u * 1024 * 1024 + 1}};
    for (const auto &c : cases) {
        TearDown();
        owner = Owner();
        SetUp();
        // Only the 8 header bytes are sent, so the length has to be refused before a body arrives;
        // the unchanged capacity below shows that nothing was allocated for the claimed size.
        Feed(Frame(35, "", c.len), {});
        EXPECT_EQ(owner.readErrors, 1) << c.name;
        EXPECT_TRUE(owner.frames.empty()) << c.name;
        EXPECT_EQ(handler->GetReadCapacity(), static_cast<uint32_t>(RTC_TCP_FIRST_READ)) << c.name;
    }
}

TEST_F(TcpPair, SendCacheKeepsOrderUnderAFullSocketAndFailsAtAThousandBlocks)
{
    int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    std::string block(1000, 'a');
    int result = 0;
    int sent = 0;
    // Returns 0 while the socket takes whole blocks. The first one that does not fit ends the loop
    // with 1: it is cached, not counted in sent, and the write event is registered.
    while ((result = handler->SendHandlerMessage(reinterpret_cast<const uint8_t *>(block.data()), 1000)) == 0)
        ++sent;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(owner.writeRegs, 1);
    std::string tail = "tail";
    // 3 means queued behind blocks already waiting; writing it directly could put it ahead of
    // them.
    EXPECT_EQ(handler->SendHandlerMessage(reinterpret_cast<const uint8_t *>(tail.data()), 4), 3);
    // The cache already holds the last 'a' block and one tail, so it fills up with one 'a' block
    // and RTC_TCP_MAX_CACHED - 1 tails.
    while (handler->GetCachedBlocks() < RTC_TCP_MAX_CACHED)
        ASSERT_EQ(handler->SendHandlerMessage(reinterpret_cast<const uint8_t *>(tail.data()), 4), 3);
    // The refused block is not stored, which is why the byte count below leaves it out.
    EXPECT_EQ(handler->SendHandlerMessage(reinterpret_cast<const uint8_t *>(tail.data()), 4), -1);
    EXPECT_EQ(owner.sendErrors, 0);  // reported by the caller once its send lock is free

    // Drain the peer while writing the cache: every byte arrives in order.
    std::string got;
    std::vector<char> buf(65536);
    // The + 1 is the block that was cached at result 1. With sent = 5 and a limit of 1000 this is
    // 6 * 1000 + 999 * 4 = 9996 bytes.
    size_t expect = static_cast<size_t>(sent + 1) * 1000 + (RTC_TCP_MAX_CACHED - 1) * 4;
    while (got.size() < expect) {
        // Each call writes what the socket has room for, and the non-blocking recv makes room for
        // the next; neither side may block, as both run on this thread.
        handler->handle_output();
        ssize_t n = ::recv(fds[1], buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0)
            got.append(buf.data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(got.substr(0, expect - (RTC_TCP_MAX_CACHED - 1) * 4), std::string(expect - (RTC_TCP_MAX_CACHED - 1) * 4, 'a'));
    EXPECT_EQ(got.substr(got.size() - 8), "tailtail");
    EXPECT_EQ(handler->GetCachedBlocks(), 0u);
    EXPECT_GE(owner.writeUnregs, 1);
}

TEST_F(TcpPair, SocketValidityAndBoundedSendTcpData)
{
    EXPECT_TRUE(CRtcTcpHandler::IsSocketValid(fds[0]));
    EXPECT_FALSE(CRtcTcpHandler::IsSocketValid(-1));
    int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    // 1 MiB is far more than the shrunken socket buffer holds, so the send is bound to stall.
    std::string big(1 << 20, 'b');
    // The peer never reads: the send gives up after its time-out instead of spinning.
    EXPECT_EQ(CRtcTcpHandler::SendTcpData(fds[0], reinterpret_cast<const uint8_t *>(big.data()),
                                          static_cast<uint32_t>(big.size()), 50),
              -1);
    ::close(fds[1]);
    fds[1] = ::dup(fds[0]);  // keep TearDown's close harmless
    EXPECT_FALSE(CRtcTcpHandler::IsSocketValid(::socket(AF_INET, SOCK_STREAM, 0) + 1000));
}

// Media sockets bound where the system chooses never share a port, also across processes (a
// second client on the machine took the first one's video port, and with it all its video).
// With SO_REUSEADDR on every such socket the kernel hands out ports already in use: among 600,
// a few pairs, as good as always.
TEST(RtcUdpHandler, PortsTheSystemChoosesAreNeverShared)
{
    Owner owner;
    std::vector<CRtcUdpHandler *> handlers;
    std::set<uint16_t> ports;
    for (int i = 0; i < 600; ++i) {
        // All 600 handlers stay open until the ports are compared, since a released port may
        // rightly be handed out again. A pool of one buffer keeps each of them small.
        CRtcUdpHandler *h = CRtcUdpHandler::Create(&owner, RTC_UDP_AUDIO_RECV, 1);
        ASSERT_NE(h, nullptr);
        handlers.push_back(h);
        ports.insert(static_cast<uint16_t>(h->Slot(CRtcUdpHandler::SLOT_LOCAL).GetPort()));
    }
    // The set drops repeats, so equal sizes mean that no port came up twice.
    EXPECT_EQ(ports.size(), handlers.size());
    for (CRtcUdpHandler *h : handlers)
        CRtcUdpHandler::Release(h);
}

TEST(RtcUdpHandler, HeldBuffersExhaustThePoolThenReceivingResumes)
{
    Owner owner;
    owner.holdUdp = true;
    CRtcUdpHandler *rx = CRtcUdpHandler::Create(&owner, RTC_UDP_AUDIO_RECV, RTC_UDP_AUDIO_POOL, "127.0.0.1");
    CRtcUdpHandler *tx = CRtcUdpHandler::Create(&owner, RTC_UDP_AUDIO_RECV, 4, "127.0.0.1");
    ASSERT_NE(rx, nullptr);
    ASSERT_NE(tx, nullptr);
    std::string d = "datagram";
    EXPECT_EQ(tx->SendToPeer(reinterpret_cast<const uint8_t *>(d.data()), 8), -1);  // no peer yet
    tx->Slot(CRtcUdpHandler::SLOT_PEER) = rx->Slot(CRtcUdpHandler::SLOT_LOCAL);
    // Sends one datagram, waits up to 5 s for it and reads once. The asserts inside leave only the
    // lambda, not the test.
    auto sendAndRead = [&] {
        EXPECT_EQ(tx->SendToPeer(reinterpret_cast<const uint8_t *>(d.data()), 8), 0);
        pollfd p{rx->get_handle(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        rx->handle_input();
    };
    // Each round uses up one pool buffer, because the owner keeps it instead of releasing it.
    for (int i = 0; i < RTC_UDP_AUDIO_POOL; ++i)
        sendAndRead();
    EXPECT_EQ(owner.frames.size(), static_cast<size_t>(RTC_UDP_AUDIO_POOL));
    sendAndRead();  // every buffer held: dropped
    EXPECT_EQ(owner.frames.size(), static_cast<size_t>(RTC_UDP_AUDIO_POOL));
    // Giving back a single buffer is enough for the next datagram to get through.
    RcRelease(owner.held.back());
    owner.held.pop_back();
    sendAndRead();
    EXPECT_EQ(owner.frames.size(), static_cast<size_t>(RTC_UDP_AUDIO_POOL) + 1);
    EXPECT_EQ(owner.frames.back(), d);
    // The held buffers came from rx's pool, so they are given back before rx is released.
    owner.ReleaseHeld();
    CRtcUdpHandler::Release(rx);
    CRtcUdpHandler::Release(tx);
}

} // namespace

#include "qvf/plugin/rtcsvc/rtc_signalling.h"

namespace {

// Of the 25 bytes around the JSON, 8 are the frame header, which leaves 17 for the carrier. The
// frame goes through the real handler, cut inside its header, before it is decoded.
TEST_F(TcpPair, SignallingFramesCarryJsonWith25BytesAroundAndReadBack)
{
    CRtcStreamCtrlReq req;
    req.m_strUUID = "u-9";
    req.m_nCtrlId = QVF_RTC_CTRL_AV_WANTED;
    req.m_wParam = 1;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(RtcEncodeSignalling(req, frame));
    COrxString json;
    EncodeMsgToJson(req, json);
    EXPECT_EQ(frame.size(), json.length() + 25);
    Feed(std::string(frame.begin(), frame.end()), {5});
    ASSERT_EQ(owner.frames.size(), 1u);
    std::string body = owner.frames[0].substr(3);  // "35:"
    CKvCommonMsg carrier;
    ASSERT_TRUE(RtcDecodeCarrier(reinterpret_cast<const uint8_t *>(body.data()), static_cast<uint32_t>(body.size()), carrier));
    // The frame type is 35 for the carrier; the signalling message's own type travels inside it.
    EXPECT_EQ(carrier.m_nMsgType, 55066);
    EXPECT_EQ(carrier.m_nSeqNo, -1);
    CRtcStreamCtrlReq back;
    ASSERT_TRUE(RtcDecodeSignalling(carrier, back));
    EXPECT_EQ(back.m_wParam, 1u);
    // The carrier's message type has to match the record, so decoding into another type fails
    // instead of filling it with foreign fields.
    CRtcStreamNotify wrongType;
    EXPECT_FALSE(RtcDecodeSignalling(carrier, wrongType));
    // A text length that runs past the body is refused.
    EXPECT_FALSE(RtcDecodeCarrier(reinterpret_cast<const uint8_t *>(body.data()), static_cast<uint32_t>(body.size() - 1), carrier));
}

} // namespace
