// The HTTP message parser without sockets: a table of messages, each fed whole, byte by byte
// and in 7-byte pieces, must give the same calls (start line, each header line once, body
// mode); malformed and oversized messages fail with 400, 413 or 431.
#include "orx/protocol/http/orx_http_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns each callback into one line of text so that whole call sequences can be compared: M start
// line, H header, B complete body, U first call for a body without length, C a later call for it,
// N no body.
class CRecorder : public COrxHttpParser {
public:
    std::vector<std::string> events;
    int unsizedAnswer = 0;  // what the body-without-length operations answer
    const char *lastBody = nullptr;

protected:
    int OnParseMethod(const ORX::COrxBuffer &a, const ORX::COrxBuffer &b, const ORX::COrxBuffer &c) override
    {
        events.push_back("M " + S(a) + "|" + S(b) + "|" + (c.m_pBuf ? S(c) : "<none>"));
        return 0;
    }
    int OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value) override
    {
        events.push_back("H " + S(name) + "=" + S(value));
        // The event is noted before the base class sees the header, so it is recorded even if the
        // base refuses it. The base's result is passed on unchanged, so recording does not alter
        // how the message is parsed.
        return COrxHttpParser::OnParseHead(name, value);
    }
    int OnParseBody(const char *body, uint32_t len) override
    {
        // Only the address is kept, not the bytes. It points into memory the parser owns, and the
        // tests use it to check where the body lies and that it does not move.
        lastBody = body;
        events.push_back("B " + std::string(body, len));
        return 0;
    }
    int OnParseNotWholeBody(const char *body, uint32_t len) override
    {
        // The pointer is null when no body byte has arrived together with the head.
        events.push_back("U " + (body ? std::string(body, len) : std::string("<null>")));
        return unsizedAnswer;
    }
    int OnContParseNotWholeBody(const char *body, uint32_t len) override
    {
        // The text passed is the whole body so far and not just the new piece: "abc" followed by
        // "def" arrives here as "abcdef".
        events.push_back("C " + std::string(body, len));
        return unsizedAnswer;
    }
    int OnNoBodyProc() override
    {
        events.push_back("N");
        return 0;
    }

private:
    static std::string S(const ORX::COrxBuffer &b) { return b.m_pBuf ? std::string(b.m_pBuf, b.m_nLen) : ""; }
};

// Feeds text in pieces of `step` bytes (0: whole); the last Commit's result.
int FeedIn(CRecorder &p, const std::string &text, size_t step)
{
    // Step 0 has to be handled apart, since the loop below would never advance with it.
    if (step == 0)
        return p.Feed(text.data(), static_cast<uint32_t>(text.size()));
    int rc = 0;
    // The loop stops at the first result other than 0, so an error is returned and not overwritten
    // by a later piece. With step 7, a text of 17 bytes goes in as 7, 7 and 3.
    for (size_t off = 0; off < text.size() && rc == 0; off += step) {
        const size_t n = std::min(step, text.size() - off);
        rc = p.Feed(text.data() + off, static_cast<uint32_t>(n));
    }
    return rc;
}

struct CCase {
    const char *name;
    std::string text;
    std::vector<std::string> events;
};

// The two headers contradict each other on purpose: the chunks hold 5 + 3 = 8 bytes, the
// Content-Length says 10. By default the chunks win; in request mode the same text is refused with
// 400.
const std::string kChunkedBoth =
    "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n"
    "5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n";

