// The SDK's plays whose URL comes from the server, end to end: a node booted in the test process
// loads the real gateway plug-in and holds the play-chain manager with the real decoder and
// drawer; the SDK logs in to a Kvp server on loopback (CServerPeer), asks it for the play's URL
// (383 twice, 418, 4714, 54417, or a mobile terminal's 584) and plays what the reply names from a
// GStreamer RTSP server into a memory window. Two servers serve two colours, so the picture shows
// which URL played. An encrypted play goes through a crypto task of the test that answers the
// module's requests and "decrypts" the RTSP source's frames by copying them.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_rtsp_peer.h"
#include "support/orx_test_rtsp_script.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_crypto.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"
#include "sdk_host_log.h"
#include "sdk_play_node.h"

namespace fs = std::filesystem;

namespace {

using sdktest::Host;
using sdktest::HostCall;

const uint32_t kOrange = 0xF08020;
const uint32_t kBlue = 0x2040E0;
const int kW = 160, kH = 120;
const uint32_t kCallId = 77;

// The crypto module as a test task at (15289, 1): it opens, finds no bound user, binds, hands
// out call id 77, starts and stops sessions, and answers each decryption with a copy.
struct CryptoModule {
    orx_test::ProbeHooks hooks;
    orx_test::CProbeMqTask *task = nullptr;
    std::mutex mutex;
    std::vector<int> types;       // every request, in order
    std::vector<uint32_t> decryptSessions; // the session of each decryption asked for
    std::atomic<int> decrypts{0};

    template <class T>
    void Answer(const T &rec, const COrxMsgAddr &to)
    {
        COrxMsg *msg = BuildOrxMsg(task, rec, to);
        if (msg && task->SendOrxMessage(msg, true) != 0)
            ORX::FreeOrxMsg(msg);
    }
    int OnMsg(COrxMsg *m)
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            types.push_back(m->GetMsgType());
        }
        const COrxMsgAddr from = m->GetSrcMsgAddr();
        switch (m->GetMsgType()) {
        case CCmMsgInitReq::kMsgType: {
            CCmMsgInitRsp rsp;
            rsp.m_strUserId = "u-1";
            Answer(rsp, from);
            break;
        }
        case CCmMsgCtrlReq::kMsgType: {
            CCmMsgCtrlReq req;
            if (QVF_MSG::DecodeOrxMsgBody(m, req) != 0)
                break;
            CCmMsgCtrlRsp rsp;
            rsp.m_nCtrlId = static_cast<uint32_t>(req.m_nCtrlId);
            Answer(rsp, from); // no user bound yet; a bind succeeds
            break;
        }
        case CCmGetCallIdReq::kMsgType: {
            CCmGetCallIdReq req;
            if (QVF_MSG::DecodeOrxMsgBody(m, req) != 0)
                break;
            CCmGetCallIdRsp rsp;
            rsp.m_nSessionId = static_cast<uint32_t>(req.m_nSessionId);
            rsp.m_nCallId = kCallId;
            Answer(rsp, from);
            break;
        }
        case CCmMsgStartSessionReq::kMsgType: {
            CCmMsgStartSessionReq req;
            if (QVF_MSG::DecodeOrxMsgBody(m, req) != 0)
                break;
            CCmMsgStartSessionRsp rsp;
            rsp.m_nCallId = static_cast<uint32_t>(req.m_nSessionId);
            Answer(rsp, from);
            break;
        }
        case CCmMsgStopSessionReq::kMsgType: {
            CCmMsgStopSessionReq req;
            if (QVF_MSG::DecodeOrxMsgBody(m, req) != 0)
                break;
            CCmMsgStopSessionRsp rsp;
            rsp.m_nCallId = req.m_nSessionId;
            Answer(rsp, from);
            break;
        }
        case CCmMsgDecryptReq::kMsgType: {
            CCmMsgDecryptReq req;
            if (!qvftest::ReadCryptoReq(m->GetMessageBodyPtr(), m->GetBodyLen(), req))
                break;
            {
                std::lock_guard<std::mutex> g(mutex);
                decryptSessions.push_back(req.m_nCryptoSessionID);
            }
            Answer(qvftest::IdentityCryptoAnswer<CCmMsgDecryptRsp>(req), from);
            ++decrypts;
            break;
        }
        default:
            break;
        }
        return 0;
    }
    int Count(int type)
    {
        std::lock_guard<std::mutex> g(mutex);
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
};

