#include "qvf/rtc_common/nack_tracker.h"

int64_t NackTracker::MsUntil(uint32_t expected) const
{
    return static_cast<int32_t>(expected - m_nPlayedTs) / static_cast<int32_t>(m_nSamplesPerMs);
}

void NackTracker::Insert(uint16_t seq, uint32_t timestamp)
{
    if (m_bEmpty) {
        m_bEmpty = false;
        m_nNewest = seq;
        m_nNewestTs = timestamp;
        if (!m_bPlayedKnown) {
            m_bPlayedKnown = true;
            m_nPlayed = seq;
            m_nPlayedTs = timestamp;
        }
        return;
    }
    if (seq == m_nNewest)
        return;
    m_missing.erase(seq);
    if (!IsNewer(seq, m_nNewest))
        return;  // late or reordered: only no longer missing
    uint16_t gap = static_cast<uint16_t>(seq - m_nNewest);
    if (gap > HISTORY_LIMIT + 1) {
        // A jump beyond the window: the stream starts over here. Every number between would
        // be forgotten at once or asked for in vain.
        m_missing.clear();
        m_nNewest = seq;
        m_nNewestTs = timestamp;
        return;
    }
    m_nStep = static_cast<uint32_t>(static_cast<int32_t>(timestamp - m_nNewestTs) / gap);
    for (auto &entry : m_missing)
        if (static_cast<uint16_t>(seq - entry.first) > REORDER_MARGIN)
            entry.second.ready = true;
    for (uint16_t n = static_cast<uint16_t>(m_nNewest + 1); n != seq; ++n) {
        uint32_t expected = m_nNewestTs + static_cast<uint16_t>(n - m_nNewest) * m_nStep;
        m_missing[n] = Missing{expected, MsUntil(expected), static_cast<uint16_t>(seq - n) > REORDER_MARGIN};
    }
    m_nNewest = seq;
    m_nNewestTs = timestamp;
    for (auto it = m_missing.begin(); it != m_missing.end();) {
        if (static_cast<uint16_t>(seq - it->first) > HISTORY_LIMIT + 1)
            it = m_missing.erase(it);
        else
            ++it;
    }
}

void NackTracker::UpdatePlayout(uint16_t played)
{
    if (m_bPlayedKnown && !IsNewer(played, m_nPlayed)) {
        if (played != m_nPlayed)
            return;
        // The consumer stood still for one playout step.
        for (auto it = m_missing.begin(); it != m_missing.end();) {
            if (it->second.msLeft <= PLAYOUT_STEP_MS) {
                it = m_missing.erase(it);
            } else {
                it->second.msLeft -= PLAYOUT_STEP_MS;
                ++it;
            }
        }
        m_nPlayedTs += PLAYOUT_STEP_MS * m_nSamplesPerMs;
        return;
    }
    m_bPlayedKnown = true;
    m_nPlayed = played;
    m_nPlayedTs = m_bEmpty ? 0 : m_nNewestTs + static_cast<uint32_t>(static_cast<int16_t>(played - m_nNewest)) * m_nStep;
    for (auto it = m_missing.begin(); it != m_missing.end();) {
        if (IsNewer(played, it->first)) {
            it = m_missing.erase(it);
        } else {
            it->second.msLeft = MsUntil(it->second.expected);
            ++it;
        }
    }
}

std::vector<uint16_t> NackTracker::OnPacket(uint16_t seq, uint32_t timestamp, int32_t played)
{
    Insert(seq, timestamp);
    if (played >= 0)
        UpdatePlayout(static_cast<uint16_t>(played));
    std::vector<uint16_t> list;
    for (const auto &entry : m_missing)
        if (entry.second.ready && entry.second.msLeft > MIN_TIME_LEFT_MS)
            list.push_back(entry.first);
    return list;
}