std::vector<CCase> Cases()
{
    // Outside request mode, a head without any length leads to "U <null>", even for a GET. A
    // length of 0 or a lone last chunk leads to "N" and not to an empty "B". Chunk extensions and
    // trailer lines are consumed without an event.
    return {
        {"two-word start line", "GET /a\r\nHost: x\r\n\r\n", {"M GET|/a|<none>", "H Host=x", "U <null>"}},
        {"content length", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         {"M POST|/a|HTTP/1.1", "H Content-Length=3", "B abc"}},
        {"names without regard to case", "HTTP/1.1 200 OK\r\ncontent-LENGTH: 2\r\n\r\nok",
         {"M HTTP/1.1|200|OK", "H content-LENGTH=2", "B ok"}},
        {"reason with spaces", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         {"M HTTP/1.1|404|Not Found", "H Content-Length=0", "N"}},
        {"chunked beside Content-Length is chunked, chunks joined", kChunkedBoth,
         {"M POST|/up|HTTP/1.1", "H Transfer-Encoding=chunked", "H Content-Length=10", "B helloabc"}},
        {"single chunk", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwxyz\r\n0\r\n\r\n",
         {"M PUT|/|HTTP/1.1", "H Transfer-Encoding=chunked", "B wxyz"}},
        {"last chunk alone", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         {"M PUT|/|HTTP/1.1", "H Transfer-Encoding=chunked", "N"}},
        {"extension and trailer", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: v\r\n\r\n",
         {"M PUT|/|HTTP/1.1", "H Transfer-Encoding=chunked", "B abc"}},
        {"longer name is not Content-Length", "POST /a HTTP/1.1\r\nContent-Length-X: 5\r\n\r\n",
         {"M POST|/a|HTTP/1.1", "H Content-Length-X=5", "U <null>"}},
        {"empty lines before the start line", "\r\n\r\nGET /b HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
         {"M GET|/b|HTTP/1.0", "H Content-Length=0", "N"}},
        {"folded value", "GET / HTTP/1.1\r\nX: a\r\n b\r\nContent-Length: 0\r\n\r\n",
         {"M GET|/|HTTP/1.1", "H X=a\r\n b", "H Content-Length=0", "N"}},
    };
}

// Every case gets a fresh parser for each step size. Single bytes put a break at every possible
// place, for example between CR and LF or inside a chunk size, and the events must still match
// those of one whole feed.
TEST(HttpParser, TableGivesTheSameCallsWhateverTheReadSizes)
{
    for (const CCase &c : Cases())
        for (size_t step : {size_t(0), size_t(1), size_t(7)}) {
            CRecorder p;
            EXPECT_EQ(COrxHttpParser::PARSE_OK, FeedIn(p, c.text, step)) << c.name << " step " << step;
            EXPECT_EQ(c.events, p.events) << c.name << " step " << step;
            EXPECT_EQ(COrxHttpParser::STATE_DONE, p.GetState()) << c.name << " step " << step;
        }
}

TEST(HttpParser, ChunkedBesideContentLengthKeepsTheChunkedFlag)
{
    CRecorder p;
    ASSERT_EQ(0, p.Feed(kChunkedBoth.data(), static_cast<uint32_t>(kChunkedBoth.size())));
    EXPECT_TRUE(p.IsChunkedModule());
}

// One chunk needs no joining, so the body must point into the parser's own buffer. The two
// comparisons check that the address lies between the start of the buffer and its capacity.
TEST(HttpParser, SingleChunkIsHandedOverInPlace)
{
    CRecorder p;
    const std::string text = "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwxyz\r\n0\r\n\r\n";
    ASSERT_EQ(0, p.Feed(text.data(), static_cast<uint32_t>(text.size())));
    ASSERT_NE(nullptr, p.lastBody);
    EXPECT_GE(p.lastBody, p.GetBuffer());
    EXPECT_LT(p.lastBody, p.GetBuffer() + p.GetCapacity());
}

TEST(HttpParser, ChunkLargerThanTheBufferCompletesOverManyReads)
{
    const std::string data(10000, 'q');
    char size[16];
    // Chunk sizes are hex, so 10000 is written as 2710.
    std::snprintf(size, sizeof size, "%zx", data.size());
    const std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + data +
                             "\r\n2\r\nzz\r\n0\r\n\r\n";
    CRecorder p;
    ASSERT_EQ(0, FeedIn(p, text, 1000));
    // The three events are start line, one header and one body. Eleven reads must not split the
    // body, and the second chunk is joined to the first, which gives 10002 bytes. The initial
    // buffer cannot hold that, so the capacity must have grown.
    ASSERT_EQ(3u, p.events.size());
    EXPECT_EQ("B " + data + "zz", p.events[2]);
    EXPECT_GT(p.GetCapacity(), static_cast<uint32_t>(COrxHttpParser::INITIAL_CAPACITY));
}

