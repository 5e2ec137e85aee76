// The stream NACK module and the audio NACK tracker fed what a sender chooses: every 7 bytes
// are one step (an operation byte, a 16-bit number, a 32-bit value): packets with key-frame and
// restored flags, clock steps, Process, rtt, clearing, and each tracker operation. The module's
// list never holds more than 1000 numbers, the tracker's never more than its limit, and lists
// come oldest first; the senders call back into the module as a real sender may. Run with a
// short time limit per input: no sequence of numbers may make one step expensive.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/nack_module.h"
#include "qvf/rtc_common/nack_tracker.h"
#include "qvf/rtc_common/rtp_seq.h"

namespace {

struct FuzzClock : RtcClock {
    int64_t now = 1000000;
    int64_t TimeInMilliseconds() override { return now; }
};

struct Senders : NackSender, KeyFrameRequestSender {
    NackModule *module = nullptr;
    void SendNack(uint32_t, const std::vector<uint16_t> &seqs) override
    {
        if (seqs.empty() || seqs.size() > NackModule::MAX_NACK_PACKETS)
            std::abort();
        module->SetRtt(static_cast<int64_t>(seqs.size()) + 20);
    }
    void RequestKeyFrame(uint32_t) override { module->ClearAll(); }
};

void CheckOrder(const std::vector<uint16_t> &list)
{
    for (size_t i = 1; i < list.size(); ++i)
        if (!RtpSeqIsNewer(list[i], list[i - 1]))
            std::abort();
}

void Quiet(int, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tbasic_set_log_callback(Quiet);
    FuzzClock clock;
    Senders senders;
    NackModule module(1, &clock, &senders, &senders);
    senders.module = &module;
    NackTracker tracker(2);
    NackTracker service;  // the RTC service's composition
    for (size_t at = 0; at + 7 <= size; at += 7) {
        const uint8_t *p = data + at;
        const uint16_t seq = static_cast<uint16_t>(p[1] << 8 | p[2]);
        const uint32_t value = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[4]) << 16 |
                               static_cast<uint32_t>(p[5]) << 8 | p[6];
        switch (p[0] % 13) {
        case 0: module.OnPacket(seq, value & 1, value & 2); break;
        case 1: clock.now += value % 100000; break;
        case 2:
            // An early run moves the next one at most one interval further on.
            module.Process();
            if (module.TimeUntilNextProcess() < 0 || module.TimeUntilNextProcess() >= 2 * NackModule::PROCESS_INTERVAL_MS)
                std::abort();
            break;
        case 3: module.SetRtt(static_cast<int32_t>(value)); break;
        case 4: module.ClearBefore(seq); break;
        case 5: module.ClearAll(); break;
        case 6: tracker.OnReceived(seq, value); break;
        case 7: tracker.OnDecoded(seq, value); break;
        case 8: {
            const std::vector<uint16_t> list = tracker.MissingList(static_cast<int32_t>(value));
            if (list.size() > tracker.MissingCount())
                std::abort();
            CheckOrder(list);
            break;
        }
        case 9: tracker.SetListLimit(static_cast<int16_t>(seq)); break;
        case 10: tracker.SetSampleRate(static_cast<int32_t>(value)); break;
        case 11: tracker.Restart(); break;
        case 12: {
            const int32_t played = (value & 0x80000000u) ? -1 : static_cast<int32_t>(value & 0xFFFF);
            const std::vector<uint16_t> ask = service.OnPacket(seq, value, played);
            CheckOrder(ask);
            if (service.MissingCount() > static_cast<size_t>(service.ListLimit()))
                std::abort();
            break;
        }
        }
        if (module.NackListSize() > NackModule::MAX_NACK_PACKETS)
            std::abort();
        if (tracker.MissingCount() > static_cast<size_t>(tracker.ListLimit()))
            std::abort();
    }
    return 0;
}