bool NoChainTasks()
{
    for (int id = 1; id <= 16; ++id)
        if (!sdktest::ChainTasksGone(id))
            return false;
    return true;
}

// One node, one gateway login, one SDK and two RTSP servers for the program.
class SdkGatewayPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new boot_test::CTempWorkRoot;
        ASSERT_TRUE(boot_test::MakeConfigDb(
            *s_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                     "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 4, 0, 4, 0, 0);\n"
                     "INSERT INTO T_LOG_CONFIG VALUES ('INTERFACE', 20, 20, 4, 0, 4, 0, 0);\n"
                     "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"));
        fs::create_directories(fs::path(s_root->Path()) / "lib/plugin");
        fs::copy_file(RELAYGW_PLUGIN_PATH, fs::path(s_root->Path()) / "lib/plugin/relaygw.so");
        s_node = new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()});
        ASSERT_EQ(0, s_node->InitResult());
        s_play = new sdktest::PlayNode;
        ASSERT_TRUE(s_play->Start());

        s_crypto = new CryptoModule;
        s_crypto->hooks.onMsg = [](COrxMsg *m) { return s_crypto->OnMsg(m); };
        // The requests the SDK sends by type (the rest come by address).
        s_crypto->hooks.types = {CCmMsgInitReq::kMsgType, CCmMsgExitReq::kMsgType, CCmMsgStartSessionReq::kMsgType,
                                 CCmMsgStopSessionReq::kMsgType, CCmGetCallIdReq::kMsgType};
        s_crypto->task = new orx_test::CProbeMqTask(&s_crypto->hooks);
        s_crypto->task->SetTaskType(15289);
        s_crypto->task->SetTaskID(1);
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(s_crypto->task, 15289, 1, true));

        s_host = new Host;
        s_task = new CTTask;
        s_sender = new CKvSdkSenderOf<CTTask>(s_task);
        s_sdk = new CKvPlayerSdk(s_sender);
        s_sdk->SetCBFunc(&sdktest::HostCallback, s_host);
        s_task->SetSdk(s_sdk);
        ASSERT_EQ(0, s_task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID));
        Login();

        ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
        for (auto colour : {std::make_pair(&s_orange, "0xF08020"), std::make_pair(&s_blue, "0x2040E0")}) {
            const std::string clip = s_root->Path() + "/" + colour.second + ".mp4";
            ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(colour.second) +
                                             ":s=160x120:r=25:d=60 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p '" +
                                             clip + "'"));
            *colour.first = new orxtest::GstRtspTestServer("( filesrc location=" + clip +
                                                           " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                                           "rtph264pay config-interval=-1 name=pay0 pt=96 )");
        }
    }
    static void Login()
    {
        s_server = new orxtest::CServerPeer;
        const int seq = s_sdk->GetSeqNo();
        ASSERT_EQ(0, s_sdk->Regist(seq, "u-1", "Alice", "127.0.0.1", s_server->Port(), 2, 1));
        ASSERT_TRUE(s_server->Accept(30000));
        CKvCommonMsg login;
        ASSERT_TRUE(s_server->ReadCarrier(login, 30000));
        ASSERT_EQ(54001u, static_cast<unsigned>(login.m_nMsgType));
        CUserRegisterRsp rsp;
        rsp.strUserTokenID = "tok-7";
        rsp.strUserDomainCode = "dom";
        ASSERT_TRUE(Reply(54003, login.m_nSeqNo, orxtest::Json(rsp)));
        ASSERT_TRUE(orx_test::WaitFor([] { return s_host->Count(54003) == 1; }, 30000));
    }
    static void TearDownTestSuite()
    {
        if (s_sdk)
            s_sdk->StopAllPlay();
        if (s_play)
            s_play->Stop();
        EXPECT_TRUE(orx_test::WaitFor(NoChainTasks));
        if (s_task) {
            EXPECT_EQ(0, s_task->SyncExit()); // the thread deletes the task
        }
        if (s_crypto && s_crypto->task)
            orx_test::EndTask(s_crypto->task, s_crypto->hooks);
        delete s_sdk;
        delete s_sender;
        delete s_host;
        delete s_orange;
        delete s_blue;
        delete s_server;
        delete s_node;
        delete s_root;
        delete s_crypto; // its task is gone
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_sdk && s_server && s_orange && s_blue);
        if (s_orange->Port() == 0 || s_blue->Port() == 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
        m_window = orxwin::CreateMemoryWindow(kW, kH, 0x00000000);
    }
    void TearDown() override
    {
        if (s_sdk)
            s_sdk->StopAllPlay();
        EXPECT_TRUE(orx_test::WaitFor(NoChainTasks));
        if (m_window)
            orxwin::DestroyMemoryWindow(m_window);
    }

    static bool Reply(int type, int seq, const std::string &json)
    { return s_server->SendCarrier(type, seq, json); }
    // The next request the server gets (other types are skipped); false after 30 s.
    static bool Request(int type, CKvCommonMsg &m)
    {
        while (s_server->ReadCarrier(m, 30000))
            if (static_cast<int>(m.m_nMsgType) == type)
                return true;
        return false;
    }
    CPlayParams Params(int mode)
    {
        CPlayParams p;
        p.m_nSessionID = s_sdk->GetPlaySession();
        p.m_nPlayMode = mode;
        p.m_bEnableAudio = 0;
        p.m_hWnd = static_cast<intptr_t>(m_window);
        return p;
    }
    // The host's start reply for the session (code -100: none within 20 s).
    static CStartPlayRsp WaitStarted(int session)
    {
        CStartPlayRsp found;
        found.m_nCode = -100;
        orx_test::WaitFor([&] {
            for (const HostCall &c : s_host->Of(45005)) {
                CStartPlayRsp r;
                if (orxtest::Decode(r, c.json) == 0 && r.m_nServiceSessionID == session)
                    found = r;
            }
            return found.m_nCode != -100;
        }, 20000);
        return found;
    }
    // The session started, its picture has the colour of the URL that played, and its stop ends
    // every chain task.
    void ExpectPlaysThenStops(int session, uint32_t colour)
    {
        const CStartPlayRsp rsp = WaitStarted(session);
        ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
        uint32_t centre = 0;
        EXPECT_TRUE(orx_test::WaitFor([&] {
            const std::vector<uint32_t> px = orxwin::MemoryWindowPixels(m_window);
            centre = px.size() == static_cast<size_t>(kW * kH) ? px[kH / 2 * kW + kW / 2] : 0;
            return qvftest::ColourNear(centre, colour, 24);
        }, 15000)) << std::hex << centre << " instead of " << colour;
        const size_t stops = s_host->Count(45011);
        EXPECT_EQ(0, s_sdk->StopPlayBySessionID(session));
        EXPECT_TRUE(orx_test::WaitFor([&] { return s_host->Count(45011) > stops; }));
        EXPECT_TRUE(s_sdk->GetPlaySessionIds().empty());
        EXPECT_TRUE(orx_test::WaitFor(NoChainTasks));
    }
    // No reply of the given type reached the host since the count was taken.
    static void ExpectSwallowed(int type, size_t before) { EXPECT_EQ(before, s_host->Count(type)) << type; }

    static boot_test::CTempWorkRoot *s_root;
    static orxtest::NodeRunner *s_node;
    static sdktest::PlayNode *s_play;
    static CryptoModule *s_crypto;
    static Host *s_host;
    static CTTask *s_task;
    static IKvSdkSender *s_sender;
    static CKvPlayerSdk *s_sdk;
    static orxtest::CServerPeer *s_server;
    static orxtest::GstRtspTestServer *s_orange;
    static orxtest::GstRtspTestServer *s_blue;
    OrxHwnd m_window = 0;
};

