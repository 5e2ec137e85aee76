// Play control and the ends of a download against the scripted python3 RTSP server: seek,
// speed, pause and resume; a stop while running, after the server's BYE, after the end; a
// connect failure; a second challenge; ReGetStream; the exit; and decrypted frames handed back
// to the file writer.
#include <gtest/gtest.h>

#include <ace/OS_Memory.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_sdk_params.h"
#include "qvf/plugin/media_source/rtspfetch/media_muxer.h"
#include "qvf/plugin/media_source/rtspfetch/peer_script.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "support/orx_test_loopback.h"
#include "support/qvf_test_crypto.h"

using namespace fetchtest;

namespace {

CFetchPlayControlReq Control(uint32_t type, int32_t value, uint32_t session = 7)
{
    CFetchPlayControlReq req;
    req.m_nServiceSessionID = session;
    req.m_nCtrlType = type;
    req.m_nCtrlValue = value;
    return req;
}

std::string ControlBody(const CFetchPlayControlReq &r)
{
    std::string b(12, '\0');
    const uint32_t w[] = {r.m_nServiceSessionID, r.m_nCtrlType, static_cast<uint32_t>(r.m_nCtrlValue)};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            b[i * 4 + k] = static_cast<char>(w[i] >> (24 - 8 * k));
    return b;
}

TEST_F(FetchPeerTest, PlayControlSendsOneRequestEach)
{
    Script script;
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    struct Case {
        uint32_t type;
        int32_t value;
        const char *method;  // null: nothing sent
        const char *header, *headerValue;
        bool answered;
    } cases[] = {
        {1, 120, "PLAY", "Range", "npt=120-", true},
        {1, -5, "PLAY", "Range", "npt=-5-", true},
        {2, 4, "PLAY", "Scale", "4", true},
        {3, 1, "PAUSE", "Session", "5A3F", false},
        {3, 0, "PLAY", "Session", "5A3F", true},
        {7, 1, nullptr, nullptr, nullptr, false},
    };
    size_t answers = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value));
        const size_t before = peer.Requests().size();
        EXPECT_EQ(0, h.SendRaw(CFetchPlayControlReq::kMsgType, ControlBody(Control(c.type, c.value))));
        if (!c.method) {
            h.Flush();
            EXPECT_EQ(before, peer.Requests().size());
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return peer.Requests().size() == before + 1; }));
        const auto req = peer.Requests().back();
        EXPECT_EQ(c.method, req.Method());
        EXPECT_EQ(c.headerValue, req.Header(c.header));
        EXPECT_EQ("5A3F", req.Header("Session"));
        if (c.type == 3 && c.value == 0) {
            EXPECT_EQ("", req.Header("Range"));
            EXPECT_EQ("", req.Header("Scale"));
        }
        if (c.answered) {
            ++answers;
            ASSERT_TRUE(h.WaitRecords<CPlayControlRsp>(answers));
            EXPECT_EQ(7, h.Records<CPlayControlRsp>().back().m_nServiceSessionID);
        } else {
            h.Flush();
            EXPECT_EQ(answers, h.Records<CPlayControlRsp>().size());
        }
    }
    EXPECT_EQ(1u, h.Records<CStartPlayRsp>().size());  // control answers are no start answers
}