TEST(HttpParser, SlowHeadCallsEachHeaderOnce)
{
    std::string text = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 200; ++i)
        text += "X-" + std::to_string(i) + ": v\r\n";
    text += "Content-Length: 0\r\n\r\n";
    CRecorder p;
    ASSERT_EQ(0, FeedIn(p, text, 1));
    // One start line, 201 headers (200 numbered ones and Content-Length) and one call for the
    // missing body. A parser that began the head again on each read would repeat headers and
    // exceed 203.
    EXPECT_EQ(1u + 201u + 1u, p.events.size());
}

TEST(HttpParser, BodyWithoutLengthGoesOnUntilTheOwnerHasEnough)
{
    CRecorder p;
    p.unsizedAnswer = 1;
    // The 22 bytes are 19 of head and 3 of body, so the first body call already has "abc". While
    // the owner answers 1, the parser stays in STATE_UNSIZED and Feed still returns 0.
    ASSERT_EQ(0, p.Feed("HTTP/1.0 200 OK\r\n\r\nabc", 22));
    ASSERT_EQ(0, p.Feed("def", 3));
    EXPECT_EQ((std::vector<std::string>{"M HTTP/1.0|200|OK", "U abc", "C abcdef"}), p.events);
    EXPECT_EQ(COrxHttpParser::STATE_UNSIZED, p.GetState());
    // The owner's answer alone ends such a body: the next byte triggers another call, and its 0
    // moves the parser to STATE_DONE.
    p.unsizedAnswer = 0;
    ASSERT_EQ(0, p.Feed("g", 1));
    EXPECT_EQ(COrxHttpParser::STATE_DONE, p.GetState());
}

TEST(HttpParser, ResetKeepsKeepAliveAndStartsOver)
{
    CRecorder p;
    const std::string a = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx";
    ASSERT_EQ(0, p.Feed(a.data(), static_cast<uint32_t>(a.size())));
    EXPECT_TRUE(p.IsKeepAlive());
    p.Reset();
    p.events.clear();
    // The second message has no Connection header, yet IsKeepAlive() must still be true after the
    // Reset.
    const std::string b = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\ny";
    ASSERT_EQ(0, p.Feed(b.data(), static_cast<uint32_t>(b.size())));
    EXPECT_TRUE(p.IsKeepAlive());
    EXPECT_EQ("B y", p.events.back());
}

struct CBad {
    const char *name;
    std::string text;
    int status;
};

