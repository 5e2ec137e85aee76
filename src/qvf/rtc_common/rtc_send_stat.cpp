/*
 * Counts what a sender puts out and gets acknowledged, and keeps the reports the server sends
 * back. Compute turns the counters into one ring entry per period and clears them; DivideShares
 * then scales the newest entries of several records by encoder weight. Decoded stream reports go
 * through CRtcStatHistory::Push into a second ring, which RemoteLossLevel and Differences read.
 * Both ring indexes start at -1, meaning nothing is stored, so the first write lands in slot 0.
 */
#include "qvf/rtc_common/rtc_send_stat.h"

#include "qvf/rtc_common/rtc_body_reader.h"

namespace {

const int64_t kPeriodMs = 2000;
// A report exactly this old still counts in RemoteLossLevel, which skips only above the limit, but
// is old for Differences, which tests with >=.
const int64_t kFreshMs = 5000;
const uint32_t kMaxUuid = 256;

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

// A share in 1/256 of a count; nothing sent in the period gives 0.
int32_t Share256(int32_t part, int32_t whole)
{
    return whole == 0 ? 0 : Trunc(static_cast<float>(part) * 256.0f / static_cast<float>(whole));
}

} // namespace

// ---------------------------------------------------------------- CRtcSendStat

void CRtcSendStat::OnOutput(int len, int xmit)
{
    m_nPacketsSent++;
    if (xmit >= 0)
        m_nBytesSent += len;
    if (xmit > 1) {
        m_nBytesRetrans += len;
        m_nPacketsRetrans++;
    }
}

void CRtcSendStat::OnAcked(int len) { m_nBytesAcked += len; }

void CRtcSendStat::OnTcpSend(int len, int ms)
{
    m_nBytesAcked += len;
    m_nTcpSendMs += ms;
}

void CRtcSendStat::OnBacklog(bool low, int64_t now)
{
    // Idle time is added when the backlog leaves the low state: low at 1000 and not low at 1400
    // adds 400 ms.
    uint8_t state = low ? 1 : 0;
    if (state == 0 && m_nBacklogLow != 0)
        m_nIdleMs += static_cast<int32_t>(now - m_nLastBacklogChange);
    m_nBacklogLow = state;
    m_nLastBacklogChange = now;
}

void CRtcSendStat::AddEncoded(int bytes)
{
    m_nEncodedBytes.fetch_add(bytes);
    m_nEncodedFrames.fetch_add(1);
}

bool CRtcSendStat::Compute(int64_t now)
{
    if (m_nLastCompute == 0) {
        m_nLastCompute = now;
        // Idle time counts from here when no backlog change was reported yet.
        if (m_nLastBacklogChange == 0)
            m_nLastBacklogChange = now;
        return false;
    }
    if (now - m_nLastCompute <= kPeriodMs)
        return false;
    float period = static_cast<float>(now - m_nLastCompute);
    float acked;
    if (m_nTcpSendMs > 0) {
        // With timed TCP sends the rate covers only the time spent sending, and the rest of the
        // period replaces any backlog idle time. 250000 bytes in 500 ms give 4000000 bits per
        // second; a 2500 ms period then has 2000 ms idle.
        m_nIdleMs = static_cast<int32_t>(period) - m_nTcpSendMs;
        acked = static_cast<float>(m_nBytesAcked) * 8000.0f / static_cast<float>(m_nTcpSendMs);
    } else {
        if (m_nBacklogLow == 1)
            m_nIdleMs += static_cast<int32_t>(now - m_nLastBacklogChange);
        // Idle time is taken out of the divisor; when it fills the period, the divisor becomes 1
        // ms instead of zero or less.
        acked = static_cast<float>(m_nIdleMs) < period
                    ? static_cast<float>(m_nBytesAcked) * 8000.0f / (period - static_cast<float>(m_nIdleMs))
                    : static_cast<float>(m_nBytesAcked) * 8000.0f;
    }
    // exchange reads and clears in one step, so bytes another thread adds meanwhile fall into the
    // next period instead of being lost.
    int32_t encodedBytes = m_nEncodedBytes.exchange(0);
    int32_t encodedFrames = m_nEncodedFrames.exchange(0);
    m_nLatest = (m_nLatest + 1) % RTC_QOS_ENTRIES;
    m_nCount++;
    int32_t *e = m_entries[m_nLatest].v;
    e[RTC_QOS_SEND_RATE] = Trunc(static_cast<float>(m_nBytesSent) * 8000.0f / period);
    e[RTC_QOS_RETRANS_BYTES] = Share256(m_nBytesRetrans, m_nBytesSent);
    e[RTC_QOS_PACKETS] = m_nPacketsSent;
    e[RTC_QOS_RETRANS_PACKETS] = Share256(m_nPacketsRetrans, m_nPacketsSent);
    e[RTC_QOS_ENCODED_RATE] = Trunc(static_cast<float>(encodedBytes) * 8000.0f / period);
    e[RTC_QOS_ACKED_RATE] = Trunc(acked);
    e[RTC_QOS_FRAME_RATE] = Trunc(static_cast<float>(encodedFrames) * 1000.0f / period);
    e[RTC_QOS_IDLE] = Trunc(static_cast<float>(m_nIdleMs) * 256.0f / period);
    e[RTC_QOS_WEIGHT] = m_nEncoderWeight.load();
    m_nLastCompute = now;
    m_nLastBacklogChange = now;
    m_nBytesSent = m_nBytesRetrans = m_nPacketsSent = m_nPacketsRetrans = 0;
    m_nBytesAcked = m_nIdleMs = m_nTcpSendMs = 0;
    m_fShare = 1.0f;
    return true;
}

