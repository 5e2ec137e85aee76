// The FFmpeg video decoder over camera bytes: the first byte picks the codec and whether the calls
// are taken as ending at unit ends (as a meeting stream's), the next one the size in which the
// rest is cut into Decode calls; every picture is released.
#include <cstddef>
#include <cstdint>

#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/ffdec/ffdec.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

// The process-wide lock of orxcore, which CFFmpegMgr takes once to make itself.
void Lock() {}
void UnLock() {}

namespace {

void Release(CMediaFrame *frame, void *user)
{
    ++*static_cast<int *>(user);
    frame->Release();
}

const AVCodecID kCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    AVCodecID codec = kCodecs[data[0] % 4];
    const bool unitAligned = (data[0] & 0x4) != 0;
    size_t step = 1 + (static_cast<size_t>(data[1]) << 4);
    data += 2;
    size -= 2;
    int pictures = 0;
    CFfdec dec;
    dec.SetUnitAligned(unitAligned);
    dec.SetFrameHeadroom(96);
    dec.SetDecodedCallback(Release, &pictures);
    if (!dec.Init(codec, nullptr, 0, 0, nullptr))
        return 0;
    uint32_t n = 0;
    while (size > 0) {
        size_t len = step < size ? step : size;
        dec.Decode(data, static_cast<uint32_t>(len), n, n, FRAME_TYPE_P);
        data += len;
        size -= len;
        ++n;
    }
    dec.UnInit();
    return 0;
}
