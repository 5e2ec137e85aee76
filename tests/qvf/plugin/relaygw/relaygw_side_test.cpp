// The gateway's binary relays against a main and a side Kvp server peer on 127.0.0.1, ticks by
// hand: play by service URL, face pictures and snapshots with their files under the work root,
// the black-list feature file, the crypto module's call-id, add-user and key-server requests,
// recording by URL, and the owk time-outs.
#include "relaygw_test_fixture.h"

#include "orx/base/orx_node_state.h"
#include "qvf/lib/common/rc_alloc.h"
#include "support/orx_test_workroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace gwtest;

namespace {

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string &path) { return static_cast<bool>(std::ifstream(path)); }

// The relay fixture with a side server and a work root for the picture files.
class SideTest : public RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        COrxNodeState::SetWorkRoot(root.Path().c_str());
    }
    void TearDown() override
    {
        COrxNodeState::SetWorkRoot(nullptr);
        RelayTest::TearDown();
    }
    // Delivers a request and reads the frame it made on the peer (accepting its connection).
    template <class R>
    Frame Relay(const R &req, CServerPeer &peer, const COrxMsgAddr &from, bool accept)
    {
        EXPECT_EQ(DeliverRec(gw, req, from), 0);
        Frame f;
        if (accept) {
            EXPECT_TRUE(peer.Accept());
        }
        EXPECT_TRUE(peer.Read(f));
        return f;
    }
    template <class R>
    static R Body(const Frame &f)
    {
        R r;
        EXPECT_EQ(QVF_MSG::DecodeBinary(r, f.body.data(), static_cast<uint32_t>(f.body.size())), 0);
        return r;
    }
    // Opens the main connection (a notice the server reads).
    void OpenMain()
    {
        ConnectServer();
        ASSERT_EQ(DeliverRec(gw, Carrier(54519, 1, "{}", 1, true), sdk.Addr()), 0);
        ASSERT_TRUE(server.Accept());
        CKvCommonMsg m;
        ASSERT_TRUE(server.ReadCarrier(m));
    }

    orxtest::TempDir root{"relaygw_root"};
    CServerPeer side;
};

CStartPlayReq Play(int session, int type, const std::string &url, uint16_t port, int recordId = 0)
{
    CStartPlayReq r;
    r.m_nServiceSessionID = session;
    r.m_nPlayType = type;
    r.m_strUrl = COrxString(url.c_str());
    r.m_nRecordID = recordId;
    r.m_strServerIP = "127.0.0.1";
    r.m_nServerPort = port;
    return r;
}

} // namespace

