/*
 * Turns the arrival order of one stream's packets into retransmission requests. OnPacket takes
 * late numbers off the list, has AddMissing list a gap and picks first requests by sequence;
 * Process repeats the walk by time. Both choose the batch under m_lock and send it after release.
 * Whatever removes list entries must keep m_nUnsent equal to the entries whose sentMs is -1,
 * because OnPacket relies on it to skip the walk.
 */
#include "qvf/rtc_common/nack_module.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "qvf/lib/common/tbasic.h"

namespace {

const size_t kHistogramBuckets = 10;
const size_t kHistogramValues = 128;

template <typename Container>
void EraseBefore(Container &c, int64_t ext)
{
    c.erase(c.begin(), c.lower_bound(ext));
}

}  // namespace

NackModule::NackModule(uint32_t streamId, RtcClock *clock, NackSender *nackSender,
                       KeyFrameRequestSender *keyFrameSender)
    : m_nStreamId(streamId),
      m_pClock(clock),
      m_pNackSender(nackSender),
      m_pKeyFrameSender(keyFrameSender),
      m_reordering(kHistogramBuckets, kHistogramValues)
{
    assert(clock && nackSender && keyFrameSender);
}

size_t NackModule::WaitPackets(float probability) const
{
    if (m_reordering.ValueCount() == 0)
        return 0;
    return m_reordering.BucketForProbability(probability);
}

int NackModule::OnPacket(uint16_t seq, bool isKeyFrame, bool isRestored)
{
    std::vector<uint16_t> batch;
    bool wantKeyFrame = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bInitialized) {
            m_nNewestSeq = seq;
            m_nNewestExt = seq;
            if (isKeyFrame)
                m_keyFrames.insert(m_nNewestExt);
            m_bInitialized = true;
            return 0;
        }
        if (seq == m_nNewestSeq)
            return 0;
        // Taken before m_nNewestSeq moves, since Extend measures from it: with the newest at 65535
        // (extended 65535), packet 1 becomes 65537 and sorts after it.
        const int64_t ext = Extend(seq);
        if (RtpSeqIsNewer(m_nNewestSeq, seq)) {
            // Late: a packet asked for, or reordered before it was.
            auto it = m_nackList.find(ext);
            if (it == m_nackList.end())
                return 0;
            const int retries = it->second.retries;
            if (it->second.sentMs == -1)
                --m_nUnsent;
            m_nackList.erase(it);
            return retries;
        }
        if (isKeyFrame) {
            m_keyFrames.insert(ext);
            EraseBefore(m_keyFrames, ext - MAX_PACKET_AGE);
        }
        // A restored packet does not move the newest number. With the newest at 10, restored 11 is
        // only remembered; when 12 arrives, the gap covers 11 and AddMissing skips it.
        if (isRestored) {
            m_restored.insert(ext);
            EraseBefore(m_restored, ext - MAX_PACKET_AGE);
            return 0;
        }
        // The cast wraps 65535 + 1 to 0; in plain int arithmetic packet 0 after 65535 would look
        // like a gap.
        const bool gap = seq != static_cast<uint16_t>(m_nNewestSeq + 1);
        int64_t now;
        if (!gap) {
            // The next packet: nothing to add, so only what ages out or falls due matters, and
            // the clock is read only when a number waits for its first NACK.
            m_nNewestSeq = seq;
            m_nNewestExt = ext;
            EraseListedBefore(ext - MAX_PACKET_AGE);
            if (m_nUnsent == 0)
                return 0;
            now = m_pClock->TimeInMilliseconds();
        } else {
            now = m_pClock->TimeInMilliseconds();
            // Must run before the newest number moves, because Extend still measures from the old
            // one. Newest 10 and packet 15 list 11 to 14; the end is exclusive.
            wantKeyFrame = AddMissing(static_cast<uint16_t>(m_nNewestSeq + 1), seq, now);
            m_nNewestSeq = seq;
            m_nNewestExt = ext;
        }
        if (m_nUnsent != 0 && now >= m_nFirstDueMs)
            batch = CollectBatch(BY_SEQ_ONLY, now);
    }
    // Outside the lock: a sender may call back into the module.
    if (wantKeyFrame)
        m_pKeyFrameSender->RequestKeyFrame(m_nStreamId);
    if (!batch.empty())
        m_pNackSender->SendNack(m_nStreamId, batch);
    return 0;
}

bool NackModule::AddMissing(uint16_t start, uint16_t end, int64_t now)
{
    const int64_t startExt = Extend(start);
    EraseListedBefore(Extend(end) - MAX_PACKET_AGE);
    const size_t count = static_cast<uint16_t>(end - start);
    if (count == 0)
        return false;
    // With 990 listed and 20 new the total is 1010, so key frames are tried oldest first until at
    // least 10 old entries are gone.
    if (m_nackList.size() + count > MAX_NACK_PACKETS) {
        while (m_nackList.size() + count > MAX_NACK_PACKETS && DropUntilKeyFrame()) {
        }
        if (m_nackList.size() + count > MAX_NACK_PACKETS) {
            // The new gap is given up too: the return comes before any of its numbers is added.
            m_nackList.clear();
            m_nUnsent = 0;
            tbaisc_printf(TBASIC_TRACE_LEVEL, "NACK list full, clearing NACK list and requesting keyframe.");
            return true;
        }
    }
    const uint16_t wait = static_cast<uint16_t>(WaitPackets(0.5f));
    for (size_t i = 0; i < count; ++i) {
        const int64_t ext = startExt + static_cast<int64_t>(i);
        if (!m_restored.empty() && m_restored.count(ext))
            continue;
        const uint16_t seq = static_cast<uint16_t>(start + i);
        // Every listed number is newer than the rest: it goes at the end.
        m_nackList.emplace_hint(m_nackList.end(), ext, NackInfo{seq, static_cast<uint16_t>(seq + wait), now, -1, 0});
        ++m_nUnsent;
        // Numbers created now fall due 10 ms later, so the packet that reveals a gap never asks
        // for it itself; a later packet or Process does.
        m_nFirstDueMs = std::min(m_nFirstDueMs, now + SEND_NACK_DELAY_MS);
    }
    return false;
}

