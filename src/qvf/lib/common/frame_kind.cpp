#include "qvf/lib/common/frame_kind.h"

namespace framekind {

namespace {

// Bytes of a slice header read at most.
const size_t kSliceHeaderBytes = 60;

const uint32_t kH264Sps = 7;
const uint32_t kHevcVps = 32;

// Index of the first byte of the next unit whose start code begins at or after pos; length
// when there is none.
size_t NextUnit(const uint8_t *data, size_t length, size_t pos)
{
    for (size_t i = pos; i + 2 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i + 3;
    }
    return length;
}

// Bytes of the unit at start, up to the next start code (or 00 00 00) and at most limit.
size_t UnitSpan(const uint8_t *data, size_t length, size_t start, size_t limit)
{
    const size_t end = length - start < limit ? length : start + limit;
    for (size_t i = start; i + 2 < end; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 1)
            return i - start;
    }
    return end - start;
}

// Exp-Golomb values, most significant bit first, never past the end.
class UeReader {
public:
    UeReader(const uint8_t *bytes, size_t length) : m_pBytes(bytes), m_nBits(length * 8) {}
    bool Read(uint32_t &value)
    {
        int zeros = 0;
        for (;;) {
            const int bit = Bit();
            if (bit < 0)
                return false;
            if (bit)
                break;
            if (++zeros > 31)
                return false;
        }
        uint32_t rest = 0;
        for (int i = 0; i < zeros; ++i) {
            const int bit = Bit();
            if (bit < 0)
                return false;
            rest = (rest << 1) | uint32_t(bit);
        }
        value = ((uint32_t(1) << zeros) - 1) + rest;
        return true;
    }

private:
    int Bit()
    {
        if (m_nPos >= m_nBits)
            return -1;
        const int bit = (m_pBytes[m_nPos / 8] >> (7 - m_nPos % 8)) & 1;
        ++m_nPos;
        return bit;
    }
    const uint8_t *m_pBytes;
    size_t m_nBits;
    size_t m_nPos = 0;
};

// Whether the H.264 slice unit (header byte first, span bytes) is an I or SI slice: its
// first_mb_in_slice, then slice_type, read after the emulation-prevention bytes are taken out.
bool IsIntraSlice(const uint8_t *unit, size_t span)
{
    uint8_t rbsp[kSliceHeaderBytes];
    size_t n = 0;
    int zeros = 0;
    for (size_t i = 1; i < span && n < sizeof rbsp; ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        rbsp[n++] = unit[i];
    }
    UeReader reader(rbsp, n);
    uint32_t firstMb = 0, sliceType = 0;
    if (!reader.Read(firstMb) || !reader.Read(sliceType))
        return false;
    return sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
}

}  // namespace

uint32_t H264FrameKind(const uint8_t *data, size_t length)
{
    if (!data)
        return FRAME_KIND_OTHER;
    bool sps = false;
    for (size_t at = NextUnit(data, length, 0); at < length; at = NextUnit(data, length, at)) {
        const uint32_t type = data[at] & 0x1F;
        if (type == kH264Sps)
            sps = true;
        if (type < 1 || type > 5)
            continue;
        // The first slice (or partition) ends the units that may lead the picture.
        if (sps)
            return FRAME_KIND_PARAMETER_SETS;
        const bool header = type == 1 || type == 2 || type == 5;
        return header && IsIntraSlice(data + at, UnitSpan(data, length, at, 1 + kSliceHeaderBytes))
                   ? FRAME_KIND_INTRA
                   : FRAME_KIND_OTHER;
    }
    return sps ? FRAME_KIND_PARAMETER_SETS : FRAME_KIND_OTHER;
}

uint32_t HevcFrameKind(const uint8_t *data, size_t length)
{
    if (!data)
        return FRAME_KIND_OTHER;
    bool vps = false;
    for (size_t at = NextUnit(data, length, 0); at < length; at = NextUnit(data, length, at)) {
        const uint32_t type = (data[at] >> 1) & 0x3F;
        if (type == kHevcVps)
            vps = true;
        if (type >= 32)
            continue;
        if (vps)
            return FRAME_KIND_PARAMETER_SETS;
        return type >= 16 && type <= 23 ? FRAME_KIND_INTRA : FRAME_KIND_OTHER;
    }
    return vps ? FRAME_KIND_PARAMETER_SETS : FRAME_KIND_OTHER;
}

}  // namespace framekind
