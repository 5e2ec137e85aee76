#include "qvf/plugin/streampub/bbr_paced_sender.h"

namespace {

// a is newer than b in 16-bit sequence space.
bool IsNewerSeq(uint16_t a, uint16_t b) { return a != b && static_cast<uint16_t>(a - b) < 0x8000; }

} // namespace

BbrPacedSender::BbrPacedSender(const SystemClock *clock, PacketSender *sender)
    : m_pClock(clock), m_pSender(sender), m_nLastSendMs(clock->TimeInMilliseconds()), m_nScheduleMs(m_nLastSendMs)
{
}

void BbrPacedSender::NothingToSend(bool queueEmpty)
{
    // Only a queue that ran dry limits the rate by the application; a full window means the
    // path held the data back, and samples taken then are real delivery rates.
    if (queueEmpty)
        m_bAppLimited = true;
    m_nInterval = 1;
    m_bOnSchedule = false;
}

void BbrPacedSender::Process()
{
    const int64_t now = m_pClock->TimeInMilliseconds();
    if (m_queue.empty() ||
        (m_queue.front().size + m_nOutstanding > m_nWindow && now - m_nLastSendMs < WINDOW_ESCAPE_MS)) {
        NothingToSend(m_queue.empty());
        return;
    }
    const PacedPacketInfo info;
    for (;;) {
        const Entry e = m_queue.front();
        const int rc = m_pSender->TimeToSendPacket(e.ssrc, e.seq, e.captureMs, m_bAppLimited, e.retransmission, info);
        if (rc == PacketSender::STOP)
            return;
        m_queue.pop_front();
        if (rc == PacketSender::UNKNOWN) {
            if (m_queue.empty()) {
                NothingToSend(true);
                return;
            }
            continue;
        }
        if (rc == PacketSender::SENT)
            m_nOutstanding += e.size;
        // A send a little late (the thread woke late) keeps the schedule: the next interval runs
        // from when this send was due, so late wake-ups do not pile up into a lower rate. After
        // a pause (nothing to send, a full window) or far behind, the schedule starts again now.
        const int64_t due = m_nScheduleMs + m_nInterval;
        m_nScheduleMs = m_bOnSchedule && now >= due && now - due <= MAX_CATCH_UP_MS ? due : now;
        m_bOnSchedule = true;
        m_nLastSendMs = now;
        break;
    }
    if (m_queue.empty()) {
        NothingToSend(true);
        return;
    }
    const uint32_t rate = m_nPacingRate ? m_nPacingRate : 1;
    const uint64_t bits = static_cast<uint64_t>(m_queue.front().size) * 8000;
    m_nInterval = static_cast<int64_t>((bits + rate / 2) / rate);
    m_fRoundingError += static_cast<float>(m_nInterval) - static_cast<float>(bits) / static_cast<float>(rate);
}

int64_t BbrPacedSender::TimeUntilNextProcess()
{
    if (m_fRoundingError > 1)
        m_fRoundingError = 1;
    else if (m_fRoundingError < -0.9f)
        m_fRoundingError = -1;
    const int64_t now = m_pClock->TimeInMilliseconds();
    int64_t wait = m_nScheduleMs + m_nInterval - now;
    if (m_fRoundingError == 1 || m_fRoundingError == -1) {
        m_nInterval -= static_cast<int64_t>(m_fRoundingError);
        wait = m_nScheduleMs + m_nInterval - now;
        m_fRoundingError = 0;
    }
    return wait < 0 ? 0 : wait;
}

void BbrPacedSender::SetPacingRates(uint32_t pacingRateBps, uint32_t congestionWindow)
{
    m_nPacingRate = pacingRateBps;
    m_nWindow = congestionWindow;
}

void BbrPacedSender::OnBytesAcked(uint32_t bytes)
{
    m_nOutstanding = bytes >= m_nOutstanding ? 0 : m_nOutstanding - bytes;
    m_bAppLimited = false;
}

void BbrPacedSender::InsertPacket(uint32_t priority, uint32_t ssrc, uint16_t seq, int64_t captureMs, uint32_t size,
                                  bool retransmission)
{
    const int64_t now = m_pClock->TimeInMilliseconds();
    if (captureMs < 0)
        captureMs = now;
    const Entry entry{priority, ssrc, seq, captureMs, now, size, retransmission};
    if (!retransmission) {
        m_queue.push_back(entry);
        return;
    }
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->seq == seq)
            return;
        if (it->captureMs > captureMs || (it->captureMs == captureMs && IsNewerSeq(it->seq, seq))) {
            m_queue.insert(it, entry);
            return;
        }
    }
    m_queue.push_back(entry);
}

size_t BbrPacedSender::RemovePackets(const std::unordered_set<uint16_t> &seqs)
{
    size_t removed = 0;
    if (seqs.empty())
        return 0;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (seqs.count(it->seq)) {
            it = m_queue.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}