TEST_F(SideTest, PlayByServiceUrlAsksTheNamedServerAndClosesTheSideConnectionAfterItsAnswer)
{
    struct Row {
        int type;
        uint32_t kvp;
        int local;
    } rows[] = {{0, 383, 4242}, {2, 418, 4320}, {6, 418, 4320}};
    int n = 0;
    for (const Row &r : rows) {
        Frame f = Relay(Play(10 + n, r.type, "d1-dev2-ch3-st4", side.Port(), 77), side, sdk.Addr(), true);
        ASSERT_EQ(f.type, r.kvp) << r.type;
        if (r.kvp == 383) {
            auto req = Body<QVF_GW::CGetDynamicUrlCTSReq>(f);
            EXPECT_EQ(Text(req.serviceUrl.strDomainCode), "d1");
            EXPECT_EQ(Text(req.serviceUrl.strStreamCode), "st4");
            EXPECT_EQ(req.nSession, 10 + n);
            QVF_GW::CGetDynamicUrlSTCRsp rsp;
            rsp.strDynamicUrl = "rtsp://127.0.0.1/live";
            rsp.nSession = req.nSession;
            ASSERT_TRUE(side.Send(rsp, 384));
        } else {
            auto req = Body<QVF_GW::CPlaybackCTSReq>(f);
            EXPECT_EQ(Text(req.serviceUrl.strDomainCode), "d1-dev2-ch3-st4");
            EXPECT_EQ(req.unRecordId, 77u);
            QVF_GW::CPlaybackSTCRsp rsp;
            rsp.playbackUrlInfo.strPlaybackUrl = "rtsp://127.0.0.1/rec";
            rsp.nSession = req.nSession;
            ASSERT_TRUE(side.Send(rsp, 419));
        }
        EXPECT_TRUE(orx_test::PeerClosed(side.Fd(), 15000)) << r.type;
        ASSERT_TRUE(sdk.WaitCount(++n));
        EXPECT_EQ(sdk.Msgs().back().type, r.local);
    }
    EXPECT_EQ(Text(sdk.Records<QVF_GW::CGetDynamicUrlSTCRsp>(4242)[0].strDynamicUrl), "rtsp://127.0.0.1/live");
    EXPECT_EQ(Text(sdk.Records<QVF_GW::CPlaybackSTCRsp>(4320)[1].playbackUrlInfo.strPlaybackUrl),
              "rtsp://127.0.0.1/rec");

    // Type 1 is refused and sends nothing.
    EXPECT_EQ(DeliverRec(gw, Play(20, 1, "x", side.Port()), sdk.Addr()), 0);
    EXPECT_NE(log.Lines().find("Wrong play type:1"), std::string::npos);
    EXPECT_FALSE(side.Accept(300));
}

TEST_F(SideTest, TwoPlayRequestsInFlightEachGetTheirOwnAnswerAndTheMainConnectionStays)
{
    CSink other(2);
    OpenMain();
    Frame a = Relay(Play(5, 0, "a-b-c-d", server.Port()), server, sdk.Addr(), false);
    Frame b = Relay(Play(6, 0, "a-b-c-e", server.Port()), server, other.Addr(), false);
    ASSERT_EQ(a.type, 383u);
    ASSERT_EQ(b.type, 383u);
    QVF_GW::CGetDynamicUrlSTCRsp rsp;
    rsp.nSession = 5;
    rsp.strDynamicUrl = "u5";
    ASSERT_TRUE(server.Send(rsp, 384));
    rsp.nSession = 6;
    rsp.strDynamicUrl = "u6";
    ASSERT_TRUE(server.Send(rsp, 384));
    ASSERT_TRUE(sdk.WaitCount(1));
    ASSERT_TRUE(other.WaitCount(1));
    EXPECT_EQ(Text(sdk.Records<QVF_GW::CGetDynamicUrlSTCRsp>(4242)[0].strDynamicUrl), "u5");
    EXPECT_EQ(Text(other.Records<QVF_GW::CGetDynamicUrlSTCRsp>(4242)[0].strDynamicUrl), "u6");
    EXPECT_FALSE(orx_test::PeerClosed(server.Fd(), 200)); // the server's own connection stays
}

TEST_F(SideTest, APlayRequestThatCannotBeSentIsAnsweredAtOnce)
{
    CStartPlayReq req = Play(8, 2, "x", 1);
    req.m_strServerIP = "no-such-address";
    EXPECT_NE(DeliverRec(gw, req, sdk.Addr()), 0);
    ASSERT_TRUE(sdk.WaitCount(1));
    auto rsp = sdk.Records<QVF_GW::CPlaybackSTCRsp>(4320);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].nResultCode, -1);
    EXPECT_EQ(rsp[0].nSession, 8);
    EXPECT_EQ(Text(rsp[0].strResultDescribe), "Send Get PlayBack Url Msg to QEL Fail");
}

