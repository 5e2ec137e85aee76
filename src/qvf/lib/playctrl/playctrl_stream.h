// Reading what a port is fed, before any decoding: which format it is (from its first bytes)
// and, for a program stream that arrives cut anywhere, whole units to hand to psunpack.
//
// CPsFramer walks the units by their own lengths (pack header 12 or 14 + stuffing bytes, end
// code 4, every other unit 6 + its 16-bit length), so nothing it holds exceeds one unit of at
// most 65541 bytes; bytes that do not start a unit are skipped up to the next pack header.
// One object per port, used on the port's thread.
#ifndef QVF_LIB_PLAYCTRL_PLAYCTRL_STREAM_H_
#define QVF_LIB_PLAYCTRL_PLAYCTRL_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playctrl {

enum StreamFormat { FORMAT_UNKNOWN = 0, FORMAT_PS, FORMAT_ANNEXB, FORMAT_UNSUPPORTED };

// FORMAT_UNKNOWN while fewer than 5 bytes are there to tell.
StreamFormat DetectFormat(const uint8_t *data, size_t size);

class CPsFramer {
public:
    void Append(const uint8_t *data, size_t size);
    // Moves the bytes of the whole units gathered so far into out (replacing its content);
    // false when there are none yet.
    bool TakeUnits(std::vector<uint8_t> &out);
    // Bytes skipped so far because they did not start a unit.
    uint64_t Skipped() const { return m_nSkipped; }
    void Reset();

private:
    // Length of the unit at m_buf[at] (0: not a unit; SIZE_MAX: more bytes needed to tell).
    size_t UnitLength(size_t at) const;
    void SkipToPackHeader(size_t from);

    std::vector<uint8_t> m_buf;
    size_t m_nWhole = 0;  // bytes at the front of m_buf that form whole units
    uint64_t m_nSkipped = 0;
};

}  // namespace playctrl

#endif  // QVF_LIB_PLAYCTRL_PLAYCTRL_STREAM_H_