// Every way a download ends gives exactly one CStopPlayRsp, with the download's own session ids:
// done only after the server's BYE, unfinished otherwise.
TEST_F(FetchPeerTest, EveryEndAnswersOnce)
{
    // An RTCP receiver report followed by a BYE on the video's RTCP channel.
    const std::string bye = "81c90001" "00000001" "81cb0001" "00000001";
    struct Case {
        const char *name;
        bool byeAfterPlay;
        bool stop;         // a CStopPlayReq once the download runs
        int32_t code;
        bool teardown;
        bool unsendable = false;  // the connection cannot take the TEARDOWN
    } cases[] = {
        {"stop while running", false, true, QVF_PLAY_END_UNFINISHED, true},
        {"server BYE", true, false, QVF_PLAY_END_DONE, false},
        {"stop after BYE", true, true, QVF_PLAY_END_DONE, false},
        {"TEARDOWN that cannot be sent", false, false, QVF_PLAY_END_UNFINISHED, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FetchHarness local;
        Script script;
        if (c.byeAfterPlay)
            script.play = Answer(200, {{"Session", "5A3F"}}, "", ",\"frames\":[[1,\"" + bye + "\"]]");
        RtspScriptPeer peer(script.Json());
        ASSERT_NE(0, peer.Port());
        EXPECT_EQ(0, local.Send(StartReq(peer.Url(), 7)));
        ASSERT_TRUE(local.WaitRecords<CStartPlayRsp>(1));
        if (c.byeAfterPlay) {
            ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
        }
        if (c.unsendable) {
            // Our side of the connection stops writing, and the stop comes in the same turn.
            local.OnThread([&] {
                const CRtspfetchSession *s = local.svc->FindSession(local.svc->GetCurrentHandle());
                ASSERT_NE(nullptr, s);
                COrxRtspHandler *handler = local.svc->GetRtspTcpHandler(s->m_nConnectionId);
                ASSERT_NE(nullptr, handler);
                ASSERT_EQ(0, ::shutdown(handler->get_handle(), SHUT_WR));
                local.svc->StopPlay(local.svc->GetCurrentHandle(), local.svc->GetNotifyAddr());
            });
        }
        if (c.stop && !c.unsendable) {
            EXPECT_EQ(0, local.Send(CStopPlayReq{}));
        }
        ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
        EXPECT_TRUE(WaitFor([&] { return peer.ClosedCount() == 1; }));
        local.Exit();
        local.Flush();
        const auto answers = local.Records<CStopPlayRsp>();
        ASSERT_EQ(c.byeAfterPlay && c.stop ? 2u : 1u, answers.size());
        EXPECT_EQ(c.code, answers[0].m_nCode);
        EXPECT_EQ(7, answers[0].m_nServiceSessionID);
        EXPECT_EQ(7, answers[0].m_nBxnSessionID);
        const auto methods = peer.Methods();
        EXPECT_EQ(c.teardown, std::find(methods.begin(), methods.end(), "TEARDOWN") != methods.end());
        if (c.teardown) {
            EXPECT_EQ("5A3F", peer.Requests().back().Header("Session"));
        }
    }
}

TEST_F(FetchPeerTest, StreamEndedFlagBelongsToItsDownload)
{
    const std::string bye = "81cb0001" "00000001";
    Script script;
    script.play = "[" + Answer(200, {{"Session", "5A3F"}}, "", ",\"frames\":[[1,\"" + bye + "\"]]") + "," +
                  Answer(200, {{"Session", "5A3F"}}) + "]";
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(0, h.Records<CStopPlayRsp>()[0].m_nCode);
    // A later download of the same service that is stopped did not finish, whatever the old BYE.
    EXPECT_EQ(0, h.Send(StartReq(peer.Url(), 8)));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(2));
    EXPECT_EQ(0, h.Send(CStopPlayReq{8, 0}));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(2));
    EXPECT_EQ(QVF_PLAY_END_UNFINISHED, h.Records<CStopPlayRsp>()[1].m_nCode);
    EXPECT_EQ(8, h.Records<CStopPlayRsp>()[1].m_nServiceSessionID);
}

TEST_F(FetchPeerTest, StopPicksTheDownloadOfItsSessionId)
{
    Script script;
    RtspScriptPeer peer(script.Json());
    EXPECT_EQ(0, h.Send(StartReq(peer.Url(), 7)));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    EXPECT_EQ(0, h.Send(StartReq(peer.Url(), 8)));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(2));
    EXPECT_EQ(0, h.Send(CStopPlayReq{7, 0}));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(7, h.Records<CStopPlayRsp>()[0].m_nServiceSessionID);
    h.OnThread([&] { EXPECT_EQ(1u, h.svc->GetSessionCount()); });
    // An unknown session id stops the newest.
    EXPECT_EQ(0, h.Send(CStopPlayReq{99, 0}));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(2));
    EXPECT_EQ(8, h.Records<CStopPlayRsp>()[1].m_nServiceSessionID);
    // Nothing left: the start request's session id, no TEARDOWN.
    auto teardowns = [&] {
        const auto m = peer.Methods();
        return std::count(m.begin(), m.end(), "TEARDOWN");
    };
    ASSERT_TRUE(WaitFor([&] { return teardowns() == 2; }));
    const size_t requests = peer.Requests().size();
    EXPECT_EQ(0, h.Send(CStopPlayReq{8, 0}));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(3));
    EXPECT_EQ(8, h.Records<CStopPlayRsp>()[2].m_nServiceSessionID);
    h.Flush();
    EXPECT_EQ(requests, peer.Requests().size());
}