TEST_F(SideTest, FacePicturesAreWrittenUnderTheWorkRootWithTheirBytes)
{
    OpenMain();
    const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\xff\xd9", 14);
    struct Row {
        const char *name;
        std::string code;
        int result;
        std::string picture;
        std::string file; // under lib/image, empty: none
        int rspResult;
    } rows[] = {
        {"written", "pc1", 0, jpeg, "piccode_pc1_2.jpg", 0},
        {"empty picture", "pc2", 0, "", "", 0},
        {"server refused", "pc3", 7, jpeg, "", 7},
        {"long name cut at 127", std::string(200, 'n'), 0, jpeg,
         "piccode_" + std::string(127 - 8 - 4 , 'n') + ".jpg", 0},
    };
    int n = 0;
    for (const Row &r : rows) {
        QVF_GW::CSDKGetFaceRecPersonPicInfoReq req;
        req.nSession = 3;
        req.PicCode = COrxString(r.code.c_str());
        req.PicType = 2;
        Frame f = Relay(req, server, sdk.Addr(), false);
        ASSERT_EQ(f.type, 55012u) << r.name;
        auto sent = Body<QVF_GW::CSDKGetFaceRecPersonPicInfoReq>(f);
        QVF_GW::CSDKGetFaceRecPersonPicInfoRsp rsp;
        rsp.nResultCode = r.result;
        rsp.nSession = sent.nSession;
        rsp.strPicture.assign(r.picture.data(), static_cast<unsigned>(r.picture.size()));
        ASSERT_TRUE(server.Send(rsp, 55014));
        ASSERT_TRUE(sdk.WaitCount(++n)) << r.name;
        auto got = sdk.Records<QVF_GW::CSDKPicFileRsp>(55015).back();
        EXPECT_EQ(got.nSession, 3) << r.name;
        EXPECT_EQ(got.nResultCode, r.rspResult) << r.name;
        if (r.file.empty()) {
            EXPECT_EQ(got.strFilePath.length(), 0u) << r.name;
        } else {
            const std::string path = root / ("lib/image/" + r.file);
            EXPECT_EQ(Text(got.strFilePath), path) << r.name;
            EXPECT_EQ(ReadAll(path), jpeg) << r.name;
        }
    }
    // A name that would leave lib/image is refused before anything is sent.
    QVF_GW::CSDKGetFaceRecPersonPicInfoReq evil;
    evil.nSession = 4;
    evil.PicCode = "../x";
    EXPECT_EQ(DeliverRec(gw, evil, sdk.Addr()), -1);
    ASSERT_TRUE(sdk.WaitCount(++n));
    EXPECT_EQ(sdk.Records<QVF_GW::CSDKPicFileRsp>(55015).back().nResultCode, -1);
    EXPECT_TRUE(server.Quiet());
    EXPECT_FALSE(Exists(root / "lib/x_0.jpg"));
}

TEST_F(SideTest, APictureThatCannotBeWrittenIsReportedWithoutAPath)
{
    OpenMain();
    // lib/image is taken by a file, so no picture can go there.
    ASSERT_TRUE(orxtest::MakeDirs(root / "lib"));
    std::ofstream(root / "lib/image") << "x";
    QVF_GW::CSDKDownloadSnapReq req;
    req.nSession = 9;
    req.nRecordID = 31;
    Frame f = Relay(req, server, sdk.Addr(), false);
    ASSERT_EQ(f.type, 55042u);
    QVF_GW::CSDKDownloadSnapRsp rsp;
    rsp.nSession = Body<QVF_GW::CSDKDownloadSnapReq>(f).nSession;
    rsp.strPicture = "jpeg";
    ASSERT_TRUE(server.Send(rsp, 55040));
    ASSERT_TRUE(sdk.WaitCount(1));
    auto got = sdk.Records<QVF_GW::CSDKPicFileRsp>(55041)[0];
    EXPECT_EQ(got.nResultCode, -1);
    EXPECT_EQ(Text(got.strResultDescribe), "can not write file");
    EXPECT_EQ(got.strFilePath.length(), 0u);
    EXPECT_EQ(got.nSession, 9);
}

