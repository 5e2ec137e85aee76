#include "qvf/plugin/streampub/bbr_paced_sender.h"

namespace {

// a is newer than b in 16-bit sequence space.
bool IsNewerSeq(uint16_t a, uint16_t b) { return a != b && static_cast<uint16_t>(a - b) < 0x8000; }

} // namespace

BbrPacedSender::BbrPacedSender(const SystemClock *clock, PacketSender *sender)
    : m_pClock(clock), m_pSender(sender), m_nLastSendMs(clock->TimeInMilliseconds())
{
}

void BbrPacedSender::NothingToSend()
{
    m_bAppLimited = true;
    m_nInterval = 1;
}

void BbrPacedSender::Process()
{
    const int64_t now = m_pClock->TimeInMilliseconds();
    if (m_queue.empty() ||
        (m_queue.front().size + m_nOutstanding > m_nWindow && now - m_nLastSendMs < WINDOW_ESCAPE_MS)) {
        NothingToSend();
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
                NothingToSend();
                return;
            }
            continue;
        }
        if (rc == PacketSender::SENT)
            m_nOutstanding += e.size;
        m_nLastSendMs = now;
        break;
    }
    if (m_queue.empty()) {
        NothingToSend();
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
    int64_t wait = m_nLastSendMs + m_nInterval - now;
    if (m_fRoundingError == 1 || m_fRoundingError == -1) {
        m_nInterval -= static_cast<int64_t>(m_fRoundingError);
        wait = m_nLastSendMs + m_nInterval - now;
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
