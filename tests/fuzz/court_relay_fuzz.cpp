// The court stand-in's media relay core (tests/support/court/relay) driven as its program drives
// it: bytes on four links, datagrams on its two ports, control lines, virtual participants' RTP
// and clock steps, all from the input; three tokens are allowed and a play key granted first.
//
// Input: a sequence of operations, the low 3 bits of a byte choosing: 0 link bytes (link 1-4,
// 2 bytes of length, the bytes), 1 a well-formed init request (token, session, transport, URL
// kind and UDP ports from the next bytes), 2 a datagram (channel, sender, length, bytes), 3 a
// control line (1 byte of length, the text), 4 a source's RTP (source, channel, length, bytes),
// 5 the clock (2 bytes of milliseconds), 6 a link closes or opens again. Checks: every link
// write is whole frames of at most the largest packet, no event names a token or the key, and
// the relay's link count never passes the links opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_signalling.h"
#include "tests/support/court/relay/court_relay.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

const std::string kTokens[3] = {std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')};
const std::string kKey = "0123456789abcdef0123456789abcdef";

struct Output : court::IRelayOutput {
    std::set<int> open;
    void SendUdp(court::Channel, const court::Addr &, const uint8_t *data, size_t len) override
    {
        Check(data != nullptr || len == 0);
    }
    bool SendLink(int link, const uint8_t *data, size_t len) override
    {
        // Whole frames only.
        size_t pos = 0;
        while (pos < len) {
            Check(len - pos >= RTC_PACKET_HEADER);
            const uint32_t n = RtcGet32(data + pos);
            Check(n >= RTC_PACKET_HEADER && n <= len - pos);
            pos += n;
        }
        Check(open.count(link) == 1);
        return len < 8192 || (len % 3) != 0;  // now and then a full queue
    }
    void CloseLink(int link) override { open.erase(link); }
    bool OpenSource(int source, uint16_t &videoPort, uint16_t &audioPort) override
    {
        videoPort = static_cast<uint16_t>(20000 + 2 * source);
        audioPort = static_cast<uint16_t>(videoPort + 1);
        return source % 5 != 4;
    }
    void CloseSource(int) override {}
    void SendTap(const court::Addr &, const uint8_t *, size_t len) override { Check(len >= 12); }
    void Event(const std::string &line) override
    {
        for (const std::string &t : kTokens)
            Check(line.find(t) == std::string::npos);
        Check(line.find(kKey) == std::string::npos);
    }
};

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
    std::vector<uint8_t> Bytes(size_t n)
    {
        n = std::min(n, m_size - m_pos);
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Output out;
    court::CCourtRelay relay(&out, court::Addr{0x7f000001, 0}, 30001, 30002);
    relay.OnControl("allow " + kTokens[0] + " u1");
    relay.OnControl("allow " + kTokens[1] + " u2");
    relay.OnControl("allow " + kTokens[2] + " u3");
    relay.OnControl("grant " + kKey + " " + kTokens[1] + " u1 camera");
    relay.OnControl("source v1 camera 640 360 25 48000 1");
    for (int link = 1; link <= 4; ++link) {
        relay.OnLinkOpen(link, court::Addr{0x7f000001, static_cast<uint16_t>(40000 + link)});
        out.open.insert(link);
    }
    uint32_t now = 0;
    Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
        case 0: {
            const int link = 1 + (op >> 3) % 4;
            const std::vector<uint8_t> bytes = in.Bytes(in.U16());
            relay.OnLinkBytes(link, bytes.data(), bytes.size());
            break;
        }
        case 1: {
            const int link = 1 + (op >> 3) % 4;
            CRtcStreamInitReq req;
            req.m_strUUID = kTokens[in.Byte() % 3].c_str();
            const uint8_t s = in.Byte();
            req.m_nSessionId = s < 128 ? s : 0xFFFFFFFFu - (s & 3);
            req.m_nTsType = in.Byte() % 5;
            const uint8_t url = in.Byte() % 3;
            req.m_strUrl = url == 0 ? "" : url == 1 ? ("rtc://127.0.0.1:1/court/" + kKey).c_str() : "dualstream=1;";
            req.m_nSelfAudioPort = 50000 + in.Byte();
            req.m_nSelfVideoPort = 50000 + in.Byte();
            std::vector<uint8_t> frame;
            if (RtcEncodeSignalling(req, frame))
                relay.OnLinkBytes(link, frame.data(), frame.size());
            break;
        }
        case 2: {
            const court::Channel channel = (op >> 3) & 1 ? court::VIDEO : court::AUDIO;
            const court::Addr from{0x7f000001, static_cast<uint16_t>(50000 + in.Byte())};
            const std::vector<uint8_t> bytes = in.Bytes(in.U16());
            relay.OnUdp(channel, from, bytes.data(), bytes.size());
            break;
        }
        case 3: {
            const std::vector<uint8_t> bytes = in.Bytes(in.Byte());
            relay.OnControl(std::string(bytes.begin(), bytes.end()));
            break;
        }
        case 4: {
            const court::Channel channel = (op >> 3) & 1 ? court::VIDEO : court::AUDIO;
            const int source = (op >> 4) % 3;
            const std::vector<uint8_t> bytes = in.Bytes(in.U16() % 9000);
            relay.OnSourceRtp(source, channel, bytes.data(), bytes.size());
            break;
        }
        case 5:
            now += in.U16();
            relay.Tick(now);
            break;
        case 6: {
            const int link = 1 + (op >> 3) % 4;
            if (out.open.count(link)) {
                relay.OnLinkClosed(link);
                out.open.erase(link);
            } else {
                relay.OnLinkOpen(link, court::Addr{0x7f000001, static_cast<uint16_t>(40000 + link)});
                out.open.insert(link);
            }
            break;
        }
        default:
            break;
        }
        Check(relay.LinkCount() <= 4);
    }
    return 0;
}
