// CRtcsvc: send statistics, QoS notices to the capture chains, the server's stream reports and
// the drain/probe transcoding control.
#include "qvf/plugin/rtcsvc/rtcsvc.h"

#include <ace/OS_NS_stdlib.h>

#include <algorithm>
#include <vector>

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_connection.h"

namespace {

int64_t NowMs() { return static_cast<int64_t>(TuGetTickCount()); }

} // namespace

void CRtcsvc::RecordTxStat(bool audio, long microseconds)
{
    // These system properties are running totals; ProcessStatistics turns them into figures per
    // interval by subtracting its last snapshot.
    tbasic_inc_system_property(audio ? RTCSVC_PROP_AUDIO_PACKETS : RTCSVC_PROP_VIDEO_PACKETS, 1);
    tbasic_inc_system_property(audio ? RTCSVC_PROP_AUDIO_US : RTCSVC_PROP_VIDEO_US, static_cast<int32_t>(microseconds));
}

void CRtcsvc::AddQosRecord(int kind)
{
    // The record is made before the lock is taken, so the spin lock covers only the swap. If
    // memory runs out, the kind keeps the record it had; a repeated call for a kind replaces the
    // record.
    std::unique_ptr<CRtcSendStat> record(new (std::nothrow) CRtcSendStat);
    if (!record)
        return;
    CSpinLockGuard guard(m_qosLock);
    m_qos[kind] = std::move(record);
}

int CRtcsvc::GetRemoteLossLevel()
{
    CSpinLockGuard guard(m_qosLock);
    return m_statHistory.RemoteLossLevel(NowMs());
}

void CRtcsvc::OnStreamCtrl(CRtcConnection *, const uint8_t *packet, uint32_t size)
{
    // Precondition: size is at least RTC_PACKET_HEADER. The type is read at offset 4, and the body
    // length is an unsigned difference that would wrap for anything shorter.
    uint32_t type = RtcGet32(packet + 4);
    const uint8_t *body = packet + RTC_PACKET_HEADER;
    uint32_t len = size - RTC_PACKET_HEADER;
    switch (type) {
    case RTC_PKT_STREAM_CTRL_REQ:
    case RTC_PKT_STREAM_CTRL_RSP: {
        RtcStreamCtrlBody ctrl;
        if (!RtcDecodeStreamCtrlBody(body, len, ctrl)) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "short stream control packet %u dropped", type);
            return;
        }
        ORX_LOG_INFO(type == RTC_PKT_STREAM_CTRL_REQ ? "ReceiveCtlReq<%s:%d>:%d-%d-%d" : "ReceiveCtlRsp<%s:%d>:%d-%d-%d",
                     LogMaskedSecret(ctrl.uuid.c_str()), ctrl.session, ctrl.ctrlId, ctrl.wParam, ctrl.lParam);
        return;
    }
    case RTC_PKT_STREAM_STAT: {
        CRtcStreamStat stat;
        if (!RtcDecodeStreamStat(body, len, stat)) {
            // A short report would put made-up values into the loss level: it is not kept.
            tbaisc_printf(TBASIC_TRACE_LEVEL, "short stream statistics packet of %u bytes dropped", size);
            return;
        }
        {
            // The report is stamped with the local arrival time, the same clock that
            // GetRemoteLossLevel passes in when it asks for the level.
            CSpinLockGuard guard(m_qosLock);
            m_statHistory.Push(stat, NowMs());
        }
        ORX_LOG_INFO("ReceiveStreamStat[%d]:upR<%d>,dnI<%d>,dnO<%d>,dnD<%d>,dnRe<%d>", stat.number, stat.upR,
                     stat.dnI, stat.dnO, stat.dnD, stat.dnRe);
        return;
    }
    default:
        return;
    }
}

