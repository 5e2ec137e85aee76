// The gateway's bodies: golden bytes of every Kvp, local and GPS body against python3's struct
// (gw_golden.py), decoding back, bodies cut short, list counts, Kvp frame sizes; the JSON texts
// of registration and status; CServiceUrl from a combined code.
#include "qvf/message/qvf_gateway_msg.h"

#include "orx/log/orx_log_impl.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace QVF_GW;

namespace {

// The length is passed in so that bytes after a zero survive; building the string from the pointer
// alone would stop at the first \0 and lose the list counts used below.
std::string Bytes(const char *data, size_t n) { return std::string(data, n); }

// The buffer is sized by BinarySize and filled by EncodeBinary, so the two functions must agree to
// the byte. A size too large would leave zero bytes at the end, a size too small would let the
// encoder write past the buffer.
template <class R> std::string Encode(const R &rec)
{
    std::string buf(QVF_MSG::BinarySize(rec), '\0');
    char *end = QVF_MSG::EncodeBinary(rec, &buf[0]);
    // The end pointer tells how much was really written. The check does not stop the test, so the
    // body is still returned and compared by the caller.
    EXPECT_EQ(static_cast<size_t>(end - buf.data()), buf.size());
    return buf;
}

// name -> body hex of python3's struct.
std::map<std::string, std::string> PythonBodies()
{
    // The map stays empty when the script cannot be run or prints nothing. The caller tests for
    // that, because an empty map would otherwise show up as a failure about the first body name.
    std::map<std::string, std::string> out;
    const std::string cmd = std::string("python3 ") + ORX_TEST_SOURCE_DIR + "/gw_golden.py";
    // popen starts a shell, so it can hand back a pipe even when python3 itself does not start;
    // the empty output is then what reveals the failure.
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char name[64];
    // Static storage keeps 64 KB off the stack. The widths in the format are one less than the
    // array sizes, which leaves room for the closing zero; 65535 hex digits hold a body of up to
    // 32767 bytes.
    static char hex[65536];
    // Words are read in pairs and blanks or line ends between them do not matter. A name without
    // hex after it would therefore take the next name as its body, so the script has to print at
    // least one digit pair for each body.
    while (std::fscanf(p, "%63s %65535s", name, hex) == 2)
        out[name] = hex;
    ::pclose(p);
    return out;
}

// Holds bodies of different record classes in one vector: the class is known only inside the
// decode function, and the tests see plain bytes and a result code.
struct BodyCase {
    std::string name;
    std::string bytes;                                      // our encoder
    std::function<int(const std::string &, std::string &)> decode; // decode, then encode again
    // It is a byte offset from the start of the body, and -1 stands for a body without such a
    // list.
    int tailListAt = -1; // a trailing list whose count may be missing
};

// The record is encoded once here and need not outlive the call. The lambda captures nothing and
// knows the class through R, so the case can be copied into the vector freely.
template <class R> BodyCase Case(const char *name, const R &rec, int tailListAt = -1)
{
    BodyCase c;
    c.name = name;
    c.bytes = Encode(rec);
    // On a failed decode the string again keeps what it held before, so a caller has to look at
    // the result code as well as at the bytes.
    c.decode = [](const std::string &in, std::string &again) {
        // A new record for each decode, so that nothing left from an earlier one can make a short
        // body look complete.
        R out;
        int rc = QVF_MSG::DecodeBinary(out, in.data(), static_cast<uint32_t>(in.size()));
        if (rc == 0)
            again = Encode(out);
        return rc;
    };
    c.tailListAt = tailListAt;
    return c;
}

// The four codes have different texts, so a swap of two of them in the encoder changes the bytes
// and is noticed.
CServiceUrl Url()
{
    CServiceUrl u;
    u.strDomainCode = "dom";
    u.strDeviceCode = "dev";
    u.strChannelCode = "ch";
    u.strStreamCode = "st";
    return u;
}

// Each of the two lists gets one element, so the body carries the element layouts as well as the
// counts. The remaining numbers and texts differ from each other for the same reason as in Url.
CPlaybackUrlInfo Playback()
{
    CPlaybackUrlInfo p;
    p.strStreamCode = "st";
    p.nRecordID = 11;
    p.nBitRate = 2048;
    CTimeDuration span;
    span.strStartTime = "20240101";
    span.strEndTime = "20240102";
    span.unRecordType = 2;
    p.playbackTimeInfo.items.push_back(span);
    p.nBeginOffset = 5;
    p.strPlaybackUrl = "rtsp://p";
    CMarkInfo mark;
    mark.nID = 9;
    mark.strMarkName = "m";
    mark.nMarkTime = 30;
    mark.strAddMarkUserName = "u";
    mark.strAddMarkTime = "t";
    mark.strAddMarkRemark = "r";
    p.markInfo.items.push_back(mark);
    p.nVideoCodec = 96;
    return p;
}

// The names are the link to the script: a body added here needs one with the same name there, and
// the other way round. The order does not matter, since the bodies are looked up by name.
std::vector<BodyCase> AllBodies()
{
    std::vector<BodyCase> v;
    {
        CKvCommonMsg m;
        m.m_strBody = "{\"a\":1}";
        m.m_nMsgType = 54001;
        m.m_nSeqNo = 7;
        m.m_nSender = 1;
        v.push_back(Case("K1", m));
        // A record with its default values gives the shortest form, with an empty body text; the
        // frame test below counts on the size of this record too.
        v.push_back(Case("K1empty", CKvCommonMsg()));
    }
    {
        CEnableLongConnectMsg m;
        m.nEnable = 1;
        m.nInterval = 5;
        v.push_back(Case("K2", m));
    }
    {
        QVF_GW::CGetDynamicUrlCTSReq m;
        m.serviceUrl = Url();
        m.nSession = 3;
        m.tokenID = "tok";
        v.push_back(Case("K3", m));
    }
    {
        QVF_GW::CPlaybackCTSReq m;
        m.serviceUrl = Url();
        m.unRecordId = 12;
        m.nSession = 4;
        m.strUserTokenID = "tok";
        v.push_back(Case("K4", m));
    }
    {
        CStartRecordByUrlKvpReq m;
        m.nSession = 5;
        m.strUrl = "rtsp://x";
        m.nDuration = 86400;
        v.push_back(Case("K5", m));
    }
    {
        CStopRecordByIdKvpReq m;
        m.nSession = 6;
        m.strDomainCode = "dom";
        m.nRecordID = 77;
        v.push_back(Case("K6", m));
    }
    {
        CKeyServerRawData m;
        m.strText = "kt";
        // The explicit length matters: the data begin with a zero byte, and assigning the literal
        // alone would give an empty string. This also shows that strings are carried by length and
        // not up to a zero.
        m.strData.assign("\x00\x01\xff", 3);
        v.push_back(Case("K7", m));
    }
    {
        CEncryptCreateCallIDReq m;
        m.nSession = 8;
        m.strSelfId = "self";
        v.push_back(Case("K8", m));
    }
    {
        CEncryptGetCallIDReq m;
        m.nSession = 9;
        m.strSelfId = "self";
        m.strPeerId = "peer";
        v.push_back(Case("K9", m));
    }
    {
        CEncryptAddUserOWKReq m;
        m.nSession = 10;
        m.strUserId = "user";
        v.push_back(Case("K10", m));
    }
    {
        CKeyServerKvpReq m;
        m.nSession = 11;
        m.nParam3 = 3;
        v.push_back(Case("K11", m));
    }
    {
        CDownloadBlackListKvpReq m;
        m.nSession = 12;
        m.strGroupCode = "grp";
        v.push_back(Case("K12", m));
    }
    {
        CSDKGetFaceRecPersonPicInfoReq m;
        m.nSession = 13;
        m.strIdentity1 = "id1";
        m.strIdentity2 = "id2";
        m.PicCode = "pic";
        m.PicType = 2;
        v.push_back(Case("K13", m));
    }
    {
        CSDKFaceRecPersonPicKvpReq m;
        m.nSession = 14;
        m.strIdentity1 = "id1";
        m.strIdentity2 = "id2";
        m.PerCode = "per";
        m.PicCode = "pic";
        m.strPicture.assign("\xff\xd8", 2);
        m.nIsHeadPortrait = 1;
        v.push_back(Case("K14", m));
    }
    {
        CSDKDownloadSnapReq m;
        m.nSession = 15;
        m.nRecordID = 99;
        v.push_back(Case("K15", m));
    }
    {
        QVF_GW::CGetDynamicUrlSTCRsp m;
        m.strDynamicUrl = "rtsp://d";
        m.strResultDescribe = "ok";
        m.m_DevProtocolType = 2;
        m.nSession = 21;
        v.push_back(Case("S1", m));
    }
    {
        QVF_GW::CPlaybackSTCRsp m;
        m.playbackUrlInfo = Playback();
        m.strResultDescribe = "ok";
        m.nSession = 22;
        v.push_back(Case("S2", m));
    }
    {
        CStartMobileRecordRsp m;
        m.nSession = 23;
        m.strResultDescribe = "ok";
        m.strText1 = "a";
        m.nValue1 = 4;
        m.strText2 = "b";
        m.addr.nNodeType = 1;
        m.addr.nNodeID = 2;
        m.addr.nTaskType = 15264;
        m.addr.nTaskID = 1;
        v.push_back(Case("S3", m));
    }
    {
        CStopMobileRecordRsp m;
        m.nSession = 24;
        // A negative result beside positive numbers shows that the sign survives the encoding and
        // the way back.
        m.nResultCode = -1;
        m.strResultDescribe = "bad";
        m.strText1 = "a";
        m.nValue1 = 4;
        m.strText2 = "b";
        m.strText3 = "c";
        v.push_back(Case("S4", m));
    }
    {
        CStartRecordRsp m;
        m.nSession = 25;
        m.strDomainCode = "dom";
        m.nRecordID = 88;
        v.push_back(Case("S5", m));
    }
    {
        CStopRecordRsp m;
        m.nSession = 26;
        m.nResult = -1;
        v.push_back(Case("S6", m));
    }
    {
        CEncryptCallIDRsp m;
        m.strResultDescribe = "ok";
        m.nSession = 27;
        m.nCallId = 77;
        v.push_back(Case("S7", m));
    }
    {
        CResultSessionRsp m;
        m.nResultCode = 5;
        m.strResultDescribe = "no";
        m.nSession = 28;
        v.push_back(Case("S8", m));
    }
    {
        CQVFGetFaceFeatureCodeRsp m;
        m.strResultDescribe = "ok";
        m.nSession = 29;
        // Two elements show that the second is read from where the first ends. The second leaves
        // strFeature empty, so a string of length zero in the middle of an element is covered as
        // well.
        CFaceFeatureCodeEle a, b;
        a.strPicCode = "p1";
        a.strFeature.assign("\x01\x02", 2);
        a.strPerCode = "e1";
        b.strPicCode = "p2";
        b.strPerCode = "e2";
        m.faces.items = {a, b};
        // The offset of the list count is 18: the same 16 bytes that the head in the list count
        // test has, plus the 2 letters of "ok". The count fills bytes 18 to 21, and a longer
        // describe text would move it, so the sum must follow the text set above.
        v.push_back(Case("S9", m, 4 + 4 + 2 + 4 + 4));
    }
    {
        CSDKGetFaceRecPersonPicInfoRsp m;
        m.strResultDescribe = "ok";
        m.nSession = 30;
        m.strPicture.assign("\xff\xd8\xff", 3);
        v.push_back(Case("S10", m));
    }
    {
        CSDKAddFaceRecPersonPicInfoRsp m;
        m.strResultDescribe = "ok";
        m.nSession = 31;
        m.strPicCode = "pic";
        v.push_back(Case("S11", m));
    }
    {
        CSDKDownloadSnapRsp m;
        m.strResultDescribe = "ok";
        m.strPicture.assign("\xff\xd8", 2);
        m.nSession = 32;
        v.push_back(Case("S12", m));
    }
    {
        CDeliveryErrorMsg m;
        m.m_nSender = 1;
        m.m_nReqMsgType = 54001;
        m.m_nReqMsgSeqNo = 7;
        m.m_nResultCode = -2;
        m.m_strResultDesc = "delivery req msg to server timer out";
        v.push_back(Case("L1", m));
    }
    {
        CDownloadFRBlackListRsp m;
        m.nSession = 33;
        m.strFilePath = "/x/black.dat";
        m.strDescribe = "ok";
        v.push_back(Case("L2", m));
    }
    {
        CCmMsgRawData m;
        // The pointer is just a number here, and this test reads nothing through it. A fixed value
        // keeps the body the same from run to run, which a real address would not.
        m.data.m_ptr = reinterpret_cast<void *>(uintptr_t(0x1234));
        m.nDataLen = 3;
        m.strHost = "127.0.0.1";
        m.nPort = 9000;
        m.strText = "kt";
        v.push_back(Case("L3", m));
    }
    {
        CCmGetCallIdRsp m;
        m.m_nSessionId = 34;
        m.m_nCallId = 77;
        m.m_nAlloc = 1;
        m.m_strResultDescribe = "ok";
        v.push_back(Case("L4", m));
    }
    {
        CCmAddUserRsp m;
        m.nSession = 35;
        m.strDescribe = "ok";
        v.push_back(Case("L5", m));
    }
    {
        CCmErrorReportMsg m;
        m.nSession = 36;
        m.nParam = 2;
        m.nResult = -1;
        m.strDescribe = "bad";
        v.push_back(Case("L6", m));
    }
    {
        CSDKPicFileRsp m;
        m.nResultCode = -1;
        m.strResultDescribe = "can not write file";
        m.nSession = 37;
        v.push_back(Case("L7", m));
    }
    {
        CDownloadFRBlackListReq m;
        m.m_nSessionID = 38;
        m.m_strGroupCode = "grp";
        m.m_strPath = "/x/black.dat";
        v.push_back(Case("L8", m));
    }
    {
        CSDKAddFaceRecPersonPicInfoReq m;
        m.strIdentity1 = "id1";
        m.strIdentity2 = "id2";
        m.PerCode = "per";
        m.PicCode = "pic";
        m.PicPath = "/x/p.jpg";
        m.nIsHeadPortrait = 1;
        m.nSession = 39;
        v.push_back(Case("L9", m));
    }
    {
        CSDKModFaceRecPersonPicInfoReq m;
        m.strIdentity1 = "id1";
        m.strIdentity2 = "id2";
        m.PicCode = "pic";
        m.PicPath = "/x/p.jpg";
        m.nSession = 40;
        v.push_back(Case("L10", m));
    }
    {
        CStartRecordByUrlReq m;
        m.nSessionID = 41;
        m.strUrl = "rtsp://x";
        m.nDuration = 60;
        m.strServerIP = "127.0.0.1";
        m.nServerPort = 8000;
        v.push_back(Case("R1", m));
    }
    {
        CQvfConfigServerConnection m;
        m.nMaxLostHB = 4;
        m.nMaxReconnectNum = 9;
        v.push_back(Case("R2", m));
    }
    {
        CQvfRegistOcx m;
        m.nRegist = 0;
        v.push_back(Case("R3", m));
    }
    {
        CReportGpsReq m;
        m.m_nParam1 = 1;
        m.m_nParam2 = 2;
        m.m_strUserTokenID = "tok";
        CWmtGPSInfo g;
        g.fLongitude = 116.4;
        g.fLatitude = 39.9;
        g.strCollectTime = COrxString("2024");
        g.fSpeed = 3.5;
        g.nDataSourceType = 2;
        // The position is put in after its members are set. Assigning it also makes it present in
        // the report; the relay tests send a report without it.
        m.m_stGpsInfo = g;
        v.push_back(Case("G1", m));
    }
    {
        CCmAddUserReq m;
        m.nSession = 42;
        m.strUserId = "user";
        m.strHost = "127.0.0.1";
        m.nPort = 9000;
        v.push_back(Case("C45443", m));
    }
    {
        CCmKeyServerReq m;
        m.nSession = 43;
        m.strHost = "127.0.0.1";
        m.nPort = 9000;
        m.nParam = 3;
        v.push_back(Case("C45451", m));
    }
    return v;
}

} // namespace