TEST(HttpParser, MalformedAndOversizedMessagesFail)
{
    // Longer than the head cap of 64 * 1024 = 65536 set below, so one header or start line made
    // from it is already too much.
    const std::string big(70000, 'a');
    // The status tells the kind of failure: 400 for bad syntax, 431 for a head above its cap, 413
    // for a body above its cap. The text with the zero byte needs its length of 26 spelled out,
    // since a plain literal would end at that byte. In the last case each chunk of 65535 bytes
    // fits, but two make 131070, above 100000; the second size line is enough to fail, as no data
    // follows it.
    const std::vector<CBad> bad = {
        {"blank first line", "   \r\n\r\n", 400},
        {"no URL", "GET\r\n\r\n", 400},
        {"CR without LF", "GET / HTTP/1.1\rX\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"blank inside a header name", "GET / HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc", 400},
        {"zero byte in the head", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400},
        {"Content-Length not a number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", 400},
        {"two different Content-Length", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk without CR LF", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", 400},
        {"head above the cap", "GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", 431},
        {"start line above the cap", "GET /" + big, 431},
        {"Content-Length above the cap", "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 413},
        {"chunk above the cap", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\n", 413},
        {"chunks above the cap", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                     std::string("ffff\r\n") + std::string(0xffff, 'c') + "\r\n" + "ffff\r\n",
         413},
    };
    for (const CBad &b : bad)
        for (size_t step : {size_t(0), size_t(1)}) {
            CRecorder p;
            // The first limit is for the head, the second for the body, both in bytes. They must
            // be set before the first Feed.
            p.SetLimits(64 * 1024, 100000);
            EXPECT_EQ(COrxHttpParser::PARSE_ERROR, FeedIn(p, b.text, step)) << b.name << " step " << step;
            EXPECT_EQ(b.status, p.GetErrorStatus()) << b.name << " step " << step;
            // A refused message must not have made the buffer grow with the size it announced. The
            // bound is both caps and 4096 bytes of slack, 169632 in all.
            EXPECT_LE(p.GetCapacity(), 64u * 1024 + 100000 + 4096) << b.name;
        }
}

// A server's side: framing by RFC 9112 section 6. Each case is fed whole and byte by byte;
// the events, then the status of a refused message (0: none).
TEST(HttpParser, RequestModeFramesRequestsAsRequests)
{
    // The events are those made before a refusal, so a refused message still lists its start line
    // and the headers read up to then.
    struct CReq {
        const char *name;
        std::string text;
        std::vector<std::string> events;
        int status;
    };
    // In request mode a missing length means no body, so the next request starts right behind the
    // head. Only chunked as the single coding is accepted, whatever its case and with blanks
    // around it; another coding, or a second one on the same or a further line, gives 501. The
    // std::string lengths keep the zero byte inside the text: "B a\0b" is 5 bytes.
    const std::vector<CReq> table = {
        {"no length: no body, the next request follows",
         "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n",
         {"M GET|/a|HTTP/1.1", "H Host=x", "N", "M GET|/b|HTTP/1.1", "H Host=x", "N"}, 0},
        {"sized, chunked and bare requests in a row",
         "POST /1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nab"
         "PUT /2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nxyz\r\n0\r\n\r\n"
         "GET /3 HTTP/1.1\r\n\r\n",
         {"M POST|/1|HTTP/1.1", "H Content-Length=2", "B ab", "M PUT|/2|HTTP/1.1", "H Transfer-Encoding=chunked",
          "B xyz", "M GET|/3|HTTP/1.1", "N"},
         0},
        {"a zero byte in a body is no head's", "POST /z HTTP/1.1\r\nContent-Length: 3\r\n\r\n" + std::string("a\0b", 3),
         {"M POST|/z|HTTP/1.1", "H Content-Length=3", std::string("B a\0b", 5)}, 0},
        {"Content-Length beside Transfer-Encoding", kChunkedBoth,
         {"M POST|/up|HTTP/1.1", "H Transfer-Encoding=chunked", "H Content-Length=10"}, 400},
        {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunkedX\r\n\r\n0\r\n\r\n",
         {"M POST|/|HTTP/1.1", "H Transfer-Encoding=chunkedX"}, 501},
        {"a coding before chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         {"M POST|/|HTTP/1.1", "H Transfer-Encoding=gzip, chunked"}, 501},
        {"codings over two lines", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n",
         {"M POST|/|HTTP/1.1", "H Transfer-Encoding=chunked", "H Transfer-Encoding=gzip"}, 501},
        {"chunked without case", "POST / HTTP/1.1\r\nTransfer-Encoding:  Chunked \r\n\r\n1\r\nq\r\n0\r\n\r\n",
         {"M POST|/|HTTP/1.1", "H Transfer-Encoding=Chunked ", "B q"}, 0},
    };
    for (const CReq &c : table)
        for (size_t step : {size_t(0), size_t(1)}) {
            CRecorder p;
            p.SetRequestMode(true);
            int rc = COrxHttpParser::PARSE_OK;
            // The owner answers at once: each finished request is reset inside its call.
            for (size_t off = 0; off < c.text.size() && rc == COrxHttpParser::PARSE_OK;) {
                const size_t n = step ? std::min(step, c.text.size() - off) : c.text.size() - off;
                rc = p.Feed(c.text.data() + off, static_cast<uint32_t>(n));
                off += n;
                // One Feed can bring several requests, but the parser stops at the end of the
                // first. Reset drops the finished one and Resume parses what is already in the
                // buffer, which may finish another, hence the loop. It ends when the rest is
                // incomplete or an error occurs. Without Resume, the second request of a whole
                // feed would never be seen.
                while (rc == COrxHttpParser::PARSE_OK && p.GetState() == COrxHttpParser::STATE_DONE) {
                    p.Reset();
                    rc = p.Resume();
                }
            }
            EXPECT_EQ(c.events, p.events) << c.name << " step " << step;
            EXPECT_EQ(c.status ? COrxHttpParser::PARSE_ERROR : COrxHttpParser::PARSE_OK, rc) << c.name;
            EXPECT_EQ(c.status, p.GetErrorStatus()) << c.name << " step " << step;
        }
}

// Bytes that arrive while a request waits for its answer are kept, up to one head, without
// moving the request's body.
TEST(HttpParser, PipelinedBytesWaitBehindTheRequestInHand)
{
    CRecorder p;
    p.SetRequestMode(true);
    p.SetLimits(256, 1000);
    const std::string first = "POST /1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    ASSERT_EQ(0, p.Feed(first.data(), static_cast<uint32_t>(first.size())));
    ASSERT_EQ(COrxHttpParser::STATE_DONE, p.GetState());
    // The address is remembered to read the body through it after more bytes have come in. This
    // only works if the parser neither moves nor reallocates its buffer while the request is in
    // hand.
    const char *body = p.lastBody;
    const std::string next = "GET /2 HTTP/1.1\r\n\r\n";
    ASSERT_EQ(0, p.Feed(next.data(), static_cast<uint32_t>(next.size())));
    EXPECT_EQ(body, p.lastBody);
    EXPECT_EQ(0, std::memcmp(body, "abc", 3));
    // Still start line, header and body of the first request: the second one is stored but not
    // parsed until Reset and Resume.
    EXPECT_EQ(3u, p.events.size());
    // Room behind the message is bounded by the head cap.
    const std::string flood(1000, 'x');
    // The first request is 42 bytes long, so at most 42 + 256 = 298 bytes may be held. The second
    // request already takes 19 of the spare 256, which leaves room for no more than 237 of these
    // 1000. The result of Feed is not checked here, only the bound.
    p.Feed(flood.data(), static_cast<uint32_t>(flood.size()));
    EXPECT_LE(p.GetBufferLength(), first.size() + 256);
    EXPECT_EQ(0u, p.GetReadRoom());
    // The flood came in behind the second request, so that request must come out intact as events
    // 3 and 4.
    p.Reset();
    EXPECT_EQ(COrxHttpParser::PARSE_OK, p.Resume());
    EXPECT_EQ("M GET|/2|HTTP/1.1", p.events[3]);
    EXPECT_EQ("N", p.events[4]);
}

TEST(HttpParser, BodyWithoutLengthAboveTheCapFails)
{
    CRecorder p;
    p.SetLimits(4096, 1000);
    p.unsizedAnswer = 1;
    // Only the 19 bytes of the head, so the body starts empty. The answer 1 set above keeps it
    // open for the feeds that follow.
    ASSERT_EQ(0, p.Feed("HTTP/1.0 200 OK\r\n\r\n", 19));
    const std::string more(600, 'x');
    ASSERT_EQ(0, p.Feed(more.data(), 600));
    // The cap counts the whole body and not each read: 600 bytes fit under 1000, but 1200 do not.
    EXPECT_EQ(COrxHttpParser::PARSE_ERROR, p.Feed(more.data(), 600));
    EXPECT_EQ(413, p.GetErrorStatus());
}

} // namespace
