// The RTSP stream cutter fed byte streams directly: text messages handed out once and whole,
// `$` frames of every size in order with them, the caps on head and body, and the first-word
// rule. The send queue's overload signalling is driven on a handler without a reactor.
#include "orx/protocol/rtsp/orx_rtsp_cutter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"

namespace {

// Records every unit as one line of text.
class CRecordingCutter : public CRtspStreamCutter {
public:
    // Finished units in delivery order. A message gets here only from its body or no-body
    // callback, so an empty vector means that nothing has been completed yet.
    std::vector<std::string> units;

protected:
    int ProcessRtp(uint8_t channel, const char *data, uint16_t length) override
    {
        // Only the first eight data bytes are kept, which keeps the expected text short: a
        // 40000-byte frame becomes "$0:40000:" plus eight characters.
        units.push_back("$" + std::to_string(channel) + ":" + std::to_string(length) + ":" +
                        std::string(data, length > 8 ? 8 : length));
        return 0;
    }
    int OnParseMethod(const ORX::COrxBuffer &a, const ORX::COrxBuffer &b, const ORX::COrxBuffer &c) override
    {
        // Assigned rather than appended, so each start line drops the text of the message before
        // it.
        m_cur = "M[" + S(a) + "|" + S(b) + "|" + S(c) + "]";
        return 0;
    }
    int OnParseHead(const ORX::COrxBuffer &k, const ORX::COrxBuffer &v) override
    {
        m_cur += " " + S(k) + "=" + S(v);
        // The base class still gets the header after it is noted, and its result is passed on, so
        // recording does not replace the base's own header handling.
        return CRtspStreamCutter::OnParseHead(k, v);
    }
    int OnParseBody(const char *body, uint32_t length) override
    {
        units.push_back(m_cur + " body=" + std::string(body, length));
        return 0;
    }
    int OnNoBodyProc() override
    {
        // A message with Content-Length: 0 is expected here too, not in OnParseBody with an empty
        // body.
        units.push_back(m_cur + " nobody");
        return 0;
    }

private:
    // A null pointer becomes empty text because std::string must not be built from one. The
    // explicit length means the slice needs no terminator.
    static std::string S(const ORX::COrxBuffer &b) { return b.m_pBuf ? std::string(b.m_pBuf, b.m_nLen) : ""; }
    std::string m_cur;
};

// Builds one interleaved frame: `$`, the channel byte, the data length as two bytes with the high
// one first, then the data. A length of 40000 (0x9C40) is written as 9C 40. The length field holds
// 16 bits, so data must not exceed 65535 bytes.
std::string Frame(uint8_t channel, const std::string &data)
{
    std::string f = "$";
    f += static_cast<char>(channel);
    f += static_cast<char>((data.size() >> 8) & 0xFF);
    f += static_cast<char>(data.size() & 0xFF);
    return f + data;
}

const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\nhello";

TEST(RtspCutter, ResponseSplitAtEveryByteIsDeliveredOnceWhole)
{
    // Both pieces are non-empty for every cut, and the first lacks at least one byte. At the last
    // cut the head is complete and the body is "hell", which still must not be delivered.
    for (size_t cut = 1; cut < kOk.size(); ++cut) {
        CRecordingCutter c;
        ASSERT_EQ(0, c.Feed(kOk.data(), static_cast<uint32_t>(cut))) << cut;
        EXPECT_TRUE(c.units.empty()) << cut;
        ASSERT_EQ(0, c.Feed(kOk.data() + cut, static_cast<uint32_t>(kOk.size() - cut))) << cut;
        ASSERT_EQ(1u, c.units.size()) << cut;
        EXPECT_EQ("M[RTSP/1.0|200|OK] CSeq=1 Content-Length=5 body=hello", c.units[0]);
        // Nothing may stay behind in the buffer, or it would be taken for the start of the next
        // unit.
        EXPECT_EQ(0u, c.GetBytesHeld());
    }
}

TEST(RtspCutter, ResponsesAndFramesInOneReadArriveInOrder)
{
    const std::string noBody = "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n";
    const std::string zeroLen = "RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Nothing separates the units: each one's end follows from its length field, its
    // Content-Length or its blank line. One byte too many or too few consumed would spoil all that
    // follows.
    std::string stream = Frame(0, "rtp-1") + kOk + Frame(1, "rtcp") + noBody + Frame(200, "high") + zeroLen +
                         Frame(3, "");
    CRecordingCutter c;
    ASSERT_EQ(0, c.Feed(stream.data(), static_cast<uint32_t>(stream.size())));
    std::vector<std::string> want = {
        "$0:5:rtp-1",
        "M[RTSP/1.0|200|OK] CSeq=1 Content-Length=5 body=hello",
        "$1:4:rtcp",
        "M[RTSP/1.0|404|Not Found] CSeq=2 nobody",
        "$200:4:high",  // channels above 127 stay positive
        "M[RTSP/1.0|200|OK] Content-Length=0 nobody",
        "$3:0:",  // a zero-length frame at the very end of a read is whole
    };
    EXPECT_EQ(want, c.units);
}

TEST(RtspCutter, LargeFrameArrivesWholeAndPartialHeadersWait)
{
    std::string data(40000, 'x');
    data[0] = 'A';
    data[39999] = 'Z';
    std::string f = Frame(0, data);
    CRecordingCutter c;
    // These three bytes are `$`, the channel and the high length byte. The next call completes the
    // four-byte header without any data, and the third brings half of the 40000 data bytes.
    ASSERT_EQ(0, c.Feed(f.data(), 3));  // not even the header
    ASSERT_EQ(0, c.Feed(f.data() + 3, 1));
    ASSERT_EQ(0, c.Feed(f.data() + 4, 20000));
    EXPECT_TRUE(c.units.empty());
    // The offset is 3 + 1 + 20000. The frame has 40004 bytes in all, so the last 20000 arrive
    // here.
    ASSERT_EQ(0, c.Feed(f.data() + 20004, static_cast<uint32_t>(f.size() - 20004)));
    ASSERT_EQ(1u, c.units.size());
    EXPECT_EQ("$0:40000:Axxxxxxx", c.units[0]);
}

TEST(RtspCutter, StreamErrors)
{
    struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"unknown first word", "HELLO world\r\n\r\n"},
        {"bare line end", "\r\nRTSP/1.0 200 OK\r\n\r\n"},
        {"no URL", "RTSP/1.0\r\n\r\n"},
        {"header without colon", "RTSP/1.0 200 OK\r\nbroken\r\n\r\n"},
        {"lone CR in a value", "RTSP/1.0 200 OK\r\nX: a\rb\r\n\r\n"},
        {"body above the cap", "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n"},
    };
    for (auto &c : cases) {
        // Each case gets a new cutter, so an error left by one case cannot make the next one pass.
        CRecordingCutter cut;
        EXPECT_EQ(CRtspStreamCutter::CUT_ERROR, cut.Feed(c.text.data(), static_cast<uint32_t>(c.text.size())))
            << c.what;
        EXPECT_TRUE(cut.units.empty()) << c.what;
        EXPECT_NE(nullptr, cut.GetCutError()) << c.what;
    }
}

