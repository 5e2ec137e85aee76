// The SPS reader of CPublicFunction, in a file of its own so that the fuzz project builds it
// without FFmpeg.
#include <vector>

#include "qvf/lib/common/bit_vector.h"
#include "qvf/lib/common/public_function.h"

namespace {

// Copies the NAL payload without its emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> Unescape(const uint8_t *p, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        // The zero run restarts after a dropped byte, so a 3 is removed only when two fresh zeros
        // precede it.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// Trailing zero bytes and the stop bit are not part of the syntax.
size_t RbspBits(const std::vector<uint8_t> &rbsp)
{
    size_t n = rbsp.size();
    while (n > 0 && rbsp[n - 1] == 0)
        --n;
    // Also keeps zero away from __builtin_ctz below, whose result is undefined for it.
    if (n == 0)
        return 0;
    // The lowest set bit is the stop bit. A last byte of 0x88 has 3 zeros below it, so 4 bits go
    // and 4 remain.
    int trailing = __builtin_ctz(rbsp[n - 1]) + 1;
    return n * 8 - static_cast<size_t>(trailing);
}

bool SkipScalingList(BitVector &bv, int size)
{
    // Only the bit position matters here; the list values are tracked because they decide how many
    // codes follow.
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int32_t delta = bv.getSignedExpGolomb();
            if (delta < -128 || delta > 127)
                return false;
            // Adding 256 keeps the sum positive, since last is at least 1 and delta at least -128.
            // With last 8 and delta -8, next becomes 0, and from then on no further codes are read
            // for this list.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return !bv.Overrun();
}

bool HighProfile(int profile)
{
    // These profiles carry the chroma, bit depth and scaling fields; a wrong answer here would
    // misplace every field after them.
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

bool ParseVuiFrameRate(BitVector &bv, int &frameRate)
{
    frameRate = 0;
    if (bv.getOneBit()) {  // aspect_ratio_info_present_flag
        // Only the value 255 is followed by an explicit ratio; other values add no bits.
        if (bv.getBits(8) == 255)
            bv.skipBits(32);  // sar_width, sar_height
    }
    if (bv.getOneBit())  // overscan_info_present_flag
        bv.skipBits(1);
    if (bv.getOneBit()) {  // video_signal_type_present_flag
        bv.skipBits(4);
        if (bv.getOneBit())
            bv.skipBits(24);
    }
    if (bv.getOneBit()) {  // chroma_loc_info_present_flag
        // Two separate fields: the second read happens only when the first is in range.
        if (bv.getExpGolomb() > 5 || bv.getExpGolomb() > 5)
            return false;
    }
    if (bv.getOneBit()) {  // timing_info_present_flag
        uint32_t units = bv.getBits(32);
        uint32_t scale = bv.getBits(32);
        if (bv.Overrun())
            return false;
        // Rounds to the nearest whole rate: scale 60000 and units 1001 give 61001 / 2002 = 30. The
        // 64-bit arithmetic keeps the sum and the doubled units from wrapping.
        if (units != 0 && scale != 0)
            frameRate = static_cast<int>((uint64_t(scale) + units) / (2 * uint64_t(units)));
    }
    return !bv.Overrun();
}

// Chroma format, bit depths and scaling lists of the high profiles.
bool ParseHighProfileFields(BitVector &bv, H264SpsInfo &info, bool &separatePlanes)
{
    uint32_t chroma = bv.getExpGolomb();
    if (chroma > 3)
        return false;
    info.nChromaFormatIdc = static_cast<int>(chroma);
    if (chroma == 3)
        separatePlanes = bv.getOneBit() != 0;
    if (bv.getExpGolomb() > 6 || bv.getExpGolomb() > 6)  // bit depths minus 8
        return false;
    bv.skipBits(1);        // qpprime_y_zero_transform_bypass_flag
    if (bv.getOneBit()) {  // seq_scaling_matrix_present_flag
        // The first six lists have 16 entries and the rest 64; 4:4:4 has four more of the large
        // ones.
        int lists = chroma != 3 ? 8 : 12;
        for (int i = 0; i < lists; ++i) {
            if (bv.getOneBit() && !SkipScalingList(bv, i < 6 ? 16 : 64))
                return false;
        }
    }
    return !bv.Overrun();
}

// log2_max_frame_num and the picture order count fields.
bool SkipFrameNumAndPoc(BitVector &bv)
{
    if (bv.getExpGolomb() > 12)  // log2_max_frame_num_minus4
        return false;
    uint32_t pocType = bv.getExpGolomb();
    // Type 0 has one more field, type 2 has none, and type 1 continues below; other values are
    // malformed.
    if (pocType == 0)
        return bv.getExpGolomb() <= 12 && !bv.Overrun();
    if (pocType != 1)
        return pocType == 2 && !bv.Overrun();
    bv.skipBits(1);
    bv.getSignedExpGolomb();
    bv.getSignedExpGolomb();
    uint32_t cycle = bv.getExpGolomb();
    // Bounds the loop below, whose count comes from the input.
    if (cycle > 255)
        return false;
    for (uint32_t i = 0; i < cycle && !bv.Overrun(); ++i)
        bv.getSignedExpGolomb();
    return !bv.Overrun();
}

// frame_cropping: the crop units follow the chroma format and the field coding.
bool ApplyCropping(BitVector &bv, const H264SpsInfo &info, bool separatePlanes, int64_t &w, int64_t &h)
{
    // Declarators are evaluated left to right, which matches the order of the fields in the
    // stream.
    uint32_t left = bv.getExpGolomb(), right = bv.getExpGolomb();
    uint32_t top = bv.getExpGolomb(), bottom = bv.getExpGolomb();
    // Separately coded planes are cropped like monochrome, in single samples.
    int chromaArrayType = separatePlanes ? 0 : info.nChromaFormatIdc;
    int cropX = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
    int cropY = (chromaArrayType == 1 ? 2 : 1) * (info.bFrameMbsOnly ? 1 : 2);
    int64_t cw = (int64_t(left) + right) * cropX;
    int64_t ch = (int64_t(top) + bottom) * cropY;
    // Cropping must leave at least one column and one row, so the resulting size stays positive.
    if (bv.Overrun() || cw >= w || ch >= h)
        return false;
    w -= cw;
    h -= ch;
    return true;
}

}  // namespace

bool CPublicFunction::H264DecodeSeqParameterSet(const uint8_t *sps, int length, int &width, int &height,
                                                int &frameRate)
{
    // Filled by the other overload; the three results are copied only after it succeeds.
    H264SpsInfo info;
    if (!H264DecodeSeqParameterSet(sps, length, info))
        return false;
    width = info.nWidth;
    height = info.nHeight;
    frameRate = info.nFrameRate;
    return true;
}

bool CPublicFunction::H264DecodeSeqParameterSet(const uint8_t *sps, int length, H264SpsInfo &out)
{
    // The upper limit also bounds the copy that Unescape allocates.
    if (!sps || length < 4 || length > MAX_SPS_BYTES)
        return false;
    size_t n = static_cast<size_t>(length);
    // The mask ignores the two reference bits, so both 0x67 and 0x27 count as a header.
    if ((sps[0] & 0x9f) == 0x07) {  // NAL header of an SPS: forbidden bit 0, type 7
        ++sps;
        --n;
    }
    std::vector<uint8_t> rbsp = Unescape(sps, n);
    BitVector bv(rbsp.data(), 0, RbspBits(rbsp));
    // Parsed into a local and assigned to out only at the end, so each early return leaves the
    // caller's values alone.
    H264SpsInfo info;
    info.nProfileIdc = static_cast<int>(bv.getBits(8));
    bv.skipBits(8);  // constraint flags
    info.nLevelIdc = static_cast<int>(bv.getBits(8));
    if (bv.getExpGolomb() > 31)  // seq_parameter_set_id
        return false;
    bool separatePlanes = false;
    // Other profiles skip these fields and keep the default chroma format 1 (4:2:0), which the
    // cropping relies on.
    if (HighProfile(info.nProfileIdc) && !ParseHighProfileFields(bv, info, separatePlanes))
        return false;
    // The || fixes the reading order: max_num_ref_frames directly follows the picture order count
    // fields.
    if (!SkipFrameNumAndPoc(bv) || bv.getExpGolomb() > 16)  // then max_num_ref_frames
        return false;
    bv.skipBits(1);  // gaps_in_frame_num_value_allowed_flag
    uint32_t widthMbs = bv.getExpGolomb() + 1;
    uint32_t heightMapUnits = bv.getExpGolomb() + 1;
    info.bFrameMbsOnly = bv.getOneBit() != 0;
    if (!info.bFrameMbsOnly)
        bv.skipBits(1);  // mb_adaptive_frame_field_flag
    bv.skipBits(1);      // direct_8x8_inference_flag
    // Checked before the sizes are used: an overrun read returns 0 and would pass as one
    // macroblock. The limit allows up to 16384 columns.
    if (bv.Overrun() || widthMbs > 1024 || heightMapUnits > 1024)
        return false;
    int64_t w = int64_t(widthMbs) * 16;
    // Without frame-only coding, a map unit spans two macroblock rows: 34 units give 34 * 16 * 2 =
    // 1088 lines.
    int64_t h = int64_t(heightMapUnits) * 16 * (info.bFrameMbsOnly ? 1 : 2);
    if (bv.getOneBit() && !ApplyCropping(bv, info, separatePlanes, w, h))  // frame_cropping_flag
        return false;
    if (bv.getOneBit() && !ParseVuiFrameRate(bv, info.nFrameRate))  // vui_parameters_present_flag
        return false;
    // A stream that ends at either flag above reads it as 0, just like an absent section; this
    // check tells the two apart.
    if (bv.Overrun())
        return false;
    info.nWidth = static_cast<int>(w);
    info.nHeight = static_cast<int>(h);
    out = info;
    return true;
}
