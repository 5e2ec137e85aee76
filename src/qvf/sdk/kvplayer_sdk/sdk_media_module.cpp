// The SDK's media module (sdk_media.h): the capture chain, PCM resampling and the overlay's
// filter text, with the codec libraries they need. Exports its table only.
#include "qvf/sdk/kvplayer_sdk/sdk_media.h"

#include "orx/container/orx_service_container.h"
#include "qvf/lib/avcommon/resample.h"
#include "qvf/lib/overlay/osd_filter.h"
#include "qvf/plugin/capturechain/capturechain.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool StopChain(IOrxTask *task)
{
    auto *chain = dynamic_cast<CCapturechain *>(task);
    return !chain || chain->SyncExit() == 0;
}

bool SetChainProperty(IOrxTask *task, uint32_t property, uint32_t value, uint32_t parameter)
{
    auto *chain = dynamic_cast<CCapturechain *>(task);
    return chain && chain->SetProperty(property, value, parameter) == 0;
}

bool RegisterChain(const CStartAVCaptureReq &req, short replyTask)
{
    CCapturechainFactory factory(req, replyTask);
    return RegistOneOrxMqOrxService(&factory) == 0;
}

int ResamplePcm(int inChannels, int inRate, const char *in, int inBytes, int outChannels, int outRate, char **out,
                int *outBytes)
{
    CResample resampler;
    if (!resampler.audio_resample_init(outChannels, inChannels, outRate, inRate))
        return -1;
    const int samples = inBytes / inChannels / 2;
    // In 64 bits: a full block at a high rate overflows int.
    const int64_t size = static_cast<int64_t>(samples) * outRate / inRate * (static_cast<int64_t>(outChannels) * 2);
    if (size > INT_MAX - 256)
        return -1;
    // Room for what the caller expects and for whatever the resampler may write.
    const int64_t frameBytes = static_cast<int64_t>(outChannels) * 2;
    const int64_t room = std::max<int64_t>(size + 256, resampler.GetMaxOutSamples(samples) * frameBytes);
    char *buffer = static_cast<char *>(std::malloc(static_cast<std::size_t>(room)));
    if (!buffer)
        return -1;
    int16_t *pcm = reinterpret_cast<int16_t *>(buffer);
    int frames = samples > 0 ? resampler.audio_resample(pcm, reinterpret_cast<const int16_t *>(in), samples) : 0;
    if (frames < 0)
        frames = 0;
    // The block is converted alone: what the filter holds back for the next block is drained
    // behind it, so the block keeps all of its sound instead of ending in silence.
    const int64_t roomFrames = room / frameBytes;
    if (samples > 0 && frames < roomFrames) {
        const int drained = resampler.Drain(pcm + static_cast<int64_t>(frames) * outChannels,
                                            static_cast<int>(roomFrames - frames));
        if (drained > 0)
            frames += drained;
    }
    const int64_t written = std::min<int64_t>(frames * frameBytes, room);
    std::memset(buffer + written, 0, static_cast<std::size_t>(room - written));
    *out = buffer;
    *outBytes = static_cast<int>(size);
    return 0;
}

std::string OsdFilter(const std::string &osd) { return QVF_OVERLAY::MakeOsdFilter(osd); }

const SKvSdkMedia kTable = {sizeof(SKvSdkMedia), StopChain, SetChainProperty, RegisterChain, ResamplePcm, OsdFilter};

} // namespace

extern "C" __attribute__((visibility("default"))) const SKvSdkMedia *KvSdkMediaTable() { return &kTable; }
