// CRtcConnection: two connections joined by an in-memory link with seeded loss and
// reordering, the tick clock driven by hand and Process called by the test (one case runs the
// real process thread). Covers the key-frame gate, inactive sends, NAT-port datagrams, packet
// checks, the conversation rebuild and buffer ownership.
#include "qvf/plugin/rtcsvc/rtc_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "orx/protocol/orx_ip_addr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/ikcp.h"

namespace {

using PROT_COMM::COrxIpAddr;

// Runs a CRtcConnection against recorded callbacks instead of sockets. Sent bytes land in an
// adapter's wire, Carry moves them as fresh datagrams into the other connection's Input, and what
// that connection unpacks comes back through OnRtcInput or OnNatInput into vectors the tests
// compare. In the paired tests nothing happens between calls: time moves only through the manual
// clock, and queued work runs only when Process is called. Both peers need the same conversation
// number, which SetUp gives them before each paired test. The tests without the pair build their
// own connection, without the reliable layer.
struct Adapter : IRtcTransportAdapter {
    COrxIpAddr nat{"127.0.0.1", 3478};
    std::vector<std::string> wire;      // what OnRtcOutput got
    std::vector<std::string> received;  // packets handed up (header included)
    std::vector<uint32_t> natTypes;
    std::vector<std::string> natBodies;
    std::vector<std::string> natSources;
    std::vector<int> monitor;
    int outputResult = 0;
    int natOutputs = 0;
    long acked = 0;

    int OnRtcOutput(CRtcConnection *, const uint8_t *bytes, int len, int) override
    {
        wire.emplace_back(reinterpret_cast<const char *>(bytes), static_cast<size_t>(len));
        return outputResult;
    }
    // Copies the bytes out, so received stays valid whatever becomes of the buffer after the call.
    // RtcPacketOf points at the 8-byte packet header, hence size counts it too.
    int OnRtcInput(CRtcConnection *, uint8_t *buffer, uint32_t size, uint32_t) override
    {
        received.emplace_back(reinterpret_cast<const char *>(RtcPacketOf(buffer)), size);
        return 0;
    }
    // Reports the whole record as sent. The counter lets a test prove that a NAT message did not
    // take this direct way out.
    int OnNatOutput(CRtcConnection *, RtcControlRecord *record) override
    {
        ++natOutputs;
        return static_cast<int>(record->length);
    }
    int OnNatInput(CRtcConnection *, RtcControlRecord *record) override
    {
        natTypes.push_back(record->type);
        natBodies.emplace_back(reinterpret_cast<const char *>(record->packet), record->length);
        natSources.push_back(std::string(record->ip) + ":" + std::to_string(record->port));
        return 0;
    }
    void OnRtcPacketAcked(CRtcConnection *, int len) override { acked += len; }
    void OnRtcQueueMonitor(CRtcConnection *, int value) override { monitor.push_back(value); }
    void OnRtcConnectionError(CRtcConnection *) override {}
    const COrxIpAddr &GetNatServer() override { return nat; }
};

// The caller owns the returned buffer until Input accepts it with true. An empty string is allowed
// and gives a buffer with no packet bytes.
uint8_t *Datagram(const std::string &bytes)
{
    uint8_t *buffer = RtcNewBuffer(RTC_BUF_RECEIVED, bytes.size());
    std::memcpy(RtcPacketOf(buffer), bytes.data(), bytes.size());
    return buffer;
}

// The header is two 32-bit fields, the length and then the type, most significant byte first. The
// length counts the header itself: "abc" gives 8 + 3 = 11, so byte 3 holds 11.
std::string Packet(uint32_t type, const std::string &body)
{
    std::string p(8, '\0');
    RtcPut32(reinterpret_cast<uint8_t *>(&p[0]), static_cast<uint32_t>(8 + body.size()));
    RtcPut32(reinterpret_cast<uint8_t *>(&p[4]), type);
    return p + body;
}

// An RTP-like payload whose sequence number the test can read back.
std::string Rtp(uint16_t seq)
{
    // 12 header bytes and 100 of filler make 112, or 120 once the packet header is in front.
    std::string r(12 + 100, 'v');
    r[0] = static_cast<char>(0x80);
    r[2] = static_cast<char>(seq >> 8);
    r[3] = static_cast<char>(seq & 0xff);
    return r;
}

class ConnectionPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock goes in before the connections exist, so they never see real time.
        // TearDown keeps the reverse order: connections first, then the clock source.
        TuSetClockSource(&clock);
        clock.SetTickMs(5000);
        a.reset(new CRtcConnection(&aa, RTC_CHANNEL_VIDEO, RTC_OPT_KCP | RTC_OPT_THREAD));
        b.reset(new CRtcConnection(&ba, RTC_CHANNEL_VIDEO, RTC_OPT_KCP | RTC_OPT_THREAD));
        a->Activate(true, 99);
        b->Activate(true, 99);
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        TuSetClockSource(nullptr);
    }
    // Delivers one side's output to the other with the chosen percentages of loss and reordering.
    // The generator has a fixed seed, so a given sequence of calls meets the same losses on each
    // run.
    void Carry(Adapter &from, CRtcConnection &to)
    {
        std::vector<std::string> batch;
        // Taking the batch out first leaves wire empty, so anything sent during the delivery waits
        // for the next Carry instead of growing the list being walked.
        batch.swap(from.wire);
        // Only neighbours are swapped, but a datagram moved to position i can be swapped again at
        // i + 1, so one may slip back several places.
        for (size_t i = 1; i < batch.size(); ++i)
            if (rng() % 100 < static_cast<unsigned>(reorder))
                std::swap(batch[i - 1], batch[i]);
        for (auto &d : batch) {
            if (rng() % 100 < static_cast<unsigned>(loss))
                continue;
            uint8_t *buffer = Datagram(d);
            // Input takes the buffer over only when it returns true; on false it is still ours and
            // would leak without the release.
            if (!to.Input(buffer, peer))
                RtcReleaseBuffer(buffer);
        }
    }
    // One 10 ms round. Both sides process before anything is carried, so a datagram delivered here
    // is handled by Process in the next round, and an answer takes at least one round more.
    void Step()
    {
        clock.AdvanceMs(10);
        a->Process();
        b->Process();
        Carry(aa, *b);
        Carry(ba, *a);
    }
    bool SendVideo(uint16_t seq, uint32_t flags)
    {
        std::string rtp = Rtp(seq);
        uint8_t *buffer = RtcNewMediaBuffer(RTC_PKT_VIDEO, reinterpret_cast<const uint8_t *>(rtp.data()),
                                            rtp.size(), 1, flags | RTC_FLAG_VIDEO);
        bool ok = a->SendMedia(buffer);
        RtcReleaseBuffer(buffer);  // SendMedia keeps its own reference
        return ok;
    }
    static uint16_t SeqOf(const std::string &packet)
    {
        // The sequence number sits at bytes 2 and 3 of the payload, which are bytes 10 and 11
        // behind the 8-byte packet header.
        return static_cast<uint16_t>((static_cast<uint8_t>(packet[10]) << 8) | static_cast<uint8_t>(packet[11]));
    }

    CManualClockSource clock;
    Adapter aa, ba;
    std::unique_ptr<CRtcConnection> a, b;
    COrxIpAddr peer{"127.0.0.1", 40000};
    std::mt19937 rng{777};
    int loss = 0, reorder = 0;
};

