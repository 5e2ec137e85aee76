// The RTC service's sessions and what it does with a received packet.
//
// CRtcStream is one session: play sessions (0 and up) opened by RTC sources, capture sessions
// -1 and -2 opened by capture chains. A received media packet belongs to the play stream whose
// RTP SSRC it carries; the service writes an RtcQueueRecord into the packet buffer's headroom
// and pushes the buffer into that stream's queue of the packet's channel (when the stream runs
// and its mode takes the medium). Pushed audio feeds the stream's loss tracker, which names the
// numbers to ask the server for again.
//
// Threads: the audio channel's packets arrive on the service's reactor thread, the video
// channel's on its process thread; a stream's atomics and queues are read from both, its loss
// tracker only from the audio side. Ownership: a stream is reference counted (found on one
// thread, it survives its removal on the other); each queue is held with one reference; a
// pushed buffer carries the queue's own reference.
#ifndef QVF_PLUGIN_RTCSVC_RTC_STREAM_H_
#define QVF_PLUGIN_RTCSVC_RTC_STREAM_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "orx/msg/orx_msg.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/rtc_common/nack_tracker.h"

class CQvfQueue;

enum RtcStreamState : int32_t {
    RTC_STREAM_IDLE = 0,
    RTC_STREAM_WAIT_NAT = 1,
    RTC_STREAM_WAIT_TRANSCODING = 2,
    RTC_STREAM_TRANSCODED = 3,
    RTC_STREAM_INIT_SENT = 4,
    RTC_STREAM_RUNNING = 5,
};

class CRtcStream : public RcObject {
public:
    CRtcStream();

    CRtcStreamInitReq m_initReq;
    CRtcTranscodingCtrlRsp m_transcoding;  // the stream's own transcoding request
    bool m_bTranscodingSet = false;
    COrxMsgAddr m_owner;
    std::atomic<uint32_t> m_nSSRC{0};  // play: received media carry it
    CQvfQueue *m_pAudioQueue = nullptr;  // one reference each
    CQvfQueue *m_pVideoQueue = nullptr;
    std::atomic<uint32_t> m_nAvMode{3};
    uint32_t m_nStreamFlags = 0;
    std::atomic<int32_t> m_nState{RTC_STREAM_IDLE};
    std::unique_ptr<NackTracker> m_pNack;  // audio losses; made on the first audio packet

    int32_t SessionId() const { return static_cast<int32_t>(m_initReq.m_nSessionId); }
    bool IsCapture() const { return SessionId() < 0; }
    // Replaces both queues (the new ones retained, the old released).
    void SetQueues(CQvfQueue *audio, CQvfQueue *video);
    void SetState(int32_t state);

protected:
    ~CRtcStream() override;
};

// What the service does with a received (non-NAT) packet, by its type.
enum RtcInputKind {
    RTC_INPUT_STREAM_CTRL,  // stream control request or answer, stream statistics
    RTC_INPUT_NACK,
    RTC_INPUT_PING,
    RTC_INPUT_PONG,
    RTC_INPUT_MEDIA,        // every other type
};
RtcInputKind RtcInputKindOf(uint32_t type);

// The SSRC of a media packet of size bytes (RTC header included) at packet; false when the
// packet is too short to hold an RTP header.
bool RtcMediaSsrc(const uint8_t *packet, uint32_t size, uint32_t &ssrc);

// The stream of streams whose SSRC is ssrc, retained, or null. The caller holds the table's lock.
CRtcStream *RtcFindStreamBySsrc(const std::map<int32_t, CRtcStream *> &streams, uint32_t ssrc);

// One media packet (buffer: an RTC buffer, its packet of size bytes with an RTP header) of the
// video or the audio channel for stream (null: none matched). Writes the queue record, pushes
// the buffer (with a reference of its own) when the stream runs and takes the medium, and for
// pushed audio returns in nack the numbers the loss tracker asks for. True when pushed.
bool RtcPushMedia(CRtcStream *stream, bool video, uint8_t *buffer, uint32_t size, uint32_t rttMs, uint32_t tick,
                  std::vector<uint16_t> &nack);

#endif