TEST_F(SideTest, AddNeedsItsFileModifyGoesWithoutAndLateAnswersAreDropped)
{
    OpenMain();
    QVF_GW::CSDKAddFaceRecPersonPicInfoReq add;
    add.PicCode = "p";
    add.PicPath = COrxString((root / "missing.jpg").c_str());
    add.nSession = 4;
    EXPECT_EQ(DeliverRec(gw, add, sdk.Addr()), -1);
    ASSERT_TRUE(sdk.WaitCount(1));
    EXPECT_EQ(Text(sdk.Records<QVF_GW::CSDKAddFaceRecPersonPicInfoRsp>(55023)[0].strResultDescribe),
              "file path not valid");

    QVF_GW::CSDKModFaceRecPersonPicInfoReq mod;
    mod.PicCode = "p";
    mod.PicPath = add.PicPath;
    mod.nSession = 5;
    Frame f = Relay(mod, server, sdk.Addr(), false);
    ASSERT_EQ(f.type, 55028u);
    auto sent = Body<QVF_GW::CSDKFaceRecPersonPicKvpReq>(f);
    EXPECT_EQ(sent.strPicture.length(), 0u);
    EXPECT_EQ(Text(sent.PicCode), "p");

    Tick(15); // no answer: the time-out answers once
    ASSERT_TRUE(sdk.WaitCount(2));
    QVF_GW::CResultSessionRsp late;
    late.nSession = sent.nSession;
    ASSERT_TRUE(server.Send(late, 55030));
    ASSERT_TRUE(orx_test::WaitFor(
        [&] { return log.Lines().find("can not find CEncryptAddUserOWKRsp SessionID[") != std::string::npos; }, 15000));
    auto answers = sdk.Records<QVF_GW::CResultSessionRsp>(55031);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Text(answers[0].strResultDescribe), "msg time out");
    EXPECT_EQ(answers[0].nResultCode, -1);
}

TEST_F(SideTest, TheBlackListFeatureFile)
{
    OpenMain();
    QVF_GW::CQvfRegistOcx on;
    ASSERT_EQ(DeliverRec(gw, on, sdk.Addr()), 0); // the answer goes to the latest subscriber
    struct Row {
        const char *name;
        std::vector<QVF_GW::CFaceFeatureCodeEle> faces;
        std::string file;
    };
    QVF_GW::CFaceFeatureCodeEle face;
    face.strPicCode = "pc";
    face.strFeature.assign("\x01\x02\x03", 3);
    face.strPerCode = "person";
    std::vector<Row> rows = {
        {"one face", {face}, std::string("1.0.0\0\0\0", 8) + std::string("\x02\0\0\0pc", 6) +
                                 std::string("\x06\0\0\0person", 10) + std::string("\x03\0\0\0\x01\x02\x03", 7)},
        {"empty list", {}, std::string("1.0.0\0\0\0", 8)},
    };
    int n = 0;
    for (const Row &r : rows) {
        CDownloadFRBlackListReq req;
        req.m_nSessionID = 50 + n;
        req.m_strGroupCode = "g";
        const std::string path = root / ("black" + std::to_string(n) + ".dat");
        req.m_strPath = COrxString(path.c_str());
        Frame f = Relay(req, server, sdk.Addr(), false);
        ASSERT_EQ(f.type, 54974u);
        EXPECT_EQ(Body<QVF_GW::CDownloadBlackListKvpReq>(f).nSession, 50 + n); // not replaced
        QVF_GW::CQVFGetFaceFeatureCodeRsp rsp;
        rsp.nSession = 50 + n;
        rsp.faces.items = r.faces;
        ASSERT_TRUE(server.Send(rsp, 54976));
        ASSERT_TRUE(sdk.WaitCount(++n)) << r.name;
        auto got = sdk.Records<QVF_GW::CDownloadFRBlackListRsp>(45055).back();
        EXPECT_EQ(got.nResult, 0) << r.name;
        EXPECT_EQ(Text(got.strFilePath), path);
        EXPECT_EQ(ReadAll(path), r.file) << r.name;
    }
    QVF_GW::CQVFGetFaceFeatureCodeRsp unknown;
    unknown.nSession = 99;
    ASSERT_TRUE(server.Send(unknown, 54976));
    Settle();
    EXPECT_EQ(sdk.Msgs().size(), 2u);
}

