// The audio decoders over camera bytes: the first byte picks the decoder (raw AAC, ADTS AAC,
// A-law, µ-law, Opus) and its channel count, the second the sizes in which the rest is cut
// into Decode calls; every PCM buffer is given back.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "qvf/plugin/adecode/aac_decoder.h"
#include "qvf/plugin/adecode/g711_decoder.h"
#include "qvf/lib/opus/opus_decoder.h"

// The process-wide lock of orxcore, which CFFmpegMgr takes once to make itself.
void Lock() {}
void UnLock() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int kind = data[0] % 5;
    const int channels = 1 + ((data[0] >> 4) & 1);
    const size_t step = 1 + (static_cast<size_t>(data[1]) << 4);
    data += 2;
    size -= 2;
    CAACDecoder aac;
    CG711Decoder g711;
    COpusDecoder opus;
    IAdecode *dec = nullptr;
    bool ready = false;
    switch (kind) {
    case 0:
    case 1:
        dec = &aac;
        ready = aac.Init(kind == 0 ? 1 : 13, AV_CODEC_ID_AAC, 16000, channels, false);
        break;
    case 2:
    case 3:
        dec = &g711;
        ready = g711.Init(kind, 0, 8000, channels, false);
        break;
    default:
        dec = &opus;
        ready = opus.Init(12, 0, 48000, channels, false);
        break;
    }
    if (!ready)
        return 0;
    while (size > 0) {
        const size_t len = step < size ? step : size;
        unsigned char *pcm = nullptr;
        int bytes = 0, outChannels = 0;
        if (dec->Decode(data, static_cast<unsigned>(len), &pcm, &bytes, &outChannels) && bytes > 0)
            (void)pcm[bytes - 1];  // the whole buffer is there
        dec->FreeBuffer(pcm);
        data += len;
        size -= len;
    }
    dec->UnInit();
    return 0;
}