boot_test::CTempWorkRoot *SdkGatewayPlay::s_root = nullptr;
orxtest::NodeRunner *SdkGatewayPlay::s_node = nullptr;
// The manager and its allocators live to the end of the program.
sdktest::PlayNode *SdkGatewayPlay::s_play = nullptr;
CryptoModule *SdkGatewayPlay::s_crypto = nullptr;
Host *SdkGatewayPlay::s_host = nullptr;
CTTask *SdkGatewayPlay::s_task = nullptr;
IKvSdkSender *SdkGatewayPlay::s_sender = nullptr;
CKvPlayerSdk *SdkGatewayPlay::s_sdk = nullptr;
orxtest::CServerPeer *SdkGatewayPlay::s_server = nullptr;
orxtest::GstRtspTestServer *SdkGatewayPlay::s_orange = nullptr;
orxtest::GstRtspTestServer *SdkGatewayPlay::s_blue = nullptr;

std::string UrlReply(const std::string &url, int code = 0)
{
    CGetDynamicUrlSTCRsp rsp;
    rsp.nResultCode = code;
    rsp.strResultDescribe = code ? "gone" : "";
    rsp.strDynamicUrl = url.c_str();
    return orxtest::Json(rsp);
}

// An RTSP peer serving an encrypted stream as the encrypted-stream splicer reads it: every
// access unit of an Annex-B H.264 file travels as one opaque unit (a first byte whose top bit
// marks a key frame, then the access unit itself: an identity cipher), one RTP packet each.
std::string EncryptedStreamScript(const std::string &h264)
{
    const std::string bytes = orxtest::ReadFileBytes(h264);
    // NAL unit starts (after their start codes), then the access units they make up.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<std::pair<bool, std::string>> units; // key, access unit
    std::string au;
    bool key = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : bytes.size();
        while (end > starts[n] && bytes[end - 1] == 0)
            --end;
        const int type = bytes[starts[n]] & 0x1F;
        au += std::string("\0\0\0\1", 4) + bytes.substr(starts[n], end - starts[n]);
        key = key || type == 5;
        if (type == 1 || type == 5) {
            units.push_back({key, au});
            au.clear();
            key = false;
        }
    }
    std::string frames = "[";
    for (size_t i = 0; i < units.size(); ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "80e0%04x%08x00000001%02x", static_cast<unsigned>(i),
                      static_cast<unsigned>(i * 3600), units[i].first ? 0x81 : 0x01);
        std::string hex = head;
        for (unsigned char c : units[i].second) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        frames += (i ? ",[0,\"" : "[0,\"") + hex + "\"]";
    }
    frames += "]";
    using orxtest::RtspAnswer;
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=enc\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                            "a=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";
    const std::string keepalive = RtspAnswer(200, {{"Session", "5A3F"}});
    return "{\"OPTIONS\":" + RtspAnswer(200, {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"}}) +
           ",\"DESCRIBE\":" +
           RtspAnswer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/enc/"}, {"Content-Type", "application/sdp"}}, sdp) +
           ",\"SETUP\":" +
           RtspAnswer(200, {{"Session", "5A3F;timeout=60"}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}}) +
           ",\"PLAY\":" + RtspAnswer(200, {{"Session", "5A3F"}}, "", ",\"frames\":" + frames) +
           ",\"TEARDOWN\":" + RtspAnswer(200) + ",\"GET_PARAMETER\":" + keepalive +
           ",\"SET_PARAMETER\":" + keepalive + "}";
}

