/*
 * Turns RTP audio packets that arrive in any order into a steady run of 10 ms PCM blocks.
 * Insertion only files the still encoded payload in a map; decoding happens on the pulling side,
 * where Pull calls ProduceLocked until m_pcm holds enough samples. m_nNextPlay links the two
 * sides: once playout has started, insertion refuses what lies behind it, and production moves it
 * on. m_bPlayStarted says that this position is valid, m_bPlaying whether output runs or the
 * buffer is refilling. The helpers ending in Locked, and Widen and UpdateJitter, expect the caller
 * to hold m_mutex.
 */
#include "qvf/lib/render/render_neteq.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvf/lib/common/g711.h"
#include "qvf/lib/avcommon/resample.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/opus/opus_decoder.h"

namespace {

const uint32_t kOpusClock = 48000;
const uint32_t kG711Clock = 8000;
const int64_t kResyncGap = 5;  // more missing packets than this are skipped, not concealed
const uint32_t kMaxPacketMs = 120;

}  // namespace

// A rate outside the list becomes 16000 instead of failing, so a caller should read GetRate. Each
// accepted rate divides evenly by 100 and by 400, which the 10 ms pull and the 2.5 ms concealment
// steps rely on.
CRenderNetEq::CRenderNetEq(int rate)
    : m_nRate(rate == 8000 || rate == 16000 || rate == 24000 || rate == 32000 || rate == 48000 ? rate : 16000)
{
}

// Defined here because the unique_ptr members need the complete COpusDecoder and CResample, which
// the header only declares.
CRenderNetEq::~CRenderNetEq() = default;

// Takes the distance from the last number as a signed 16-bit value, so the nearest candidate wins:
// after 65534, a 2 lies 4 ahead and sorts behind it in the map, while 65530 lies 4 back.
int64_t CRenderNetEq::Widen(uint16_t seq) const
{
    if (!m_bHaveSeq)
        return static_cast<int64_t>(seq) + (int64_t(1) << 32);  // room below for early packets
    const int16_t diff = static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(m_nLastSeq)));
    return m_nLastSeq + diff;
}

// G.711 carries one byte a sample, so 160 bytes are 20 ms. Fewer than 8 bytes round down to 0,
// which InsertPacket refuses.
uint32_t CRenderNetEq::PacketMs(int payloadType, size_t length) const
{
    (void)payloadType;
    return static_cast<uint32_t>(length * 1000 / kG711Clock);
}

// Everything that can refuse a packet comes before UpdateJitter and the change of m_nLastSeq, so a
// refused packet moves neither the delay estimate nor the base for widening.
int CRenderNetEq::InsertPacket(const RtcsrcNetEqHeader &header, const uint8_t *payload, size_t length)
{
    if (!payload || length == 0 || length > MAX_PAYLOAD)
        return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    uint32_t ms;
    if (header.payloadType == PT_PCMU || header.payloadType == PT_PCMA) {
        ms = PacketMs(header.payloadType, length);
    } else if (header.payloadType == m_nOpusPt) {
        // Reads the duration from the packet's own framing without decoding it: 960 samples at
        // 48000 are 20 ms.
        const int samples = opus_packet_get_nb_samples(payload, static_cast<opus_int32>(length), kOpusClock);
        if (samples <= 0)
            return -1;
        ms = static_cast<uint32_t>(samples) * 1000 / kOpusClock;
    } else {
        return -1;
    }
    if (ms == 0 || ms > kMaxPacketMs)
        return -1;
    const int64_t seq = Widen(header.sequenceNumber);
    // A turn that was already concealed lies behind m_nNextPlay, so its packet is refused when it
    // comes late and the same stretch of time is not played twice.
    if ((m_bPlayStarted && seq < m_nNextPlay) || m_packets.count(seq)) {
        ++m_nDropped;
        return -1;
    }
    const uint32_t now = TuGetTickCount();
    UpdateJitter(header.timestamp, header.payloadType, now);
    Packet &p = m_packets[seq];
    p.timestamp = header.timestamp;
    p.payloadType = header.payloadType;
    p.arrivalTick = now;
    p.payload.assign(payload, payload + length);
    // This is the last packet taken, not the highest: a reordered one sets it back, which does no
    // harm as Widen only needs a number near the next one.
    m_nLastSeq = seq;
    m_bHaveSeq = true;
    // The packet erased may be the one just added, if it is the oldest, so p must not be used from
    // here on. m_nNextPlay stays put; ProduceLocked conceals or skips the gap.
    if (m_packets.size() > MAX_PACKETS) {
        m_packets.erase(m_packets.begin());
        ++m_nDropped;
    }
    (void)ms;
    return 0;
}

