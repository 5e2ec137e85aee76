// The LAN message records: their bodies against python3's struct, round trips, the decoder's
// refusals (cut bodies, text and blob counts past the body), and the one table that pairs LAN
// requests with their replies.
#include "qvf/message/qvf_msg_broadcast.h"
#include "support/qvf_test_hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using orxtest::BodyHex;
using orxtest::FromHex;

// The text that comes first in the body is left unset, so this record also covers an empty text,
// which is written as a count of 0 with no bytes after it.
CQvfCommonUDPMsg CommonMsg()
{
    CQvfCommonUDPMsg m;
    m.m_nMsgType = 1;
    m.m_nSeqNo = 2;
    m.m_strContent = "abc";
    return m;
}

// No two fields share a value, so swapping any two of them in the encoder changes the bytes. The
// encrypt session ID lies above 2^31 and the reserved field is negative, so both signed and
// unsigned 32-bit fields are tried with the top bit set.
CQvfPublishInitNotify PublishInit()
{
    CQvfPublishInitNotify n;
    n.m_nFps = 25;
    n.m_nSrcWidth = 1280;
    n.m_nSrcHeight = 720;
    n.m_nBitRate = 2048;
    n.m_nVideoType = 18;
    n.m_nVideoSample = 90000;
    n.m_nAudioType = 7;
    n.m_nBitsPerSample = 16;
    n.m_nChannel = 2;
    n.m_nAudioSample = 48000;
    n.m_strIP = "10.0.0.7";
    n.m_nAudioPort = 40000;
    n.m_nVideoPort = 40002;
    n.m_nEncryptSessionID = 0xF0000001u;
    n.m_nReserved = -3;
    return n;
}

// The length is passed along with the pointer, so zero bytes inside the string stay part of the
// blob and an empty string gives a blob of length 0.
CQvfCommonRawUDPMsg RawMsg(const std::string &bytes)
{
    CQvfCommonRawUDPMsg r;
    r.m_strIP = "10.0.0.9";
    r.m_nCmd = 0x81;
    r.m_nSessionId = 5;
    r.m_data.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return r;
}

// The two ports and the two conv numbers all differ, so an audio value written in a video slot, or
// a port in a conv slot, shows up in the bytes.
CQvfViewCaptureDeviceReq ViewReq()
{
    CQvfViewCaptureDeviceReq v;
    v.m_strIP = "10.0.0.2";
    v.m_strUrl = "lan://x";
    v.m_nAudioPort = 30000;
    v.m_nAudioConv = 11;
    v.m_nVideoPort = 30002;
    v.m_nVideoConv = 12;
    return v;
}

CQvfStopViewCaptureDeviceReq StopViewReq()
{
    CQvfStopViewCaptureDeviceReq s;
    s.m_strIP = "10.0.0.2";
    s.m_nAudioPort = 30000;
    return s;
}

CQvfLanUDPPublishStopped PublishStopped()
{
    CQvfLanUDPPublishStopped s;
    s.m_strSessionID = "10.0.0.3";
    // The flag takes one byte, so this body is 4 bytes of count, 8 characters and 1 flag byte, 13
    // in all.
    s.m_bActive = false;
    return s;
}

CQvfFindCaptureDeviceReq FindReq()
{
    // The leading text of the body is not set here, which is why the matching Python row starts
    // with an empty text before the app type.
    CQvfFindCaptureDeviceReq f;
    f.m_nAppType = 3;
    f.m_strCaptureName = "room 1";
    f.m_strCaptureInfo = "desk";
    f.m_nHasCapture = 1;
    return f;
}

CQvfViewCaptureDeviceRsp ViewRsp()
{
    CQvfViewCaptureDeviceRsp r;
    r.m_nResult = -1;
    r.m_strText = "capture not start";
    return r;
}

