// The stream NACK module on a hand-driven clock (the common library's clock source) with
// recording senders: what is asked for and when, retries, late and restored packets, the
// 1000-entry limit with and without key frames, clearing, rtt, the 20 ms process grid,
// sequence-number wrap, senders that call back into the module and two threads at once.
#include "qvf/rtc_common/nack_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/rtp_seq.h"

namespace {

// Replays scripted packets, clock advances and module calls against a NackModule and checks after
// each step what its senders were asked to do. The fixture installs a manual clock source and a
// trace-capturing log callback before a module exists and puts the old ones back afterwards. Each
// scenario gets a fresh recorder and module, but the clock belongs to the fixture and runs on
// between scenarios, so only time differences count. Separate tests cover senders that re-enter
// the module and a receiver thread running against Process, where the interleaving varies and only
// bounds are checked.
const uint32_t kStream = 7;

// Guards g_traces. The log callback is a plain function without a context pointer, so the captured
// lines have to live in globals.
std::mutex g_traceLock;
std::vector<std::string> g_traces;

void CaptureTrace(int, const char *line)
{
    std::lock_guard<std::mutex> guard(g_traceLock);
    g_traces.push_back(line);
}

struct Recorder : NackSender, KeyFrameRequestSender {
    // One element per SendNack call, so the growth of the outer vector tells how many batches went
    // out.
    std::vector<std::vector<uint16_t>> nacks;
    int keyFrames = 0;
    void SendNack(uint32_t stream, const std::vector<uint16_t> &seqs) override
    {
        EXPECT_EQ(stream, kStream);
        nacks.push_back(seqs);
    }
    void RequestKeyFrame(uint32_t stream) override
    {
        EXPECT_EQ(stream, kStream);
        ++keyFrames;
    }
};

class NackModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOldClock = TuSetClockSource(&m_source);
        m_pOldSink = tbasic_set_log_callback(CaptureTrace);
        ClearTraces();
    }
    // The installed clock source is a member of this fixture, so leaving it in place would give
    // later tests a dangling pointer.
    void TearDown() override
    {
        TuSetClockSource(m_pOldClock);
        tbasic_set_log_callback(m_pOldSink);
    }
    static void ClearTraces()
    {
        std::lock_guard<std::mutex> guard(g_traceLock);
        g_traces.clear();
    }
    static size_t TracesContaining(const std::string &text)
    {
        std::lock_guard<std::mutex> guard(g_traceLock);
        return std::count_if(g_traces.begin(), g_traces.end(),
                             [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }

    CManualClockSource m_source{1000000LL * 1000};  // 1000 s of ticks: "never sent" is long ago
    RtcTickClock m_clock;
    ITuClockSource *m_pOldClock = nullptr;
    TBasicLogCallback m_pOldSink = nullptr;
};

// The argument is a sequence number for PKT, KEY, RESTORED and CLEAR_BEFORE, and milliseconds for
// ADVANCE and RTT. The other operations ignore it.
enum Op { PKT, KEY, RESTORED, ADVANCE, PROCESS, RTT, CLEAR_BEFORE, CLEAR_ALL, WAIT_IS };

// The batch and the key-frame count are checked after every step, so their empty and zero defaults
// assert that nothing was sent. The result is compared only for PKT and WAIT_IS.
struct ModuleStep {
    Op op;
    int64_t arg;
    std::vector<uint16_t> sent;  // the batch this step sends (empty: none)
    int result;                  // OnPacket's result, or TimeUntilNextProcess for WAIT_IS
    int keyFrames;               // key-frame requests by this step
};

// Expects no key-frame request. A step that must cause one is written out as a ModuleStep with
// keyFrames 1.
ModuleStep Pkt(int seq, std::vector<uint16_t> sent = {}, int result = 0) { return {PKT, seq, sent, result, 0}; }
ModuleStep Do(Op op, int64_t arg = 0, std::vector<uint16_t> sent = {}) { return {op, arg, sent, 0, 0}; }

// Both ends are included. The int counter lets a range end at 65535 without looping forever.
std::vector<uint16_t> Range(int from, int to)
{
    std::vector<uint16_t> r;
    for (int n = from; n <= to; ++n)
        r.push_back(static_cast<uint16_t>(n));
    return r;
}

std::vector<ModuleStep> Join(std::initializer_list<std::vector<ModuleStep>> parts)
{
    std::vector<ModuleStep> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The first scenario uses this for asks two to ten: one ask at 10 ms, then nine rounds of 99 ms of
// silence and an ask at 100 ms.
std::vector<ModuleStep> Repeat(int times, const std::vector<ModuleStep> &steps)
{
    std::vector<ModuleStep> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

struct Scenario {
    const char *name;
    std::vector<ModuleStep> steps;
    // One line is expected per number given up, so the first scenario, which loses 101 and 102
    // together, expects 2.
    size_t retryTraces;  // "removed from NACK list" lines
    // One line per overflow that dropping packets before a key frame could not cure.
    size_t fullTraces;   // "NACK list full" lines
};

TEST_F(NackModuleTest, ListsAsksRetriesAndClearsAsScripted)
{
    // In the key-frame overflow case, 1 to 399 and 401 to 499 make 498 entries. Packet 1100 would
    // add 501 to 1099, 599 more, which is over 1000, so everything before key frame 500 goes and
    // 599 remain. Without a key frame, 1200 after 10 adds 1189 numbers, so the list is emptied and
    // a request sent. 1200 still becomes the newest number, which is why 1202 then lists just
    // 1201. On the 20 ms grid, a run at 47 ms sets the next one to 60, hence a wait of 13.
    const std::vector<Scenario> scenarios = {
        {"a gap is asked for by Process 10 ms later, again each rtt, ten times in all",
         Join({{Pkt(100), Pkt(103), Do(ADVANCE, 9), Do(PROCESS), Do(ADVANCE, 1), Do(PROCESS, 0, {101, 102})},
               Repeat(9, {Do(ADVANCE, 99), Do(PROCESS), Do(ADVANCE, 1), Do(PROCESS, 0, {101, 102})}),
               {Do(ADVANCE, 100), Do(PROCESS)}}),
         2, 0},
        {"the send-at numbers let the next newer packet ask once 10 ms have passed",
         {Pkt(100), Pkt(103), Do(ADVANCE, 9), Pkt(104), Do(ADVANCE, 1), Pkt(105, {101, 102}), Pkt(106),
          Do(ADVANCE, 99), Do(PROCESS), Do(ADVANCE, 1), Do(PROCESS, 0, {101, 102})},
         0, 0},
        {"a late packet returns how often it was asked for and leaves the list",
         {Pkt(100), Pkt(103), Do(ADVANCE, 10), Do(PROCESS, 0, {101, 102}), Do(ADVANCE, 100),
          Do(PROCESS, 0, {101, 102}), Pkt(101, {}, 2), Pkt(99, {}, 0), Pkt(101, {}, 0), Do(ADVANCE, 100),
          Do(PROCESS, 0, {102})},
         0, 0},
        {"numbers listed at different times are each asked for by a packet 10 ms after their own listing",
         {Pkt(100), Pkt(102), Do(ADVANCE, 5), Pkt(104), Do(ADVANCE, 5), Pkt(105, {101}), Do(ADVANCE, 4), Pkt(106),
          Do(ADVANCE, 1), Pkt(107, {103}), Do(ADVANCE, 10), Pkt(108)},
         0, 0},
        {"late packets and ClearBefore that take asked and unasked numbers leave the others to be asked",
         {Pkt(100), Pkt(104), Do(ADVANCE, 10), Pkt(105, {101, 102, 103}), Pkt(108), Pkt(102, {}, 1),
          Do(CLEAR_BEFORE, 106), Do(ADVANCE, 10), Pkt(109, {106, 107})},
         0, 0},
        {"a late packet in the middle of a long hole across 65535 -> 0 is not asked for",
         {Pkt(65530), Pkt(2), Pkt(65535, {}, 0), Pkt(0, {}, 0), Do(ADVANCE, 10), Pkt(3, {65531, 65532, 65533, 65534, 1}),
          Do(ADVANCE, 100), Do(PROCESS, 0, {65531, 65532, 65533, 65534, 1})},
         0, 0},
        {"a restored packet is never listed",
         {Pkt(100), Do(RESTORED, 102), Pkt(104), Do(ADVANCE, 10), Do(PROCESS, 0, {101, 103})}, 0, 0},
        {"overflow drops what lies before the key frame first",
         {Pkt(0), Pkt(400), Do(KEY, 500), Pkt(1100), Do(ADVANCE, 10), Do(PROCESS, 0, Range(501, 1099))}, 0, 0},
        {"overflow without a key frame clears the list and requests one",
         {Pkt(0), Pkt(10), ModuleStep{PKT, 1200, {}, 0, 1}, Do(ADVANCE, 10), Do(PROCESS), Pkt(1202), Do(ADVANCE, 10),
          Do(PROCESS, 0, {1201})},
         0, 1},
        {"ClearBefore and ClearAll",
         {Pkt(100), Pkt(110), Do(CLEAR_BEFORE, 105), Do(ADVANCE, 10), Do(PROCESS, 0, Range(105, 109)), Do(CLEAR_ALL),
          Do(ADVANCE, 100), Do(PROCESS)},
         0, 0},
        {"SetRtt(40) shortens the resend period",
         {Do(RTT, 40), Pkt(100), Pkt(102), Do(ADVANCE, 10), Do(PROCESS, 0, {101}), Do(ADVANCE, 39), Do(PROCESS),
          Do(ADVANCE, 1), Do(PROCESS, 0, {101})},
         0, 0},
        {"Process runs on a 20 ms grid, also after a late run",
         {ModuleStep{WAIT_IS, 0, {}, 0, 0}, Do(PROCESS), ModuleStep{WAIT_IS, 0, {}, 20, 0}, Do(ADVANCE, 47),
          ModuleStep{WAIT_IS, 0, {}, 0, 0}, Do(PROCESS), ModuleStep{WAIT_IS, 0, {}, 13, 0}, Do(ADVANCE, 13), Do(PROCESS),
          ModuleStep{WAIT_IS, 0, {}, 20, 0}},
         0, 0},
        {"the list stays in order across 65535 -> 0",
         {Pkt(65534), Pkt(1), Do(ADVANCE, 10), Do(PROCESS, 0, {65535, 0})}, 0, 0},
        {"32768 apart: the larger plain value is the newer",
         {Pkt(32768), Pkt(0, {}, 0), Pkt(32769), Do(ADVANCE, 10), Do(PROCESS)}, 0, 0},
        {"32768 ahead by plain value is a jump past the limit",
         {Pkt(0), ModuleStep{PKT, 32768, {}, 0, 1}}, 0, 1},
    };
    for (const Scenario &s : scenarios) {
        // The trace counts below are per scenario, so lines left by the previous one must go
        // first.
        ClearTraces();
        Recorder rec;
        // The recorder is passed twice because it plays both the NACK sender and the key-frame
        // requester.
        NackModule module(kStream, &m_clock, &rec, &rec);
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const ModuleStep &step = s.steps[i];
            const size_t nacksBefore = rec.nacks.size();
            const int keysBefore = rec.keyFrames;
            // Only the sequence-number operations use this narrowed value. ADVANCE and RTT take
            // the full argument.
            const uint16_t seq = static_cast<uint16_t>(step.arg);
            switch (step.op) {
            case PKT: EXPECT_EQ(module.OnPacket(seq, false, false), step.result) << s.name << ", step " << i; break;
            case KEY: module.OnPacket(seq, true, false); break;
            case RESTORED: module.OnPacket(seq, false, true); break;
            case ADVANCE: m_source.AdvanceMs(step.arg); break;
            // Process does its work whenever it is called, even before TimeUntilNextProcess has
            // run out: the first scenario calls it at 9 ms and again at 10 ms, and the second call
            // asks.
            case PROCESS: module.Process(); break;
            case RTT: module.SetRtt(step.arg); break;
            case CLEAR_BEFORE: module.ClearBefore(seq); break;
            case CLEAR_ALL: module.ClearAll(); break;
            case WAIT_IS: EXPECT_EQ(module.TimeUntilNextProcess(), step.result) << s.name << ", step " << i; break;
            }
            const std::vector<uint16_t> sent = rec.nacks.size() > nacksBefore ? rec.nacks.back() : std::vector<uint16_t>{};
            // Only the last batch is compared with the script, so a second batch within one step
            // would go unnoticed without this check.
            EXPECT_LE(rec.nacks.size(), nacksBefore + 1);
            EXPECT_EQ(sent, step.sent) << s.name << ", step " << i;
            EXPECT_EQ(rec.keyFrames - keysBefore, step.keyFrames) << s.name << ", step " << i;
            // Holds after every step, also right after a jump that would have listed more than the
            // limit.
            EXPECT_LE(module.NackListSize(), static_cast<size_t>(NackModule::MAX_NACK_PACKETS));
        }
        EXPECT_EQ(TracesContaining("removed from NACK list due to max retries."), s.retryTraces) << s.name;
        EXPECT_EQ(TracesContaining("NACK list full, clearing NACK list and requesting keyframe."), s.fullTraces)
            << s.name;
    }
}

TEST(RtpSeq, NewerWrapsAndHalfRangeGoesByPlainValue)
{
    struct Case {
        uint16_t a, b;
        bool newer;
    };
    // The distance a - b is taken modulo 65536, and less than 32768 means newer: 0 against 65535
    // is 1 ahead. At exactly 32768, as with 40000 and 7232, the larger plain value wins. 32769
    // against 0 is beyond half the range, so it counts as older although its plain value is
    // larger.
    const Case cases[] = {{1, 0, true},         {0, 1, false},         {0, 65535, true},     {65535, 0, false},
                          {32767, 0, true},     {0, 32767, false},     {32768, 0, true},     {0, 32768, false},
                          {40000, 7232, true},  {7232, 40000, false},  {5, 5, false},        {32769, 0, false}};
    for (const Case &c : cases)
        EXPECT_EQ(RtpSeqIsNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST_F(NackModuleTest, TraceGapNamesEachJump)
{
    Recorder rec;
    NackModule module(kStream, &m_clock, &rec, &rec);
    // A trace names the number before the jump and the one after it, not the missing ones. The
    // step from 8 back to 0 counts as a jump too.
    for (int seq : {1, 2, 3, 7, 8, 0})
        EXPECT_EQ(module.TraceGap(static_cast<uint16_t>(seq)), 0);
    EXPECT_EQ(TracesContaining("]Missing<3-7>"), 1u);
    EXPECT_EQ(TracesContaining("]Missing<8-0>"), 1u);
    // Two in total shows that the first packet and the consecutive ones leave no trace.
    EXPECT_EQ(TracesContaining("]Missing<"), 2u);
}

// Senders that call back into the module while it sends: the module must not hold its lock.
struct CallingBack : NackSender, KeyFrameRequestSender {
    NackModule *module = nullptr;
    int nacks = 0, keyFrames = 0;
    // ClearBefore(0) takes the module's lock but removes nothing here, since the listed numbers
    // are all newer than 0. If the module held a non-recursive lock while sending, the test would
    // hang instead of failing an expectation.
    void SendNack(uint32_t, const std::vector<uint16_t> &) override
    {
        ++nacks;
        module->SetRtt(40);
        module->ClearBefore(0);
    }
    void RequestKeyFrame(uint32_t) override
    {
        ++keyFrames;
        module->ClearAll();
    }
};

TEST_F(NackModuleTest, SendersMayCallBackIntoTheModule)
{
    CallingBack senders;
    NackModule module(kStream, &m_clock, &senders, &senders);
    // The module needs its senders at construction, so the pointer back can be set only now,
    // before the first packet.
    senders.module = &module;
    module.OnPacket(100, false, false);
    module.OnPacket(103, false, false);
    m_source.AdvanceMs(10);
    module.OnPacket(104, false, false);  // asks by sequence from inside OnPacket
    // 105 to 2999 are 2895 missing numbers, well past the limit, and no key frame was seen.
    module.OnPacket(3000, false, false);  // overflow: key-frame request from inside OnPacket
    m_source.AdvanceMs(10);
    module.OnPacket(3003, false, false);
    m_source.AdvanceMs(10);
    // 3001 and 3002 were listed 10 ms ago, which makes this the second batch. The earlier 101 and
    // 102 went with the overflow.
    module.Process();
    EXPECT_EQ(senders.nacks, 2);
    EXPECT_EQ(senders.keyFrames, 1);
}

struct CountingSenders : NackSender, KeyFrameRequestSender {
    // Atomic because a batch can be sent from OnPacket on the receiver thread or from Process on
    // the main thread.
    std::atomic<int> nacks{0}, keyFrames{0};
    void SendNack(uint32_t, const std::vector<uint16_t> &seqs) override
    {
        EXPECT_FALSE(seqs.empty());
        ++nacks;
    }
    void RequestKeyFrame(uint32_t) override { ++keyFrames; }
};

TEST_F(NackModuleTest, PacketsAndProcessFromTwoThreads)
{
    CountingSenders rec;
    NackModule module(kStream, &m_clock, &rec, &rec);
    std::thread receiver([&] {
        uint16_t seq = 0;
        for (int i = 0; i < 5000; ++i) {
            // Every seventh packet skips two numbers. The sequence ends at 6430, so this run does
            // not wrap.
            seq = static_cast<uint16_t>(seq + (i % 7 == 0 ? 3 : 1));
            module.OnPacket(seq, i % 500 == 0, false);
            // When i is also a multiple of 7, as at 77, this fills one of the two numbers just
            // skipped. Otherwise it is a duplicate.
            if (i % 11 == 0)
                module.OnPacket(static_cast<uint16_t>(seq - 1), false, false);  // a late one
            // Time moves only here. Twenty packets make 10 ms, so holes come due while the
            // receiver is still running.
            m_source.AdvanceMicros(500);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        module.Process();
        // The rtt sweeps from 20 to 99 ms while the other thread lists and asks.
        module.SetRtt(20 + i % 80);
        EXPECT_LE(module.NackListSize(), static_cast<size_t>(NackModule::MAX_NACK_PACKETS));
    }
    // Joining first means all packets are in before the count is read, and the thread no longer
    // uses the module when it is destroyed.
    receiver.join();
    EXPECT_GT(rec.nacks.load(), 0);
}

}  // namespace
