#include "qvf/rtc_common/nack_tracker.h"

NackTracker::NackTracker() : NackTracker(REORDER_MARGIN)
{
    SetListLimit(HISTORY_LIMIT + 1);
}

NackTracker::NackTracker(int32_t threshold) : m_nThreshold(threshold) {}

void NackTracker::SetSampleRate(int hz)
{
    if (hz >= 1000)
        m_nSampleRateKhz = hz / 1000;
}

int64_t NackTracker::PlayDelay(uint32_t timestamp) const
{
    // Signed: a timestamp behind the playout point is late, not 74 hours ahead.
    return static_cast<int32_t>(timestamp - m_nLastDecTs) / m_nSampleRateKhz;
}

uint32_t NackTracker::EstimateTimestamp(uint16_t seq) const
{
    return static_cast<uint16_t>(seq - m_nLastDecSeq) * static_cast<uint32_t>(m_nSamplesPerPacket) + m_nLastDecTs;
}

void NackTracker::EraseUpTo(uint16_t seq)
{
    while (!m_list.empty() && RtpSeqAtOrAhead(seq, m_list.begin()->first))
        m_list.erase(m_list.begin());
}

void NackTracker::OnReceived(uint16_t seq, uint32_t timestamp)
{
    if (!m_bAnyReceived) {
        m_bAnyReceived = true;
        m_nLastRecvSeq = seq;
        m_nLastRecvTs = timestamp;
        if (!m_bAnyDecoded) {
            m_nLastDecSeq = seq;
            m_nLastDecTs = timestamp;
        }
        return;
    }
    if (seq == m_nLastRecvSeq)
        return;
    m_list.erase(seq);
    if (RtpSeqIsNewer(m_nLastRecvSeq, seq))
        return;  // an old packet: only no longer missing
    const uint16_t gap = static_cast<uint16_t>(seq - m_nLastRecvSeq);
    m_nSamplesPerPacket = static_cast<int32_t>((timestamp - m_nLastRecvTs) / gap);
    // What the limit would trim after this packet goes first, so the list never spans more
    // than the limit and a far jump adds only the numbers that stay.
    const uint16_t trimPoint = static_cast<uint16_t>(seq - m_nListLimit - 1);
    EraseUpTo(trimPoint);
    const uint16_t lateBefore = static_cast<uint16_t>(seq - m_nThreshold);
    for (auto &entry : m_list)
        if (RtpSeqIsNewer(lateBefore, entry.first))
            entry.second.missing = true;
    uint16_t n = static_cast<uint16_t>(m_nLastRecvSeq + 1);
    if (RtpSeqIsNewer(trimPoint, m_nLastRecvSeq))
        n = static_cast<uint16_t>(trimPoint + 1);
    for (; RtpSeqIsNewer(seq, n); ++n) {
        const uint32_t estimated = EstimateTimestamp(n);
        m_list[n] = Element{PlayDelay(estimated), estimated, RtpSeqIsNewer(lateBefore, n)};
    }
    m_nLastRecvSeq = seq;
    m_nLastRecvTs = timestamp;
    TrimList();
}

void NackTracker::OnDecoded(uint16_t seq, uint32_t timestamp)
{
    if (m_bAnyDecoded && !RtpSeqIsNewer(seq, m_nLastDecSeq)) {
        if (seq == m_nLastDecSeq) {
            // The consumer stood still: one 10 ms playout step went by.
            while (!m_list.empty() && m_list.begin()->second.timeToPlayMs <= PLAYOUT_STEP_MS)
                m_list.erase(m_list.begin());
            for (auto &entry : m_list)
                entry.second.timeToPlayMs -= PLAYOUT_STEP_MS;
            m_nLastDecTs += static_cast<uint32_t>(PLAYOUT_STEP_MS * m_nSampleRateKhz);
        }
        return;
    }
    if (timestamp == UNKNOWN_TIMESTAMP) {
        // Modular arithmetic: a signed distance times the step, wrapped like the timestamps.
        const int32_t back = static_cast<int16_t>(static_cast<uint16_t>(seq - m_nLastRecvSeq));
        const uint32_t step = static_cast<uint32_t>(m_nSamplesPerPacket);
        timestamp = m_bAnyReceived ? static_cast<uint32_t>(back) * step + m_nLastRecvTs : 0;
    }
    m_nLastDecSeq = seq;
    m_nLastDecTs = timestamp;
    EraseUpTo(seq);
    for (auto &entry : m_list)
        entry.second.timeToPlayMs = PlayDelay(entry.second.estimatedTs);
    m_bAnyDecoded = true;
}

std::vector<uint16_t> NackTracker::MissingList(int64_t rttMs) const
{
    std::vector<uint16_t> list;
    for (const auto &entry : m_list)
        if (entry.second.missing && entry.second.timeToPlayMs > rttMs)
            list.push_back(entry.first);
    return list;
}

void NackTracker::SetListLimit(int n)
{
    if (n < 1 || n > MAX_LIST_LIMIT)
        return;
    m_nListLimit = n;
    TrimList();
}

void NackTracker::Restart()
{
    const int32_t threshold = m_nThreshold;
    const int limit = m_nListLimit;
    *this = NackTracker(threshold);
    m_nListLimit = limit;
}

std::vector<uint16_t> NackTracker::OnPacket(uint16_t seq, uint32_t timestamp, int32_t played)
{
    // A jump beyond the window: the stream starts over here. Every number between would be
    // trimmed at once or asked for in vain.
    if (m_bAnyReceived && RtpSeqIsNewer(seq, m_nLastRecvSeq) &&
        static_cast<uint16_t>(seq - m_nLastRecvSeq) > m_nListLimit)
        Restart();
    const bool first = !m_bAnyReceived;
    OnReceived(seq, timestamp);
    if (first && !m_bAnyDecoded)
        OnDecoded(seq, timestamp);  // the consumer starts at the first packet
    if (played >= 0)
        OnDecoded(static_cast<uint16_t>(played), UNKNOWN_TIMESTAMP);
    return MissingList(MIN_TIME_LEFT_MS);
}