TEST_F(FetchPeerTest, ConnectFailureAnswersOnceWithoutTeardown)
{
    const uint16_t port = orx_test::RefusingPort();
    h.Send(StartReq("rtsp://127.0.0.1:" + std::to_string(port) + "/rec", 4));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    h.Tick(12);
    h.Flush();
    ASSERT_EQ(1u, h.Records<CStopPlayRsp>().size());
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
    EXPECT_EQ(4, h.Records<CStopPlayRsp>()[0].m_nServiceSessionID);
}

TEST_F(FetchPeerTest, SecondChallengeIsAnsweredWithTheKeptCredentials)
{
    Script script;
    const std::string challenge = Answer(401, {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n1\""}});
    const std::string stale = Answer(401, {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n2\", stale=TRUE"}});
    script.describe = "[" + challenge + "," + stale + "," + script.describe + "]";
    RtspScriptPeer peer(script.Json());
    const std::string url = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(peer.Port()) + "/rec";
    Start(peer, 7, url);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    const auto reqs = peer.Requests();
    ASSERT_EQ("DESCRIBE", reqs[3].Method());
    const std::string auth = reqs[3].Header("Authorization");
    EXPECT_NE(std::string::npos, auth.find("username=\"alice\"")) << auth;
    EXPECT_NE(std::string::npos, auth.find("nonce=\"n2\"")) << auth;
    // The stop's TEARDOWN still carries credentials.
    EXPECT_EQ(0, h.Send(CStopPlayReq{7, 0}));
    ASSERT_TRUE(WaitFor([&] { return peer.Methods().back() == "TEARDOWN"; }));
    EXPECT_EQ(0u, peer.Requests().back().Header("Authorization").find("Digest "));
}

TEST_F(FetchPeerTest, RefusedCredentialsAreNotSentAgain)
{
    Script script;
    script.describe = Answer(401, {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n1\""}});
    RtspScriptPeer peer(script.Json());
    Start(peer, 3, "rtsp://alice:wrong@127.0.0.1:" + std::to_string(peer.Port()) + "/rec");
    h.Tick(9);
    h.Flush();
    EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE", "DESCRIBE"}), peer.Methods());
    h.Tick();
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    EXPECT_EQ(-1, h.Records<CStopPlayRsp>()[0].m_nCode);
}

TEST_F(FetchPeerTest, ReGetStreamTearsDownAndStartsAgain)
{
    Script script;
    RtspScriptPeer peer(script.Json());
    Start(peer, 5);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    uint32_t before = 0;
    h.OnThread([&] {
        before = h.svc->GetCurrentHandle();
        h.svc->ReGetStream();
    });
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(2));
    // The stop ends the first connection; the start opens the next one.
    const auto first = peer.Methods(1), second = peer.Methods(2);
    ASSERT_EQ(6u, first.size());
    EXPECT_EQ("TEARDOWN", first[5]);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ("OPTIONS", second[0]);
    h.OnThread([&] { EXPECT_EQ(before + 1, h.svc->GetCurrentHandle()); });
}

TEST_F(FetchPeerTest, ExitTearsDownWithoutCredentials)
{
    Script script;
    script.describe = "[" + Answer(401, {{"WWW-Authenticate", "Basic realm=\"r\""}}) + "," + script.describe + "]";
    RtspScriptPeer peer(script.Json());
    Start(peer, 6, "rtsp://bob:pw@127.0.0.1:" + std::to_string(peer.Port()) + "/rec");
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    EXPECT_EQ(0u, peer.Requests()[3].Header("Authorization").find("Basic "));  // Basic alone: Basic
    h.Exit();
    ASSERT_TRUE(WaitFor([&] { return peer.Methods().back() == "TEARDOWN"; }));
    EXPECT_EQ("", peer.Requests().back().Header("Authorization"));
    h.Flush();
    EXPECT_EQ(1u, h.Records<CStopPlayRsp>().size());
}