TEST(LanMsgBodies, MatchPythonStructForEveryLanBody)
{
    const std::string common = BodyHex(CommonMsg());
    // Read in order: 00000000 is the empty first text, 00000001 the type, 00000002 the sequence
    // number, 00000003 the length of the content and 616263 its characters "abc". That makes 4 + 4
    // + 4 + 4 + 3 = 19 bytes, with all numbers big-endian.
    EXPECT_EQ(common, "00000000000000010000000200000003616263");
    EXPECT_EQ(common.size() / 2, 19u);

    CQvfCommonUDPMsg high = CommonMsg();
    high.m_nMsgType = 0x80000001u;  // a UI's kind above 2^31 keeps its bytes
    high.m_nSeqNo = 0xFFFFFFFFu;

    // Each row pairs the encoder's hex with a Python expression for the same body, so a mistake
    // shared by encoder and decoder, which a round trip would miss, still fails here. The 3-byte
    // raw row gives its string an explicit length because the literal starts with a zero byte and
    // would otherwise come out empty.
    std::vector<orxtest::PyBody> rows = {
        {"common", common, "s(b'') + struct.pack('>II', 1, 2) + s(b'abc')"},
        {"common high", BodyHex(high), "s(b'') + struct.pack('>II', 0x80000001, 0xFFFFFFFF) + s(b'abc')"},
        {"publish init", BodyHex(PublishInit()),
         "struct.pack('>10I', 25, 1280, 720, 2048, 18, 90000, 7, 16, 2, 48000) + s(b'10.0.0.7')"
         " + struct.pack('>iiIi', 40000, 40002, 0xF0000001, -3)"},
        {"raw empty", BodyHex(RawMsg("")), "s(b'10.0.0.9') + struct.pack('>II', 0x81, 5) + s(b'')"},
        {"raw 3 bytes", BodyHex(RawMsg(std::string("\x00\xff\x10", 3))),
         "s(b'10.0.0.9') + struct.pack('>II', 0x81, 5) + s(b'\\x00\\xff\\x10')"},
        {"view", BodyHex(ViewReq()), "s(b'10.0.0.2') + s(b'lan://x') + struct.pack('>iiii', 30000, 11, 30002, 12)"},
        {"stop view", BodyHex(StopViewReq()), "s(b'10.0.0.2') + struct.pack('>i', 30000)"},
        {"publish stopped", BodyHex(PublishStopped()), "s(b'10.0.0.3') + struct.pack('>?', False)"},
        {"find", BodyHex(FindReq()), "s(b'') + struct.pack('>i', 3) + s(b'room 1') + s(b'desk') + struct.pack('>i', 1)"},
        {"view answer", BodyHex(ViewRsp()), "struct.pack('>i', -1) + s(b'capture not start') + s(b'')"},
    };
    orxtest::ExpectPythonBuildsSame(rows);
}

// Each body decodes to itself, and every cut of it short of its last byte fails.
struct CutCase {
    const char *name;
    std::string body;
    std::function<int(const std::string &)> decode;  // 0 ok
    std::function<std::string(const std::string &)> reencode;
};

// The record type lives on only inside the two lambdas. That lets cases for unrelated record types
// sit in one vector and run through the same loop.
template <class R> CutCase Case(const char *name, const R &rec)
{
    return {name, FromHex(BodyHex(rec)),
            [](const std::string &b) {
                R r;
                return QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
            },
            [](const std::string &b) {
                R r;
                // The return code is dropped here because the test checks it through decode first;
                // a failed decode would then also show as different hex.
                QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
                return BodyHex(r);
            }};
}

TEST(LanMsgBodies, DecodeWholeBodiesAndRefuseEveryCut)
{
    const std::vector<CutCase> cases = {
        Case("common", CommonMsg()),     Case("publish init", PublishInit()),   Case("raw empty", RawMsg("")),
        Case("raw 3", RawMsg("xyz")),    Case("view", ViewReq()),               Case("stop view", StopViewReq()),
        Case("stopped", PublishStopped()), Case("find", FindReq()),             Case("view answer", ViewRsp()),
        Case("find answer", CQvfFindCaptureDeviceRsp()),
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.body), 0);
        // Success alone does not prove that the values arrived, so the decoded record is encoded
        // again and must give the same bytes.
        EXPECT_EQ(c.reencode(c.body), orxtest::ToHex(c.body.data(), c.body.size()));
        EXPECT_EQ(c.decode(c.body + "extra"), 0) << "bytes after the last field are ignored";
        // The cuts run from the empty body up to one byte short of the whole, so each field
        // boundary and each position inside a field is tried.
        for (size_t n = 0; n < c.body.size(); ++n)
            EXPECT_NE(c.decode(c.body.substr(0, n)), 0) << "cut at " << n;
    }
}

TEST(LanMsgBodies, CountsPastTheBodyAreRefusedBeforeAllocating)
{
    struct Row {
        const char *name;
        std::string hex;
        std::function<int(const std::string &)> decode;
    };
    // The argument serves only to name the record type. The inner lambda uses it just inside
    // decltype, so it captures nothing and builds a fresh record on each call.
    auto decodeAs = [](auto probe) {
        return [](const std::string &b) {
            decltype(probe) r;
            return QVF_MSG::DecodeBinary(r, b.data(), static_cast<uint32_t>(b.size()));
        };
    };
    // The first row has a complete 8-character text but no port after it. The second claims 4
    // characters where 3 follow. The 4 GB counts catch a bounds check that adds in 32 bits: 4 +
    // 0xFFFFFFFF wraps to 3, which would seem to lie inside the body.
    const std::vector<Row> rows = {
        {"stop view cut after the IP text", "0000000831302E302E302E32", decodeAs(CQvfStopViewCaptureDeviceReq())},
        {"text count one past the body", "00000004616263", decodeAs(CQvfViewerNotAliveNotify())},
        {"text count of 4 GB", "FFFFFFFF", decodeAs(CQvfCommonUDPMsg())},
        {"blob count of 4 GB", "00000000" "00000001" "00000002" "FFFFFFFF", decodeAs(CQvfCommonRawUDPMsg())},
        {"blob count one past the body", "00000000" "00000001" "00000002" "00000004616263",
         decodeAs(CQvfCommonRawUDPMsg())},
    };
    for (const Row &r : rows)
        EXPECT_NE(r.decode(FromHex(r.hex)), 0) << r.name;
}

