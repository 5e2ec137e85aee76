// RTC signalling (55064 to 55070) as golden JSON checked by python3, the all-members rule,
// and the local stream messages 45411 to 45418 through their binary bodies.
#include "qvf/message/qvf_rtc_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qvf_test_json.h"

namespace {

using orxtest::Decode;
using orxtest::GoldenCase;
using orxtest::Json;

// Shared by the texts below that hold stream parameters. The members stand in the order the
// encoder writes them, and the values are the defaults, since no case there sets a parameter.
const std::string kParams =
    "{\"m_nFps\":25,\"m_nSrcWidth\":0,\"m_nSrcHeight\":0,\"m_nBitRate\":1000000,\"m_nVideoType\":1,"
    "\"m_nVideoSample\":90000,\"m_nVideoPayload\":96,\"m_nAudioType\":12,\"m_nBitsPerSample\":16,"
    "\"m_nChannel\":1,\"m_nAudioSample\":16000,\"m_nAudioBitrate\":32000,\"m_nAudioPayload\":97,"
    "\"m_nVideoMaxDelay\":-1}";

// Each case holds a name, a function that builds the text and the exact text expected. The first
// two cases differ in more than values: m_strSubUrl is left out entirely while unset, and comes
// last, after the parameters, once it is set.
std::vector<GoldenCase> Goldens()
{
    return {
        {"init request, no sub-URL", [] { return Json(CRtcStreamInitReq()); },
         "{\"m_strUUID\":\"UNKNOWN-UUID\",\"m_nSessionId\":3735928559,\"m_nTsType\":0,\"m_strServerIP\":\"\","
         "\"m_strSelfIP\":\"\",\"m_nSelfAudioPort\":0,\"m_nSelfVideoPort\":0,\"m_strUrl\":\"\","
         "\"m_rtcStreamParams\":" + kParams + "}"},
        {"init request with sub-URL",
         [] {
             CRtcStreamInitReq r;
             r.m_strUUID = "u-1";
             r.m_nSessionId = 7;
             r.m_nTsType = 4;
             r.m_strServerIP = "127.0.0.1";
             r.m_strSelfIP = "127.0.0.2";
             r.m_nSelfAudioPort = 5000;
             r.m_nSelfVideoPort = 5002;
             r.m_strUrl = "dualstream=1;";
             // Setting this member is what makes it appear in the text; the case above shows that
             // an unset one is not written as an empty string.
             r.m_strSubUrl = COrxString("sub");
             return Json(r);
         },
         "{\"m_strUUID\":\"u-1\",\"m_nSessionId\":7,\"m_nTsType\":4,\"m_strServerIP\":\"127.0.0.1\","
         "\"m_strSelfIP\":\"127.0.0.2\",\"m_nSelfAudioPort\":5000,\"m_nSelfVideoPort\":5002,"
         "\"m_strUrl\":\"dualstream=1;\",\"m_rtcStreamParams\":" + kParams + ",\"m_strSubUrl\":\"sub\"}"},
        {"init answer", [] { return Json(CRtcStreamInitRsp()); },
         "{\"m_nResultCode\":0,\"m_strResultDescribe\":\"\",\"m_strUUID\":\"\",\"m_nSessionId\":0,"
         "\"m_strServerIP\":\"\",\"m_nAudioPort\":0,\"m_nVideoPort\":0,\"m_nAudioParam\":0,\"m_nVideoParam\":0,"
         "\"m_nSSRC\":0,\"m_rtcStreamParams\":" + kParams + "}"},
        {"control request",
         [] {
             CRtcStreamCtrlReq r;
             r.m_strUUID = "u";
             r.m_nSessionId = 1;
             r.m_nCtrlId = QVF_RTC_CTRL_KEY_FRAME;
             // The largest 32-bit value must come out as 4294967295 and not as -1.
             r.m_wParam = 4294967295u;
             r.m_lParam = 2;
             return Json(r);
         },
         "{\"m_strUUID\":\"u\",\"m_nSessionId\":1,\"m_nCtrlId\":1,\"m_wParam\":4294967295,\"m_lParam\":2}"},
        {"control answer", [] { return Json(CRtcStreamCtrlRsp()); },
         "{\"m_nResultCode\":0,\"m_strResultDescribe\":\"\",\"m_strUUID\":\"\",\"m_nSessionId\":0,\"m_nCtrlId\":0,"
         "\"m_wParam\":0,\"m_lParam\":0}"},
        {"notice", [] { return Json(CRtcStreamNotify()); },
         "{\"m_strUUID\":\"\",\"m_nSessionId\":0,\"m_nMsgId\":0,\"m_wParam\":0,\"m_lParam\":0}"},
        {"transcoding answer", [] { return Json(CRtcTranscodingCtrlRsp()); },
         "{\"m_strResultDescribe\":\"\",\"m_nResultCode\":0,\"m_strUUID\":\"\",\"m_nSessionId\":0,\"m_strUrl\":\"\","
         "\"m_nMsgId\":0,\"m_wParam\":0,\"m_lParam\":0}"},
    };
}

TEST(QvfRtcMsg, ServerMessagesWriteTheirGoldenTextsThatPythonReadsBackInOrder)
{
    orxtest::ExpectGolden(Goldens());
    orxtest::ExpectPythonKeepsTexts(Goldens());
}

TEST(QvfRtcMsg, InitAnswerReadsEveryMemberAndRefusesATextMissingAnyOne)
{
    // The "extra" member is unknown to the record and holds a nested array and object. The decoder
    // must step over all of it and still find the parameters behind it.
    const std::string full =
        "{\"m_nResultCode\":-3,\"m_strResultDescribe\":\"busy\",\"m_strUUID\":\"u\",\"m_nSessionId\":9,"
        "\"m_strServerIP\":\"127.0.0.1\",\"m_nAudioPort\":7000,\"m_nVideoPort\":7002,\"m_nAudioParam\":5,"
        "\"m_nVideoParam\":77,\"m_nSSRC\":1234,\"extra\":[1,{}],\"m_rtcStreamParams\":" + kParams + "}";
    CRtcStreamInitRsp rsp;
    ASSERT_EQ(Decode(rsp, full), 0);
    EXPECT_EQ(rsp.m_nResultCode, -3);
    EXPECT_EQ(rsp.m_nVideoParam, 77u);
    EXPECT_EQ(rsp.m_rtcStreamParams.m_nVideoMaxDelay, -1);
    EXPECT_EQ(rsp.m_rtcStreamParams.m_nAudioSample, 16000u);

    // A sample from both levels: three members of the answer itself, then the last and the first
    // member of the nested parameters. A gap in the nested object must therefore fail the whole
    // answer.
    const char *members[] = {"m_nResultCode", "m_strServerIP", "m_nSSRC", "m_nVideoMaxDelay", "m_nFps"};
    for (const char *name : members) {
        std::string text = full;
        // The quotes are part of the search, so a name matches only as a whole and not as a piece
        // of a longer one.
        size_t at = text.find(std::string("\"") + name + "\"");
        ASSERT_NE(at, std::string::npos);
        // The value is taken to end at the next comma or closing brace. That holds for the members
        // listed, whose values are numbers or a plain address; a text with a comma in it would be
        // cut too early.
        size_t end = text.find_first_of(",}", text.find(':', at));
        // For m_nFps the value ends at a comma, so "m_nFps":25, goes and the next member follows
        // the opening brace. For m_nVideoMaxDelay it ends at the brace, so the comma before it
        // goes instead. Either way the text stays valid JSON, and the refusal can only come from
        // the missing member.
        if (text[end] == ',')
            text.erase(at, end - at + 1);
        else
            text.erase(at - 1, end - at + 1);  // last member: drop the comma before it
        CRtcStreamInitRsp back;
        EXPECT_NE(Decode(back, text), 0) << name << ": " << text;
    }
    CRtcStreamNotify empty;
    EXPECT_NE(Decode(empty, "{}"), 0);
}

// Encodes into a buffer of exactly the computed size, checks that the encoder stops at its end,
// then decodes it whole and once more a byte short. The short decode runs on the record that is
// returned, so the callers' comparisons also need it to leave the values already read intact. The
// body must not be empty, or the size minus 1 would wrap.
template <class T> T BinaryRoundTrip(const T &rec)
{
    std::vector<char> body(QVF_MSG::BinarySize(rec));
    char *end = QVF_MSG::EncodeBinary(rec, body.data());
    EXPECT_EQ(end, body.data() + body.size());
    T back;
    EXPECT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size())), 0);
    EXPECT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size() - 1)), -1);
    return back;
}