TEST(RelaygwBodies, EveryBodyIsTheBytesPythonBuilds)
{
    // The script runs once for all bodies, and its map is then searched for each case.
    const std::map<std::string, std::string> py = PythonBodies();
    ASSERT_FALSE(py.empty()) << "python3 gw_golden.py gave nothing";
    const std::vector<BodyCase> cases = AllBodies();
    // The size check finds a body that the script has and AllBodies lacks; the lookup in the loop
    // finds the opposite.
    EXPECT_EQ(cases.size(), py.size());
    for (const BodyCase &c : cases) {
        auto it = py.find(c.name);
        // This must stop the test, since it->second is read a few lines below and the end iterator
        // has nothing to read.
        ASSERT_NE(it, py.end()) << c.name;
        std::string ours = orxtest::ToHex(c.bytes.data(), c.bytes.size());
        // ToHex writes capital letters, as the frame test below shows with D702, so they are
        // lowered before the comparison. The cast to unsigned char is needed because tolower is
        // undefined for negative values other than EOF.
        for (char &ch : ours)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ours, it->second) << c.name;
    }
}

TEST(RelaygwBodies, DecodeGivesTheSameBytesBackAndIgnoresExtraBytes)
{
    for (const BodyCase &c : AllBodies()) {
        std::string again;
        // Comparing encoded bytes checks all encoded members at once and needs no comparison
        // operator on the record classes.
        EXPECT_EQ(c.decode(c.bytes, again), 0) << c.name;
        EXPECT_EQ(again, c.bytes) << c.name;
        // The five added bytes stand for members a longer body might carry at its end. Since again
        // already holds the right bytes from the first decode, it is this result code that would
        // show a failure here.
        EXPECT_EQ(c.decode(c.bytes + "extra", again), 0) << c.name;
        EXPECT_EQ(again, c.bytes) << c.name;
    }
}

