// The RTC service's TCP link as a server or a hostile peer drives it: the input is written to
// one end of a socket pair in input-chosen pieces and the link's handler reads and cuts it.
// Every media frame handed on carries its own length and type, every other frame's body lies
// in the read buffer, and a bad length resets the link (nothing is cut after that).
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_tcp_handler.h"

namespace {

class Owner : public IRtcSocketOwner {
public:
    void OnUdpReceive(CRtcUdpHandler *, uint8_t *buffer, const PROT_COMM::COrxIpAddr &) override
    {
        RtcReleaseBuffer(buffer);
    }
    void OnTcpReceive(uint32_t type, uint8_t *buffer, uint32_t size) override
    {
        if (dead || size < RTC_HEADROOM + RTC_PACKET_HEADER)
            std::abort();
        const uint8_t *packet = RtcPacketOf(buffer);
        if (RtcGet32(packet) != size - RTC_HEADROOM || RtcGet32(packet + 4) != type)
            std::abort();
        RtcReleaseBuffer(buffer);
    }
    void OnKvpMessage(uint32_t, const uint8_t *body, uint32_t len, int) override
    {
        if (dead || len > RTC_MAX_PACKET)
            std::abort();
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < len; ++i)
            sink ^= body[i];
        (void)sink;
    }
    void OnReadError(CServiceHandler *) override { dead = true; }
    void OnSendError(CServiceHandler *) override { dead = true; }
    int RegisterEvents(CServiceHandler *, unsigned long) override { return 0; }
    int UnregisterEvents(CServiceHandler *, unsigned long) override { return 0; }

    bool dead = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    Owner owner;
    auto *handler = new CRtcTcpHandler(&owner, fds[0]);
    // The first byte chooses the piece size (1 to 256 bytes, or all at once).
    const size_t piece = data[0] == 0 ? size : data[0];
    size_t at = 1;
    while (at < size && !owner.dead) {
        const size_t n = size - at < piece ? size - at : piece;
        if (::send(fds[1], data + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
            break;
        at += n;
        int waiting = 1;
        while (!owner.dead && ::ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting > 0)
            handler->handle_input();
        if (handler->GetHeld() > handler->GetReadCapacity())
            std::abort();
    }
    handler->ReleaseServiceHandler();  // closes fds[0]
    ::close(fds[1]);
    return 0;
}