TEST(RtspCutter, HeadAndBodyCapsBoundTheBuffer)
{
    CRecordingCutter c;
    c.SetLimits(1024, 4096);
    // The head has no closing blank line and is 2020 bytes long against a cap of 1024, so it must
    // be refused while still unfinished.
    std::string head = "RTSP/1.0 200 OK\r\nX: " + std::string(2000, 'a');
    EXPECT_EQ(CRtspStreamCutter::CUT_ERROR, c.Feed(head.data(), static_cast<uint32_t>(head.size())));
    EXPECT_EQ(static_cast<uint32_t>(CRtspStreamCutter::INITIAL_CAPACITY), c.GetCapacity());

    CRecordingCutter d;
    d.SetLimits(1024, 4096);
    // One byte above the body cap, with no body sent: the refusal has to come from the header
    // value alone.
    std::string big = "RTSP/1.0 200 OK\r\nContent-Length: 4097\r\n\r\n";
    EXPECT_EQ(CRtspStreamCutter::CUT_ERROR, d.Feed(big.data(), static_cast<uint32_t>(big.size())));

    // A body above the initial buffer but within the cap grows it to exactly one message.
    CRecordingCutter e;
    e.SetLimits(1024, 600000);
    std::string body(600000, 'b');
    std::string msg = "ANNOUNCE rtsp://h/a RTSP/1.0\r\nContent-Length: 600000\r\n\r\n" + body;
    ASSERT_EQ(0, e.Feed(msg.data(), static_cast<uint32_t>(msg.size())));
    ASSERT_EQ(1u, e.units.size());
    // The head takes 56 bytes, so the capacity may not exceed 600056. Growth by doubling could
    // overshoot that.
    EXPECT_LE(e.GetCapacity(), msg.size());
}