// Returns true only when the list got shorter, so the caller's loop makes progress. The key frame
// used stays in the set; if called again, nothing lies before it, so it is dropped and the next
// one is tried.
bool NackModule::DropUntilKeyFrame()
{
    while (!m_keyFrames.empty()) {
        auto keep = m_nackList.lower_bound(*m_keyFrames.begin());
        if (keep != m_nackList.begin()) {
            EraseRange(m_nackList.begin(), keep);
            return true;
        }
        m_keyFrames.erase(m_keyFrames.begin());
    }
    return false;
}

void NackModule::EraseRange(NackList::iterator first, NackList::iterator last)
{
    for (auto it = first; it != last; ++it)
        if (it->second.sentMs == -1)
            --m_nUnsent;
    m_nackList.erase(first, last);
}

void NackModule::EraseListedBefore(int64_t ext)
{
    if (!m_nackList.empty() && m_nackList.begin()->first < ext)
        EraseRange(m_nackList.begin(), m_nackList.lower_bound(ext));
}

std::vector<uint16_t> NackModule::CollectBatch(BatchMode mode, int64_t now)
{
    std::vector<uint16_t> batch;
    int64_t firstCreated = std::numeric_limits<int64_t>::max();
    for (auto it = m_nackList.begin(); it != m_nackList.end();) {
        NackInfo &info = it->second;
        const bool delayPassed = now - info.createdMs >= SEND_NACK_DELAY_MS;
        // With sentMs at -1 this reads now + 1 >= RTT, so once the clock is past the RTT, Process
        // also sends first requests. Otherwise, at RTT 100, a number asked for at 1010 is due
        // again from 1110.
        const bool byTime = now - info.sentMs >= m_nRttMs;
        const bool bySeq = info.sentMs == -1 && RtpSeqAtOrAhead(m_nNewestSeq, info.sendAtSeq);
        if (delayPassed && ((mode == BY_SEQ_ONLY && bySeq) || (mode == BY_TIME_ONLY && byTime))) {
            batch.push_back(info.seq);
            if (info.sentMs == -1 && now != -1)  // a NACK at time -1 reads as never sent
                --m_nUnsent;
            ++info.retries;
            info.sentMs = now;
            // The tenth request is already in the batch when the entry goes. m_nUnsent was lowered
            // at the first request, so a plain erase keeps it right.
            if (info.retries >= MAX_NACK_RETRIES) {
                tbaisc_printf(TBASIC_TRACE_LEVEL, "Sequence number %d removed from NACK list due to max retries.",
                              info.seq);
                it = m_nackList.erase(it);
                continue;
            }
        }
        if (info.sentMs == -1)
            firstCreated = std::min(firstCreated, info.createdMs);
        ++it;
    }
    // With nothing unsent the maximum is kept as it is; adding the delay would overflow it.
    m_nFirstDueMs = firstCreated == std::numeric_limits<int64_t>::max() ? firstCreated
                                                                        : firstCreated + SEND_NACK_DELAY_MS;
    return batch;
}

void NackModule::ClearBefore(uint16_t seq)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int64_t ext = Extend(seq);
    EraseListedBefore(ext);
    EraseBefore(m_keyFrames, ext);
    EraseBefore(m_restored, ext);
}

// The newest number survives, so a jump after this is still listed from the old position.
// m_nFirstDueMs may stay stale: OnPacket does not test it while m_nUnsent is 0.
void NackModule::ClearAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nackList.clear();
    m_nUnsent = 0;
    m_keyFrames.clear();
    m_restored.clear();
}

void NackModule::SetRtt(int64_t rttMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nRttMs = rttMs;
}

int NackModule::TraceGap(uint16_t seq)
{
    const uint16_t last = m_nLastTracedSeq.exchange(seq);
    if (seq != static_cast<uint16_t>(last + 1))
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]Missing<%d-%d>", static_cast<void *>(this), last, seq);
    return 0;
}

int64_t NackModule::TimeUntilNextProcess()
{
    // Before the first Process the stored time is -1, so the difference is negative and the result
    // is 0: due at once.
    return std::max<int64_t>(m_nNextProcessMs.load() - m_pClock->TimeInMilliseconds(), 0);
}

void NackModule::Process()
{
    const int64_t now = m_pClock->TimeInMilliseconds();
    std::vector<uint16_t> batch;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        batch = CollectBatch(BY_TIME_ONLY, now);
    }
    if (!batch.empty())
        m_pNackSender->SendNack(m_nStreamId, batch);
    const int64_t next = m_nNextProcessMs.load();
    // Later runs stay on the 20 ms grid and skip missed turns: with next 1000 and now 1047 the new
    // time is 1000 + 20 + 40 = 1060.
    if (next == -1)
        m_nNextProcessMs = now + PROCESS_INTERVAL_MS;
    else
        m_nNextProcessMs = next + PROCESS_INTERVAL_MS + (now - next) / PROCESS_INTERVAL_MS * PROCESS_INTERVAL_MS;
}

size_t NackModule::NackListSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nackList.size();
}
