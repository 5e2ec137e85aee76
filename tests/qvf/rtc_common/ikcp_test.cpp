// The reliable-UDP layer: two control blocks over an in-memory channel with seeded loss and
// reordering, time driven by hand. Covers delivery order, the key gate of by-reference
// packets, stale drops with the sender-una skip, window probes, output failure, the queue
// monitor and the input checks.
#include "qvf/rtc_common/ikcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// A by-reference buffer: counts retains so the test sees every reference returned.
struct RefBuf {
    // Starts at 1 for the test's own reference, so a count back at 1 means the control block holds
    // none.
    int refs = 1;
    bool key = false;
    bool stale = false;
    std::string data;
};

// A segment allocated for a by-reference packet carries that packet's RefBuf as user, so the
// allocation doubles as the retain. Other allocations pass null and count nothing.
void *HookAlloc(size_t size, void *user)
{
    if (user)
        static_cast<RefBuf *>(user)->refs++;
    return std::malloc(size);
}
// Undoes the retain of HookAlloc and therefore writes to the RefBuf. Buffers local to a test body
// are gone by the time TearDown releases the control blocks, so their segments have to be freed
// before the test returns.
void HookFree(void *mem, void *user)
{
    if (user)
        static_cast<RefBuf *>(user)->refs--;
    std::free(mem);
}
bool HookLater(const IKCPSEG *, void *user) { return user && static_cast<RefBuf *>(user)->stale; }
bool HookKey(int, void *user) { return user && static_cast<RefBuf *>(user)->key; }

// One end of the channel.
struct End {
    ikcpcb *kcp = nullptr;
    std::deque<std::string> *out = nullptr;
    // Compared with the index taken from outputs, which counts failed calls too: with 1, the first
    // call succeeds and the later ones fail until this is set back to -1.
    int failFrom = -1;  // output calls from this index on fail
    int outputs = 0;
    std::vector<int> monitor;
    std::vector<int> xmits;
    long acked = 0;
};

// Copies the datagram into the channel, so the queue does not depend on the caller's buffer. A
// failed call leaves neither a datagram nor an xmit entry, only the advanced output count.
int OnOutput(const char *buf, int len, ikcpcb *, int xmit, void *user)
{
    End *e = static_cast<End *>(user);
    int index = e->outputs++;
    if (e->failFrom >= 0 && index >= e->failFrom)
        return -1;
    e->xmits.push_back(xmit);
    e->out->emplace_back(buf, static_cast<size_t>(len));
    return 0;
}
void OnMonitor(int value, void *user) { static_cast<End *>(user)->monitor.push_back(value); }
void OnAcked(int len, void *user) { static_cast<End *>(user)->acked += len; }

class IkcpPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        IKCPHOOKS hooks{HookAlloc, HookFree, HookLater, HookKey};
        ikcp_set_process_hooks(&hooks);
        Make(a, ab);
        Make(b, ba);
    }
    // Releases both control blocks while the hooks are still installed, so segments made by
    // HookAlloc go back through HookFree.
    void TearDown() override
    {
        ikcp_release(a.kcp);
        ikcp_release(b.kcp);
        ikcp_set_process_hooks(nullptr);
    }
    void Make(End &e, std::deque<std::string> &out)
    {
        // Both ends use conversation 7, since input refuses a segment of another one. The End
        // passed as user is what the callbacks cast back to, so it must outlive the control block.
        e.kcp = ikcp_create(7, &e);
        ASSERT_NE(e.kcp, nullptr);
        e.out = &out;
        e.kcp->output = OnOutput;
        e.kcp->monitor = OnMonitor;
        e.kcp->acked = OnAcked;
        ikcp_nodelay(e.kcp, 1, 20, 2, 1);
    }
    // Delivers what each side sent, dropping with probability loss and swapping neighbours.
    void Deliver(std::deque<std::string> &q, End &to)
    {
        // Takes the whole queue before any input. The swaps run in one pass, so a datagram can be
        // carried back several places: 0,1,2 swapped at i=1 and again at i=2 becomes 1,2,0.
        std::vector<std::string> batch(q.begin(), q.end());
        q.clear();
        for (size_t i = 1; i < batch.size(); ++i)
            if (reorder > 0 && rng() % 100 < static_cast<unsigned>(reorder))
                std::swap(batch[i - 1], batch[i]);
        for (auto &d : batch) {
            // Loss is a percentage: with 10, draws 0 to 9 drop the datagram; with 0 nothing is
            // dropped. The fixed seed makes a run repeat the same losses.
            if (rng() % 100 >= static_cast<unsigned>(loss)) {
                ASSERT_EQ(ikcp_input(to.kcp, d.data(), static_cast<long>(d.size())), 0);
            }
        }
    }
    // Both ends are updated before either queue is delivered, so what arrives in this step can be
    // answered in the next one at the earliest.
    void Step(uint32_t ms = 10)
    {
        now += ms;
        ikcp_update(a.kcp, now);
        ikcp_update(b.kcp, now);
        Deliver(ab, b);
        Deliver(ba, a);
    }
    std::vector<std::string> Drain(End &e)
    {
        std::vector<std::string> got;
        // Holds 262144 bytes, and a whole message must fit. The largest message of these tests has
        // 255 fragments, which leaves room for an mss of up to 1028 bytes.
        char buf[1 << 18];
        int n;
        while ((n = ikcp_recv(e.kcp, buf, sizeof(buf))) >= 0)
            got.emplace_back(buf, static_cast<size_t>(n));
        return got;
    }

    End a, b;
    std::deque<std::string> ab, ba;
    std::mt19937 rng{12345};
    int loss = 0, reorder = 0;
    uint32_t now = 1000;
    // Casts the first queue node to its segment, which needs the node to be the segment's first
    // member and snd_buf to be non-empty; on an empty queue, next would not point at a segment.
    uint32_t Seg0Xmit() { return reinterpret_cast<IKCPSEG *>(a.kcp->snd_buf.next)->xmit; }
};

TEST_F(IkcpPair, CopiedMessagesArriveWholeAndInOrderOverALossyReorderingChannel)
{
    loss = 10;
    reorder = 20;
    std::vector<std::string> sent;
    for (int i = 0; i < 60; ++i) {
        // Lengths run from one byte to nearly 5000, mixing single-fragment and multi-fragment
        // messages: i=0 gives 1, i=5 gives 4986, i=6 gives 983. The number appended next makes
        // each message distinct, so a swap or a repeat shows in the comparison.
        std::string m(static_cast<size_t>(1 + (i * 997) % 5000), static_cast<char>('a' + i % 26));
        m += std::to_string(i);
        sent.push_back(m);
        ASSERT_EQ(ikcp_send(a.kcp, m.data(), static_cast<int>(m.size())), 0);
    }
    std::vector<std::string> got;
    // The limit is simulated time, 3000 steps of 10 ms or 30 seconds, so retransmission timeouts
    // cost no real waiting.
    for (int i = 0; i < 3000 && got.size() < sent.size(); ++i) {
        Step();
        auto more = Drain(b);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, sent);
}

TEST_F(IkcpPair, SendRefusesNegativeLengthsAndMoreFragmentsThanTheCountByteHolds)
{
    std::vector<char> big(static_cast<size_t>(a.kcp->mss) * 256);
    EXPECT_EQ(ikcp_send(a.kcp, big.data(), -1), -1);
    EXPECT_EQ(ikcp_send(a.kcp, big.data(), static_cast<int>(big.size())), -2);
    EXPECT_EQ(ikcp_send(a.kcp, big.data(), static_cast<int>(a.kcp->mss) * 255), 0);
    // Segments are counted, not messages: 255 from the one accepted send also shows that the two
    // refused ones queued nothing.
    EXPECT_EQ(ikcp_waitsnd(a.kcp), 255);
    // The largest accepted message arrives whole.
    std::vector<std::string> got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        Step();
        got = Drain(b);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), static_cast<size_t>(a.kcp->mss) * 255);
}