// Both flags are needed to open the video gate; the key-frame flag alone does not.
const uint32_t kKey = RTC_FLAG_KEY_FRAME | RTC_FLAG_NAL_START;

TEST_F(ConnectionPair, VideoArrivesWholeAndInOrderThroughLossAndReordering)
{
    loss = 10;
    reorder = 10;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(SendVideo(static_cast<uint16_t>(i), i % 30 == 0 ? kKey : 0));
        // Sending runs ahead of the link, five packets to a step, so several are in flight
        // together and can be reordered.
        if (i % 5 == 0)
            Step();
    }
    // Leaves time for resending: up to 2000 rounds of 10 ms, 20 seconds on the manual clock,
    // ending early once all 300 are there. Acknowledgements cross the same lossy link.
    for (int i = 0; i < 2000 && ba.received.size() < count; ++i)
        Step();
    ASSERT_EQ(ba.received.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(RtcGet32(reinterpret_cast<const uint8_t *>(ba.received[i].data())), 8u + 112u);
        EXPECT_EQ(SeqOf(ba.received[i]), i);
    }
    EXPECT_GT(aa.acked, 0);
}

// The reliable layer's 20 ms tick does not hold packets back: a packet leaves in the pass that
// takes it, the receiver acknowledges in the pass that gets it, the sender learns of it in the
// next; the clock stands 1 ms after the first pass throughout.
TEST_F(ConnectionPair, APacketAndItsAcknowledgementLeaveInThePassesThatTakeThem)
{
    // Gets the first pass of both sides over with, and the clears below drop whatever it sent, so
    // the datagrams checked later can only come from the packet under test.
    a->Process();
    b->Process();
    aa.wire.clear();
    ba.wire.clear();
    clock.AdvanceMs(1);
    ASSERT_TRUE(SendVideo(1, kKey));
    a->Process();
    ASSERT_FALSE(aa.wire.empty());
    Carry(aa, *b);
    b->Process();
    ASSERT_EQ(1u, ba.received.size());
    EXPECT_EQ(1, SeqOf(ba.received[0]));
    ASSERT_FALSE(ba.wire.empty());
    Carry(ba, *a);
    a->Process();
    EXPECT_GT(aa.acked, 0);
}

