/*
 * Packs and parses the bodies of NAT, keep-alive and NACK packets, without the packet header. For
 * NAT bodies the type argument alone picks the layout, so encoder and decoder must be given the
 * same type; nothing in the bytes tells the layouts apart. The decoders return false on short
 * input, and what they had read by then can remain in the output.
 */
#include "qvf/plugin/rtcsvc/rtc_nat.h"

#include <algorithm>

#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/rtc_common/rtc_body_reader.h"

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

const uint32_t kMaxUuid = 256;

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
    CRtcBodyReader r{data, len};
    if (!r.GetText(body.ip, RTC_NAT_MAX_IP) || !r.Get32(body.port))
        return false;
    if (type == RTC_PKT_NAT_RSP)
        return r.GetText(body.publicIp, RTC_NAT_MAX_IP) && r.Get32(body.publicPort);
    if (type == RTC_PKT_NAT_REQ)
        return true;
    return r.Get32(body.value) && r.Get32(body.tick);
}

std::vector<uint8_t> RtcEncodeNackBody(const RtcNackRequest &req)
{
    // Sized exactly up front, so the pointer writes below stay inside: a 36-byte UUID and 3
    // numbers give 4 + 36 + 8 + 6 = 54 bytes.
    std::vector<uint8_t> out(4 + req.uuid.size() + 8 + 2 * req.seqs.size());
    uint8_t *p = out.data();
    RtcPut32(p, static_cast<uint32_t>(req.uuid.size()));
    p += 4;
    std::copy(req.uuid.begin(), req.uuid.end(), p);
    p += req.uuid.size();
    RtcPut32(p, req.session);
    RtcPut32(p + 4, static_cast<uint32_t>(req.seqs.size()));
    p += 8;
    for (uint16_t s : req.seqs) {
        p[0] = static_cast<uint8_t>(s >> 8);
        p[1] = static_cast<uint8_t>(s);
        p += 2;
    }
    return out;
}

bool RtcDecodeNackBody(const uint8_t *data, uint32_t len, RtcNackRequest &req)
{
    req.seqs.clear();
    if (len < 4)
        return false;
    uint32_t n = RtcGet32(data);
    // The order matters in unsigned arithmetic: n is held to len - 4 before len - 4 - n is formed,
    // which would otherwise wrap. The 8 bytes are the session and the count.
    if (n > kMaxUuid || n > len - 4 || len - 4 - n < 8)
        return false;
    req.uuid.assign(reinterpret_cast<const char *>(data + 4), n);
    uint32_t pos = 4 + n;
    req.session = RtcGet32(data + pos);
    uint32_t count = RtcGet32(data + pos + 4);
    pos += 8;
    uint32_t room = (len - pos) / 2;
    // With len 20 and n 4, pos is 16 and room is 2, so a count of 5 takes two numbers and the
    // result is false.
    uint32_t take = count < room ? count : room;
    req.seqs.reserve(take);
    for (uint32_t i = 0; i < take; ++i, pos += 2)
        req.seqs.push_back(static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]));
    return take == count;
}
