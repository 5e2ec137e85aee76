#include "qvf/plugin/rtcsvc/rtc_nat.h"

#include "qvf/plugin/rtcsvc/rtc_classes.h"

namespace {

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    RtcPut32(b, v);
    out.insert(out.end(), b, b + 4);
}

void PutText(std::vector<uint8_t> &out, const std::string &text)
{
    Put32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

struct Reader {
    const uint8_t *data;
    uint32_t len;
    uint32_t pos = 0;

    bool Get32(uint32_t &v)
    {
        if (len - pos < 4)
            return false;
        v = RtcGet32(data + pos);
        pos += 4;
        return true;
    }
    bool GetText(std::string &text)
    {
        uint32_t n;
        if (!Get32(n) || n > RTC_NAT_MAX_IP || n > len - pos)
            return false;
        text.assign(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        return true;
    }
};

} // namespace

std::vector<uint8_t> RtcEncodeNatBody(uint32_t type, const RtcNatBody &body)
{
    std::vector<uint8_t> out;
    PutText(out, body.ip);
    Put32(out, body.port);
    if (type == RTC_PKT_NAT_RSP) {
        PutText(out, body.publicIp);
        Put32(out, body.publicPort);
    } else if (type != RTC_PKT_NAT_REQ) {
        Put32(out, body.value);
        Put32(out, body.tick);
    }
    return out;
}

bool RtcDecodeNatBody(uint32_t type, const uint8_t *data, uint32_t len, RtcNatBody &body)
{
    if (!data && len)
        return false;
    Reader r{data, len};
    if (!r.GetText(body.ip) || !r.Get32(body.port))
        return false;
    if (type == RTC_PKT_NAT_RSP)
        return r.GetText(body.publicIp) && r.Get32(body.publicPort);
    if (type == RTC_PKT_NAT_REQ)
        return true;
    return r.Get32(body.value) && r.Get32(body.tick);
}