// Passes on only the codec payload, cut free of the contributing source list, the header extension
// and the padding. With two sources listed the payload starts at 12 + 2 * 4 = 20.
int CRenderNetEq::InsertRtp(const uint8_t *packet, size_t length)
{
    if (!packet || length < 12 || length > 65535)
        return -1;
    if ((packet[0] >> 6) != 2)
        return -1;
    size_t head = 12 + static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (head > length)
        return -1;
    // The extension has a 4-byte head whose last two bytes count 32-bit words, so a count of 2
    // adds 12 bytes. The head must be known to fit before the count is read, and the sum is
    // checked again after it.
    if (packet[0] & 0x10) {
        if (head + 4 > length)
            return -1;
        head += 4 + (static_cast<size_t>(packet[head + 2]) << 8 | packet[head + 3]) * 4;
        if (head > length)
            return -1;
    }
    size_t end = length;
    // The last byte counts the padding including itself, so 0 is invalid. head is at most length
    // here, which keeps end - head from wrapping; a packet of nothing but padding ends up empty
    // and InsertPacket refuses it.
    if (packet[0] & 0x20) {
        const size_t pad = packet[length - 1];
        if (pad == 0 || pad > end - head)
            return -1;
        end -= pad;
    }
    RtcsrcNetEqHeader h;
    h.marker = (packet[1] & 0x80) != 0;
    h.payloadType = packet[1] & 0x7F;
    h.sequenceNumber = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    h.timestamp = static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
                  static_cast<uint32_t>(packet[6]) << 8 | packet[7];
    h.ssrc = static_cast<uint32_t>(packet[8]) << 24 | static_cast<uint32_t>(packet[9]) << 16 |
             static_cast<uint32_t>(packet[10]) << 8 | packet[11];
    h.paddingLength = (packet[0] & 0x20) ? 1 : 0;
    h.headerLength = static_cast<uint32_t>(head);
    return InsertPacket(h, packet + head, end - head);
}

uint16_t CRenderNetEq::GetLastSequenceNumber()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return static_cast<uint16_t>(m_nLastSeq);
}

// Compares the gap between two arrivals with the gap between their timestamps. Opus packets 960
// ticks (20 ms) apart that arrive 36 ms apart differ by 16 ms, which lifts an estimate of 0 to 1
// ms. A change of payload type skips the comparison, since the clocks may differ.
void CRenderNetEq::UpdateJitter(uint32_t timestamp, int payloadType, uint32_t now)
{
    const uint32_t clock = payloadType == m_nOpusPt ? kOpusClock : kG711Clock;
    if (m_bHaveArrival && payloadType == m_nLastArrivalPt) {
        const double arrivalMs = static_cast<double>(TuTickDiff(now, m_nLastArrival));
        // The signed cast makes an older timestamp a small negative step instead of one near 2^32.
        const double mediaMs = static_cast<double>(static_cast<int32_t>(timestamp - m_nLastArrivalTs)) * 1000.0 / clock;
        const double d = std::fabs(arrivalMs - mediaMs);
        // The cap lets one long silence in the stream add at most 62.5 ms to the estimate.
        m_dJitterMs += (std::min(d, 1000.0) - m_dJitterMs) / 16.0;
    }
    m_bHaveArrival = true;
    m_nLastArrival = now;
    m_nLastArrivalTs = timestamp;
    m_nLastArrivalPt = payloadType;
}

// With a cache of 200 ms and 20 ms packets, a jitter of 10 ms asks for 60 and is raised to 100; a
// jitter of 60 ms asks for 260 and is held at 200.
uint32_t CRenderNetEq::TargetLocked() const
{
    const uint32_t jitterTarget = static_cast<uint32_t>(m_dJitterMs * 4) + m_nLastPacketMs;
    return std::min(std::max(jitterTarget, m_nCacheMs / 2), m_nCacheMs);
}

