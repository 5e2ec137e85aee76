/*
 * Keeps sent media packets in a ring where Store overwrites the oldest slot and Get looks a packet
 * up by sequence number, both under one mutex.
 */
#include "qvf/plugin/rtcsvc/rtc_history.h"

#include <algorithm>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"

CRtcPacketHistory::CRtcPacketHistory() : m_ring(SIZE) {}

CRtcPacketHistory::~CRtcPacketHistory()
{
    for (Entry &e : m_ring)
        RtcReleaseBuffer(e.buffer);
}

bool CRtcPacketHistory::Holds(const Entry &e, uint16_t seq) const
{
    return e.stored && e.buffer && RtcRecordOf<RtcMediaRecord>(e.buffer)->seq == seq;
}

void CRtcPacketHistory::Store(uint8_t *buffer)
{
    if (!buffer)
        return;
    RcRetain(buffer);
    uint8_t *old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Entry &e = m_ring[m_nPos];
        old = e.buffer;
        e.buffer = buffer;
        e.sentTick = TuGetTickCount();
        e.stored = true;
        e.resent = false;
        m_nPos = (m_nPos + 1) % SIZE;
    }
    // Released outside the lock to keep the critical section short; null until the ring has
    // wrapped.
    RtcReleaseBuffer(old);
}

uint8_t *CRtcPacketHistory::Get(uint16_t seq, int32_t minElapsedMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // First guess: the newest entry moved by the sequence distance.
    size_t newest = (m_nPos + SIZE - 1) % SIZE;
    Entry *found = nullptr;
    if (m_ring[newest].buffer) {
        // The 16-bit signed distance survives sequence wrap: newest 2 and wanted 65534 give 4, so
        // the guess is four slots back.
        int16_t back = static_cast<int16_t>(RtcRecordOf<RtcMediaRecord>(m_ring[newest].buffer)->seq - seq);
        if (back >= 0 && back < SIZE) {
            Entry &guess = m_ring[(newest + SIZE - static_cast<size_t>(back)) % SIZE];
            if (Holds(guess, seq))
                found = &guess;
        }
    }
    // Covers rings whose sequence numbers are not consecutive, where the guess misses.
    for (size_t i = 0; !found && i < SIZE; ++i)
        if (Holds(m_ring[i], seq))
            found = &m_ring[i];
    if (!found)
        return nullptr;
    uint32_t now = TuGetTickCount();
    // Only a repeated resend is held back; the first request is served however recent the original
    // send.
    if (minElapsedMs > 0 && found->resent && TuTickDiff(now, found->sentTick) < minElapsedMs)
        return nullptr;
    found->resent = true;
    found->sentTick = now;
    return found->buffer;
}