TEST_F(ConnectionPair, AfterActivationVideoWaitsForAKeyPacketThatStartsANalUnit)
{
    // All six wait bits are set after activation; the test then looks at the video one, mask 2.
    EXPECT_EQ(a->GetWaitKeyBits(), 0x3fu);
    // A packet held back by the gate still counts as accepted: SendMedia returns true though the
    // packet never arrives. Only an inactive connection makes it fail.
    EXPECT_TRUE(SendVideo(1, 0));
    EXPECT_TRUE(SendVideo(2, RTC_FLAG_KEY_FRAME));  // key frame but not a NAL start
    EXPECT_TRUE(SendVideo(3, kKey));
    EXPECT_TRUE(SendVideo(4, 0));
    EXPECT_EQ(a->GetWaitKeyBits() & 2u, 0u);
    for (int i = 0; i < 50 && ba.received.size() < 2; ++i)
        Step();
    // Packets 1 and 2 would have come first in order, so finding 3 and 4 in the first two places
    // proves they were dropped, not delayed.
    ASSERT_EQ(ba.received.size(), 2u);
    EXPECT_EQ(SeqOf(ba.received[0]), 3);
    EXPECT_EQ(SeqOf(ba.received[1]), 4);
}

TEST_F(ConnectionPair, InactiveSendFailsAndSetsTheVideoWaitBitButClearsAudio)
{
    a->Activate(false, -1);
    EXPECT_FALSE(SendVideo(1, kKey));
    EXPECT_NE(a->GetWaitKeyBits() & 2u, 0u);
    std::string rtp = Rtp(1);
    uint8_t *audio = RtcNewMediaBuffer(RTC_PKT_AUDIO, reinterpret_cast<const uint8_t *>(rtp.data()), rtp.size(), 0, 0);
    EXPECT_FALSE(a->SendMedia(audio));
    EXPECT_EQ(a->GetWaitKeyBits() & 1u, 0u);
    EXPECT_EQ(RcGetRetainCount(audio), 1);  // nothing kept
    RtcReleaseBuffer(audio);
}

TEST_F(ConnectionPair, NatServerDatagramsNeverReachTheReliableLayer)
{
    // The literal is split after \x09 because a hex escape would otherwise swallow the digits of
    // the address. The explicit 13, 4 bytes plus 9 characters, keeps the leading zero bytes.
    a->Process();
    // A NAT answer from the NAT server's port: a raw RTC packet, not a reliable-UDP segment.
    std::string answer = Packet(RTC_PKT_NAT_RSP, std::string("\0\0\0\x09" "127.0.0.1", 13));
    uint8_t *buffer = Datagram(answer);
    ASSERT_TRUE(a->Input(buffer, aa.nat));
    // The same bytes from the peer go to the reliable layer, which refuses them (foreign conv).
    uint8_t *fromPeer = Datagram(answer);
    // True means only that the buffer was taken. The refusal shows in the results below: one NAT
    // record, not two, and nothing in received.
    ASSERT_TRUE(a->Input(fromPeer, peer));
    a->Process();
    ASSERT_EQ(aa.natTypes, std::vector<uint32_t>{RTC_PKT_NAT_RSP});
    EXPECT_EQ(aa.natBodies[0], answer.substr(8));
    EXPECT_EQ(aa.natSources[0], ":0");
    EXPECT_TRUE(aa.received.empty());
}

TEST_F(ConnectionPair, NatMessagesOutOfTheReliableLayerNameKcpAsSource)
{
    std::string probe = Packet(RTC_PKT_NAT_PROBE, "body");
    uint8_t *control = RtcNewControlBuffer(RTC_PKT_NAT_PROBE, reinterpret_cast<const uint8_t *>("body"), 4,
                                           RTC_CHANNEL_VIDEO, nullptr, 0);
    ASSERT_TRUE(a->SendControl(control));
    for (int i = 0; i < 20 && ba.natTypes.empty(); ++i)
        Step();
    ASSERT_EQ(ba.natTypes, std::vector<uint32_t>{RTC_PKT_NAT_PROBE});
    EXPECT_EQ(ba.natBodies[0], "body");
    EXPECT_EQ(ba.natSources[0], "KCP:0");
    // Sent without a target address, the message travelled inside the reliable layer and never
    // reached OnNatOutput.
    EXPECT_EQ(aa.natOutputs, 0);
}