TEST(RelaygwBodies, EveryBodyCutShortFails)
{
    for (const BodyCase &c : AllBodies()) {
        // Cuts at 0 up to size - 1 bytes, so each boundary between members and each place inside
        // one is tried. The full length is left to the test above.
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            std::string again;
            // For S9, with its offset of 18, the cuts at 18, 19, 20 and 21 bytes leave no whole
            // count and decode as an empty list. A cut at 22 has the count 2 but no elements, and
            // must fail again.
            const bool missingTailCount =
                c.tailListAt >= 0 && n >= static_cast<size_t>(c.tailListAt) && n < static_cast<size_t>(c.tailListAt) + 4;
            if (missingTailCount)
                EXPECT_EQ(c.decode(c.bytes.substr(0, n), again), 0) << c.name << " cut at " << n;
            else
                EXPECT_EQ(c.decode(c.bytes.substr(0, n), again), -1) << c.name << " cut at " << n;
        }
    }
}

TEST(RelaygwBodies, ListCountsAreCheckedBeforeAnythingGrows)
{
    // Sixteen bytes up to the list count: the describe text is empty, and 0x1d is the session 29
    // that S9 uses too. The literals are split into groups of four bytes for reading.
    const std::string head = Bytes("\0\0\0\0" "\0\0\0\0" "\0\0\0\x1d" "\0\0\0\0", 16);
    // In the row with an element past the end, the count is 1 and the element's first string
    // claims 5 bytes where 2 follow. That literal is split before ab, because a and b are hex
    // digits and would otherwise be read as part of \x05.
    struct Row {
        const char *name;
        std::string tail;
        int rc;
        size_t faces;
    } rows[] = {
        {"no count", "", 0, 0},
        {"three bytes of count", Bytes("\0\0\0", 3), 0, 0},
        {"count zero", Bytes("\0\0\0\0", 4), 0, 0},
        {"count 4294967295", Bytes("\xff\xff\xff\xff", 4), -1, 0},
        {"element past the end", Bytes("\0\0\0\x01" "\0\0\0\x05" "ab", 10), -1, 0},
    };
    for (const Row &r : rows) {
        // A new message for each row: the capacity looked at below would otherwise be that of an
        // earlier row.
        CQVFGetFaceFeatureCodeRsp m;
        const std::string body = head + r.tail;
        EXPECT_EQ(QVF_MSG::DecodeBinary(m, body.data(), static_cast<uint32_t>(body.size())), r.rc) << r.name;
        EXPECT_EQ(m.faces.items.size(), r.faces) << r.name;
        // The size alone would not prove much, because a list that grew and was cleared also has
        // size 0 but keeps its capacity. Capacity 0 shows that a count of 4294967295 led to no
        // allocation at all.
        EXPECT_EQ(m.faces.items.capacity(), 0u) << r.name;
    }
}