// ---------------------------------------------------------------- send queue overload

class COverloadService : public COrxClientRtspService {
public:
    std::vector<bool> calls;
    int OnOverLoad(bool overloaded, COrxRtspHandler *) override
    {
        calls.push_back(overloaded);
        return 0;
    }
};

TEST(RtspHandlerQueue, OverloadAbove5000ItemsAndReleaseBelow2500)
{
    COverloadService svc;
    auto *h = new COrxClientRtspHandler(&svc, ACE_INVALID_HANDLE);
    // The first 5001 blocks raise no signal. The 5002nd, sent while 5001 are waiting, raises it.
    for (int i = 0; i < 5001; ++i)
        ASSERT_EQ(2, h->SendOrxRtspHandlerMessage("x", 1));  // no socket: queued
    EXPECT_TRUE(svc.calls.empty());
    ASSERT_EQ(2, h->SendOrxRtspHandlerMessage("x", 1));
    ASSERT_EQ(std::vector<bool>{true}, svc.calls);
    // Further blocks during overload are still queued but not signalled again, which makes 5001 +
    // 1 + 10 = 5012 items.
    for (int i = 0; i < 10; ++i)
        h->SendOrxRtspHandlerMessage("x", 1);
    EXPECT_EQ(1u, svc.calls.size());
    EXPECT_EQ(5012u, h->GetCacheBufferNum());

    // Drain the queue into a socket; the end of overload shows with the next queued block.
    int sv[2];
    // Both ends are non-blocking because one thread writes and reads them: a full or empty socket
    // must return control to the loop.
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv));
    h->set_handle(sv[0]);
    // Each round writes what fits and then empties the far end to make room for the next. The
    // round limit turns a stuck queue into a failed check instead of a hang.
    for (int round = 0; round < 100000 && h->GetCacheBufferNum() > 0; ++round) {
        h->handle_output();  // stops when the socket is full
        char sink[65536];
        while (::recv(sv[1], sink, sizeof sink, 0) > 0) {
        }
    }
    EXPECT_EQ(0u, h->GetCacheBufferNum());
    EXPECT_EQ(5012u, h->GetSendBytes());
    // Without a handle the next block is queued again instead of written, and queuing is what
    // reports the end of overload.
    h->set_handle(ACE_INVALID_HANDLE);
    ASSERT_EQ(2, h->SendOrxRtspHandlerMessage("y", 1));
    EXPECT_EQ((std::vector<bool>{true, false}), svc.calls);
    EXPECT_FALSE(h->IsOverloaded());
    h->ReleaseServiceHandler();
    ::close(sv[0]);
    ::close(sv[1]);
}

} // namespace