TEST_F(FetchPeerTest, DecryptedFramesGoToTheWriterAndEveryBlockIsFreed)
{
    Script script;
    script.describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, Sdp(true, false));
    RtspScriptPeer peer(script.Json());
    Start(peer, 4);
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    const unsigned char idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x10};
    auto answer = [&](uint32_t kind, bool withWriter) {
        // The frame as the media path sent it (kind at 8, time stamp at 16) and the decrypted block.
        auto *owner = static_cast<unsigned char *>(ACE_OS::malloc(40 + sizeof idr));
        std::memset(owner, 0, 40);
        const uint32_t frameKind = 1, ts = 3600;
        std::memcpy(owner + 8, &frameKind, 4);
        std::memcpy(owner + 16, &ts, 4);
        auto *data = static_cast<unsigned char *>(RcAllocWithContext(nullptr, 40 + sizeof idr));
        std::memcpy(data + 40, idr, sizeof idr);
        const std::string body = qvftest::CryptoRspImage(kind, data, sizeof idr, 0, owner);
        if (!withWriter)
            h.OnThread([&] { h.svc->GetMediaDownload()->Release(); });
        EXPECT_EQ(0, h.SendRaw(CCmMsgDecryptRsp::kMsgType, body));
    };
    answer(5, true);
    answer(5, true);
    answer(5, false);  // no writer any more: released, not leaked
    EXPECT_EQ(-1, h.SendRaw(CCmMsgDecryptRsp::kMsgType, std::string(27, '\0')));
    h.Exit();
    const std::string probe = h.dir + "/probe.txt";
    orxtest::RunCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + h.dir +
                        "/dl.mp4' > '" + probe + "' 2>/dev/null");
    EXPECT_EQ("2\n", orxtest::ReadFileBytes(probe));
}

} // namespace