TEST_F(SideTest, CallIdsAndUsersOfTheCryptoModule)
{
    CSink crypto(1, QVF_TASK_CRYPTO);
    CCmGetCallIdReq create;
    create.m_nSessionId = 41;
    create.m_strSelfId = "me";
    create.m_strPeerId = "peer";
    create.m_strCmUserId = "127.0.0.1"; // the key server
    create.m_nDevType = side.Port();
    create.m_nAlloc = 1;
    Frame f = Relay(create, side, crypto.Addr(), true);
    ASSERT_EQ(f.type, 5083u);
    auto c = Body<QVF_GW::CEncryptCreateCallIDReq>(f);
    EXPECT_EQ(Text(c.strSelfId), "me");
    QVF_GW::CEncryptCallIDRsp rsp;
    rsp.nSession = c.nSession;
    rsp.nCallId = 77;
    ASSERT_TRUE(side.Send(rsp, 5084));
    ASSERT_TRUE(crypto.WaitCount(1));
    auto id = crypto.Records<CCmGetCallIdRsp>(45442)[0];
    EXPECT_EQ(id.m_nCallId, 77u);
    EXPECT_EQ(id.m_nAlloc, 1u);
    EXPECT_EQ(id.m_nSessionId, 41u);
    ASSERT_TRUE(side.Send(rsp, 5084)); // a second answer finds nothing
    ASSERT_TRUE(orx_test::WaitFor(
        [&] { return log.Lines().find("can not find CEncryptGetCallIDRsp SessionID[") != std::string::npos; }, 15000));

    CCmGetCallIdReq query = create;
    query.m_nAlloc = 0;
    f = Relay(query, side, crypto.Addr(), false);
    ASSERT_EQ(f.type, 5087u);
    auto q = Body<QVF_GW::CEncryptGetCallIDReq>(f);
    EXPECT_EQ(Text(q.strPeerId), "peer");
    rsp.nSession = q.nSession;
    rsp.nResultCode = 5;
    ASSERT_TRUE(side.Send(rsp, 5088));
    ASSERT_TRUE(crypto.WaitCount(2));
    EXPECT_EQ(crypto.Records<CCmGetCallIdRsp>(45442)[1].m_nResultCode, 5);
    EXPECT_EQ(crypto.Records<CCmGetCallIdRsp>(45442)[1].m_strResultDescribe.length(), 0u);

    QVF_GW::CCmAddUserReq add;
    add.nSession = 0;
    add.strUserId = "me";
    add.strHost = "127.0.0.1";
    add.nPort = side.Port();
    f = Relay(add, side, crypto.Addr(), false);
    ASSERT_EQ(f.type, 5110u);
    QVF_GW::CResultSessionRsp added;
    added.nSession = Body<QVF_GW::CEncryptAddUserOWKReq>(f).nSession;
    ASSERT_TRUE(side.Send(added, 5111));
    ASSERT_TRUE(crypto.WaitCount(3));
    EXPECT_EQ(crypto.Records<QVF_GW::CCmAddUserRsp>(45444)[0].nResult, 0);
    EXPECT_NE(log.Lines().find("Add user success"), std::string::npos);
}