TEST(RelaygwBodies, KvpFramesCarryTheirLength)
{
    // One string serves all four frames, whose sizes go 25, 20, 16, 24. That works because
    // EncodeKvpFrame replaces what the string held and does not add to it.
    std::string frame;
    ASSERT_EQ(EncodeKvpFrame(CKvCommonMsg(), GW_KVP_COMMON, frame), 0);
    EXPECT_EQ(frame.size(), 25u);
    // The first four bytes are the length, high byte first, and the next four the message type:
    // 0x19 is 25, the size of the whole frame with these eight bytes counted in, and 0x23 is type
    // 35.
    EXPECT_EQ(orxtest::ToHex(frame.data(), 8), "0000001900000023");
    ASSERT_EQ(EncodeKvpFrame(CKeyServerKvpReq(), GW_KVP_KEY_SERVER_REQ, frame), 0);
    EXPECT_EQ(frame.size(), 20u);
    ASSERT_EQ(EncodeKvpFrame(CEnableLongConnectMsg(), GW_KVP_ENABLE_LONG_CONNECT, frame), 0);
    EXPECT_EQ(frame.size(), 16u);
    ASSERT_EQ(EncodeKvpFrame(CSDKDownloadSnapReq(), GW_KVP_SNAP_REQ, frame), 0);
    EXPECT_EQ(frame.size(), 24u);
    // Here 0x18 is 24, again the whole frame, and 0xD702 is type 55042, so a type wider than one
    // byte is written high byte first as well.
    EXPECT_EQ(orxtest::ToHex(frame.data(), 8), "000000180000D702");
}

