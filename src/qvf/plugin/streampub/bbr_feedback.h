// The media server's transport feedback for the paced UDP video of a publisher, and the clock the
// BBR pieces share.
//
// Feedback datagram (big-endian): length (32-bit, equal to the datagram's size), 00 00 B1 5B,
// feedback time (signed 32-bit, 250 µs units), base sequence number (16-bit), status count
// (16-bit, not 0), reference time (signed 24-bit, 64 ms units), feedback packet count (8-bit),
// then the status chunks and the receive deltas of RTCP transport-wide feedback: run-length
// chunks (cut to the statuses still expected), two-bit and one-bit status vectors; symbol 1 has
// a one-byte unsigned delta, 2 a two-byte signed one, 3 is invalid. A malformed datagram is
// dropped whole with a trace line.
//
// CFeedbackTimeline turns feedbacks into arrival times on the local clock: the first feedback
// pins its reference time to now, later ones move the base by the reference time's change
// (wrap-around of the 24-bit field taken into account).
//
// Plain values and a parser; no threads.
#ifndef QVF_PLUGIN_STREAMPUB_BBR_FEEDBACK_H_
#define QVF_PLUGIN_STREAMPUB_BBR_FEEDBACK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvf/plugin/streampub/streampub_export.h"

// The clock of the estimator and the pacer: the common library's system time (which tests
// replace with a manual clock source).
class QVF_STREAMPUB_API SystemClock {
public:
    virtual ~SystemClock() {}
    virtual int64_t TimeInMicroseconds() const;
    virtual int64_t TimeInMilliseconds() const;
};

struct QVF_STREAMPUB_API TransportFeedback {
    enum : uint32_t { MAGIC = 0x0000B15B, MIN_SIZE = 22 };

    struct Received {
        uint16_t seq;
        int16_t delta;  // 250 µs units
    };

    uint16_t m_nBaseSeq = 0;
    uint16_t m_nStatusCount = 0;
    int32_t m_nFeedbackTime = 0;   // 250 µs units
    int32_t m_nReferenceTime = 0;  // 64 ms units
    uint8_t m_nFeedbackCount = 0;
    int64_t m_nReceiptMs = 0;      // stamped by the receiver
    std::vector<Received> m_received;

    // Reads one datagram: false (with a trace line) when it is not a well-formed feedback.
    bool Parse(const uint8_t *data, size_t length);
};

struct PacketFeedback {
    int64_t m_nArrivalMs = 0;
    int64_t m_nFeedbackMs = 0;
    uint16_t m_nSeq = 0;
};

class QVF_STREAMPUB_API CFeedbackTimeline {
public:
    // Both back to "no feedback yet" (each stream initialisation).
    void Reset()
    {
        m_nTimeBaseMs = -1;
        m_nLastReferenceUs = -1;
    }
    std::vector<PacketFeedback> GetPacketFeedbackVector(const TransportFeedback &feedback, int64_t nowMs);
    int64_t GetTimeBaseMs() const { return m_nTimeBaseMs; }

private:
    int64_t m_nTimeBaseMs = -1;
    int64_t m_nLastReferenceUs = -1;
};

#endif
