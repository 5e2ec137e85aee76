// The audio renderers' jitter buffer fed what a sender chooses: each record is one RTP packet
// (2-byte length, then the packet) or, with length 0, a few 10 ms pulls. Sequence numbers, time
// stamps, payload types and lengths are the input's; the buffer must stay within its bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qvf/lib/render/render_neteq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kRates[] = {8000, 16000, 48000};
    CRenderNetEq neteq(kRates[data[0] % 3]);
    neteq.SetCacheTime(static_cast<uint32_t>(data[0]) * 8);
    std::vector<int16_t> pcm(static_cast<size_t>(neteq.SamplesPer10Ms()));
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t len = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (len == 0) {
            for (int i = 0; i < 3; ++i)
                neteq.Pull(pcm.data());
            continue;
        }
        const size_t take = len < size - at ? len : size - at;
        neteq.InsertRtp(data + at, take);
        at += take;
        if (neteq.GetBufferedMs() > 60000)
            std::abort();
    }
    for (int i = 0; i < 20; ++i)
        neteq.Pull(pcm.data());
    return 0;
}