// ---------------------------------------------------------------- JSON

namespace {

// A name that matches none of the others ends in the last branch, which builds the position; "gps"
// gets there that way. A mistyped name would therefore give the position text and no error of its
// own.
std::string JsonOf(const char *what)
{
    COrxString text;
    // The name is wrapped in a std::string so that the characters are compared; == on two char
    // pointers would compare addresses.
    if (std::string(what) == "keepalive") {
        CUserKeepAliveReq r;
        r.strUserTokenID = "tok";
        EncodeMsgToJson(r, text);
    } else if (std::string(what) == "keepalive+info") {
        CUserKeepAliveReq r;
        r.strUserTokenID = "tok";
        r.strUserInfo = COrxString("{\"x\":1}");
        EncodeMsgToJson(r, text);
    } else if (std::string(what) == "reconnect") {
        CUserReconnectReq r;
        r.strUserTokenID = "tok";
        EncodeMsgToJson(r, text);
    } else if (std::string(what) == "status") {
        CQvfNotifyConnectStatus r;
        r.m_nConnectStatus = -1;
        EncodeMsgToJson(r, text);
    } else {
        // Just the two coordinates are set, and the text expected below holds nothing else, so
        // members without a value leave no name behind.
        CWmtGPSInfo g;
        g.fLongitude = 116.4;
        g.fLatitude = 39.9;
        EncodeMsgToJson(g, text);
    }
    return std::string(text.c_str(), text.length());
}

} // namespace

