// The slice-type reader of the pass-through encoder: no logging, no allocation beyond the one
// unescaped copy of at most 60 bytes.
#include <algorithm>

#include "qvf/lib/common/frame_kind.h"
#include "qvf/plugin/vencode/video_encoder/passthrough_encoder.h"

namespace QVF_SLICE {

// When the data ends in the middle of a read, the missing low bits are zeros: 8 bits asked with
// only 101 left give 10100000, which is 160.
uint32_t ReadBits(SBitReader &state, int count)
{
    if (count < 1 || state.pos >= state.end)
        return 0;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value <<= 1;
        if (state.pos < state.end) {
            value |= (*state.pos >> (state.bitsLeft - 1)) & 1u;
            if (--state.bitsLeft == 0) {
                ++state.pos;
                state.bitsLeft = 8;
            }
        }
    }
    return value;
}

// Counts the zeros before the stop bit, then reads that many bits more. The bits 00101 hold two
// zeros, the stop bit and 01, so the value is 1 + 4 - 1 = 4.
uint32_t ReadUe(SBitReader &state)
{
    int zeros = 0;
    while (state.pos < state.end) {
        if (ReadBits(state, 1) == 1)
            break;
        if (++zeros == 32) {
            ReadBits(state, 1);  // the stop bit
            break;
        }
    }
    // Summed in 64 bits because 32 zeros need 1 << 32; the result is then cut to its low 32 bits.
    const uint64_t value = static_cast<uint64_t>(ReadBits(state, zeros)) + (uint64_t(1) << zeros) - 1;
    return static_cast<uint32_t>(value);
}

std::vector<uint8_t> RemoveEmulationBytes(const uint8_t *bytes, size_t count)
{
    std::vector<uint8_t> out;
    if (!bytes)
        return out;
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
        // The length test also keeps the two reads ahead inside the buffer, so a 00 00 at the very
        // end is copied as it stands.
        if (i + 3 <= count && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 3) {
            out.push_back(0);
            out.push_back(0);
            i += 3;
            continue;
        }
        out.push_back(bytes[i++]);
    }
    return out;
}

bool IsIntraSlice(const uint8_t *nal, int length)
{
    if (!nal || length <= 1)
        return false;
    // The limit is applied to the escaped bytes, so the unescaped header can be shorter than 60.
    const size_t n = static_cast<size_t>(std::min(length - 1, static_cast<int>(MAX_SLICE_HEADER_BYTES)));
    const std::vector<uint8_t> rbsp = RemoveEmulationBytes(nal + 1, n);
    SBitReader state{rbsp.data(), rbsp.data() + rbsp.size(), 8};
    ReadUe(state);  // first_mb_in_slice
    const uint32_t sliceType = ReadUe(state);
    return sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
}

bool IsKeyFrame(const uint8_t *data, unsigned length)
{
    return framekind::IsKeyKind(framekind::H264FrameKind(data, length));
}

}  // namespace QVF_SLICE
