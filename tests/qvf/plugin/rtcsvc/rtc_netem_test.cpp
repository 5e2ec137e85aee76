// Two video connections over real UDP handlers on a loopback that drops 10 % and reorders,
// in a network namespace of a forked child (netem on the namespace's own lo). Skipped, with
// the reason, where namespaces or netem cannot be had.
#include "qvf/plugin/rtcsvc/rtc_connection.h"
#include "qvf/plugin/rtcsvc/rtc_udp_handler.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"

namespace {

using PROT_COMM::COrxIpAddr;

// One end: a UDP handler feeding a connection, the connection's output going to the peer.
struct End : IRtcSocketOwner, IRtcTransportAdapter {
    // Both pointers are created and freed by RunInNamespace; End itself frees neither.
    CRtcUdpHandler *udp = nullptr;
    CRtcConnection *conn = nullptr;
    // GetNatServer returns a reference to this member, so it has to live as long as the End.
    COrxIpAddr nat{"127.0.0.9", 9};
    // Sequence numbers in delivery order; the send loop stops on their count and the final check
    // compares them with their positions.
    std::vector<uint16_t> seqs;

    void OnUdpReceive(CRtcUdpHandler *, uint8_t *buffer, const COrxIpAddr &source) override
    {
        // The buffer is released here only when Input returns false; after true it is no longer
        // this code's to free.
        if (!conn->Input(buffer, source))
            RcRelease(buffer);
    }
    void OnTcpReceive(uint32_t, uint8_t *buffer, uint32_t) override { RcRelease(buffer); }
    void OnKvpMessage(uint32_t, const uint8_t *, uint32_t, int) override {}
    void OnReadError(CServiceHandler *) override {}
    void OnSendError(CServiceHandler *) override {}
    int RegisterEvents(CServiceHandler *, unsigned long) override { return 0; }
    int UnregisterEvents(CServiceHandler *, unsigned long) override { return 0; }

    int OnRtcOutput(CRtcConnection *, const uint8_t *bytes, int len, int) override { return udp->SendToPeer(bytes, len); }
    int OnRtcInput(CRtcConnection *, uint8_t *buffer, uint32_t size, uint32_t) override
    {
        // The sender puts the sequence number in RTP bytes 2 and 3; here it is read at 10 and 11,
        // because 8 header bytes precede the RTP packet. Number 300 is written as 1 and 44 and
        // comes back as 1 * 256 + 44.
        const uint8_t *p = RtcPacketOf(buffer);
        if (size >= 12)
            seqs.push_back(static_cast<uint16_t>((p[10] << 8) | p[11]));
        return 0;
    }
    int OnNatOutput(CRtcConnection *, RtcControlRecord *) override { return -1; }
    int OnNatInput(CRtcConnection *, RtcControlRecord *) override { return 0; }
    void OnRtcPacketAcked(CRtcConnection *, int) override {}
    void OnRtcQueueMonitor(CRtcConnection *, int) override {}
    void OnRtcConnectionError(CRtcConnection *) override {}
    const COrxIpAddr &GetNatServer() override { return nat; }
};

// Runs in the child: 0 pass, 1 fail, 77 no namespace.
int RunInNamespace()
{
    // This must come before the tc command, so that the loss lands on the new namespace's lo and
    // not on the machine's.
    if (::unshare(CLONE_NEWNET) != 0)
        return 77;
    // Loopback starts down in a new namespace. The 5 ms delay is what makes reordering possible:
    // packets picked for reordering skip it and overtake the others. A failing or missing ip or tc
    // also ends as 77.
    if (std::system("ip link set lo up && tc qdisc add dev lo root netem delay 5ms loss 10% reorder 25% 50%") != 0)
        return 77;
    End a, b;
    a.udp = CRtcUdpHandler::Create(&a, RTC_UDP_VIDEO_RECV, RTC_UDP_VIDEO_POOL, "127.0.0.1");
    b.udp = CRtcUdpHandler::Create(&b, RTC_UDP_VIDEO_RECV, RTC_UDP_VIDEO_POOL, "127.0.0.1");
    if (!a.udp || !b.udp)
        return 1;
    // Each side sends to the address the other is bound to, so both handlers must exist first.
    a.udp->Slot(CRtcUdpHandler::SLOT_PEER) = b.udp->Slot(CRtcUdpHandler::SLOT_LOCAL);
    b.udp->Slot(CRtcUdpHandler::SLOT_PEER) = a.udp->Slot(CRtcUdpHandler::SLOT_LOCAL);
    a.conn = new CRtcConnection(&a, RTC_CHANNEL_VIDEO, RTC_OPT_KCP | RTC_OPT_THREAD);
    b.conn = new CRtcConnection(&b, RTC_CHANNEL_VIDEO, RTC_OPT_KCP | RTC_OPT_THREAD);
    a.conn->Activate(true, 5);
    b.conn->Activate(true, 5);

    const int count = 400;
    std::vector<uint8_t> rtp(900, 'x');
    int next = 0;
    // Real time bounds the loop; if packets never arrive, the count check below reports it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (b.seqs.size() < static_cast<size_t>(count) && std::chrono::steady_clock::now() < deadline) {
        // At most four packets go out per round, so sending all 400 is spread over 100 rounds of
        // processing and reading.
        for (int k = 0; k < 4 && next < count; ++k, ++next) {
            rtp[2] = static_cast<uint8_t>(next >> 8);
            rtp[3] = static_cast<uint8_t>(next);
            uint8_t *buffer = RtcNewMediaBuffer(RTC_PKT_VIDEO, rtp.data(), rtp.size(), 1,
                                                RTC_FLAG_VIDEO | (next == 0 ? RTC_FLAG_KEY_FRAME | RTC_FLAG_NAL_START : 0));
            a.conn->SendMedia(buffer);
            RtcReleaseBuffer(buffer);
        }
        a.conn->Process();
        b.conn->Process();
        pollfd fds[2] = {{a.udp->get_handle(), POLLIN, 0}, {b.udp->get_handle(), POLLIN, 0}};
        // The wait ends after 5 ms at the latest, so a round without datagrams still gets back to
        // Process.
        if (::poll(fds, 2, 5) > 0) {
            while (::poll(&fds[0], 1, 0) > 0)
                a.udp->handle_input();
            while (::poll(&fds[1], 1, 0) > 0)
                b.udp->handle_input();
        }
    }
    int rc = 0;
    // The loop can end with more than 400 entries, so a duplicate delivery fails here as a missing
    // packet does.
    if (b.seqs.size() != static_cast<size_t>(count)) {
        std::fprintf(stderr, "received %zu of %d\n", b.seqs.size(), count);
        rc = 1;
    }
    for (size_t i = 0; i < b.seqs.size(); ++i) {
        // Numbers start at 0 and 400 of them never wrap, so position and number must match; 0, 1,
        // 3 fails at position 2.
        if (b.seqs[i] != i) {
            std::fprintf(stderr, "packet %zu has sequence %u\n", i, b.seqs[i]);
            rc = 1;
            break;
        }
    }
    // Connections go before the handlers, because OnRtcOutput sends through udp.
    delete a.conn;
    delete b.conn;
    CRtcUdpHandler::Release(a.udp);
    CRtcUdpHandler::Release(b.udp);
    return rc;
}

TEST(RtcNetem, VideoArrivesWholeAndInOrderOverALossyReorderingLink)
{
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
    // inherited from the test process.
    if (pid == 0)
        ::_exit(RunInNamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails here, before its status could be read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "network namespaces with netem cannot be made here (needs CAP_NET_ADMIN and sch_netem)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