namespace {

TEST_F(FetchPeerTest, AtSpeedEightOnlyKeyFramesGoToTheDecoder)
{
    for (float speed : {1.0f, 8.0f}) {
        SCOPED_TRACE(speed);
        FetchHarness local;
        // The stored start request decides the speed; nothing listens on its port.
        CStartPlayReq req = StartReq("rtsp://127.0.0.1:" + std::to_string(orx_test::RefusingPort()) + "/rec", 3);
        req.m_fSpeed = speed;
        local.Send(req);
        ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
        local.OnThread([&] {
            COrxMsgAddr chain = local.svc->GetNotifyAddr();
            local.svc->SetConsumerAddrs(chain, chain, chain);
            for (uint32_t kind : {3u, 1u, 2u, 3u}) {
                char *buffer = static_cast<char *>(ACE_OS::malloc(CRtspfetchService::RAW_VIDEO_HEAD + 10));
                local.svc->SendVideoData(90000ull * kind, buffer, 10, kind, 0);
            }
        });
        local.Flush();
        const auto frames = local.Messages(CRtspfetchService::RAW_VIDEO_MSG);
        ASSERT_EQ(speed == 8.0f ? 2u : 4u, frames.size());
        for (const auto &f : frames) {
            ASSERT_EQ(16u, f.body.size());
            EXPECT_EQ(3, f.body[3]);
            char *buffer = nullptr;
            std::memcpy(&buffer, f.body.data() + 4, sizeof buffer);
            uint32_t length = 0, kind = 0;
            std::memcpy(&length, buffer, 4);
            std::memcpy(&kind, buffer + 8, 4);
            EXPECT_EQ(10u, length);
            if (speed == 8.0f) {
                EXPECT_TRUE(kind == 1 || kind == 2) << kind;
            }
            ACE_OS::free(buffer);  // the decoder's
        }
    }
}

// SendAudioData and the JPEG path build their frames in front of the payload and send them;
// SendResetStreamReq goes to the video, then the audio consumer; a refused frame is released.
TEST_F(FetchPeerTest, FrameOperationsBuildFramesInPlace)
{
    FetchHarness local;
    local.Send(StartReq("rtsp://127.0.0.1:" + std::to_string(orx_test::RefusingPort()) + "/rec", 3));
    ASSERT_TRUE(local.WaitRecords<CStopPlayRsp>(1));
    uint32_t rate = 0, channels = 0;
    char *audio = nullptr, *jpeg = nullptr;
    local.OnThread([&] {
        COrxMsgAddr chain = local.svc->GetNotifyAddr();
        local.svc->SetConsumerAddrs(chain, chain, chain);
        local.svc->UpdateAudioType(13);
        rate = local.svc->GetAudioInfo().m_nSampleRate;
        channels = local.svc->GetAudioInfo().m_nChannels;
        audio = static_cast<char *>(RcAllocWithContext(nullptr, sizeof(CAudioFrame) + 6));
        std::memcpy(audio + sizeof(CAudioFrame), "opus!!", 6);
        local.svc->SendAudioData(audio, 6, 0x100000001ull, 77, 5);
        local.svc->UpdateVideoType(VIDEO_TYPE_ASTAR_JPEG);
        jpeg = static_cast<char *>(RcAllocWithContext(nullptr, sizeof(CVideoFrame) + 4));
        std::memcpy(jpeg + sizeof(CVideoFrame), "\xFF\xD8\xFF\xD9", 4);
        local.svc->SendVideoData(3600, jpeg, 4, 1, 0);
        CResetStreamReq reset;
        reset.m_nServiceSessionID = 3;
        reset.m_nNewCacheTime = 400;
        EXPECT_EQ(0, local.svc->SendResetStreamReq(reset));
    });
    local.Flush();
    const auto audios = local.Records<CRawAudioFrameMsg>();
    ASSERT_EQ(1u, audios.size());
    EXPECT_EQ(3, audios[0].m_nServiceSessionID);
    auto *a = static_cast<CAudioFrame *>(audios[0].m_pFrame.m_ptr);
    ASSERT_EQ(static_cast<void *>(audio), static_cast<void *>(a));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(audio) + sizeof(CAudioFrame), a->m_pData);
    EXPECT_EQ(0, std::memcmp(a->m_pData, "opus!!", 6));
    EXPECT_EQ(6u, a->m_nDataLen);
    EXPECT_EQ(0x100000001ull, a->m_ullTimeStamp);
    EXPECT_EQ(77u, a->m_nPts);
    EXPECT_EQ(rate, a->m_nClockRate);
    EXPECT_EQ(static_cast<int32_t>(channels), a->m_nChannels);
    EXPECT_EQ(13, a->m_nFormat);
    EXPECT_EQ(16, a->m_nBitsPerSample);
    EXPECT_EQ(5, a->m_nExtension);
    a->Release();  // the receiver's reference frees the block
    EXPECT_FALSE(RcIsBlock(audio));
    const auto pictures = local.Records<CDecodedVideoFrameMsg>();
    ASSERT_EQ(1u, pictures.size());
    auto *v = static_cast<CVideoFrame *>(pictures[0].m_pFrame.m_ptr);
    ASSERT_EQ(static_cast<void *>(jpeg), static_cast<void *>(v));
    EXPECT_EQ(3, pictures[0].m_nServiceSessionID);
    EXPECT_EQ(0, std::memcmp(v->m_pData, "\xFF\xD8\xFF\xD9", 4));
    EXPECT_EQ(4u, v->m_nDataLen);
    EXPECT_EQ(3600u, v->m_ullTimeStamp);
    EXPECT_EQ(1280u, v->m_nWidth);
    EXPECT_EQ(720u, v->m_nHeight);
    EXPECT_EQ(PIC_JPEG, v->m_nType);
    v->Release();
    EXPECT_FALSE(RcIsBlock(jpeg));
    const auto resets = local.Records<CResetStreamReq>();
    ASSERT_EQ(2u, resets.size());  // video consumer, then audio consumer
    EXPECT_EQ(400u, resets[1].m_nNewCacheTime);
    // Nobody to send to: the frames are released here.
    local.OnThread([&] {
        local.svc->SetConsumerAddrs(COrxMsgAddr(0, 0, 0, 0), COrxMsgAddr(0, 0, 0, 0), COrxMsgAddr(0, 0, 0, 0));
        audio = static_cast<char *>(RcAllocWithContext(nullptr, sizeof(CAudioFrame) + 6));
        local.svc->SendAudioData(audio, 6, 0, 0, -1);
        EXPECT_FALSE(RcIsBlock(audio));
        jpeg = static_cast<char *>(RcAllocWithContext(nullptr, sizeof(CVideoFrame) + 4));
        local.svc->SendVideoData(0, jpeg, 4, 1, 0);
        EXPECT_FALSE(RcIsBlock(jpeg));
    });
}

} // namespace

