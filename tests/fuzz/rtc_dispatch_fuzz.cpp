// The RTC service's receive side after the sockets: datagrams and TCP frames go through the
// real audio connection (taken at once) and video connection (queued, run by hand as the
// process thread runs it) and what they hand on is dispatched as the service dispatches it:
// control types to their body readers, media by RTP SSRC to the stream table, with the queue
// record written and the buffer pushed into the stream's queue, audio through the loss tracker.
//
// Input: one byte of stream count (0 to 4), 8 bytes a stream (session, SSRC of 4 bytes, state,
// medium mode, which queues it has), then operations (low 4 bits modulo 5; for 0 the high bits
// pick the video channel and the source): 0 a datagram or frame (2 bytes of length, the
// bytes), 1 the process step of the video connection, 2 the consumer drains a stream's queues
// (each element checked: its record names the packet in the buffer, its size, type and the
// stream's session; the consumer's position goes back to the queue), 3 the server changes a
// stream's SSRC, state or mode, 4 a stream leaves the table while its queues may still hold
// packets. Every buffer is released by the end (LeakSanitizer checks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "orx/protocol/orx_ip_addr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_connection.h"
#include "qvf/plugin/rtcsvc/rtc_nat.h"
#include "qvf/plugin/rtcsvc/rtc_stream.h"
#include "splicer/qvf_queue.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return v;
    }
    size_t Take(size_t n, const uint8_t *&bytes)
    {
        bytes = m_data + m_at;
        if (n > m_size - m_at)
            n = m_size - m_at;
        m_at += n;
        return n;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// What the service does with a packet a connection hands on.
class Dispatcher : public IRtcTransportAdapter {
public:
    std::map<int32_t, CRtcStream *> streams;
    CRtcConnection *video = nullptr;
    PROT_COMM::COrxIpAddr nat{"127.0.0.9", 7000};

    int OnRtcOutput(CRtcConnection *, const uint8_t *, int, int) override { return 0; }
    int OnNatOutput(CRtcConnection *, RtcControlRecord *record) override { return static_cast<int>(record->length); }
    void OnRtcPacketAcked(CRtcConnection *, int) override {}
    void OnRtcQueueMonitor(CRtcConnection *, int) override {}
    void OnRtcConnectionError(CRtcConnection *) override {}
    const PROT_COMM::COrxIpAddr &GetNatServer() override { return nat; }

    int OnNatInput(CRtcConnection *, RtcControlRecord *record) override
    {
        Check(RtcIsNatType(record->type));
        RtcNatBody body;
        RtcDecodeNatBody(record->type, record->packet, record->length, body);
        return 0;
    }

    int OnRtcInput(CRtcConnection *conn, uint8_t *buffer, uint32_t size, uint32_t rttMs) override
    {
        const uint8_t *packet = RtcPacketOf(buffer);
        Check(size >= RTC_PACKET_HEADER && size <= RcGetSize(buffer) && RtcGet32(packet) == size);
        const uint32_t type = RtcGet32(packet + 4);
        Check(!RtcIsNatType(type));
        switch (RtcInputKindOf(type)) {
        case RTC_INPUT_STREAM_CTRL:
        case RTC_INPUT_PONG:
            return 0;  // their bodies have their own target
        case RTC_INPUT_NACK: {
            RtcNackRequest req;
            RtcDecodeNackBody(packet + RTC_PACKET_HEADER, size - RTC_PACKET_HEADER, req);
            Check(req.seqs.size() * 2 <= size);
            return 0;
        }
        case RTC_INPUT_PING: {
            RtcNatBody ping;
            if (!RtcDecodeNatBody(type, packet + RTC_PACKET_HEADER, size - RTC_PACKET_HEADER, ping))
                return 0;
            RtcNatBody pong;
            pong.value = ping.value;
            pong.tick = ping.tick;
            std::vector<uint8_t> body = RtcEncodeNatBody(RTC_PKT_PONG, pong);
            RtcReleaseBuffer(RtcNewControlBuffer(RTC_PKT_PONG, body.data(), body.size(), conn->GetChannel(), nullptr, 0));
            return 0;
        }
        case RTC_INPUT_MEDIA:
            break;
        }
        Media(conn == video, buffer, size, rttMs);
        return 0;
    }

private:
    void Media(bool isVideo, uint8_t *buffer, uint32_t size, uint32_t rttMs)
    {
        uint32_t ssrc = 0;
        if (!RtcMediaSsrc(RtcPacketOf(buffer), size, ssrc)) {
            Check(size < RTC_PACKET_HEADER + 12);
            return;
        }
        CRtcStream *stream = RtcFindStreamBySsrc(streams, ssrc);
        Check(!stream || stream->m_nSSRC.load() == ssrc);
        const int32_t before = RcGetRetainCount(buffer);
        std::vector<uint16_t> nack;
        const bool pushed = RtcPushMedia(stream, isVideo, buffer, size, rttMs, 77, nack);
        const RtcQueueRecord *record = RtcRecordOf<RtcQueueRecord>(buffer);
        Check(record->packet == RtcPacketOf(buffer) && record->size == size && record->tick == 77 &&
              record->session == (stream ? stream->SessionId() : -1));
        Check(RcGetRetainCount(buffer) == before + (pushed ? 1 : 0));
        Check(nack.empty() || (pushed && !isVideo));
        Check(nack.size() <= 64);  // the tracker keeps 51 numbers behind the newest
        if (!nack.empty()) {
            // What the service sends the server: the numbers survive the body.
            RtcNackRequest req;
            req.uuid = "fuzz";
            req.session = static_cast<uint32_t>(stream->SessionId());
            req.seqs = nack;
            std::vector<uint8_t> body = RtcEncodeNackBody(req);
            RtcNackRequest back;
            Check(RtcDecodeNackBody(body.data(), static_cast<uint32_t>(body.size()), back) && back.seqs == nack);
        }
        if (stream)
            stream->Release();
    }
};

CQvfQueue *NewQueue()
{
    CQvfQueue *queue = new CQvfQueue;
    queue->Init(RcRelease);
    return queue;
}

// The consumer side of a stream: every element is a media packet of the stream's session.
void Drain(CQvfQueue *queue, int32_t session, bool isVideo)
{
    if (!queue)
        return;
    void *element;
    while (queue->TryDequeue(element)) {
        auto *buffer = static_cast<uint8_t *>(element);
        const RtcQueueRecord *record = RtcRecordOf<RtcQueueRecord>(buffer);
        Check(record->packet == RtcPacketOf(buffer));
        Check(record->size >= RTC_PACKET_HEADER + 12 && record->size <= RcGetSize(buffer));
        Check(RtcGet32(record->packet) == record->size && RtcGet32(record->packet + 4) == record->type);
        Check(RtcInputKindOf(record->type) == RTC_INPUT_MEDIA && !RtcIsNatType(record->type));
        Check(record->session == session);
        if (!isVideo)
            queue->SetValue(record->packet[RTC_PACKET_HEADER + 2] << 8 | record->packet[RTC_PACKET_HEADER + 3]);
        RcRelease(buffer);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The connections' trace lines would only slow the run down.
    static const bool quiet = (tbasic_set_log_callback([](int, const char *) {}), true);
    (void)quiet;
    Reader in(data, size);
    Dispatcher dispatcher;
    // The connections as the service makes them in UDP mode (audio) and TCP mode (video).
    CRtcConnection audio(&dispatcher, RTC_CHANNEL_AUDIO, RTC_OPT_HISTORY);
    CRtcConnection video(&dispatcher, RTC_CHANNEL_VIDEO, RTC_OPT_THREAD);
    dispatcher.video = &video;
    const PROT_COMM::COrxIpAddr peer("127.0.0.8", 6000);

    // Streams, with queues of their own (held here too, as the RTC source holds them).
    struct Owned {
        int32_t session;
        CQvfQueue *audio;
        CQvfQueue *video;
    };
    std::vector<Owned> owned;
    const int count = in.Byte() % 5;
    for (int i = 0; i < count; ++i) {
        const int32_t session = static_cast<int8_t>(in.Byte());
        const uint32_t ssrc = in.Word();
        const uint8_t state = in.Byte();
        const uint8_t mode = in.Byte();
        const uint8_t queues = in.Byte();
        if (dispatcher.streams.count(session))
            continue;
        CRtcStream *stream = new CRtcStream;
        stream->m_initReq.m_nSessionId = static_cast<uint32_t>(session);
        stream->m_nSSRC.store(ssrc);
        stream->m_nState.store(state % 6);
        stream->m_nAvMode.store(mode & 3);
        Owned o{session, (queues & 1) ? NewQueue() : nullptr, (queues & 2) ? NewQueue() : nullptr};
        stream->SetQueues(o.audio, o.video);
        dispatcher.streams[session] = stream;
        owned.push_back(o);
    }

    while (in.More()) {
        const uint8_t op = in.Byte();
        switch ((op & 0x0F) % 5) {
        case 0: {
            const bool toVideo = op & 0x80;
            size_t len = in.Byte() << 8;
            len |= in.Byte();
            len %= 2049;
            const uint8_t *bytes;
            len = in.Take(len, bytes);
            uint8_t *buffer = RtcNewBuffer(RTC_BUF_RECEIVED, len);
            if (!buffer)
                break;
            if (len)
                std::memcpy(RtcPacketOf(buffer), bytes, len);
            // A datagram from the peer or the NAT server, or a frame of the TCP link.
            const PROT_COMM::COrxIpAddr source = (op & 0x40) ? dispatcher.nat : (op & 0x20) ? PROT_COMM::COrxIpAddr("", 0) : peer;
            if (!(toVideo ? video : audio).Input(buffer, source))
                RcRelease(buffer);
            break;
        }
        case 1:
            video.Process();
            break;
        case 2:
            if (!owned.empty()) {
                const Owned &o = owned[in.Byte() % owned.size()];
                Drain(o.audio, o.session, false);
                Drain(o.video, o.session, true);
            }
            break;
        case 3:
            if (!dispatcher.streams.empty()) {
                auto it = dispatcher.streams.begin();
                std::advance(it, in.Byte() % dispatcher.streams.size());
                const uint8_t what = in.Byte();
                const uint32_t value = in.Word();
                if (what % 3 == 0)
                    it->second->m_nSSRC.store(value);
                else if (what % 3 == 1)
                    it->second->SetState(static_cast<int32_t>(value % 6));
                else
                    it->second->m_nAvMode.store(value & 3);
            }
            break;
        case 4:
            if (!dispatcher.streams.empty()) {
                auto it = dispatcher.streams.begin();
                std::advance(it, in.Byte() % dispatcher.streams.size());
                it->second->Release();
                dispatcher.streams.erase(it);
            }
            break;
        }
    }
    video.Process();
    for (auto &entry : dispatcher.streams)
        entry.second->Release();
    for (const Owned &o : owned) {
        Drain(o.audio, o.session, false);
        Drain(o.video, o.session, true);
        if (o.audio)
            o.audio->Release();
        if (o.video)
            o.video->Release();
    }
    return 0;
}
