// One Kvp connection on a server service, fed over a socket pair: frames cut at every split
// point, lengths outside 8..10 MiB, heartbeats never delivered, the heartbeat counter and the
// drop after the maximum + 1 silent periods (ticks by hand), handle ids.
#include "orx/protocol/kvp/kvp_handler.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orx/log/orx_log_impl.h"
#include "orx/protocol/kvp/kvp_frame.h"
#include "orx/protocol/kvp/kvp_service.h"
#include "orx/protocol/kvp/kvp_test_services.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"

using namespace kvptest;
using orx_test::WaitFor;

namespace {

// The length in a frame counts its 8 header bytes too: a body of 150000 bytes is announced as
// 150008.
std::string Frame(uint32_t type, const std::string &body)
{
    std::string f;
    KvpAppendFrame(f, type, body.data(), static_cast<uint32_t>(body.size()));
    return f;
}

// A heartbeat is 10 bytes: length, type and a two-byte count. It contains zero bytes, so the
// string is built by size.
std::string Heartbeat(int16_t count)
{
    char hb[KVP_HEARTBEAT_LEN];
    KvpBuildHeartbeat(hb, count);
    return std::string(hb, sizeof hb);
}

class KvpHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        orx_test::ManualDriver();
        // Some tests search the log for lines about a connection, so the grade is set before any
        // connection exists.
        COrxLogImpl::LazyInstance()->Files().SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
        ASSERT_TRUE(m_server.Started());
    }
    // Adopts one end of a new socket pair; returns the peer's end and the handle id.
    int Adopt(uint32_t &handleId)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return -1;
        // The server takes over fds[0], so the test closes only the peer's end. The id is read in
        // the same job as OnAccept, so no other accept can come between them.
        m_server.On([&] {
            m_server->OnAccept(fds[0]);
            handleId = m_server->GetLastHandleID();  // the id OnAccept took
        });
        m_peers.push_back(fds[1]);
        return fds[1];
    }
    void TearDown() override
    {
        for (int fd : m_peers)
            ::close(fd);
    }
    // The lookup runs as a job on the server, where handlers are also added and removed.
    bool Connected(uint32_t handleId)
    {
        bool found = false;
        m_server.On([&] { found = m_server->GetHandler(handleId) != nullptr; });
        return found;
    }
    // Waits until the server has read every byte waiting for it (the peer sees no more room
    // taken) and handled it.
    void Settle(uint32_t handleId)
    {
        // FIONREAD gives the bytes still unread at the server's end. The check runs as a job on
        // the server, so a count of 0 means the last read has also been handled. A handler that is
        // gone counts as settled, which keeps a dropped connection from using up the whole wait.
        WaitFor([&] {
            int pending = -1;
            m_server.On([&] {
                CKvpHandler *h = m_server->GetHandler(handleId);
                pending = 0;
                if (h)
                    ::ioctl(h->get_handle(), FIONREAD, &pending);
            });
            return pending == 0;
        });
    }
    // Frames the peer received so far, cut with the same rule.
    std::vector<std::pair<uint32_t, std::string>> PeerFrames(int fd, std::string &carry)
    {
        char buf[4096];
        ssize_t n;
        // Takes only what has already arrived. The tail of an incomplete frame stays in carry for
        // the next call.
        while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            carry.append(buf, static_cast<size_t>(n));
        std::vector<std::pair<uint32_t, std::string>> out;
        for (;;) {
            int count = 0;
            uint32_t type = 0, len = 0;
            const char *body = nullptr;
            // A count of 0 means the frame is not complete yet, and a nonzero result means it is
            // malformed; both end the loop.
            if (KvpCutFrame(carry.data(), static_cast<int>(carry.size()), count, type, body, len) != 0 || count <= 0)
                break;
            // The body points into carry, so it has to be copied before the erase below.
            out.emplace_back(type, std::string(body, len));
            carry.erase(0, static_cast<size_t>(count));
        }
        return out;
    }
    bool PeerSeesEof(int fd)
    {
        // recv returns 0 only at the end of the stream. With nothing to read it returns -1, and a
        // waiting byte is consumed; in both cases the wait goes on.
        return WaitFor([&] {
            char c;
            return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        });
    }

    CRunning<CTestServer> m_server{71, 1};
    std::vector<int> m_peers;
};

} // namespace

