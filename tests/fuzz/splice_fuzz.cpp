// Feeds arbitrary packet sequences to every splicer. Input: one settings byte (bit 0 CM, bit 1 mobile, bit 2 play priority 1, bit 3 duplicate time stamps split, bits 4-5
// cache count 0..3, bits 6-7 media head 0/40/88/0), one byte choosing the payload type
// when bit 0 is clear (H.264, HEVC, PS, the vendor streams 3 and 4, TS), then packets each led
// by a 16-bit big-endian length. The end of the stream is flushed. Every frame handed on is read whole, then freed as a source would.
#include <ace/OS_Memory.h>

#include <cstdint>
#include <cstring>

#include "splicer/splice.h"

namespace {

class Sink : public IFrameHandler {
public:
    explicit Sink(uint32_t mediaHead) : m_nMediaHead(mediaHead) {}
    int OnFrameCallback(uint32_t, unsigned char *data, uint32_t length, uint32_t kind) override
    {
        unsigned sum = kind;
        for (uint32_t i = 0; i < m_nMediaHead + length; ++i)
            sum += data[i] * (i & 1); // reads the header area and every frame byte
        m_nSum += sum;
        ACE_OS::free(data);
        return 0;
    }
    unsigned m_nSum = 0;

private:
    uint32_t m_nMediaHead;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t settings = data[0];
    static const uint32_t kCodes[] = {1, 10, 5, 3, 4, 7, 11};
    const uint32_t code = (settings & 1) ? 18 : kCodes[data[1] % (sizeof kCodes / sizeof kCodes[0])];
    static const uint32_t kHeads[4] = {0, 40, 88, 0};
    const uint32_t mediaHead = kHeads[settings >> 6];
    CSplice *splice = CSpliceFactory::CreateSplice(code);
    if (!splice)
        return 0;
    Sink sink(mediaHead);
    splice->SetFrameHandler(&sink);
    splice->SetIsMobile(settings & 2);
    splice->SetPlayPriority((settings >> 2) & 1);
    splice->SetIgnoreDupTs(!(settings & 8));
    splice->SetMaxSpliceCacheCount((settings >> 4) & 3);
    splice->SetMediaHead(mediaHead);

    size_t pos = 2;
    while (pos + 2 <= size) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        // An exact-size copy, so that a read past the packet is seen.
        unsigned char *copy = new unsigned char[len ? len : 1];
        if (len)
            std::memcpy(copy, data + pos, len);
        splice->Recive(copy, static_cast<uint32_t>(len));
        delete[] copy;
        pos += len;
    }
    splice->Flush();
    splice->CalculateLost();
    splice->GetLostPacketNum();
    CSpliceFactory::ReleaseSplice(splice);
    return 0;
}
