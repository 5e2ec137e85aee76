// CPassThroughEncoder: the encoder for pictures that already hold H.264 in Annex B form (the
// packet-file source's frames). Each frame is copied behind the header reserve of an output
// block and handed to the handler as one encoded frame; it is a key frame when a sequence
// parameter set or an I/SI slice comes before or as its first slice (SEI units and delimiters
// may lead it). Key frames come only when the source has them: SynchronizeIFrame changes nothing.
//
// The slice-type reader looks at no more than the frame holds and at most 60 bytes of a slice
// header; short or malformed data can only give "not key".
//
// Threads: the video encode service's thread only; the handler is called inside Init and Encode.
#ifndef QVF_PLUGIN_VENCODE_VIDEO_ENCODER_PASSTHROUGH_ENCODER_H_
#define QVF_PLUGIN_VENCODE_VIDEO_ENCODER_PASSTHROUGH_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvf/plugin/vencode/video_encoder/video_enc_base.h"

namespace QVF_SLICE {

enum { MAX_SLICE_HEADER_BYTES = 60, START_CODE_BYTES = 4, NAL_TYPE_SPS = 7 };

// A bit reader over [pos, end).
struct SBitReader {
    const uint8_t *pos;
    const uint8_t *end;
    int bitsLeft;  // unread bits of *pos; 8 at the start of a byte
};

// The next count bits, most significant first; 0 when count < 1 or at the end of the data.
QVF_VENCODE_API uint32_t ReadBits(SBitReader &state, int count);
// One Exp-Golomb code (at most 32 leading zeros).
QVF_VENCODE_API uint32_t ReadUe(SBitReader &state);
// The bytes with every 00 00 03 turned into 00 00.
QVF_VENCODE_API std::vector<uint8_t> RemoveEmulationBytes(const uint8_t *bytes, size_t count);
// Whether the slice NAL unit (header byte first) is an I or SI slice.
QVF_VENCODE_API bool IsIntraSlice(const uint8_t *nal, int length);
// Whether an Annex B frame is a key frame (framekind::H264FrameKind gives 1 or 2).
QVF_VENCODE_API bool IsKeyFrame(const uint8_t *data, unsigned length);

}  // namespace QVF_SLICE

class QVF_VENCODE_API CPassThroughEncoder : public CVideoEncBase {
public:
    CPassThroughEncoder() = default;
    ~CPassThroughEncoder() override {}

    int Init(const CVideoEncParams *params) override;
    void Encode(CYUVFrame *frame) override;
    void EncodeBuffer(const uint8_t *data, unsigned length, unsigned timeStampMs) override;
    void ResetCodecInfo(int bitRate, int frameRate, int gopSize) override;
    void SynchronizeIFrame() override;
    void Uninit() override {}
    bool IsHardwareEncoder() override { return false; }
    void SetHardwareOpenFailed(int) override {}
    bool IsHardwareOpenFailed() override { return false; }
};

#endif  // QVF_PLUGIN_VENCODE_VIDEO_ENCODER_PASSTHROUGH_ENCODER_H_
