// Bodies of the NAT and keep-alive packets (55071 to 55074, PING 55120, PONG 55121) and of the
// NACK request (55075). NAT and keep-alive: an IP text
// (32-bit big-endian count and the bytes) and a 32-bit port, then either a second IP text and
// port (the NAT answer's public address) or a value and a tick count (probes, PING, PONG); the
// NAT request carries only the first pair.
#ifndef QVF_PLUGIN_RTCSVC_RTC_NAT_H_
#define QVF_PLUGIN_RTCSVC_RTC_NAT_H_

#include <cstdint>
#include <string>
#include <vector>

// Longest IP text accepted in a body (a dotted IPv4 or an IPv6 text fits).
enum { RTC_NAT_MAX_IP = 64 };

struct RtcNatBody {
    std::string ip;
    uint32_t port = 0;
    std::string publicIp;   // 55072 only
    uint32_t publicPort = 0;
    uint32_t value = 0;     // probes, PING, PONG
    uint32_t tick = 0;
};

// The body for a packet type (what follows the 8-byte header).
std::vector<uint8_t> RtcEncodeNatBody(uint32_t type, const RtcNatBody &body);
// Reads a body of the type: false when it is short or an IP text is longer than the cap.
bool RtcDecodeNatBody(uint32_t type, const uint8_t *data, uint32_t len, RtcNatBody &body);

// A NACK request (packet type 55075): the client UUID, the session and the sequence numbers.
struct RtcNackRequest {
    std::string uuid;
    uint32_t session = 0;
    std::vector<uint16_t> seqs;
};

// The packet body; the numbers a body holds before it ends early are kept (false then), and a
// count above what the body can hold never allocates more.
std::vector<uint8_t> RtcEncodeNackBody(const RtcNackRequest &req);
bool RtcDecodeNackBody(const uint8_t *data, uint32_t len, RtcNackRequest &req);

#endif