TEST_F(KvpHandlerTest, FramesAreCutAtEverySplitAndHeartbeatsAreNeverDelivered)
{
    const std::vector<std::pair<uint32_t, std::string>> sent = {
        {7, ""}, {8, "body"}, {9, std::string(150000, 'k')}, {10, std::string(3000, 'm')}};
    // The heartbeats stand between the data frames, so a wrong cut around one would also damage
    // the frame after it.
    std::string stream = Frame(sent[0].first, sent[0].second) + Heartbeat(3) + Frame(sent[1].first, sent[1].second) +
                         Frame(sent[2].first, sent[2].second) + Heartbeat(1) + Frame(sent[3].first, sent[3].second);
    // Single bytes up to offset 40 cover frame 7 (8 bytes), a heartbeat (10), frame 8 (12), the
    // header of frame 9 (8) and the first 2 bytes of its body. The limits keep the number of tiny
    // writes low.
    struct Case {
        size_t chunk;
        size_t limit;  // bytes sent that way; the rest in one piece
    } cases[] = {{1, 40}, {3, 30000}, {1021, SIZE_MAX}, {65536, SIZE_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        uint32_t hid = 0;
        int peer = Adopt(hid);
        ASSERT_GE(peer, 0);
        size_t pos = 0;
        while (pos < stream.size()) {
            size_t n = pos < c.limit ? std::min(c.chunk, stream.size() - pos) : std::min<size_t>(65536, stream.size() - pos);
            ASSERT_EQ(static_cast<ssize_t>(n), ::write(peer, stream.data() + pos, n));
            pos += n;
            // Waiting after each write makes the server read the pieces one by one. Otherwise they
            // could merge in the socket buffer and the split would not be tested.
            Settle(hid);
        }
        m_server.On([&] {
            std::vector<std::pair<uint32_t, std::string>> got;
            for (const Received &r : m_server->got) {
                EXPECT_EQ(hid, r.handleId);
                got.emplace_back(r.type, r.body);
            }
            EXPECT_TRUE(got == sent) << got.size();
            // The same server serves all cases, so its record is emptied for the next one.
            m_server->got.clear();
            CKvpHandler *h = m_server->GetHandler(hid);
            ASSERT_NE(nullptr, h);
            // The buffer grew for the largest frame, 74 blocks of 2048 bytes, and keeps that size
            // after the smaller last frame.
            EXPECT_EQ(151552, h->GetReadBuffer().GetSize());  // 150008 rounded up to 2048
        });
    }
}

TEST_F(KvpHandlerTest, LengthsOutsideEightToTenMebibytesEndTheConnectionUndelivered)
{
    struct Case {
        uint32_t length;
        bool valid;
    } cases[] = {{8, true}, {7, false}, {0, false}, {10485760, true}, {10485761, false}, {0x80000000u, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        orxtest::LogCapture log;
        uint32_t hid = 0;
        int peer = Adopt(hid);
        std::string head;
        // Most significant byte first: 10485760 is sent as 00 A0 00 00.
        for (int shift = 24; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>(c.length >> shift));
        // The explicit length of 4 is needed, since the text starts with zero bytes.
        head += std::string("\0\0\0\x05", 4);
        ASSERT_EQ(8, ::write(peer, head.data(), head.size()));
        if (c.valid) {
            // For 10485760 the announced body never follows, so the connection stays open and
            // waits for it.
            Settle(hid);
            EXPECT_TRUE(Connected(hid));
        } else {
            EXPECT_TRUE(PeerSeesEof(peer));
            EXPECT_FALSE(Connected(hid));
            // The log prints the length as signed, so 0x80000000 is looked up as -2147483648.
            EXPECT_NE(std::string::npos,
                      log.Lines().find("Failed to read owk length[" + std::to_string(int32_t(c.length)) + "]."));
        }
        m_server.On([&] {
            // Only length 8 is a complete frame, with an empty body. The other valid length is
            // still waiting for its bytes.
            EXPECT_EQ(c.length == 8 ? 1u : 0u, m_server->got.size());
            m_server->got.clear();
        });
    }
}

TEST_F(KvpHandlerTest, HeartbeatsCountUpFromTheLastByteAndSilenceDropsThePeer)
{
    orxtest::LogCapture log;
    // Set before Adopt, so the new connection starts with a period of 2 ticks and a maximum of 3.
    m_server.On([&] {
        m_server->SetHBInterval(2);
        m_server->SetMaxLostHB(3);
    });
    uint32_t hid = 0;
    int peer = Adopt(hid);
    std::string carry;
    // Four ticks are two periods, so two heartbeats are due, with counts 1 and 2.
    m_server.Ticks(4);
    auto got = PeerFrames(peer, carry);
    ASSERT_EQ(2u, got.size());
    // substr(4) leaves the type and the count. PeerFrames has split off the type, so its bytes are
    // put back in front of the received count.
    EXPECT_EQ(Heartbeat(1).substr(4), std::string("\0\0\0\x15", 4) + got[0].second);
    EXPECT_EQ(Heartbeat(2).substr(4), std::string("\0\0\0\x15", 4) + got[1].second);

    // A received heartbeat is a sign of life: the count starts again.
    ASSERT_EQ(10, ::write(peer, Heartbeat(9).data(), 10));
    // The heartbeat has to be handled before the next ticks, or the count would go on from 2
    // instead of starting again.
    Settle(hid);
    m_server.Ticks(6);  // three silent periods: 1, 2, 3
    got = PeerFrames(peer, carry);
    ASSERT_EQ(3u, got.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Heartbeat(static_cast<int16_t>(i + 1)).substr(8), got[static_cast<size_t>(i)].second);
    EXPECT_TRUE(Connected(hid));
    m_server.On([&] { EXPECT_TRUE(m_server->got.empty()); });

    // One tick is half a period, so the connection must still be there.
    m_server.Ticks(1);
    EXPECT_TRUE(Connected(hid));
    m_server.Ticks(1);  // the fourth silent period is one beyond the maximum
    EXPECT_FALSE(Connected(hid));
    EXPECT_TRUE(PeerSeesEof(peer));
    EXPECT_NE(std::string::npos, log.Lines().find("hb timeout"));
}

TEST_F(KvpHandlerTest, HandleIdsCountUpSkipZeroAndDisconnectOfAnUnknownIdChangesNothing)
{
    uint32_t a = 0, b = 0;
    Adopt(a);
    Adopt(b);
    EXPECT_EQ(a + 1, b);
    m_server.On([&] {
        uint32_t last = m_server->GetLastHandleID();
        // Adding 1 to the largest 32-bit value wraps to 0, which is not given out, so the next id
        // is 1.
        m_server->SetLastHandleID(4294967295u);
        EXPECT_EQ(1u, m_server->AllocHandleID());
        // Puts the counter back, so the ids after this follow on from the real connections.
        m_server->SetLastHandleID(last);
    });
    orxtest::LogCapture log;
    m_server.On([&] {
        // No connection has the id b + 100. The call reports -1 and both connections stay.
        EXPECT_EQ(-1, m_server->DisConnect(b + 100));
        EXPECT_EQ(2u, m_server->GetHandlerNum());
        EXPECT_EQ(-1, m_server->SendMessageByHandle(std::string("x"), 5, b + 100));
        EXPECT_EQ(0, m_server->DisConnect(a));
        EXPECT_EQ(1u, m_server->GetHandlerNum());
    });
    // The message is matched exactly as the log writes it, spelling included.
    EXPECT_NE(std::string::npos, log.Lines().find("cann't find handle,handler id id:" + std::to_string(b + 100)));
    EXPECT_NE(std::string::npos, log.Lines().find("no handle id:" + std::to_string(b + 100)));
}