TEST(RelaygwJson, WrittenTexts)
{
    // Without strUserInfo the member is left out altogether and is not written as null or as an
    // empty string.
    EXPECT_EQ(JsonOf("keepalive"), "{\"strUserTokenID\":\"tok\"}");
    // The user info is itself JSON, but it travels as a string value, so its inner quotes come out
    // escaped and the server has to parse it a second time.
    EXPECT_EQ(JsonOf("keepalive+info"), "{\"strUserTokenID\":\"tok\",\"strUserInfo\":\"{\\\"x\\\":1}\"}");
    EXPECT_EQ(JsonOf("reconnect"), "{\"strUserTokenID\":\"tok\"}");
    EXPECT_EQ(JsonOf("status"), "{\"m_nConnectStatus\":-1}");
    // Coordinates are written with eight decimals, so 116.4 becomes 116.40000000. A report
    // compared as text, as in the relay tests, depends on this form.
    EXPECT_EQ(JsonOf("gps"), "{\"fLongitude\":116.40000000,\"fLatitude\":39.90000000}");
}

TEST(RelaygwJson, ReadTexts)
{
    // Four of the five required members, without braces and without the token, so that each row
    // can add the rest and place extra members before or after them.
    const std::string full = "\"nResultCode\":0,\"strResultDescribe\":\"ok\",\"strUserDomainCode\":\"d\","
                             "\"strUserDomainName\":\"n\"";
    // The rows fix how values are judged. Null passes for the required nResultCode, which stays 0,
    // and leaves nUserTimeout absent. A string in place of a number fails the message for
    // nResultCode, but for nUserTimeout it is logged and the member stays absent. For the names
    // given twice, 3 and then 4, the result is 3.
    struct Row {
        const char *name;
        std::string text;
        int rc;
        bool timeoutPresent;
        int resultCode;
        const char *logText; // a line that must be written, or null
    } rows[] = {
        {"empty object (required members stay required)", "{}", -1, false, 0, "decode json to orx msg failed"},
        {"no strUserTokenID", "{" + full + "}", -1, false, 0, "decode json to orx msg failed"},
        {"no nUserTimeout", "{" + full + ",\"strUserTokenID\":\"t\"}", 0, false, 0, nullptr},
        {"nUserTimeout 600", "{" + full + ",\"strUserTokenID\":\"t\",\"nUserTimeout\":600}", 0, true, 0, nullptr},
        {"nUserTimeout null", "{" + full + ",\"strUserTokenID\":\"t\",\"nUserTimeout\":null}", 0, false, 0, nullptr},
        {"nUserTimeout a string", "{" + full + ",\"strUserTokenID\":\"t\",\"nUserTimeout\":\"600\"}", 0, false, 0,
         "there is an error near nUserTimeout node."},
        {"nResultCode null", "{\"nResultCode\":null,\"strResultDescribe\":\"\",\"strUserDomainCode\":\"\","
                             "\"strUserDomainName\":\"\",\"strUserTokenID\":\"t\"}",
         0, false, 0, nullptr},
        {"nResultCode a string", "{\"nResultCode\":\"1\",\"strResultDescribe\":\"\",\"strUserDomainCode\":\"\","
                                 "\"strUserDomainName\":\"\",\"strUserTokenID\":\"t\"}",
         -1, false, 0, nullptr},
        {"duplicate keeps the first", "{\"nResultCode\":3,\"nResultCode\":4,\"strResultDescribe\":\"\","
                                      "\"strUserDomainCode\":\"\",\"strUserDomainName\":\"\",\"strUserTokenID\":\"t\"}",
         0, false, 3, nullptr},
        {"unknown nested members skipped", "{\"x\":{\"y\":[1,{\"z\":2}]}," + full +
                                               ",\"q\":[],\"strUserTokenID\":\"t\"}",
         0, false, 0, nullptr},
    };
    for (const Row &r : rows) {
        // Set up before the decode, because the lines it writes are searched below, and made anew
        // for each row so that a line from one row cannot satisfy the next.
        orxtest::LogCapture log;
        orxtest::RunLogInfo info;
        orxtest::InterfaceLogOn iface;
        CUserRegisterRsp rsp;
        EXPECT_EQ(DecodeJsonToMsg(rsp, r.text.data(), static_cast<unsigned>(r.text.size())), r.rc) << r.name;
        // After a failure the message may be partly filled, so its members are compared only when
        // the decode succeeded.
        if (r.rc == 0) {
            EXPECT_EQ(rsp.nUserTimeout.IsPresent(), r.timeoutPresent) << r.name;
            EXPECT_EQ(rsp.nResultCode, r.resultCode) << r.name;
        }
        if (r.logText) {
            EXPECT_NE(log.Lines().find(r.logText), std::string::npos) << r.name << ": " << log.Lines();
        }
    }
}