TEST(RtcConnection, MalformedPacketsAreDroppedAndGoodOnesPassUnchanged)
{
    Adapter ad;
    CRtcConnection conn(&ad, RTC_CHANNEL_AUDIO, 0);
    COrxIpAddr peer("127.0.0.1", 5000);
    std::string good = Packet(RTC_PKT_AUDIO, "abc");
    std::string shortLen = good;
    // The good packet is 11 bytes long and says so in byte 3. A length of 7 cannot even cover the
    // header, and 12 claims one byte more than arrived.
    shortLen[3] = 7;
    std::string longLen = good;
    longLen[3] = 12;
    std::string huge = good;
    huge[0] = static_cast<char>(0xff);
    struct Case {
        const char *name;
        std::string bytes;
        size_t handed;
    };
    const Case cases[] = {
        {"empty", "", 0},          {"seven bytes", good.substr(0, 7), 0}, {"length below header", shortLen, 0},
        {"length past end", longLen, 0}, {"huge length", huge, 0},         {"whole", good, 1},
        {"trailing bytes", good + "zz", 1},
    };
    for (const auto &c : cases) {
        ad.received.clear();
        uint8_t *buffer = Datagram(c.bytes);
        // Input returns true for malformed packets as well, so the connection owns the buffer in
        // every case and the test must not release it. Without the thread option the packet is
        // handed up inside this call.
        ASSERT_TRUE(conn.Input(buffer, peer));
        EXPECT_EQ(ad.received.size(), c.handed) << c.name;
        if (c.handed) {
            // With "zz" appended, 13 bytes arrive but only the 11 named by the length are handed
            // up.
            EXPECT_EQ(ad.received[0], good) << c.name;
        }
    }
}

TEST_F(ConnectionPair, ANewConversationRebuildsTheReliableLayer)
{
    ASSERT_TRUE(SendVideo(1, kKey));
    a->Process();  // queued and sent once under conversation 99
    ASSERT_FALSE(aa.wire.empty());
    EXPECT_EQ(ikcp_getconv(aa.wire[0].data()), 99u);
    // Drops the datagram already sent, so packet 1 could reach the peer only if the rebuilt layer
    // still held it for resending.
    aa.wire.clear();
    a->Activate(true, 100);
    // Both ends must change together, since the reliable layer refuses segments of another
    // conversation.
    b->Activate(true, 100);
    ASSERT_TRUE(SendVideo(2, kKey));
    for (int i = 0; i < 20 && ba.received.empty(); ++i)
        Step();
    ASSERT_EQ(ba.received.size(), 1u);  // the old conversation's packet is lost
    EXPECT_EQ(SeqOf(ba.received[0]), 2);
}

TEST(RtcConnection, ProcessThreadRunsAWokenConnection)
{
    struct Waiting : Adapter {
        std::mutex m;
        std::condition_variable cv;
        int OnRtcOutput(CRtcConnection *c, const uint8_t *bytes, int len, int x) override
        {
            // This runs on the process thread while the test waits, so wire is written under the
            // mutex that guards the wait.
            std::lock_guard<std::mutex> g(m);
            Adapter::OnRtcOutput(c, bytes, len, x);
            cv.notify_all();
            return 0;
        }
    } ad;
    auto thread = ProcessThread::Create("rtc");
    CRtcConnection conn(&ad, RTC_CHANNEL_AUDIO, RTC_OPT_THREAD);
    thread->RegisterModule(&conn);
    thread->Start();
    conn.Activate(true, -1);
    std::string rtp = Rtp(9);
    uint8_t *audio = RtcNewMediaBuffer(RTC_PKT_AUDIO, reinterpret_cast<const uint8_t *>(rtp.data()), rtp.size(), 0,
                                       kKey);
    ASSERT_TRUE(conn.SendMedia(audio));
    {
        std::unique_lock<std::mutex> g(ad.m);
        // The predicate also covers output that came before the wait began. The 20 seconds are
        // only an upper limit for a slow machine.
        ASSERT_TRUE(ad.cv.wait_for(g, std::chrono::seconds(20), [&] { return !ad.wire.empty(); }));
    }
    // The module leaves the thread before conn is destroyed, and once the thread has stopped, wire
    // can be read below without the lock.
    thread->DeRegisterModule(&conn);
    thread->Stop();
    // Without the reliable layer the packet goes out as it is, header and payload, with no segment
    // header in front.
    EXPECT_EQ(ad.wire[0], Packet(RTC_PKT_AUDIO, rtp));
    EXPECT_EQ(RcGetRetainCount(audio), 1);
    RtcReleaseBuffer(audio);
}

} // namespace