TEST_F(IkcpPair, ByReferencePacketsWaitForAKeyPacketThenArriveInOrder)
{
    loss = 10;
    std::vector<RefBuf> bufs(40);
    for (size_t i = 0; i < bufs.size(); ++i) {
        bufs[i].data = "pkt" + std::to_string(i);
        bufs[i].key = (i == 5);
        // A packet refused by the key gate still returns 0, so the refusal shows only in the queue
        // length checked below.
        ASSERT_EQ(ikcp_send_ref(a.kcp, bufs[i].data.data(), static_cast<int>(bufs[i].data.size()), &bufs[i]), 0);
    }
    EXPECT_EQ(ikcp_waitsnd(a.kcp), 35);  // 0..4 refused before the key packet
    EXPECT_EQ(a.kcp->wait_key, 0u);
    std::vector<std::string> got;
    for (int i = 0; i < 2000 && got.size() < 35; ++i) {
        Step();
        auto more = Drain(b);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 35u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], bufs[i + 5].data);
    // The receiver having all the data does not mean the sender knows it. These steps let the last
    // acknowledgements arrive, which is what frees the segments and returns their references.
    for (int i = 0; i < 50 && ikcp_waitsnd(a.kcp) > 0; ++i)
        Step();
    for (auto &buf : bufs)
        EXPECT_EQ(buf.refs, 1) << buf.data;  // every reference returned once acknowledged
}

TEST_F(IkcpPair, RefusesBadByReferenceLengths)
{
    RefBuf buf;
    buf.key = true;
    buf.data.assign(2000, 'x');
    EXPECT_EQ(ikcp_send_ref(a.kcp, buf.data.data(), 0, &buf), -2);
    // A by-reference packet is not split, so one byte more than a segment's payload is refused
    // just as an empty one is. The count checked next shows that a refusal keeps no reference.
    EXPECT_EQ(ikcp_send_ref(a.kcp, buf.data.data(), static_cast<int>(a.kcp->mss) + 1, &buf), -2);
    EXPECT_EQ(buf.refs, 1);
}

TEST_F(IkcpPair, StaleSegmentIsDroppedSetsWaitKeyAndThePeerSkipsItBySenderUna)
{
    std::vector<RefBuf> bufs(3);
    for (size_t i = 0; i < bufs.size(); ++i) {
        bufs[i].key = true;
        bufs[i].data = "m" + std::to_string(i);
    }
    bufs[1].stale = true;  // too old on its first transmission
    for (auto &buf : bufs)
        ASSERT_EQ(ikcp_send_ref(a.kcp, buf.data.data(), static_cast<int>(buf.data.size()), &buf), 0);
    // Updates the sender alone instead of calling Step, so the datagram stays in the channel and
    // can be counted before it is delivered.
    ikcp_update(a.kcp, now);
    EXPECT_EQ(a.kcp->wait_key, 1u);
    EXPECT_EQ(bufs[1].refs, 1);  // freed, never sent
    // m0 and m2 went out in one datagram. The receiver holds m2 until a segment whose sender
    // una shows that sn 1 was given up: the next packet sent after m0 is acknowledged.
    ASSERT_EQ(ab.size(), 1u);
    std::vector<std::string> got;
    for (int i = 0; i < 20; ++i) {
        Step();
        auto more = Drain(b);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"m0"}));
    RefBuf next;
    // The stale drop closed the key gate again, so a packet that is not a key would be refused
    // here and the receiver would never see the newer una.
    next.key = true;
    next.data = "m3";
    ASSERT_EQ(ikcp_send_ref(a.kcp, next.data.data(), 2, &next), 0);
    for (int i = 0; i < 20; ++i) {
        Step();
        auto more = Drain(b);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"m0", "m2", "m3"}));
    // The dropped m1 used up sequence number 1, so m3 is number 3 and the next one expected is 4,
    // although three messages were delivered.
    EXPECT_EQ(b.kcp->rcv_nxt, 4u);
}

