// The HTTP-style message base: encoding golden texts (length header last, chunked bodies),
// copies that move the body, the status and method tables, the line cutters as a table of cases.
#include "orx/protocol/http/orx_http_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer gets one byte more than GetSize() reports, while the returned text is cut to the
// length Encode() gives. The golden texts therefore check Encode's own count as well as the bytes
// it wrote.
std::string EncodeReq(CHttpReq &req)
{
    std::vector<char> buf(static_cast<size_t>(req.GetSize()) + 1);
    int n = req.Encode(buf.data());
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string EncodeRsp(CHttpRsp &rsp)
{
    std::vector<char> buf(static_cast<size_t>(rsp.GetSize()) + 1);
    int n = rsp.Encode(buf.data());
    return std::string(buf.data(), static_cast<size_t>(n));
}

// COrxBlob takes a writable pointer, so the const of the literal is cast away here. Nothing may
// write through such a blob, because changing a string literal is undefined behaviour.
unsigned char *Bytes(const char *text) { return reinterpret_cast<unsigned char *>(const_cast<char *>(text)); }

// The test pushes only Host. The Content-Length line is derived from the three body bytes and
// comes after the pushed headers.
TEST(HttpBaseEncode, PostWithHostAndBodyWritesLengthHeaderLast)
{
    CHttpReq req;
    req.m_strMethod = "POST";
    req.m_strUrl = "/a";
    req.m_strVersion = "HTTP/1.1";
    req.PushKeyValue("Host", "10.0.0.1:80");
    req.GetBodyRef() = ORX_CODEC::COrxBlob(Bytes("xyz"), 3);
    EXPECT_EQ("POST /a HTTP/1.1\r\nHost: 10.0.0.1:80\r\nContent-Length: 3\r\n\r\nxyz", EncodeReq(req));
}

TEST(HttpBaseEncode, NoBodyGivesContentLengthZeroAndRepeatsStayInOrder)
{
    CHttpRsp rsp;
    rsp.m_strVersion = "RTSP/1.0";
    rsp.SetResultCode(200);
    rsp.PushKeyValue("CSeq", "1");
    rsp.PushKeyValue("CSeq", "1");
    EXPECT_EQ("RTSP/1.0 200 OK\r\nCSeq: 1\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n", EncodeRsp(rsp));
}

// The chunk size is written in hex, so 26 bytes give "1a". With chunking on, Transfer-Encoding
// takes the place of Content-Length.
TEST(HttpBaseEncode, ChunkedBodyIsOneChunkAndLastChunk)
{
    const char *alphabet = "abcdefghijklmnopqrstuvwxyz";
    CHttpReq req;
    req.m_strMethod = "PUT";
    req.m_strUrl = "/x";
    req.m_strVersion = "HTTP/1.1";
    req.SetChunked(true);
    req.GetBodyRef() = ORX_CODEC::COrxBlob(Bytes(alphabet), 26);
    EXPECT_EQ(std::string("PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n") + alphabet + "\r\n0\r\n\r\n",
              EncodeReq(req));

    // An empty body must not produce a data chunk of size 0 followed by a second end mark: the
    // last chunk "0" alone closes the message.
    CHttpReq empty;
    empty.m_strMethod = "GET";
    empty.m_strUrl = "/";
    empty.m_strVersion = "HTTP/1.1";
    empty.SetChunked(true);
    EXPECT_EQ("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", EncodeReq(empty));
}

// Three empty parts are still joined by two blanks, so the start line is "  " and not an empty
// line.
TEST(HttpBaseEncode, EmptyStartLinePartsKeepTheirSpaces)
{
    CHttpReq req;
    EXPECT_EQ("  \r\nContent-Length: 0\r\n\r\n", EncodeReq(req));
}

// Copying hands the body over and leaves the source with a null pointer and length 0, while the
// header text is duplicated and stays in both objects. Code that copies a request must not use the
// source's body afterwards.
TEST(HttpBaseCopy, CopyMovesTheBodyAndSelfAssignmentKeepsIt)
{
    CHttpReq src;
    src.PushKeyValue("A", "1");
    src.GetBodyRef() = ORX_CODEC::COrxBlob(Bytes("abc"), 3);
    CHttpReq copy(src);
    EXPECT_EQ(nullptr, src.GetBodyRef().m_pData);
    EXPECT_EQ(0u, src.GetBodyRef().m_nLen);
    EXPECT_EQ(3u, copy.GetBodyRef().m_nLen);
    EXPECT_STREQ("A: 1\r\n", copy.GetKeyValue().c_str());
    EXPECT_STREQ("A: 1\r\n", src.GetKeyValue().c_str());

    // The alias refers to the copy itself, so this is a self-assignment. A move that cleared its
    // source without checking for this would leave length 0 instead of 3.
    CHttpReq &alias = copy;
    copy = alias;
    EXPECT_EQ(3u, copy.GetBodyRef().m_nLen);
}

TEST(HttpBaseTables, ResultCodesAndMethodNumbers)
{
    // Codes 299 and 306 have no entry of their own and get the fallback reason, yet the number
    // itself is stored unchanged. The misspelt fallback is the exact text the table gives.
    struct {
        unsigned code;
        const char *reason;
    } codes[] = {{404, "Not Found"}, {299, "Unknow Internal Server Error"}, {100, "Trying"}, {306, "Unknow Internal Server Error"}};
    for (auto &c : codes) {
        CHttpRspMethod m;
        m.SetResultCode(c.code);
        EXPECT_EQ(c.code, m.m_nResultCode);
        EXPECT_STREQ(c.reason, m.m_strReason.c_str()) << c.code;
    }
    // Numbers 1 to 4 have a name each; 9 lies outside them and falls back to POST.
    struct {
        int number;
        const char *name;
    } methods[] = {{1, "POST"}, {2, "GET"}, {3, "PUT"}, {4, "DELETE"}, {9, "POST"}};
    for (auto &m : methods) {
        CHttpReqMethod r;
        r.SetMethodName(static_cast<enHttpMothod>(m.number));
        EXPECT_STREQ(m.name, r.m_strMethod.c_str()) << m.number;
    }
}

TEST(HttpBaseClientReq, DefaultsAndAddressOfNoSocket)
{
    CClientHttpReq req;
    EXPECT_STREQ("UTF-8", req.m_strCharset.c_str());
    EXPECT_EQ(30, req.m_nTimeOut);
    EXPECT_EQ(-1, req.m_nKeepAlive);
    EXPECT_EQ(3, req.m_nReconnectNum);
    COrxString addr;
    req.GetRemotIpAddr(addr);
    EXPECT_STREQ("0.0.0.0", addr.c_str());
    EXPECT_EQ(0, req.GetRemotIpPort());
}

// One call of ParseLine. Result 0 means a header was cut, 1 that the text holds no complete line
// yet, and -1 that the line is malformed. The last three fields stay null unless the result is 0.
struct LineCase {
    const char *what;
    const char *text;
    int result;
    const char *name;   // expected when result is 0
    const char *value;  // expected when result is 0 (null: no pointer)
    const char *rest;   // text at the cursor afterwards
};

TEST(HttpBaseParseLine, Table)
{
    // A CR LF followed by a blank continues the value, and the line break stays inside it, as in
    // "a\r\n b". A lone CR is not taken as a line end and gives 1, even though a real CR LF comes
    // later.
    const LineCase cases[] = {
        {"blanks after the colon, trailing blanks kept", "Content-Length:   12  \r\nX: 1\r\n", 0, "Content-Length",
         "12  ", "X: 1\r\n"},
        {"empty value", "Accept:\r\nNext: y\r\n", 0, "Accept", nullptr, "Next: y\r\n"},
        {"no colon", "NoColonHere\r\nX: 1\r\n", -1, nullptr, nullptr, nullptr},
        {"incomplete line", "Session: 1234", 1, nullptr, nullptr, nullptr},
        {"incomplete name", "Sess", 1, nullptr, nullptr, nullptr},
        {"folded continuation", "X: a\r\n b\r\nY: c\r\n", 0, "X", "a\r\n b", "Y: c\r\n"},
        {"lone CR inside a value", "X: a\rb\r\nY: c\r\n\r\n", 1, nullptr, nullptr, nullptr},
        {"blank before the colon stays in the name", "Name : v\r\n\r\n", 0, "Name ", "v", "\r\n"},
    };
    for (const LineCase &c : cases) {
        ORX::COrxBuffer name, value;
        const char *cursor = c.text;
        int rc = ParseLine(name, value, cursor);
        EXPECT_EQ(c.result, rc) << c.what;
        // The outputs are compared only if both the expected and the actual result are 0. A
        // mismatch has already been reported above, and going on could build a std::string from a
        // null c.name.
        if (rc != 0 || c.result != 0)
            continue;
        // Pointer and length together bound the name; the text behind it goes on with the colon
        // and the value.
        EXPECT_EQ(std::string(c.name), std::string(name.m_pBuf, name.m_nLen)) << c.what;
        if (c.value) {
            EXPECT_EQ(std::string(c.value), std::string(value.m_pBuf, value.m_nLen)) << c.what;
        } else {
            EXPECT_EQ(nullptr, value.m_pBuf) << c.what;
            EXPECT_EQ(0u, value.m_nLen) << c.what;
        }
        EXPECT_STREQ(c.rest, cursor) << c.what;
    }
}

// The two finders stop at different places. FindCRLF returns the LF itself, index 3 in "ab\r\ncd".
// FindCRLFLWS skips the folded break at index 1 and returns the byte behind the next CR LF, index
// 7, the 'c'. Both give null when the first CR has no LF after it.
TEST(HttpBaseParseLine, FindCrlfVariants)
{
    const char *t = "ab\r\ncd";
    EXPECT_EQ(t + 3, FindCRLF(t));  // behind the CR, at its LF
    EXPECT_EQ(nullptr, FindCRLF("ab\rcd\r\n"));
    EXPECT_EQ(nullptr, FindCRLF("abc"));
    const char *f = "a\r\n\tb\r\nc";
    EXPECT_EQ(f + 7, FindCRLFLWS(f));
    EXPECT_EQ(nullptr, FindCRLFLWS("a\rb\r\nc"));
    EXPECT_EQ(nullptr, FindCRLFLWS("abc"));
}

} // namespace