// A live service: two 383 (the second without the stream code); the play starts once both
// replies came, in either order, on the main reply's URL; a failed sub URL does not fail it.
TEST_F(SdkGatewayPlay, ALiveServicePlaysItsMainUrlOnceBothRepliesCame)
{
    struct Case {
        const char *name;
        bool subFirst;
        int subCode;
    };
    for (const Case &c : {Case{"main first", false, 0}, Case{"sub first", true, 0}, Case{"sub failed", true, 9}}) {
        SCOPED_TRACE(c.name);
        CPlayParams p = Params(0);
        p.m_strUrl = "dom-dev-ch-st";
        const size_t before384 = s_host->Count(384);
        ASSERT_TRUE(s_sdk->StartPlayMedia(&p));
        CKvCommonMsg main, sub;
        ASSERT_TRUE(Request(383, main));
        ASSERT_TRUE(Request(383, sub));
        CGetDynamicUrlCTSReq a, b;
        ASSERT_EQ(0, DecodeJsonToMsg(a, main.m_strBody));
        ASSERT_EQ(0, DecodeJsonToMsg(b, sub.m_strBody));
        EXPECT_STREQ("st", a.serviceUrl.strStreamCode.c_str());
        EXPECT_EQ(0u, b.serviceUrl.strStreamCode.length());
        EXPECT_STREQ("tok-7", a.tokenID.c_str());
        const std::string mainRsp = UrlReply(s_orange->Url());
        const std::string subRsp = UrlReply(s_blue->Url(), c.subCode);
        if (c.subFirst) {
            ASSERT_TRUE(Reply(384, sub.m_nSeqNo, subRsp));
            // One reply is not enough to start.
            EXPECT_TRUE(orx_test::WaitFor([&] {
                CPlayParams now;
                return s_sdk->GetPlaySessionParams(p.m_nSessionID, now) && now.m_nPendingUrlReplies == 1;
            }));
            ASSERT_TRUE(Reply(384, main.m_nSeqNo, mainRsp));
        } else {
            ASSERT_TRUE(Reply(384, main.m_nSeqNo, mainRsp));
            ASSERT_TRUE(Reply(384, sub.m_nSeqNo, subRsp));
        }
        ExpectPlaysThenStops(p.m_nSessionID, kOrange);
        ExpectSwallowed(384, before384);
    }
}