TEST_F(SideTest, OwkRequestsWithoutAnswerTimeOutAfterFifteenTicks)
{
    OpenMain();
    CSink crypto(1, QVF_TASK_CRYPTO);
    QVF_GW::CSDKGetFaceRecPersonPicInfoReq pic;
    pic.nSession = 1;
    pic.PicCode = "c";
    Relay(pic, server, sdk.Addr(), false);
    QVF_GW::CSDKDownloadSnapReq snap;
    snap.nSession = 2;
    Relay(snap, server, sdk.Addr(), false);
    CCmGetCallIdReq id;
    id.m_nSessionId = 3;
    id.m_strCmUserId = "127.0.0.1";
    id.m_nDevType = side.Port();
    id.m_nAlloc = 1;
    Relay(id, side, crypto.Addr(), true);
    QVF_GW::CCmAddUserReq user;
    user.nSession = 4;
    user.strHost = "127.0.0.1";
    user.nPort = side.Port();
    Relay(user, side, crypto.Addr(), false);
    QVF_GW::CCmKeyServerReq key;
    key.nSession = 5;
    key.strHost = "127.0.0.1";
    key.nPort = side.Port();
    key.nParam = 8;
    Relay(key, side, crypto.Addr(), false);
    Tick(14);
    Settle();
    EXPECT_TRUE(sdk.Msgs().empty());
    EXPECT_TRUE(crypto.Msgs().empty());
    Tick(1);
    ASSERT_TRUE(sdk.WaitCount(2));
    ASSERT_TRUE(crypto.WaitCount(3));
    auto p = sdk.Records<QVF_GW::CSDKPicFileRsp>(55015);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].nSession, -1);
    EXPECT_EQ(Text(p[0].strResultDescribe), "msg time out");
    ASSERT_EQ(sdk.Records<QVF_GW::CSDKPicFileRsp>(55041).size(), 1u);
    auto c = crypto.Records<CCmGetCallIdRsp>(45442);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].m_nSessionId, 3u);
    EXPECT_EQ(c[0].m_nAlloc, 1u);
    EXPECT_EQ(Text(c[0].m_strResultDescribe), "send owk msg timeout");
    auto u = crypto.Records<QVF_GW::CCmAddUserRsp>(45444);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].nSession, 4);
    auto k = crypto.Records<QVF_GW::CCmErrorReportMsg>(45452);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].nSession, 5);
    EXPECT_EQ(k[0].nParam, 8);
    EXPECT_EQ(k[0].nResult, -1);
    gw.On([&] { EXPECT_EQ(gw->GetOwkSessionNum(), 0u); });
}

TEST_F(SideTest, RecordingRelaysAnswerTheirRequester)
{
    // A request that cannot be sent is answered at once (while no connection has raised the
    // reconnect budget, a connect that cannot start fails at once).
    QVF_GW::CStartRecordByUrlReq start;
    start.nSessionID = 61;
    start.strUrl = "rtsp://admin:cam-SECRET@127.0.0.1/cam";
    start.nDuration = 30;
    start.strServerIP = "no-such-address";
    EXPECT_EQ(DeliverRec(gw, start, sdk.Addr()), 0);
    ASSERT_TRUE(sdk.WaitCount(1));
    auto failed = sdk.Records<QVF_GW::CStartRecordRsp>(4723).back();
    EXPECT_EQ(failed.nResult, -1);
    EXPECT_EQ(failed.nRecordID, -1);

    start.strServerIP = "127.0.0.1";
    start.nServerPort = side.Port();
    Frame f = Relay(start, side, sdk.Addr(), true);
    ASSERT_EQ(f.type, 4721u);
    auto k = Body<QVF_GW::CStartRecordByUrlKvpReq>(f);
    EXPECT_EQ(k.nDuration, 30);
    QVF_GW::CStartRecordRsp rsp;
    rsp.nSession = 61;
    rsp.nResult = -1;
    rsp.nRecordID = 12;
    ASSERT_TRUE(side.Send(rsp, 4723));
    EXPECT_TRUE(orx_test::PeerClosed(side.Fd(), 15000));
    ASSERT_TRUE(sdk.WaitCount(2));
    auto got = sdk.Records<QVF_GW::CStartRecordRsp>(4723).back();
    EXPECT_EQ(got.nResult, -1);
    EXPECT_EQ(got.nRecordID, 0); // a server failure goes on with record id 0

    QVF_GW::CStopRecordByIdReq stop;
    stop.nSessionID = 62;
    stop.strUrl = "dom";
    stop.nDuration = 12;
    stop.strServerIP = "127.0.0.1";
    stop.nServerPort = side.Port();
    f = Relay(stop, side, sdk.Addr(), true);
    ASSERT_EQ(f.type, 4724u);
    EXPECT_EQ(Body<QVF_GW::CStopRecordByIdKvpReq>(f).nRecordID, 12);
    QVF_GW::CStopRecordRsp stopped;
    stopped.nSession = 62;
    ASSERT_TRUE(side.Send(stopped, 4726));
    ASSERT_TRUE(sdk.WaitCount(3));
    EXPECT_EQ(sdk.Records<QVF_GW::CStopRecordRsp>(4726)[0].nSession, 62);
    EXPECT_EQ(Text(k.strUrl), "rtsp://admin:cam-SECRET@127.0.0.1/cam"); // relayed whole, logged without it
    EXPECT_EQ((log.Lines() + TraceCapture::Lines()).find("cam-SECRET"), std::string::npos);

}

