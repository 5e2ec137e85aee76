// The LAN media link's receive path: a viewing-side and a publishing-side handler, each on one
// end of a datagram socket pair, take input-chosen datagrams, either raw or made by a peer
// control block of their conversation from input-chosen messages (framed or not), with the
// poll step after each. Complete messages reach a sink that decodes receiver reports as the
// UDP source does (into a report history, with its differences).
//
// Input: records of [op][len hi][len lo][len bytes]: op bit 0 picks the handler, bit 1 a raw
// datagram (else a message through the peer), bit 2 leaves the 8-byte header off, bits 3-4 the
// message type (4738, 4739, 55076, other); len is capped at 20000.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/broadcast/udp_source_handler.h"
#include "qvf/rtc_common/ikcp.h"
#include "qvf/rtc_common/rtc_send_stat.h"

namespace {

const size_t kMaxLen = 20000;

class CFuzzSink : public IUDPSourceLinkSink {
public:
    int OnUDPMediaMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t) override
    {
        for (uint32_t i = 0; i < length; ++i)
            sum += body[i];
        return static_cast<int>(type & 1);
    }
    int OnUDPReportMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t) override
    {
        if (type != CUDPSourceHandler::MSG_RECEIVER_REPORT)
            return -1;
        CRtcStreamStat stat;
        if (RtcDecodeStreamStat(body, length, stat))
            history.Push(stat, TuGetTickCount());
        uint32_t diff[6];
        history.Differences(TuGetTickCount(), 1.0f, diff);
        return 0;
    }
    void OnLinkOutput(CUDPSourceHandler *, int, int) override {}
    void OnLinkAcked(CUDPSourceHandler *, int) override {}
    void OnLinkBlocked(CUDPSourceHandler *, int) override {}
    uint64_t sum = 0;
    CRtcStatHistory history;
};

// The handler on one end of a socket pair, the peer's control block on the other.
struct Side {
    CUDPSourceHandler *handler = nullptr;
    int peerFd = -1;
    IKCPCB *peer = nullptr;
};

int PeerOutput(const char *buf, int len, IKCPCB *, int, void *user)
{
    return static_cast<int>(::send(static_cast<Side *>(user)->peerFd, buf, static_cast<size_t>(len), MSG_DONTWAIT));
}

// Everything waiting on either end is read: the handler's input, the peer's input.
void Drain(Side &s)
{
    static std::vector<char> buf(70000);
    for (int round = 0; round < 64; ++round) {
        bool any = false;
        pollfd fd{s.handler->get_handle(), POLLIN, 0};
        while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            s.handler->handle_input();
            any = true;
        }
        ssize_t n;
        while ((n = ::recv(s.peerFd, buf.data(), buf.size(), MSG_DONTWAIT)) > 0) {
            ikcp_input(s.peer, buf.data(), n);
            any = true;
        }
        if (!any)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CManualClockSource clock(1000000);
    static bool once = (TuSetClockSource(&clock), true);
    (void)once;
    CFuzzSink sink;
    Side sides[2];
    for (int i = 0; i < 2; ++i) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0)
            return 0;
        const bool server = i == 0;
        sides[i].handler = CUDPSourceHandler::Create(
            &sink, fds[0], 99, server ? 7 : 0,
            server ? CUDPSourceHandler::VIEW_VIDEO_BUFFER : CUDPSourceHandler::SEND_BUFFER);
        sides[i].peerFd = fds[1];
        sides[i].peer = ikcp_create(99, &sides[i]);
        sides[i].peer->output = PeerOutput;
        ikcp_nodelay(sides[i].peer, 1, 20, 3, 1);
        ikcp_setmtu(sides[i].peer, CUDPSourceHandler::KCP_MTU);
        if (sides[i].handler) {
            sides[i].handler->SetServer(server);
            if (!server)
                sides[i].handler->SetContext(reinterpret_cast<uintptr_t>(sides[i].handler));
        }
    }
    if (sides[0].handler && sides[1].handler) {
        const uint32_t types[4] = {4738, 4739, 55076, 12345};
        size_t pos = 0;
        while (pos + 3 <= size) {
            const uint8_t op = data[pos];
            size_t len = (static_cast<size_t>(data[pos + 1]) << 8 | data[pos + 2]);
            pos += 3;
            if (len > size - pos)
                len = size - pos;
            if (len > kMaxLen)
                len = kMaxLen;
            Side &s = sides[op & 1];
            if (op & 2) {
                ::send(s.peerFd, data + pos, len, MSG_DONTWAIT);
            } else {
                std::vector<uint8_t> msg;
                if (!(op & 4)) {
                    msg.resize(CUDPSourceHandler::HEADER_BYTES);
                    CUDPSourceHandler::WriteHeader(msg.data(), static_cast<uint32_t>(len + 8), types[(op >> 3) & 3]);
                }
                msg.insert(msg.end(), data + pos, data + pos + len);
                ikcp_send(s.peer, reinterpret_cast<const char *>(msg.data()), static_cast<int>(msg.size()));
            }
            pos += len;
            for (int step = 0; step < 3; ++step) {
                clock.AdvanceMs(20);
                for (Side &each : sides) {
                    ikcp_update(each.peer, TuGetTickCount());
                    Drain(each);
                    each.handler->Poll();
                }
            }
        }
    }
    for (Side &s : sides) {
        if (s.handler)
            s.handler->ReleaseServiceHandler();
        if (s.peer)
            ikcp_release(s.peer);
        if (s.peerFd >= 0)
            ::close(s.peerFd);
    }
    return 0;
}
