// The typed RTSP records: integer header values, slot matching (case, order, repeats),
// request encoding (CSeq line first, set slots in order) and the keep-alive procedure that
// only resets.
#include "orx/protocol/rtsp/orx_rtsp_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

ORX::COrxBuffer B(const char *s) { return ORX::COrxBuffer(s, static_cast<uint32_t>(std::strlen(s))); }

TEST(RtspSlots, IntegerHeaderValues)
{
    // Digits are read up to the first other character, so "12abc" gives 12. Empty text counts as
    // 0, but blanks alone are refused.
    struct {
        const char *text;
        bool ok;
        uint32_t value;  // when ok
    } cases[] = {
        {"42", true, 42},         {"", true, 0},          {"7  \t", true, 7},      {"12abc", true, 12},
        {"-3", false, 0},         {"   ", false, 0},      {"x9", false, 0},        {"4294967296", true, 0},
        {"4294967295", true, 4294967295u},
    };
    for (auto &c : cases) {
        // A start value that no case expects: after a refusal it must still be 99, which shows
        // that the output was left untouched.
        uint32_t v = 99;
        EXPECT_EQ(c.ok, ParseRtspHeaderUInt(c.text, static_cast<unsigned>(std::strlen(c.text)), v)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 99u, v) << c.text;
    }
}

TEST(RtspSlots, ResponseSlotsMatchIgnoringCaseAndKeepTheFirstValue)
{
    CRtspSetupRsp rsp;
    rsp.OnHead(B("cseq"), B("5"));
    rsp.OnHead(B("SESSION"), B("abc;timeout=60"));
    rsp.OnHead(B("Session"), B("second"));
    rsp.OnHead(B("StreamHdrLen"), B("-1"));  // rejected: matched, value unchanged
    rsp.OnHead(B("Unknown"), B("x"));
    EXPECT_EQ(5u, rsp.m_CSeq.Get());
    EXPECT_STREQ("abc;timeout=60", rsp.m_Session.Get().c_str());
    // IsSet tells only that the header was seen. A refused value also leaves the slot set, with
    // the number still 0.
    EXPECT_TRUE(rsp.m_StreamHdrLen.IsSet());
    EXPECT_EQ(0u, rsp.m_StreamHdrLen.Get());
    EXPECT_FALSE(rsp.m_Transport.IsSet());
    rsp.Reset();
    EXPECT_FALSE(rsp.m_Session.IsSet());
    EXPECT_TRUE(rsp.m_Session.Get().empty());

    // This slot is already set when the record is built, without any header being fed.
    CRtspSynchronizationPointRsp syn;
    EXPECT_TRUE(syn.m_SynRsp.IsSet());
    EXPECT_STREQ("SYN OK", syn.m_SynRsp.Get().c_str());
}

TEST(RtspSlots, RequestWritesTheCSeqLineFirstThenSetSlotsInOrder)
{
    CClientHttpReq req;
    req.PushKeyValue("CSeq", "9");  // the service's own CSeq line
    CRtspPlayReq play;
    play.m_strUrl = "rtsp://h/a";
    // Scale is set before Session, yet Session is written first: the order is that of the record's
    // slots, not of the Set calls.
    play.m_Scale.Set("2.0");
    play.m_Session.Set("abc");
    play.EncodeTo(req);
    EXPECT_STREQ("PLAY", req.m_strMethod.c_str());
    EXPECT_STREQ("rtsp://h/a", req.m_strUrl.c_str());
    EXPECT_STREQ("CSeq: 9\r\nSession: abc\r\nScale: 2.0\r\n", req.GetKeyValue().c_str());
    EXPECT_EQ(RTSP_PROC_PLAY, play.GetProcID());

    // This request has no CSeq line of its own, so the line comes from the record's slot. In the
    // case above the slot was unset and the line already present was kept.
    CClientHttpReq ka;
    CRtspKeepaliveReq keep;
    // The method is chosen by the caller here, and EncodeTo carries it over into the request.
    keep.m_strMethod = "GET_PARAMETER";
    keep.m_CSeq.Set(3);
    keep.m_EnableVideo.Set(1);
    keep.EncodeTo(ka);
    EXPECT_STREQ("GET_PARAMETER", ka.m_strMethod.c_str());
    EXPECT_STREQ("CSeq: 3\r\nEnableVideo: 1\r\n", ka.GetKeyValue().c_str());
}

// Counts deliveries; the keep-alive procedure must make none.
struct CNoService {
    int calls = 0;
    template <class R>
    int OnRtspRsp(R &, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t)
    {
        return ++calls;
    }
};

TEST(RtspProcedures, KeepaliveAnswersAreOnlyReset)
{
    CNoService svc;
    CClientRtspUrlProc<CRtspKeepaliveRsp, CNoService> keep(&svc);
    CClientHttpReq req;
    CRtspRspRecord record{nullptr, nullptr, 0, &req};
    // Status and session are filled in first, so the checks after OnResponse can tell a real reset
    // from a record that was empty all along.
    keep.SetStatusCode(200);
    keep.OnHead(B("Session"), B("abc"));
    EXPECT_EQ(0, keep.OnResponse(&record));
    EXPECT_EQ(0, svc.calls);
    EXPECT_FALSE(keep.GetRsp().m_Session.IsSet());
    EXPECT_EQ(0, keep.GetStatusCode());
}

} // namespace
