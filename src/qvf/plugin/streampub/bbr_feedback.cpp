/*
 * Decodes feedback datagrams and places their arrival times on the local clock. Parse works in two
 * passes: it expands the chunks into one symbol per status, then reads the deltas those symbols
 * announce, which begin where the chunks end. GetPacketFeedbackVector sums the deltas onto a time
 * base kept from one feedback to the next, so its result depends on the order in which feedbacks
 * are passed in.
 */
#include "qvf/plugin/streampub/bbr_feedback.h"

#include <algorithm>
#include <cstdlib>

#include "qvf/lib/common/tbasic.h"

namespace {

uint32_t Be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

} // namespace

int64_t SystemClock::TimeInMicroseconds() const { return tbasic_get_system_time_micros(); }

int64_t SystemClock::TimeInMilliseconds() const { return tbasic_get_system_time_millis(); }

bool TransportFeedback::Parse(const uint8_t *data, size_t length)
{
    m_received.clear();
    if (!data || length < 8 || Be32(data) != length || Be32(data + 4) != MAGIC)
        return false;
    // The minimum is the 20 fixed bytes plus one two-byte chunk, so the reads up to data[19] stay
    // inside the datagram.
    if (length < MIN_SIZE) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Buffer too small (%d bytes) to fit a FeedbackPacket. Minimum size = %d",
                      static_cast<int>(length), static_cast<int>(MIN_SIZE));
        return false;
    }
    m_nFeedbackTime = static_cast<int32_t>(Be32(data + 8));
    m_nBaseSeq = Be16(data + 12);
    m_nStatusCount = Be16(data + 14);
    const uint32_t ref = static_cast<uint32_t>(data[16]) << 16 | static_cast<uint32_t>(data[17]) << 8 | data[18];
    // Sign-extends the 24-bit value: 0xFFFFFF is 16777215, less 16777216 gives -1.
    m_nReferenceTime = (ref & 0x800000) ? static_cast<int32_t>(ref) - 0x1000000 : static_cast<int32_t>(ref);
    m_nFeedbackCount = data[19];
    if (m_nStatusCount == 0) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Empty feedback messages not allowed.");
        return false;
    }
    // Status symbols from the chunks.
    std::vector<uint8_t> symbols;
    symbols.reserve(m_nStatusCount);
    size_t pos = 20;
    while (symbols.size() < m_nStatusCount) {
        if (pos + 2 > length) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "Buffer overflow while parsing packet.");
            return false;
        }
        const uint16_t chunk = Be16(data + pos);
        pos += 2;
        const size_t left = m_nStatusCount - symbols.size();
        if (!(chunk & 0x8000)) {
            // 0x2005 stands for five statuses of symbol 1. A run of 0 adds no symbol but still
            // uses two bytes, so the loop ends at the latest when the data runs out.
            const size_t run = std::min<size_t>(chunk & 0x1FFF, left);
            symbols.insert(symbols.end(), run, static_cast<uint8_t>((chunk >> 13) & 0x3));
        } else if (chunk & 0x4000) {
            for (size_t i = 0; i < 7 && i < left; ++i)
                symbols.push_back(static_cast<uint8_t>((chunk >> (12 - 2 * i)) & 0x3));
        } else {
            for (size_t i = 0; i < 14 && i < left; ++i)
                symbols.push_back(static_cast<uint8_t>((chunk >> (13 - i)) & 0x1));
        }
    }
    uint16_t seq = m_nBaseSeq;
    for (uint8_t symbol : symbols) {
        if (symbol == 1 || symbol == 2) {
            // For symbols 1 and 2 the symbol value is also the size of the delta in bytes.
            const size_t size = symbol;
            if (pos + size > length) {
                tbaisc_printf(TBASIC_TRACE_LEVEL, "Buffer overflow while parsing packet.");
                m_received.clear();
                return false;
            }
            const int16_t delta = symbol == 1 ? static_cast<int16_t>(data[pos]) : static_cast<int16_t>(Be16(data + pos));
            pos += size;
            m_received.push_back({seq, delta});
        } else if (symbol == 3) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "Invalid delta_size for seq_no %d", seq);
            m_received.clear();
            return false;
        }
        // Symbol 0 takes a sequence number too but yields no entry; the cast wraps 65535 to 0.
        seq = static_cast<uint16_t>(seq + 1);
    }
    return true;
}

std::vector<PacketFeedback> CFeedbackTimeline::GetPacketFeedbackVector(const TransportFeedback &feedback, int64_t nowMs)
{
    std::vector<PacketFeedback> out;
    if (feedback.m_nStatusCount == 0) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Empty transport feedback packet received.");
        return out;
    }
    const int64_t referenceUs = static_cast<int64_t>(feedback.m_nReferenceTime) * 64000;
    if (m_nTimeBaseMs < 0 || m_nLastReferenceUs == -1) {
        m_nTimeBaseMs = nowMs;
    } else {
        // Picks the shortest way round the 24-bit range. From 8388607 to -8388608 the plain
        // difference is -16777215 units; adding the period leaves 1 unit, so the base moves on by
        // 64 ms.
        const int64_t period = (int64_t{1} << 24) * 64000;
        int64_t delta = referenceUs - m_nLastReferenceUs;
        if (std::llabs(delta - period) < std::llabs(delta))
            delta -= period;
        else if (std::llabs(delta + period) < std::llabs(delta))
            delta += period;
        m_nTimeBaseMs += delta / 1000;
    }
    m_nLastReferenceUs = referenceUs;
    const int64_t feedbackMs = m_nTimeBaseMs + static_cast<int64_t>(feedback.m_nFeedbackTime) * 250 / 1000;
    int64_t sumUs = 0;
    out.reserve(feedback.m_received.size());
    for (const TransportFeedback::Received &r : feedback.m_received) {
        // The sum stays in microseconds and is cut to milliseconds per entry, so rounding does not
        // pile up: deltas 3 and 3 give 750 and 1500 µs, thus 0 and 1 ms.
        sumUs += static_cast<int64_t>(r.delta) * 250;
        out.push_back({m_nTimeBaseMs + sumUs / 1000, feedbackMs, r.seq});
    }
    return out;
}