TEST(LanMsgBodies, BlobDecodedOverAFilledOneReplacesIt)
{
    CQvfCommonRawUDPMsg r = RawMsg("old bytes");
    const std::string empty = FromHex(BodyHex(RawMsg("")));
    // The target already holds 9 bytes, so a decoder that skipped the copy for a count of 0
    // without resetting the blob would leave the old bytes in place.
    ASSERT_EQ(QVF_MSG::DecodeBinary(r, empty.data(), static_cast<uint32_t>(empty.size())), 0);
    EXPECT_EQ(r.m_data.Length(), 0u);
    CQvfCommonRawUDPMsg copy = RawMsg("abc");
    // The source is changed after the copy; if the two shared one buffer, the "z" would show up in
    // the other record.
    CQvfCommonRawUDPMsg other = copy;  // copies are values: both keep their bytes
    copy.m_data.Assign("z", 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(other.m_data.Data()), other.m_data.Length()), "abc");
}

TEST(LanMsgPairing, OneTableGivesRepliesWaitsAndNames)
{
    struct Row {
        uint32_t request, reply;
        bool waits, body;
        const char *name;
    };
    // The reply number cannot be computed from the request: 4931 is answered by 4932, but 4935 by
    // 4958 and 4957 by 4962. Waiting, having a body and having a name are separate too: 5134 waits
    // and has a body, yet its name is "Unknown Req".
    const Row rows[] = {
        {4931, 4932, false, true, "Unknown Req"},
        {4933, 4934, true, true, "EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ"},
        {4935, 4958, true, true, "EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ"},
        {4957, 4962, true, true, "EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ"},
        {4963, 4964, false, false, "Unknown Req"},
        {4965, 4966, true, true, "EN_QVF_PUBLISH_INIT_NOTIFY_REQ"},
        {4967, 4968, true, true, "EN_QVF_COMMON_UDP_MSG_REQ"},
        {5134, 5135, true, true, "Unknown Req"},
    };
    // An entry added to the table without a row here stops the test, so the loop below covers the
    // whole table.
    ASSERT_EQ(sizeof QVF_MSG::kLanRequests / sizeof QVF_MSG::kLanRequests[0], sizeof rows / sizeof rows[0]);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.request);
        const QVF_MSG::SQvfLanRequest *req = QVF_MSG::FindLanRequest(r.request);
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->m_nReplyType, r.reply);
        EXPECT_EQ(req->m_bWaits, r.waits);
        EXPECT_EQ(req->m_bHasBody, r.body);
        EXPECT_STREQ(QVF_MSG::LanRequestName(r.request), r.name);
        // Pointers are compared, so both lookups must lead to the same table entry and not just to
        // equal values.
        EXPECT_EQ(QVF_MSG::FindLanRequestByReply(r.reply), req);
        // A reply whose request does not wait gives 0, as 4932 does although the table knows its
        // request.
        EXPECT_EQ(QVF_MSG::LanWaitingRequestOf(r.reply), r.waits ? r.request : 0u);
        EXPECT_EQ(QVF_MSG::FindLanRequest(r.reply), nullptr) << "a reply is no request";
        // The visitor does nothing; only the returned flag matters, and it is false for 4963, the
        // one request here without a body.
        bool bodyType = QVF_MSG::WithLanBodyType(r.request, [](auto *) {});
        EXPECT_EQ(bodyType, r.body);
    }
    EXPECT_EQ(QVF_MSG::FindLanRequest(4936), nullptr);
    EXPECT_EQ(QVF_MSG::LanWaitingRequestOf(4936), 0u) << "4935 + 1 answers nothing";
    EXPECT_EQ(QVF_MSG::LanWaitingRequestOf(4958), 4935u);
    EXPECT_EQ(QVF_MSG::LanWaitingRequestOf(4962), 4957u);
    EXPECT_STREQ(QVF_MSG::LanRequestName(12345), "Unknown Req");
}

} // namespace