TEST_F(IkcpPair, SenderUnaJumpDeliversEarlierSegmentsAndAcksButDropsLaterOnesBelowIt)
{
    // Hand-made PUSH segments into b: sn 5 with sender una 0, then sn 9 with sender una 8.
    auto push = [&](uint32_t sn, uint32_t senderUna, const std::string &data) {
        IKCPSEG seg;
        std::memset(&seg, 0, sizeof(seg));
        std::string wire(IKCP_OVERHEAD + data.size(), '\0');
        char *p = &wire[0];
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                *p++ = static_cast<char>(v >> (8 * i));
        };
        // The header is 28 bytes: conversation, command, fragment, window, then timestamp, sn,
        // una, length and sender una, four bytes each for the conversation and the last five.
        put32(7);
        *p++ = IKCP_CMD_PUSH;
        *p++ = 0;
        *p++ = 0;
        *p++ = 4;  // wnd 1024 little-endian
        put32(now);
        put32(sn);
        put32(0);
        put32(static_cast<uint32_t>(data.size()));
        put32(senderUna);
        std::memcpy(p, data.data(), data.size());
        return ikcp_input(b.kcp, wire.data(), static_cast<long>(wire.size()));
    };
    ASSERT_EQ(push(5, 0, "five"), 0);
    EXPECT_TRUE(Drain(b).empty());
    ASSERT_EQ(push(9, 8, "nine"), 0);
    // A sender una of 8 means 0 to 7 will not be sent again, so the receiver stops waiting for
    // them: 5 is released, while 9 stays held because 8 may still come.
    EXPECT_EQ(b.kcp->rcv_nxt, 8u);
    EXPECT_EQ(Drain(b), (std::vector<std::string>{"five"}));
    ASSERT_EQ(push(6, 0, "six"), 0);  // below rcv_nxt: acknowledged, not stored
    // Segments 5, 9 and 6 each queued an acknowledgement. They pile up because b is never updated
    // here, so nothing flushes them.
    EXPECT_EQ(b.kcp->ackcount, 3u);
    EXPECT_TRUE(Drain(b).empty());
    ASSERT_EQ(push(8, 8, "eight"), 0);
    EXPECT_EQ(Drain(b), (std::vector<std::string>{"eight", "nine"}));
    EXPECT_EQ(b.kcp->rcv_nxt, 10u);
}

TEST_F(IkcpPair, WindowProbesFollowAtSevenThenTenAndAHalfThenFifteenSeconds)
{
    a.kcp->interval = 10;
    ikcp_update(a.kcp, now);
    a.kcp->rmt_wnd = 0;
    std::vector<uint32_t> probes;
    const uint32_t start = now;
    for (uint32_t t = 0; t <= 40000; t += 10) {
        // Emptied before each update, so whatever is found afterwards was sent at time t. Byte 4,
        // right after the conversation number, is the command of the datagram's first segment.
        ab.clear();
        ikcp_update(a.kcp, start + t);
        if (!ab.empty() && static_cast<unsigned char>(ab.back()[4]) == IKCP_CMD_WASK)
            probes.push_back(t);
        a.kcp->rmt_wnd = 0;
    }
    // The window is seen closed at the first flush, 10 ms after the start.
    ASSERT_GE(probes.size(), 3u);
    EXPECT_EQ(probes[0], 7000u + 10);
    // Each wait is one and a half times the one before: 7000, 10500, 15750. The probes fall at
    // 7010, 17510 and 33260 ms, all inside the 40000 ms loop.
    EXPECT_EQ(probes[1] - probes[0], 10500u);
    EXPECT_EQ(probes[2] - probes[1], 15750u);
}