void CRtcsvc::ProcessStatistics()
{
    int64_t now = NowMs();
    // Zero means that nothing was logged yet, so the first call logs at once; for that reason a
    // tick of 0 is stored as 1 below.
    if (m_nLastStatLog == 0 || now - m_nLastStatLog >= 1000) {
        int32_t props[4];
        const int ids[4] = {RTCSVC_PROP_AUDIO_PACKETS, RTCSVC_PROP_AUDIO_US, RTCSVC_PROP_VIDEO_PACKETS,
                            RTCSVC_PROP_VIDEO_US};
        for (int i = 0; i < 4; ++i)
            props[i] = tbasic_get_system_property(ids[i]);
        ORX_LOG_INFO("RtcStat, send audio %d packets in %.2f ms, send video %d packets in %.2f ms",
                     props[0] - m_txSnapshot[0], (props[1] - m_txSnapshot[1]) / 1000.0, props[2] - m_txSnapshot[2],
                     (props[3] - m_txSnapshot[3]) / 1000.0);
        std::copy(props, props + 4, m_txSnapshot);
        m_nLastStatLog = now ? now : 1;
    }
    // Everything below needs an active video connection; the log above runs without one.
    CRtcConnection *video = m_pVideoConn;
    if (!video || !video->IsActive())
        return;
    if (now - m_nLastQos > RTCSVC_QOS_MS) {
        // The kinds are copied out under the lock and notified after it is released, because
        // SendQosNotify takes m_qosLock itself. The raw record pointers stay inside the locked
        // block, since AddQosRecord may replace a record at any later moment.
        std::vector<int> kinds;
        {
            CSpinLockGuard guard(m_qosLock);
            std::vector<CRtcSendStat *> records;
            for (auto &entry : m_qos) {
                entry.second->Compute(now);
                records.push_back(entry.second.get());
                kinds.push_back(entry.first);
            }
            CRtcSendStat::DivideShares(records);
        }
        uint32_t rtt = video->GetRttMs();
        for (int kind : kinds)
            SendQosNotify(rtt, kind);
        m_nLastQos = now;
    }
    if (now - m_nLastTranscodingTick > 1000) {
        int level = GetRemoteLossLevel();
        // The pointer argument carries a plain flag, 1 for a loss level of 3 or more and 0 below,
        // so there is no memory to free with this message.
        CAsyncCtrlMsg msg(RTCSVC_CTRL_TRANSCODING_TICK, reinterpret_cast<void *>(static_cast<uintptr_t>(level >= 3)));
        PostOrxMessage(&msg, true);
        m_nLastTranscodingTick = now;
    }
}

void CRtcsvc::SendQosNotify(uint32_t rttMs, int kind)
{
    // The block travels with the message: after a successful send it is no longer ours, and only a
    // failed send frees it here. Without a record or an entry the rate words stay 0, but the
    // notice still goes out.
    auto *notice = static_cast<uint32_t *>(ACE_OS::malloc(RTC_QOS_NOTICE_WORDS * sizeof(uint32_t)));
    if (!notice)
        return;
    std::fill(notice, notice + RTC_QOS_NOTICE_WORDS, 0u);
    {
        CSpinLockGuard guard(m_qosLock);
        auto it = m_qos.find(kind);
        const CRtcSendStat *record = it == m_qos.end() ? nullptr : it->second.get();
        const RtcQosEntry *entry = record ? record->Latest() : nullptr;
        if (entry) {
            notice[0] = static_cast<uint32_t>(entry->v[RTC_QOS_ENCODED_RATE]);
            notice[1] = static_cast<uint32_t>(entry->v[RTC_QOS_ACKED_RATE]);
            notice[2] = static_cast<uint32_t>(entry->v[RTC_QOS_SEND_RATE]);
            notice[3] = static_cast<uint32_t>(entry->v[RTC_QOS_RETRANS_BYTES]);
            notice[4] = static_cast<uint32_t>(entry->v[RTC_QOS_FRAME_RATE]);
            notice[6] = static_cast<uint32_t>(entry->v[RTC_QOS_IDLE]);
        }
        m_statHistory.Differences(NowMs(), record ? record->GetShare() : 1.0f, notice + 8);
    }
    notice[5] = rttMs;
    notice[7] = m_nTsType;
    CAsyncCtrlMsg msg(RTCSVC_CTRL_QOS_NOTICE, notice);
    if (SendOrxMessage(&msg, COrxTypeIDPair(RTCSVC_CAPTURE_TASK_TYPE, static_cast<int16_t>(kind)), true) != 0)
        ACE_OS::free(notice);
}