// The other URL steps: a recording (418 → 419, played as a recording by URL), a user's stream
// (4714 → 4715, main or sub by stream kind) and a meeting (54417 → 54419, HD or SD by stream
// kind); each plays the URL its reply names for it.
TEST_F(SdkGatewayPlay, EachUrlStepPlaysTheUrlItsReplyNames)
{
    struct Case {
        const char *name;
        int mode, streamKind, requestType, replyType;
        uint32_t colour;
    };
    const Case cases[] = {
        {"recording", 2, 0, 418, 419, kBlue},
        {"user main", 8, 0, 4714, 4715, kOrange},
        {"user sub", 8, 1, 4714, 4715, kBlue},
        {"meeting HD", 9, 0, 54417, 54419, kOrange},
        {"meeting SD", 9, 1, 54417, 54419, kBlue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPlayParams p = Params(c.mode);
        p.m_nStreamKind = c.streamKind;
        p.m_nRecordID = 42;
        p.m_nMeetingID = 7;
        p.m_strDomainCode = "dom";
        p.m_strUserTokenID = "tok-other";
        const size_t replies = s_host->Count(c.replyType);
        ASSERT_TRUE(s_sdk->StartPlayMedia(&p));
        CKvCommonMsg req;
        ASSERT_TRUE(Request(c.requestType, req));
        std::string json;
        if (c.mode == 2) {
            CPlaybackCTSReq r;
            ASSERT_EQ(0, DecodeJsonToMsg(r, req.m_strBody));
            EXPECT_EQ(42u, r.unRecordId);
            EXPECT_STREQ("dom", r.serviceUrl.strDomainCode.c_str());
            CPlaybackSTCRsp rsp;
            rsp.playbackUrlInfo.strPlaybackUrl = s_blue->Url().c_str();
            rsp.playbackUrlInfo.nRecordID = 42;
            json = orxtest::Json(rsp);
        } else if (c.mode == 8) {
            CGetMobileDynamicUrlReq r;
            ASSERT_EQ(0, DecodeJsonToMsg(r, req.m_strBody));
            EXPECT_STREQ("tok-other", r.strUserTokenID.c_str());
            EXPECT_STREQ("tok-7", r.tokenID.c_str());
            CGetMobileDynamicUrlRsp rsp;
            rsp.dynamicUrl = s_orange->Url().c_str();
            rsp.subDynamicUrl = COrxString(s_blue->Url().c_str());
            json = orxtest::Json(rsp);
        } else {
            CGetMeetingURLReq r;
            ASSERT_EQ(0, DecodeJsonToMsg(r, req.m_strBody));
            EXPECT_EQ(7u, r.nMeetingID);
            EXPECT_STREQ("dom", r.strMeetingDomainCode.c_str());
            CGetMeetingURLRsp rsp;
            rsp.strMeetingDomainCode = "dom";
            rsp.nMeetingID = 7;
            rsp.strMeetingHdUrl = s_orange->Url().c_str();
            rsp.strMeetingSdUrl = s_blue->Url().c_str();
            json = orxtest::Json(rsp);
        }
        ASSERT_TRUE(Reply(c.replyType, req.m_nSeqNo, json));
        ExpectPlaysThenStops(p.m_nSessionID, c.colour);
        ExpectSwallowed(c.replyType, replies);
    }
}

// A download of a recording named by its id asks for the playback URL too (418) and downloads
// what the reply names into the file it was given.
TEST_F(SdkGatewayPlay, ADownloadAsksForTheRecordingUrlAndWritesTheFile)
{
    const std::string file = s_root->Path() + "/download.mp4";
    CPlayParams p = Params(6);
    p.m_nRecordID = 43;
    p.m_strDomainCode = "dom";
    p.m_nStartTime = 0;
    p.m_nEndTime = 3;
    p.m_strDownloadName = file;
    const size_t replies = s_host->Count(419);
    ASSERT_TRUE(s_sdk->StartPlayMedia(&p));
    CKvCommonMsg req;
    ASSERT_TRUE(Request(418, req));
    CPlaybackCTSReq r;
    ASSERT_EQ(0, DecodeJsonToMsg(r, req.m_strBody));
    EXPECT_EQ(43u, r.unRecordId);
    CPlaybackSTCRsp rsp;
    rsp.playbackUrlInfo.strPlaybackUrl = s_blue->Url().c_str();
    rsp.playbackUrlInfo.nRecordID = 43;
    ASSERT_TRUE(Reply(419, req.m_nSeqNo, orxtest::Json(rsp)));
    const CStartPlayRsp started = WaitStarted(p.m_nSessionID);
    ASSERT_EQ(0, started.m_nCode) << started.m_strResult.c_str();
    ExpectSwallowed(419, replies);
    const std::string probe = s_root->Path() + "/probe.txt";
    std::string text;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        orxtest::RunCommand("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of "
                            "csv=p=0 '" + file + "' > '" + probe + "' 2>/dev/null");
        text = orxtest::ReadFileBytes(probe);
        return text.find("h264,") == 0 && std::atoi(text.c_str() + 5) >= 25;
    }, 20000)) << text;
    EXPECT_EQ(0, s_sdk->StopPlayBySessionID(p.m_nSessionID));
    EXPECT_TRUE(orx_test::WaitFor(NoChainTasks));
}