TEST_F(IkcpPair, OutputFailingMidFlushKeepsUnsentSegmentsWithCountersAdvanced)
{
    std::string m(600, 'q');  // two segments do not share one MTU
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ikcp_send(a.kcp, m.data(), static_cast<int>(m.size())), 0);
    // Nothing has been output yet, so index 1 is the second datagram of the coming flush.
    a.failFrom = 1;
    a.monitor.clear();
    ikcp_update(a.kcp, now);
    EXPECT_EQ(ab.size(), 1u);
    EXPECT_EQ(a.monitor, std::vector<int>{-1});
    EXPECT_EQ(a.kcp->nsnd_buf, 4u);
    EXPECT_EQ(Seg0Xmit(), 1u);
    a.failFrom = -1;
    // Throws away the one datagram that did get out, so all four messages depend on
    // retransmission.
    ab.clear();
    for (int i = 0; i < 100 && Drain(b).size() < 1; ++i)
        Step();
    for (int i = 0; i < 100 && ikcp_waitsnd(a.kcp) > 0; ++i)
        Step();
    EXPECT_EQ(ikcp_waitsnd(a.kcp), 0);
    // Bytes are reported once per segment however often it was sent, 2400 in total.
    EXPECT_EQ(a.acked, 4 * 600);
}

TEST_F(IkcpPair, QueueMonitorReportsBacklogChangesOnly)
{
    std::string m = "x";
    for (int i = 0; i < 9; ++i)
        ikcp_send(a.kcp, m.data(), 1);
    // Nine sends give just two reports, 1 at first and 0 once the backlog has grown. Draining the
    // queue adds a single 1.
    EXPECT_EQ(a.monitor, (std::vector<int>{1, 0}));
    for (int i = 0; i < 50 && ikcp_waitsnd(a.kcp) > 0; ++i)
        Step();
    EXPECT_EQ(a.monitor, (std::vector<int>{1, 0, 1}));
}

TEST(Ikcp, InputChecksEveryLength)
{
    ikcpcb *k = ikcp_create(7, nullptr);
    std::string seg(IKCP_OVERHEAD, '\0');
    seg[0] = 7;
    seg[4] = IKCP_CMD_WINS;
    struct Case {
        const char *name;
        std::string data;
        int want;
    };
    std::string foreign = seg;
    foreign[0] = 8;
    std::string longLen = seg;
    longLen[20] = 1;  // claims one data byte that is absent
    std::string hugeLen = seg;
    // Sets the top byte of the little-endian length, giving 4278190080. Read as a signed 32-bit
    // number it is negative and would pass a plain "larger than what is left" test.
    hugeLen[23] = static_cast<char>(0xff);
    std::string badCmd = seg;
    badCmd[4] = 80;
    // One complete segment followed by 10 bytes, too few for another header, so parsing ends there
    // without an error.
    std::string trailing = seg + seg.substr(0, 10);
    const Case cases[] = {
        {"short", seg.substr(0, 27), -1}, {"foreign", foreign, -1}, {"length past end", longLen, -2},
        {"huge length", hugeLen, -2},     {"command", badCmd, -3},  {"wins", seg, 0},
        {"trailing bytes ignored", trailing, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ikcp_input(k, c.data.data(), static_cast<long>(c.data.size())), c.want) << c.name;
    EXPECT_EQ(ikcp_input(k, nullptr, 100), -1);
    EXPECT_EQ(ikcp_setmtu(k, 49), -1);
    EXPECT_EQ(ikcp_setmtu(k, 50), 0);
    // The 50-byte MTU, the smallest accepted, less the 28-byte header.
    EXPECT_EQ(k->mss, 22u);
    // Intervals are clamped to 10 to 5000 ms rather than refused, so 1 becomes 10 and 99999
    // becomes 5000.
    ikcp_nodelay(k, 1, 1, -1, -1);
    EXPECT_EQ(k->interval, 10u);
    ikcp_nodelay(k, 1, 99999, -1, -1);
    EXPECT_EQ(k->interval, 5000u);
    ikcp_release(k);
}

} // namespace