// The queue is measured by timestamps, so a missing packet inside it counts as time too. Five 20
// ms Opus packets in a row span 3840 ticks, 80 ms, and the last one's length makes it 100.
uint32_t CRenderNetEq::BufferedMsLocked() const
{
    uint64_t ms = m_pcm.size() * 1000 / static_cast<uint64_t>(m_nRate);
    if (!m_packets.empty()) {
        // The span of the queued packets in their own clock, plus the last one's length.
        const Packet &first = m_packets.begin()->second;
        const Packet &last = m_packets.rbegin()->second;
        const uint32_t clock = last.payloadType == m_nOpusPt ? kOpusClock : kG711Clock;
        const int32_t span = static_cast<int32_t>(last.timestamp - first.timestamp);
        ms += (span > 0 ? static_cast<uint64_t>(span) * 1000 / clock : 0) + m_nLastPacketMs;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(ms, 60000));
}

void CRenderNetEq::AppendLocked(const int16_t *pcm, size_t samples) { m_pcm.insert(m_pcm.end(), pcm, pcm + samples); }

// On false nothing has been appended and the caller conceals the turn instead. A codec object that
// fails to initialise is dropped again, so the next packet makes a new attempt.
bool CRenderNetEq::DecodeLocked(const Packet &p)
{
    std::vector<int16_t> out;
    if (p.payloadType == PT_PCMU || p.payloadType == PT_PCMA) {
        std::vector<int16_t> narrow(p.payload.size());
        for (size_t i = 0; i < p.payload.size(); ++i)
            narrow[i] = p.payloadType == PT_PCMU ? G711Transcode::ulaw2linear(p.payload[i])
                                                 : G711Transcode::alaw2linear(p.payload[i]);
        if (m_nRate == static_cast<int>(kG711Clock)) {
            out.swap(narrow);
        } else {
            if (!m_pResample) {
                m_pResample.reset(new CResample);
                if (!m_pResample->audio_resample_init(1, 1, m_nRate, kG711Clock)) {
                    m_pResample.reset();
                    return false;
                }
            }
            out.resize(static_cast<size_t>(m_pResample->GetMaxOutSamples(static_cast<int>(narrow.size()))));
            const int n = m_pResample->audio_resample(out.data(), narrow.data(), static_cast<int>(narrow.size()));
            if (n < 0)
                return false;
            out.resize(static_cast<size_t>(n));
        }
    } else {
        if (!m_pOpus) {
            m_pOpus.reset(new COpusDecoder);
            if (!m_pOpus->Init(0, 0, m_nRate, 1, false)) {
                m_pOpus.reset();
                return false;
            }
        }
        // Room for the longest packet InsertPacket takes: 120 ms, or 5760 samples at 48000.
        out.resize(static_cast<size_t>(m_nRate) * kMaxPacketMs / 1000);
        const int n = m_pOpus->DecodeInto(p.payload.data(), static_cast<unsigned>(p.payload.size()), out.data(),
                                          static_cast<int>(out.size()));
        if (n <= 0)
            return false;
        out.resize(static_cast<size_t>(n));
    }
    AppendLocked(out.data(), out.size());
    // The length of this packet becomes the length of a concealed turn and part of both delay
    // figures; it is kept above 0 so that concealing always yields samples.
    const uint32_t ms = static_cast<uint32_t>(out.size() * 1000 / static_cast<size_t>(m_nRate));
    if (ms > 0)
        m_nLastPacketMs = ms;
    m_lastFrame.swap(out);
    m_nFadeStep = 0;
    m_nLastPayloadType = p.payloadType;
    return true;
}

void CRenderNetEq::ConcealLocked(uint32_t ms) { ConcealSamplesLocked(static_cast<size_t>(m_nRate) * ms / 1000); }

// Appends exactly the samples asked for. They stay silent when there is no earlier packet to build
// on or the Opus decoder reports an error.
void CRenderNetEq::ConcealSamplesLocked(size_t samples)
{
    std::vector<int16_t> out(samples, 0);
    if (m_pOpus && m_nLastPayloadType == m_nOpusPt) {
        // libopus conceals whole 2.5 ms steps: conceal enough, keep what was asked.
        const size_t step = static_cast<size_t>(m_nRate) / 400;
        // Rounds up to whole steps: at 16000 a step is 40 samples, so 130 asked for become 160 and
        // the last 30 are discarded.
        std::vector<int16_t> whole((samples + step - 1) / step * step);
        if (m_pOpus->Conceal(whole.data(), static_cast<int>(whole.size())) >= 0)
            std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(samples), out.begin());
    } else if (!m_lastFrame.empty()) {
        // The last packet again, a quarter quieter each time.
        const double gain = std::max(0.0, 1.0 - 0.25 * (m_nFadeStep + 1));
        // The gain runs 0.75, 0.5, 0.25, then 0, so the fourth concealment in a row is silent. The
        // modulo repeats the frame when more samples are wanted than it has.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>(m_lastFrame[i % m_lastFrame.size()] * gain);
        ++m_nFadeStep;
    }
    AppendLocked(out.data(), out.size());
    m_nConcealedMs += samples * 1000 / static_cast<size_t>(m_nRate);
}

