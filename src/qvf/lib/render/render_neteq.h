// CRenderNetEq: the audio renderers' jitter buffer for RTP audio (meeting streams, and RTSP audio
// when QVF_ENABLE_NETEQ is set). Packets go in as they arrive (InsertPacket, the source's
// thread); 10 ms of PCM at the output rate come out per Pull (the player's or the mixer's
// thread). One mutex guards everything; both sides hold it only briefly.
//
// Order and loss: packets are kept by sequence number widened against the last one (16-bit
// wrap), duplicates and packets behind the play position are dropped, the queue holds at most
// MAX_PACKETS (the oldest goes, counted). A missing packet at its turn is concealed (Opus: the
// decoder's loss concealment; G.711: the last packet repeated, fading), so the output never
// has a hole while packets keep coming.
//
// Delay: playout starts once the buffer holds the target delay; the target follows the arrival
// jitter (RFC 3550 estimate, four times it plus one packet) kept within [cache / 2, cache],
// where cache is what the source announced (SetCacheTime, 200 ms at first). While playing, a
// buffer more than 100 ms above the target drops one packet to catch up.
//
// Codecs by payload type: 0 G.711 mu-law, 8 G.711 A-law (8 kHz, resampled to the output rate),
// the Opus payload type (SetOpusPayloadType, 111 at first) decoded at the output rate. Other
// payload types are refused. Payloads above MAX_PAYLOAD bytes are refused.
#ifndef QVF_LIB_RENDER_RENDER_NETEQ_H_
#define QVF_LIB_RENDER_RENDER_NETEQ_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qvf/lib/render/render_export.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_neteq.h"

class COpusDecoder;
class CResample;

class QVF_RENDER_API CRenderNetEq : public INetEqInterface {
public:
    enum {
        MAX_PAYLOAD = 1500,
        MAX_PACKETS = 200,
        DEFAULT_CACHE_MS = 200,
        MAX_CACHE_MS = 2000,
        CATCH_UP_MS = 100,
        PT_PCMU = 0,
        PT_PCMA = 8,
        DEFAULT_OPUS_PT = 111
    };

    // Output: mono 16-bit PCM at rate (8000, 16000, 24000, 32000 or 48000 Hz).
    explicit CRenderNetEq(int rate);
    ~CRenderNetEq();
    CRenderNetEq(const CRenderNetEq &) = delete;
    CRenderNetEq &operator=(const CRenderNetEq &) = delete;

    int InsertPacket(const RtcsrcNetEqHeader &header, const uint8_t *payload, size_t length) override;
    uint16_t GetLastSequenceNumber() override;
    // A whole RTP packet (header parsed here); 0 when taken.
    int InsertRtp(const uint8_t *packet, size_t length);

    // Fills 10 ms (rate / 100 samples); false when nothing was played (silence written).
    bool Pull(int16_t *out);

    void SetCacheTime(uint32_t ms);
    void SetOpusPayloadType(int pt);
    void Reset();

    int GetRate() const { return m_nRate; }
    int SamplesPer10Ms() const { return m_nRate / 100; }
    // Observers (any thread).
    uint32_t GetTargetDelayMs();
    uint32_t GetBufferedMs();
    uint64_t GetDroppedPackets();
    uint64_t GetConcealedMs();
    bool IsPlaying();

private:
    struct Packet {
        uint32_t timestamp;
        uint8_t payloadType;
        uint32_t arrivalTick;
        std::vector<uint8_t> payload;
    };

    int64_t Widen(uint16_t seq) const;
    uint32_t PacketMs(int payloadType, size_t length) const;
    uint32_t BufferedMsLocked() const;
    void UpdateJitter(uint32_t timestamp, int payloadType, uint32_t now);
    uint32_t TargetLocked() const;
    // Decodes (or conceals) the next packet's turn into m_pcm.
    void ProduceLocked();
    bool DecodeLocked(const Packet &p);
    void ConcealLocked(uint32_t ms);
    void ConcealSamplesLocked(size_t samples);
    void AppendLocked(const int16_t *pcm, size_t samples);

    const int m_nRate;
    std::mutex m_mutex;
    std::map<int64_t, Packet> m_packets;  // by widened sequence number
    std::vector<int16_t> m_pcm;           // decoded, not yet pulled
    std::vector<int16_t> m_lastFrame;     // the last decoded packet, for G.711 concealment
    std::unique_ptr<COpusDecoder> m_pOpus;
    std::unique_ptr<CResample> m_pResample;
    int m_nOpusPt = DEFAULT_OPUS_PT;
    bool m_bHaveSeq = false;
    int64_t m_nLastSeq = 0;     // widened, last taken
    int64_t m_nNextPlay = 0;    // widened, the next turn to play
    bool m_bPlayStarted = false;
    bool m_bPlaying = false;
    uint32_t m_nCacheMs = DEFAULT_CACHE_MS;
    double m_dJitterMs = 0;
    bool m_bHaveArrival = false;
    uint32_t m_nLastArrival = 0;
    uint32_t m_nLastArrivalTs = 0;
    int m_nLastArrivalPt = -1;
    int m_nLastPayloadType = -1;  // of the last decoded packet
    uint32_t m_nLastPacketMs = 20;
    uint32_t m_nFadeStep = 0;
    uint64_t m_nDropped = 0;
    uint64_t m_nConcealedMs = 0;
};

#endif  // QVF_LIB_RENDER_RENDER_NETEQ_H_