// A mobile terminal asks for its media address with its id; the answer fills the session's
// server and relay addresses, the play starts, and the host sees the address reply and then the
// chain's start.
TEST_F(SdkGatewayPlay, AMobileTerminalPlaysOnceItsMediaAddressCame)
{
    // A recording by URL, from the RTSP server (a terminal's live stream, mode 1, would be the RTC
    // source's and need a media server).
    CPlayParams p = Params(3);
    p.m_nTSType = 3;
    p.m_strUrl = s_orange->Url();
    const size_t replies = s_host->Count(585);
    ASSERT_TRUE(s_sdk->StartPlayMedia(&p));
    CKvCommonMsg req;
    ASSERT_TRUE(Request(584, req));
    CGetMobileDeviceMediaAddrReq r;
    ASSERT_EQ(0, DecodeJsonToMsg(r, req.m_strBody));
    EXPECT_STREQ("tok-7", r.strUserTokenID.c_str());
    EXPECT_STREQ("Alice", r.strUserName.c_str());
    CGetMobileDeviceMediaAddrRsp rsp;
    rsp.strIP = "127.0.0.9";
    rsp.nPort = 6100;
    rsp.strPassServerIP = "127.0.0.10";
    rsp.nPassServerPort = 6200;
    ASSERT_TRUE(Reply(585, req.m_nSeqNo, orxtest::Json(rsp)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return s_host->Count(585) == replies + 1; }));
    EXPECT_EQ(p.m_nSessionID, s_host->Of(585).back().seq); // the gateway's number went back to the id
    CPlayParams stored;
    ASSERT_TRUE(s_sdk->GetPlaySessionParams(p.m_nSessionID, stored));
    EXPECT_EQ("127.0.0.9", stored.m_strServerIp);
    EXPECT_EQ(6100, stored.m_nServerPort);
    EXPECT_EQ("127.0.0.10", stored.m_strPassServerIp);
    EXPECT_EQ(6200, stored.m_nPassServerPort);
    ExpectPlaysThenStops(p.m_nSessionID, kOrange);
}

