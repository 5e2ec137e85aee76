// libFuzzer target for the HTTP receive path: the message parser (start line, header lines,
// bodies by Content-Length, chunked and without length) fed in pieces whose sizes come from
// the input, with small caps chosen by the input; a finished message is reset and the rest
// of the input parsed as the next one. With the first byte's high bit the parser frames
// requests (a server's side): pipelined bytes are kept behind a finished request and parsed
// after its Reset, and bodies are held within a small budget that must come back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "orx/base/orx_held_bytes.h"
#include "orx/protocol/http/orx_http_parser.h"

namespace {

class CCheckingParser : public COrxHttpParser {
public:
    uint32_t maxBody = 0;
    int unsizedAnswer = 0;

protected:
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
        return COrxHttpParser::OnParseHead(k, v);
    }
    int OnParseBody(const char *body, uint32_t length) override { return Body(body, length, 0); }
    int OnParseNotWholeBody(const char *body, uint32_t length) override { return Body(body, length, unsizedAnswer); }
    int OnContParseNotWholeBody(const char *body, uint32_t length) override
    {
        return Body(body, length, unsizedAnswer);
    }
    int OnNoBodyProc() override { return 0; }

private:
    int Body(const char *body, uint32_t length, int answer)
    {
        if (length > maxBody)
            std::abort();  // a body above the cap was handed out
        if (length && !body)
            std::abort();
        Touch(body, length);
        return answer;
    }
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
    const uint32_t step = 1u + data[0] % 64u;
    const bool request = (data[0] & 0x80) != 0;
    COrxHeldBytes budget(16384);
    {
        CCheckingParser p;
        p.maxBody = 64u + (data[1] & 0x3Fu) * 512u;
        p.unsizedAnswer = (data[1] & 0x40) ? 1 : 0;
        p.SetLimits(256u + (data[1] >> 7) * 4096u, p.maxBody);
        p.SetRequestMode(request);
        if (request)
            p.SetBodyBudget(&budget);
        data += 2;
        size -= 2;
        for (size_t off = 0; off < size;) {
            uint32_t n = static_cast<uint32_t>(size - off < step ? size - off : step);
            int rc = p.Feed(reinterpret_cast<const char *>(data) + off, n);
            off += n;
            // Each finished request is answered: the pipelined rest is parsed in order.
            while (rc == COrxHttpParser::PARSE_OK && p.GetState() == COrxHttpParser::STATE_DONE) {
                p.Reset();
                rc = p.Resume();
            }
            if (rc == COrxHttpParser::PARSE_ERROR)
                break;
        }
    }
    if (budget.Held() != 0)
        std::abort();  // a body's room was not given back
    return 0;
}