namespace {

std::string RtpHex(uint16_t seq, uint32_t ts, bool marker, const std::string &payloadHex)
{
    char head[32];
    std::snprintf(head, sizeof head, "80%02x%04x%08x00000001", (marker ? 0x80 : 0) | 96, seq, ts);
    return head + payloadHex;
}

// An encrypted download: every frame goes to a crypto fake that "decrypts" by copying, and the
// answers reach the file writer.
TEST_F(FetchPeerTest, EncryptedDownloadIsDecryptedIntoTheFile)
{
    std::atomic<int> requests{0}, answers{0}, misshapen{0};
    std::atomic<bool> live{true};
    ProbeHooks crypto;
    crypto.onMsg = [&](COrxMsg *m) {
        if (m->GetMsgType() != 45439 || m->GetBodyLen() < 40 || !live)
            return 0;
        ++requests;
        CCmMsgDecryptReq req;
        if (!qvftest::ReadCryptoReq(m->GetMessageBodyPtr(), m->GetBodyLen(), req))
            return 0;
        // The crypto module's one request layout, byte for byte.
        if (std::string(m->GetMessageBodyPtr(), m->GetBodyLen()) !=
            qvftest::CryptoReqImage(req.m_nDataKind, req.m_pData.m_ptr, req.m_nDataLen, req.m_nCryptoSessionID,
                                    req.m_pUserData.m_ptr, req.m_nHeadRoom, req.m_pfnRelease.m_ptr))
            ++misshapen;
        const CCmMsgDecryptRsp rsp = qvftest::IdentityCryptoAnswer<CCmMsgDecryptRsp>(req);
        COrxMsg *reply = ORX::NewOrxMsg(QVF_MSG::BinarySize(rsp));
        reply->SetMsgType(CCmMsgDecryptRsp::kMsgType);
        QVF_MSG::EncodeBinary(rsp, reinterpret_cast<char *>(reply->GetMessageBodyPtr()));
        if (h.svc->PostOrxMessage(reply, true) != 0)
            ORX::FreeOrxMsg(reply);
        ++answers;
        return 0;
    };
    std::atomic<bool> ready{false};
    crypto.onInit = [&] {
        ready = true;
        return 0;
    };
    auto *task = new CProbeMqTask(&crypto);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 15289, 1, true));
    WaitFor([&] { return ready.load(); });

    // SPS, PPS and an IDR slice at one time stamp, a P slice at the next, then an IDR.
    const std::string sps = "6742001e95a82d0f69b8080808", pps = "68ce3c80", idr = "65888400ffee", p = "419a0011";
    const std::string frames = "[[0,\"" + RtpHex(1, 0, false, sps) + "\"],[0,\"" + RtpHex(2, 0, false, pps) +
                               "\"],[0,\"" + RtpHex(3, 0, true, idr) + "\"],[0,\"" + RtpHex(4, 3600, true, p) +
                               "\"],[0,\"" + RtpHex(5, 7200, true, idr) + "\"],[0,\"" + RtpHex(6, 10800, true, p) + "\"]]";
    Script script;
    script.describe = Answer(200, {{"Content-Base", "rtsp://127.0.0.1:{port}/rec/"}}, Sdp(true, false));
    script.play = Answer(200, {{"Session", "5A3F"}}, "", ",\"frames\":" + frames);
    RtspScriptPeer peer(script.Json());
    CStartPlayReq req = StartReq(peer.Url(), 7);
    req.m_nDecryptSessionID = 9;
    EXPECT_EQ(0, h.Send(req));
    ASSERT_TRUE(h.WaitRecords<CStartPlayRsp>(1));
    EXPECT_EQ(1, h.Records<CStartPlayRsp>()[0].m_nEncrypt);
    EXPECT_TRUE(WaitFor([&] { return answers.load() >= 3; }));
    h.OnThread([] {});  // the answers are in the service's queue
    EXPECT_EQ(0, h.Send(CStopPlayReq{7, 0}));
    ASSERT_TRUE(h.WaitRecords<CStopPlayRsp>(1));
    // The stop's flush hands the last frame (the P slice at 10800) over too, answered once the
    // stop was: the crypto module answers every request, and the answer's frame is freed.
    EXPECT_TRUE(WaitFor([&] { return answers.load() == 4; })) << answers.load() << " answers";
    h.OnThread([] {});  // the last answer is in the service's queue
    live = false;
    EXPECT_EQ(4, requests.load());
    EXPECT_EQ(0, misshapen.load());
    h.Exit();
    EndTask(task, crypto);
    const std::string probe = h.dir + "/probe.txt";
    orxtest::RunCommand("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 '" +
                        h.dir + "/dl.mp4' > '" + probe + "' 2>/dev/null");
    const std::string text = orxtest::ReadFileBytes(probe);
    EXPECT_EQ(0u, text.find("h264,")) << text;
    EXPECT_GE(std::atoi(text.c_str() + 5), 3) << text;  // the key frame first, every frame after it
}

} // namespace