// Encrypted media: the module opens and binds the logged-in user (the host hears a made-up 45427
// with 0), then a play with a media secret asks for a call id, starts the encryption session,
// and the chain's source has every frame decrypted under that call id before it is shown; the
// stop ends the encryption session.
TEST_F(SdkGatewayPlay, EncryptedMediaPlaysThroughTheCryptoModule)
{
    const size_t inits = s_host->Count(45427);
    const int ctrls = s_crypto->Count(CCmMsgCtrlReq::kMsgType), callIds = s_crypto->Count(CCmGetCallIdReq::kMsgType);
    const int starts = s_crypto->Count(CCmMsgStartSessionReq::kMsgType);
    const int stops = s_crypto->Count(CCmMsgStopSessionReq::kMsgType);
    const int decrypts = s_crypto->decrypts.load();
    CInitCmInfo info;
    info.m_nDevType = 2;
    info.m_strDevPath = "/dev/null";
    ASSERT_EQ(0, s_sdk->InitCm(info));
    ASSERT_TRUE(orx_test::WaitFor([&] { return s_host->Count(45427) == inits + 1; }));
    CCmMsgInitRsp bound;
    ASSERT_EQ(0, orxtest::Decode(bound, s_host->Of(45427).back().json));
    EXPECT_EQ(0, bound.m_nResultCode);
    EXPECT_EQ(ctrls + 2, s_crypto->Count(CCmMsgCtrlReq::kMsgType)); // the query, then the bind

    const std::string clip = s_root->Path() + "/encrypted.h264";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=0xF08020:s=160x120:r=25:d=2 -c:v libx264 "
                                     "-g 25 -bf 0 -pix_fmt yuv420p -f h264 '" + clip + "'"));
    orxtest::RtspScriptPeer peer(EncryptedStreamScript(clip));
    ASSERT_NE(0, peer.Port());
    CPlayParams p = Params(1);
    p.m_strUrl = peer.Url("/enc?qznsec=peer-9");
    ASSERT_TRUE(s_sdk->StartPlayMedia(&p));
    const CStartPlayRsp rsp = WaitStarted(p.m_nSessionID);
    ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
    EXPECT_EQ(1, rsp.m_nEncrypt);
    CPlayParams stored;
    ASSERT_TRUE(s_sdk->GetPlaySessionParams(p.m_nSessionID, stored));
    EXPECT_EQ(static_cast<int>(kCallId), stored.m_nEncryptCallID);
    EXPECT_EQ(callIds + 1, s_crypto->Count(CCmGetCallIdReq::kMsgType));
    EXPECT_EQ(starts + 1, s_crypto->Count(CCmMsgStartSessionReq::kMsgType));
    EXPECT_TRUE(orx_test::WaitFor([&] { return s_crypto->decrypts.load() >= decrypts + 5; }));
    {
        std::lock_guard<std::mutex> g(s_crypto->mutex);
        for (uint32_t session : s_crypto->decryptSessions)
            EXPECT_EQ(kCallId, session);
    }
    ExpectPlaysThenStops(p.m_nSessionID, kOrange);
    EXPECT_TRUE(orx_test::WaitFor([&] { return s_crypto->Count(CCmMsgStopSessionReq::kMsgType) == stops + 1; }));
    EXPECT_TRUE(s_sdk->GetEncryptCallIds().empty());
    // The media secret never reaches a log line (the URL does, its query masked).
    bool masked = false;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(s_root->Path()) / "log")) {
        if (!entry.is_regular_file())
            continue;
        const std::string text = orxtest::ReadFileBytes(entry.path().string());
        EXPECT_EQ(std::string::npos, text.find("peer-9")) << entry.path();
        masked = masked || text.find("/enc?***") != std::string::npos;
    }
    EXPECT_TRUE(masked);
}

} // namespace