void CRtcSendStat::DivideShares(const std::vector<CRtcSendStat *> &records)
{
    // The sum must be complete before a share is taken. Weights 300 and 100 give shares 0.75 and
    // 0.25, so a send rate of 800000 becomes 600000 in the first record. Scaling is in place: a
    // second call on the same entries would scale them again.
    float sum = 0;
    for (const CRtcSendStat *r : records)
        sum += r->Latest() ? static_cast<float>(r->Latest()->v[RTC_QOS_WEIGHT]) : 0.0f;
    for (CRtcSendStat *r : records) {
        const RtcQosEntry *latest = r->Latest();
        float weight = latest ? static_cast<float>(latest->v[RTC_QOS_WEIGHT]) : 0.0f;
        r->m_fShare = sum == 0 ? 1.0f : weight / sum;
        if (!latest)
            continue;
        int32_t *e = r->m_entries[r->m_nLatest].v;
        for (int field : {RTC_QOS_SEND_RATE, RTC_QOS_PACKETS, RTC_QOS_ACKED_RATE})
            e[field] = Trunc(static_cast<float>(e[field]) * r->m_fShare);
    }
}

// ---------------------------------------------------------------- bodies

bool RtcDecodeStreamStat(const uint8_t *body, uint32_t len, CRtcStreamStat &stat)
{
    if (!body && len)
        return false;
    CRtcBodyReader r{body, len};
    // Fields are read into a local and copied at the end, so a short body leaves the caller's
    // struct unchanged.
    CRtcStreamStat s;
    if (!r.GetText(s.uuid, kMaxUuid) || !r.Get32(s.session) || !r.GetI32(s.upR) || !r.GetI32(s.dnI) ||
        !r.GetI32(s.dnO) || !r.GetI32(s.dnD) || !r.GetI32(s.dnRe) || !r.GetI32(s.number) || !r.GetI32(s.time))
        return false;
    stat = s;
    return true;
}

bool RtcDecodeStreamCtrlBody(const uint8_t *body, uint32_t len, RtcStreamCtrlBody &ctrl)
{
    if (!body && len)
        return false;
    CRtcBodyReader r{body, len};
    RtcStreamCtrlBody c;
    if (!r.GetText(c.uuid, kMaxUuid) || !r.Get32(c.session) || !r.Get32(c.ctrlId) || !r.Get32(c.wParam) ||
        !r.Get32(c.lParam))
        return false;
    ctrl = c;
    return true;
}

// ---------------------------------------------------------------- CRtcStatHistory

void CRtcStatHistory::Push(const CRtcStreamStat &stat, int64_t tick)
{
    m_nLatest = (m_nLatest + 1) % RTC_STAT_REPORTS;
    m_nCount++;
    Report &r = m_reports[m_nLatest];
    r.number = stat.number;
    r.time = stat.time;
    r.upR = stat.upR;
    r.dnI = stat.dnI;
    r.dnO = stat.dnO;
    r.dnD = stat.dnD;
    r.dnRe = stat.dnRe;
    r.tick = tick;
}

int CRtcStatHistory::RemoteLossLevel(int64_t now) const
{
    if (m_nLatest < 0)
        return 0;
    int filled = m_nCount < RTC_STAT_REPORTS ? m_nCount : RTC_STAT_REPORTS;
    int level = 0;
    for (int i = 0; i < filled; ++i) {
        // Adding the ring size keeps the index from going negative: with the newest in slot 1, i =
        // 3 gives slot 8.
        const Report &r = m_reports[(m_nLatest - i + RTC_STAT_REPORTS) % RTC_STAT_REPORTS];
        if (now - r.tick > kFreshMs)
            continue;
        if (r.dnRe >= 5)
            return 5;
        if (r.dnRe >= 4)
            level++;
    }
    return level;
}

void CRtcStatHistory::Differences(int64_t now, float share, uint32_t out[6]) const
{
    for (int i = 0; i < 6; ++i)
        out[i] = 0;
    if (m_nLatest < 0 || m_nCount < 3)
        return;
    const Report &l = m_reports[m_nLatest];
    const Report &p = m_reports[(m_nLatest + RTC_STAT_REPORTS - 1) % RTC_STAT_REPORTS];
    if (now - l.tick >= kFreshMs && now - p.tick >= kFreshMs)
        return;
    // Unsigned subtraction wraps where a signed one could overflow. upR's difference goes back to
    // signed for scaling, so a fall from 100 to 80 at share 0.5 gives -10; the step through
    // int64_t avoids casting a negative float straight to unsigned, which is undefined.
    auto diff = [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) - static_cast<uint32_t>(b); };
    out[0] = diff(l.time, p.time);
    float up = static_cast<float>(static_cast<int32_t>(diff(l.upR, p.upR))) * share;
    out[1] = static_cast<uint32_t>(static_cast<int64_t>(up));
    out[2] = diff(l.dnI, p.dnI);
    out[3] = diff(l.dnO, p.dnO);
    out[4] = diff(l.dnD, p.dnD);
    out[5] = diff(l.dnRe, p.dnRe);
}
