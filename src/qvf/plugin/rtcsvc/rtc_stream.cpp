/*
 * Keeps the queues and state of a session and routes received packets to it. A packet is first
 * sorted by type; for media, the SSRC read from its RTP header finds the stream, and the packet is
 * then pushed to that stream's audio or video queue. The lookup returns a retained stream, which
 * the caller has to release after the push.
 */
#include "qvf/plugin/rtcsvc/rtc_stream.h"

#include <new>

#include "orx/log/orx_log.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "splicer/qvf_queue.h"

namespace {

const uint32_t kRtpHeader = 12;

} // namespace

// ---------------------------------------------------------------- CRtcStream

CRtcStream::CRtcStream() { m_transcoding.m_nSessionId = QVF_RTC_NO_SESSION; }

CRtcStream::~CRtcStream() { SetQueues(nullptr, nullptr); }

void CRtcStream::SetQueues(CQvfQueue *audio, CQvfQueue *video)
{
    // The new queues are retained before the old ones are released, so passing a queue that is
    // already set cannot drop its last reference in between.
    if (audio)
        audio->Retain();
    if (video)
        video->Retain();
    if (m_pAudioQueue)
        m_pAudioQueue->Release();
    if (m_pVideoQueue)
        m_pVideoQueue->Release();
    m_pAudioQueue = audio;
    m_pVideoQueue = video;
}

void CRtcStream::SetState(int32_t state)
{
    // The exchange hands back the previous state atomically, so concurrent callers each log the
    // change they really made.
    int32_t old = m_nState.exchange(state);
    if (old != state)
        ORX_LOG_INFO("[%p] SessionId[%d], Change stream state from <%d> to <%d>", static_cast<void *>(this),
                     SessionId(), old, state);
}

// ---------------------------------------------------------------- received packets

RtcInputKind RtcInputKindOf(uint32_t type)
{
    switch (type) {
    case RTC_PKT_STREAM_CTRL_REQ:
    case RTC_PKT_STREAM_CTRL_RSP:
    case RTC_PKT_STREAM_STAT:
        return RTC_INPUT_STREAM_CTRL;
    case RTC_PKT_NACK:
        return RTC_INPUT_NACK;
    case RTC_PKT_PING:
        return RTC_INPUT_PING;
    case RTC_PKT_PONG:
        return RTC_INPUT_PONG;
    default:
        return RTC_INPUT_MEDIA;
    }
}

bool RtcMediaSsrc(const uint8_t *packet, uint32_t size, uint32_t &ssrc)
{
    if (size < RTC_PACKET_HEADER + kRtpHeader)
        return false;
    // The SSRC is the third 32-bit word of the RTP header, at bytes 8 to 11.
    ssrc = RtcGet32(packet + RTC_PACKET_HEADER + 8);
    return true;
}

CRtcStream *RtcFindStreamBySsrc(const std::map<int32_t, CRtcStream *> &streams, uint32_t ssrc)
{
    for (auto &entry : streams) {
        if (entry.second->m_nSSRC.load() == ssrc) {
            // Retained while the caller's table lock still keeps the entry alive.
            entry.second->Retain();
            return entry.second;
        }
    }
    return nullptr;
}

bool RtcPushMedia(CRtcStream *stream, bool video, uint8_t *buffer, uint32_t size, uint32_t rttMs, uint32_t tick,
                  std::vector<uint16_t> &nack)
{
    const uint8_t *packet = RtcPacketOf(buffer);
    RtcQueueRecord *record = RtcRecordOf<RtcQueueRecord>(buffer);
    record->packet = packet;
    record->size = size;
    record->type = RtcGet32(packet + 4);
    record->session = stream ? stream->SessionId() : -1;
    record->rttMs = rttMs;
    record->tick = tick;
    // The record is already filled at this point, so a packet that is not pushed still carries its
    // details, with session -1 when no stream matched.
    if (!stream || stream->m_nState.load() != RTC_STREAM_RUNNING)
        return false;
    uint32_t mode = stream->m_nAvMode.load();
    // Bit 1 of the mode admits audio and bit 2 video: mode 3 takes both, mode 2 drops audio.
    CQvfQueue *queue = video ? ((mode & 2) ? stream->m_pVideoQueue : nullptr)
                             : ((mode & 1) ? stream->m_pAudioQueue : nullptr);
    if (!queue)
        return false;
    // Taken before the enqueue because a consumer may pop and release the buffer at once; a
    // refused enqueue gives it back.
    RcRetain(buffer);  // the queue's reference
    if (!queue->TryEnqueue(buffer)) {
        RcRelease(buffer);
        return false;
    }
    if (!video) {
        // Audio has no reliable layer: the loss tracker asks the server again.
        if (!stream->m_pNack)
            stream->m_pNack.reset(new (std::nothrow) NackTracker);
        // Without memory for a tracker the packet still counts as pushed. The packet is read after
        // the enqueue, so the caller must keep its own reference until this returns.
        if (stream->m_pNack) {
            uint16_t seq = static_cast<uint16_t>((packet[RTC_PACKET_HEADER + 2] << 8) | packet[RTC_PACKET_HEADER + 3]);
            uint32_t ts = RtcGet32(packet + RTC_PACKET_HEADER + 4);
            nack = stream->m_pNack->OnPacket(seq, ts, queue->GetValue());
        }
    }
    return true;
}