TEST_F(SideTest, KeyServerDataTravelsInReferenceCountedBlocks)
{
    CSink crypto(1, QVF_TASK_CRYPTO);
    // Without data: the error report at once, nothing sent.
    QVF_GW::CCmMsgRawData empty;
    empty.strHost = "127.0.0.1";
    empty.nPort = side.Port();
    EXPECT_EQ(DeliverRec(gw, empty, crypto.Addr()), 0);
    ASSERT_TRUE(crypto.WaitCount(1));
    EXPECT_EQ(crypto.Records<QVF_GW::CCmErrorReportMsg>(45446)[0].nSession, -1);
    EXPECT_EQ(crypto.Records<QVF_GW::CCmErrorReportMsg>(45446)[0].nResult, -1);
    EXPECT_FALSE(side.Accept(300));

    // Two requests in flight; each request's block is released by the gateway.
    for (int i = 0; i < 2; ++i) {
        void *block = RcAllocWithContext(nullptr, 3);
        ASSERT_NE(block, nullptr);
        std::memcpy(block, i ? "def" : "abc", 3);
        QVF_GW::CCmMsgRawData req = empty;
        req.data.m_ptr = block;
        req.nDataLen = 3;
        req.strText = "t";
        Frame f = Relay(req, side, crypto.Addr(), i == 0);
        ASSERT_EQ(f.type, 5080u);
        EXPECT_EQ(Text(Body<QVF_GW::CKeyServerRawData>(f).strData), i ? "def" : "abc");
        EXPECT_FALSE(RcIsBlock(block));
    }
    gw.On([&] { EXPECT_EQ(gw->GetOwkSessionNum(), 2u); });
    for (const char *data : {"xyz1", "xyz2"}) {
        QVF_GW::CKeyServerRawData answer;
        answer.strText = "t";
        answer.strData = data;
        ASSERT_TRUE(side.Send(answer, 5082));
    }
    ASSERT_TRUE(crypto.WaitCount(3));
    gw.On([&] { EXPECT_EQ(gw->GetOwkSessionNum(), 0u); });
    int n = 0;
    for (const QVF_GW::CCmMsgRawData &got : crypto.Records<QVF_GW::CCmMsgRawData>(45436)) {
        ASSERT_TRUE(RcIsBlock(got.data.m_ptr));
        EXPECT_EQ(got.nDataLen, 4);
        EXPECT_EQ(std::string(static_cast<const char *>(got.data.m_ptr), 4), n ? "xyz2" : "xyz1");
        EXPECT_EQ(RcGetRetainCount(got.data.m_ptr), 1);
        EXPECT_EQ(RcRelease(got.data.m_ptr), 0); // the receiver's, freed once
        ++n;
    }
    EXPECT_EQ(n, 2);
}