// ---------------------------------------------------------------- transcoding control

bool CRtcsvc::TranscodingParams(const CRtcStream *stream, int32_t level, uint32_t &wParam, uint32_t &lParam) const
{
    // A negative level means the stream's own settings; false tells the caller that none were set
    // and that the outputs are untouched.
    if (level < 0) {
        if (!stream->m_bTranscodingSet)
            return false;
        wParam = stream->m_transcoding.m_wParam;
        lParam = stream->m_transcoding.m_lParam;
        return true;
    }
    // The stream's own lParam is an upper limit, with 255 standing in when none was set. Level 2
    // against an own value of 1 gives 1; without an own value it gives 2.
    uint32_t own = stream->m_bTranscodingSet ? stream->m_transcoding.m_lParam : 255u;
    wParam = 2;
    lParam = std::min(static_cast<uint32_t>(level), own);
    return true;
}

void CRtcsvc::TranscodingStream(CRtcStream *stream, int32_t level)
{
    // A null stream selects every stream that is not a capture. Each one is retained under the
    // lock and used after it, so the sends do not run under a spin lock and no stream can vanish
    // in between.
    std::vector<CRtcStream *> streams;
    {
        CSpinLockGuard guard(m_streamLock);
        for (auto &entry : m_streams) {
            if ((stream && entry.second != stream) || entry.second->IsCapture())
                continue;
            entry.second->Retain();
            streams.push_back(entry.second);
        }
    }
    for (CRtcStream *s : streams) {
        uint32_t w = s->m_transcoding.m_wParam;
        uint32_t l = s->m_transcoding.m_lParam;
        if (level >= 0)
            TranscodingParams(s, level, w, l);
        if (m_pTcpHandler)
            SendStreamCtrl(s->m_initReq.m_nSessionId, QVF_RTC_CTRL_TRANSCODING, w, l);
        s->Release();
    }
}

void CRtcsvc::OnTranscodingTick(bool drain)
{
    int64_t now = NowMs();
    if (drain) {
        // A repeated drain at level 1 changes nothing; otherwise each tick with high loss would
        // double the interval again and restart the wait.
        if (m_nTranscodingProbing == 1 && m_nTranscodingLevel == 1)
            return;
        m_nTranscodingLevel = 1;
        m_nTranscodingProbing = 1;
        TranscodingStream(nullptr, 1);
        m_nLastTranscodingStep = now;
        m_nTranscodingInterval = std::min<int64_t>(m_nTranscodingInterval * 2, RTCSVC_TRANSCODING_MAX_MS);
        ORX_LOG_INFO("TranscodingCtrl DRAIN<%d>, Level[%d], interval(%dsecs)", m_nTranscodingProbing,
                     m_nTranscodingLevel, static_cast<int>(m_nTranscodingInterval / 1000));
        return;
    }
    if (now - m_nLastTranscodingStep < m_nTranscodingInterval)
        return;
    int32_t level = m_nTranscodingLevel;
    // Probing climbs one step per interval: after a drain the level goes from 1 to 2, then 3
    // exceeds the limit, so probing ends and level -1 gives the streams their own settings back.
    // Later steps find the level unchanged and send nothing.
    if (m_nTranscodingProbing == 1) {
        level = m_nTranscodingLevel + 1;
        if (level > 2) {
            m_nTranscodingProbing = 0;
            level = -1;
        }
    }
    if (level != m_nTranscodingLevel) {
        TranscodingStream(nullptr, level);
        m_nTranscodingLevel = level;
        ORX_LOG_INFO("TranscodingCtrl PROBE<%d>, Level[%d], Interval(%dsecs)", m_nTranscodingProbing,
                     m_nTranscodingLevel, static_cast<int>(m_nTranscodingInterval / 1000));
    }
    m_nLastTranscodingStep = now;
}
