// libFuzzer target for the RTSP receive path: the stream cutter (text messages and `$` frames)
// fed in pieces whose sizes come from the input, with small caps chosen by the input, and
// the header line parser run over the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/log/orx_log_mask.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/rtsp/orx_rtsp_cutter.h"

namespace {

class CCheckingCutter : public CRtspStreamCutter {
public:
    // A small first buffer: growth paths run often and each input stays cheap.
    CCheckingCutter() : CRtspStreamCutter(256) {}
    uint32_t maxBody = 0;

protected:
    int ProcessRtp(uint8_t, const char *data, uint16_t length) override
    {
        Touch(data, length);
        return 0;
    }
    int OnParseMethod(const ORX::COrxBuffer &a, const ORX::COrxBuffer &b, const ORX::COrxBuffer &c) override
    {
        Touch(a.m_pBuf, a.m_nLen);
        Touch(b.m_pBuf, b.m_nLen);
        Touch(c.m_pBuf, c.m_nLen);
        return 0;
    }
    int OnParseHead(const ORX::COrxBuffer &k, const ORX::COrxBuffer &v) override
    {
        Touch(k.m_pBuf, k.m_nLen);
        Touch(v.m_pBuf, v.m_nLen);
        return CRtspStreamCutter::OnParseHead(k, v);
    }
    int OnParseBody(const char *body, uint32_t length) override
    {
        if (length > maxBody)
            std::abort();  // a body above the cap was handed out
        Touch(body, length);
        return 0;
    }
    int OnNoBodyProc() override { return 0; }

private:
    // Reads every byte handed out, so the sanitizer sees any view past the buffer.
    static void Touch(const char *p, uint32_t n)
    {
        volatile unsigned sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += static_cast<unsigned char>(p[i]);
        (void)sum;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t pieceSeed = data[0];
    const bool smallCaps = data[1] & 1;
    data += 2;
    size -= 2;

    CCheckingCutter cutter;
    cutter.maxBody = smallCaps ? 300 : CRtspStreamCutter::DEFAULT_MAX_BODY;
    if (smallCaps)
        cutter.SetLimits(200, 300);
    size_t off = 0;
    uint32_t piece = 1u + pieceSeed % 97u;
    while (off < size) {
        uint32_t n = static_cast<uint32_t>(size - off < piece ? size - off : piece);
        if (cutter.Feed(reinterpret_cast<const char *>(data) + off, n) != CRtspStreamCutter::CUT_OK)
            break;
        off += n;
        piece = 1u + (piece * 31u + pieceSeed) % 97u;
    }

    std::vector<char> text(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
    text.push_back('\0');
    const char *cursor = text.data();
    const char *end = text.data() + size;
    for (int i = 0; i < 64 && cursor < end; ++i) {
        ORX::COrxBuffer name, value;
        const char *before = cursor;
        if (ParseLine(name, value, cursor) != 0)
            break;
        if (cursor <= before || cursor > end)
            std::abort();
    }
    COrxString redacted = LogMaskedUrl(reinterpret_cast<const char *>(data), size);
    (void)redacted;
    return 0;
}