// Needs a queued packet. One call settles at most one turn and may add no samples at all, which is
// why Pull calls it in a loop.
void CRenderNetEq::ProduceLocked()
{
    auto first = m_packets.begin();
    if (first->first < m_nNextPlay) {
        m_packets.erase(first);
        return;
    }
    if (first->first == m_nNextPlay) {
        if (!DecodeLocked(first->second))
            ConcealLocked(m_nLastPacketMs);
        m_packets.erase(first);
        ++m_nNextPlay;
        return;
    }
    // With turn 100 due and 106 first in the queue the position jumps to 106; with 105 first,
    // turns 100 to 104 are concealed one call at a time while 105 stays queued.
    if (first->first - m_nNextPlay > kResyncGap) {
        m_nNextPlay = first->first;
        return;
    }
    ConcealLocked(m_nLastPacketMs);
    ++m_nNextPlay;
}

// Returns false only while the buffer is filling up to the target; a pull that runs dry halfway
// still counts as played.
bool CRenderNetEq::Pull(int16_t *out)
{
    const size_t need = static_cast<size_t>(SamplesPer10Ms());
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_bPlaying) {
        if (m_packets.empty() || BufferedMsLocked() < TargetLocked()) {
            std::memset(out, 0, need * sizeof(int16_t));
            return false;
        }
        m_bPlaying = true;
        // After a refill the position only moves forward: packets lost during the dry spell are
        // skipped, not concealed.
        if (!m_bPlayStarted || m_packets.begin()->first > m_nNextPlay)
            m_nNextPlay = m_packets.begin()->first;
        m_bPlayStarted = true;
    }
    while (m_pcm.size() < need) {
        if (m_packets.empty()) {
            // Dry: fill this pull exactly, then wait for the target again.
            ConcealSamplesLocked(need - m_pcm.size());
            m_bPlaying = false;
            break;
        }
        ProduceLocked();
    }
    const size_t n = std::min(need, m_pcm.size());
    std::memcpy(out, m_pcm.data(), n * sizeof(int16_t));
    if (n < need)
        std::memset(out + n, 0, (need - n) * sizeof(int16_t));
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(n));
    // The turn moves on with the packet dropped, or the next call would conceal the time just
    // saved. At most one packet goes per pull, and one stays queued.
    if (m_bPlaying && m_packets.size() > 1 && BufferedMsLocked() > TargetLocked() + CATCH_UP_MS) {
        m_packets.erase(m_packets.begin());
        ++m_nNextPlay;
    }
    return true;
}

void CRenderNetEq::SetCacheTime(uint32_t ms)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_nCacheMs = std::min<uint32_t>(std::max<uint32_t>(ms, 20), MAX_CACHE_MS);
    // Raising the cache refills to the new target before playing on.
    if (BufferedMsLocked() < TargetLocked())
        m_bPlaying = false;
}

// 0 and 8 are refused because they mean G.711; a refused value leaves the earlier type in force.
// Packets already queued under the old type still reach the Opus decoder, as DecodeLocked sends it
// whatever is not G.711.
void CRenderNetEq::SetOpusPayloadType(int pt)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (pt > 0 && pt < 128 && pt != PT_PCMA)
        m_nOpusPt = pt;
}

// Forgets the stream's position and timing, so the next packet sets a new base in Widen. The cache
// time, Opus type, codec objects and counters are kept.
void CRenderNetEq::Reset()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_packets.clear();
    m_pcm.clear();
    m_lastFrame.clear();
    m_bPlaying = m_bPlayStarted = false;
    m_bHaveSeq = m_bHaveArrival = false;
    m_dJitterMs = 0;
}

// The public getters lock m_mutex themselves, and it is not recursive: code that already holds it
// must call the Locked forms.
uint32_t CRenderNetEq::GetTargetDelayMs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return TargetLocked();
}

uint32_t CRenderNetEq::GetBufferedMs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return BufferedMsLocked();
}

uint64_t CRenderNetEq::GetDroppedPackets()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_nDropped;
}

uint64_t CRenderNetEq::GetConcealedMs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_nConcealedMs;
}

bool CRenderNetEq::IsPlaying()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_bPlaying;
}