TEST(RelaygwJson, ReplyClassesNeedTheirMembers)
{
    CUserKeepAliveRsp ka;
    EXPECT_EQ(DecodeJsonToMsg(ka, COrxString("{\"nResultCode\":5,\"strResultDescribe\":\"x\"}")), 0);
    EXPECT_EQ(ka.nResultCode, 5);
    // The object still holds a describe text from the decode before, yet the call fails: a
    // required member has to be in the text itself, and an old value does not stand in for it.
    EXPECT_EQ(DecodeJsonToMsg(ka, COrxString("{\"nResultCode\":5}")), -1);
    CUserReconnectRsp rc;
    EXPECT_EQ(DecodeJsonToMsg(rc, COrxString("{\"nResultCode\":0,\"strResultDescribe\":\"\",\"nState\":2}")), 0);
    EXPECT_EQ(rc.nState, 2);
    // The reconnect answer needs nState on top of the two members a keep-alive answer has.
    EXPECT_EQ(DecodeJsonToMsg(rc, COrxString("{\"nResultCode\":0,\"strResultDescribe\":\"\"}")), -1);
}

// ---------------------------------------------------------------- CServiceUrl

TEST(RelaygwServiceUrl, FromACombinedCode)
{
    // The code is split at the first three hyphens at most, so in a-b-c-d-e the stream is d-e. A
    // single part fills nothing and is not logged, while two parts set the domain and log that no
    // device was found. An empty first part stays an empty domain and does not shift the others.
    struct Row {
        const char *code;
        const char *domain, *device, *channel, *stream;
        bool logged;
    } rows[] = {
        {"abc", "", "", "", "", false},
        {"a-b", "a", "", "", "", true},
        {"a-b-c", "a", "b", "c", "", false}, // a three-part code keeps its channel
        {"a-b-c-d", "a", "b", "c", "d", false},
        {"a-b-c-d-e", "a", "b", "c", "d-e", false},
        {"-b-c-d", "", "b", "c", "d", false},
    };
    for (const Row &r : rows) {
        orxtest::LogCapture log;
        CServiceUrl url;
        // An old stream code must not survive: for abc, a-b and a-b-c the stream is expected to be
        // empty, although nothing in the code supplies one.
        url.strStreamCode = "stale";
        QVF_MSG::ParseServiceUrl(COrxString(r.code), url);
        EXPECT_STREQ(url.strDomainCode.c_str(), r.domain) << r.code;
        EXPECT_STREQ(url.strDeviceCode.c_str(), r.device) << r.code;
        EXPECT_STREQ(url.strChannelCode.c_str(), r.channel) << r.code;
        EXPECT_STREQ(url.strStreamCode.c_str(), r.stream) << r.code;
        // Compared as two booleans, so a line that is written where none is expected fails the row
        // as well.
        EXPECT_EQ(log.Lines().find("Extract device code failed.") != std::string::npos, r.logged) << r.code;
    }
}
