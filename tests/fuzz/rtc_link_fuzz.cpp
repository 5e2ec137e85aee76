// The RTC link's receive side: datagrams into a reliable-UDP control block (with sends,
// updates and receives between them, chosen by the input), then each received message
// through the RTC packet check and, for the NAT, keep-alive, NACK, stream-control and
// stream-statistics types, the body readers (the statistics fed on into the report ring).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_nat.h"
#include "qvf/rtc_common/ikcp.h"
#include "qvf/rtc_common/rtc_send_stat.h"

namespace {
int Discard(const char *, int, ikcpcb *, int, void *) { return 0; }

// A NAT or keep-alive body read back must encode to no more than what was read.
void CheckNatBody(const uint8_t *packet, uint32_t len)
{
    uint32_t type = RtcGet32(packet + 4);
    if (type == 55066u || type == 55067u) {
        RtcStreamCtrlBody ctrl;
        if (RtcDecodeStreamCtrlBody(packet + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, ctrl) &&
            ctrl.uuid.size() + 20 > len - RTC_PACKET_HEADER)
            __builtin_trap();
        return;
    }
    if (type == 55076u) {
        static CRtcStatHistory history;
        static int64_t tick = 0;
        CRtcStreamStat stat;
        if (!RtcDecodeStreamStat(packet + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, stat))
            return;
        if (stat.uuid.size() + 36 > len - RTC_PACKET_HEADER)
            __builtin_trap();
        tick += 700;
        history.Push(stat, tick);
        uint32_t out[6];
        history.Differences(tick, 0.5f, out);
        int level = history.RemoteLossLevel(tick);
        if (level < 0 || level > 10)
            __builtin_trap();
        return;
    }
    if (type == 55075u) {
        RtcNackRequest nack;
        RtcDecodeNackBody(packet + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, nack);
        if (nack.uuid.size() > 256 || nack.seqs.size() * 2 > len)
            __builtin_trap();
        return;
    }
    RtcNatBody body;
    if (RtcDecodeNatBody(type, packet + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, body) &&
        (body.ip.size() > RTC_NAT_MAX_IP || RtcEncodeNatBody(type, body).size() > len - RTC_PACKET_HEADER))
        __builtin_trap();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input itself as one packet of each NAT and keep-alive type.
    if (size >= RTC_PACKET_HEADER) {
        std::vector<uint8_t> packet(data, data + size);
        for (uint32_t type : {55066u, 55067u, 55071u, 55072u, 55073u, 55074u, 55075u, 55076u, 55120u, 55121u}) {
            RtcPut32(packet.data() + 4, type);
            CheckNatBody(packet.data(), static_cast<uint32_t>(size));
        }
    }
    ikcpcb *kcp = ikcp_create(0x11223344, nullptr);
    if (!kcp)
        return 0;
    kcp->output = Discard;
    ikcp_nodelay(kcp, 1, 20, 2, 1);
    uint32_t now = 1000;
    static std::vector<char> buf(1 << 18);
    // Records: 2-byte length (big-endian), 1 action byte, then the datagram.
    size_t pos = 0;
    while (pos + 3 <= size) {
        size_t len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
        uint8_t action = data[pos + 2];
        pos += 3;
        if (len > size - pos)
            len = size - pos;
        const char *dgram = reinterpret_cast<const char *>(data + pos);
        pos += len;
        ikcp_input(kcp, dgram, static_cast<long>(len));
        if (action & 1)
            ikcp_send(kcp, dgram, static_cast<int>(len));
        if (action & 2) {
            now += action;
            ikcp_update(kcp, now);
        }
        int n;
        while ((n = ikcp_recv(kcp, buf.data(), static_cast<int>(buf.size()))) >= 0) {
            uint32_t plen = RtcCheckPacket(reinterpret_cast<const uint8_t *>(buf.data()), static_cast<size_t>(n));
            if (plen != 0 && (plen < RTC_PACKET_HEADER || plen > static_cast<uint32_t>(n)))
                __builtin_trap();
            if (plen != 0)
                CheckNatBody(reinterpret_cast<const uint8_t *>(buf.data()), plen);
        }
        if (n == -3)
            break;
    }
    ikcp_release(kcp);
    return 0;
}