TEST(QvfRtcMsg, LocalStreamMessagesRoundTripTheirBinaryBodies)
{
    // Only the address of this variable matters: the body carries the pointer itself, and the
    // decoded record must hold the same one.
    int queue = 0;
    CQvfStartStreamReq req;
    req.m_strUUID = "uuid";
    req.m_nSessionId = -2;
    req.m_nServerPort = 9000;
    req.m_rtcStreamParams.m_nAudioType = 21;
    req.m_pVideoQueue.m_ptr = &queue;
    req.m_strSubUrl = "s";
    CQvfStartStreamReq reqBack = BinaryRoundTrip(req);
    EXPECT_EQ(Json(reqBack), Json(req));
    EXPECT_EQ(reqBack.m_pVideoQueue.m_ptr, &queue);
    // Nothing in this test sets the mode, so 3 is its default.
    EXPECT_EQ(reqBack.m_nAvMode, 3u);

    // The fourteen parameters follow the URL in their one order: fps first, max delay last.
    std::vector<char> body(QVF_MSG::BinarySize(req));
    QVF_MSG::EncodeBinary(req, body.data());
    // An empty text takes just its 4-byte count, while "uuid" takes 4 + 4. The sum is 8 + 6 * 4 =
    // 32, so the parameters start at byte 32. Setting another text in req would move them and
    // break the offsets below.
    size_t params = (4 + 4) + 4 + 4 + 4 + 4 + 4 + 4;  // uuid, session, ip, port, NAT ip, port, url
    auto u32 = [&](size_t at) {
        // Each char goes through uint8_t first. Where char is signed, a byte of 0xff would
        // otherwise widen to 0xffffffff and overwrite the other three.
        return (static_cast<uint32_t>(static_cast<uint8_t>(body[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(body[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(body[at + 2])) << 8) | static_cast<uint8_t>(body[at + 3]);
    };
    EXPECT_EQ(u32(params), 25u);
    // The audio type is the eighth parameter, index 7, so it sits at 32 + 28 = 60. The max delay
    // has index 13, at 32 + 52 = 84, and its -1 reads back as 0xffffffff.
    EXPECT_EQ(u32(params + 7 * 4), 21u);
    EXPECT_EQ(u32(params + 13 * 4), 0xffffffffu);

    // From here on each record gets a value or two of its own, so a decoder that left the defaults
    // in place would not pass the text comparison.
    CQvfStartStreamRsp rsp;
    rsp.m_nResultCode = -1;
    rsp.m_nAudioParam = 0x030d10;
    EXPECT_EQ(Json(BinaryRoundTrip(rsp)), Json(rsp));
    CQvfStopStreamReq stop;
    stop.m_strUUID = "x";
    EXPECT_EQ(Json(BinaryRoundTrip(stop)), Json(stop));
    CQvfStopStreamRsp stopRsp;
    stopRsp.m_strResultDescribe = "ok";
    EXPECT_EQ(Json(BinaryRoundTrip(stopRsp)), Json(stopRsp));
    CQvfStreamCtrlReq ctrl;
    ctrl.m_nCtrlId = 11;
    ctrl.m_wParam = -5;
    EXPECT_EQ(Json(BinaryRoundTrip(ctrl)), Json(ctrl));
    CQvfStreamCtrlRsp ctrlRsp;
    ctrlRsp.m_lParam = 8;
    EXPECT_EQ(Json(BinaryRoundTrip(ctrlRsp)), Json(ctrlRsp));
    CQvfStreamNotify notify;
    notify.m_nMsgId = 2;
    EXPECT_EQ(Json(BinaryRoundTrip(notify)), Json(notify));
}

} // namespace
