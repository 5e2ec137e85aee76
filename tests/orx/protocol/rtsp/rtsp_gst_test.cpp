// The RTSP client against a GStreamer RTSP server on 127.0.0.1 (Debian's python3-gi with the
// rtsp-server typelib): OPTIONS, DESCRIBE, SETUP with interleaved TCP transport and PLAY,
// then the received RTP frames counted and cross-checked with ffprobe on the same URL.
// Skips with a message only when the server cannot start here. The server is the shared
// tests/support/rtsp_test_server.py.
#include "orx/protocol/rtsp/orx_rtsp_service.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/service/test_container.h"
#include "support/orx_test_media.h"

using namespace orx_test;

namespace {

// The number of pictures the source produces before it ends, and also the count the test waits for
// and finally expects.
const int kFrames = 30;

// One RTP packet per picture (64x48 JPEG), so the marker count is the picture count.
const std::string kLaunch = "( videotestsrc num-buffers=" + std::to_string(kFrames) +
                            " ! video/x-raw,format=I420,width=64,height=48,framerate=30/1 ! jpegenc "
                            "! rtpjpegpay name=pay0 pt=26 mtu=1400 )";

// Counts packets and pictures into counters that belong to the service. Both pointers must be set
// before the first frame arrives, since ProcessRtp uses them unchecked; AllocClientRtspHandler
// does that before it returns the handler.
class CMediaHandler : public COrxClientRtspHandler {
public:
    CMediaHandler(COrxClientRtspService *svc, ACE_HANDLE s) : COrxClientRtspHandler(svc, s) {}
    std::atomic<int> *packets = nullptr;
    std::atomic<int> *frames = nullptr;

protected:
    int ProcessRtp(uint8_t channel, const char *data, uint16_t length) override
    {
        // Twelve bytes is the fixed RTP header, so the read of the second byte below stays within
        // the data.
        if (channel != 0 || length < 12)
            return 0;  // RTCP on channel 1
        ++*packets;
        // The marker is the top bit of the second byte, above the seven-bit payload type. For type
        // 26 that byte is 0x9A on a picture's last packet and 0x1A on the others.
        if (static_cast<uint8_t>(data[1]) & 0x80)
            ++*frames;  // the marker bit ends a picture
        return 0;
    }
};

// Takes the answers on the container's side while the test thread waits for them. Strings are
// exchanged under the mutex and numbers through atomics.
class CPlayService : public COrxClientRtspService {
public:
    int OnBindRtspProc(bool bind) override
    {
        if (!bind)
            return 0;
        // The response type given to each procedure selects the OnRtspRsp overload that receives
        // the answer.
        AddUrlProc(new CClientRtspUrlProc<CRtspOptionsRsp, CPlayService>(this), RTSP_PROC_OPTIONS);
        AddUrlProc(new CClientRtspUrlProc<CRtspDescribeRsp, CPlayService>(this), RTSP_PROC_DESCRIBE);
        AddUrlProc(new CClientRtspUrlProc<CRtspSetupRsp, CPlayService>(this), RTSP_PROC_SETUP);
        AddUrlProc(new CClientRtspUrlProc<CRtspPlayRsp, CPlayService>(this), RTSP_PROC_PLAY);
        return 0;
    }
    int OnRtspRsp(CRtspOptionsRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t sid)
    {
        // Later requests name this session instead of an address. It is stored before Done raises
        // the answer count, so a step that has seen the count can rely on it.
        session = sid;
        return Done(rsp.m_nStatusCode);
    }
    int OnRtspRsp(CRtspDescribeRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &, uint32_t)
    {
        std::lock_guard<std::mutex> g(mutex);
        contentBase = rsp.m_ContentBase.Get().c_str();
        // Copied by length, because the body is raw bytes without a promised terminator.
        sdp.assign(reinterpret_cast<const char *>(body.m_pData), body.m_nLen);
        return Done(rsp.m_nStatusCode);
    }
    int OnRtspRsp(CRtspSetupRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t)
    {
        std::lock_guard<std::mutex> g(mutex);
        rtspSession = rsp.m_Session.Get().c_str();
        transport = rsp.m_Transport.Get().c_str();
        return Done(rsp.m_nStatusCode);
    }
    int OnRtspRsp(CRtspPlayRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t) { return Done(rsp.m_nStatusCode); }
    COrxClientRtspHandler *AllocClientRtspHandler(COrxClientRtspService &svc, ACE_HANDLE s) override
    {
        auto *h = new CMediaHandler(&svc, s);
        h->packets = &packets;
        h->frames = &frames;
        return h;
    }

    int Done(int status)
    {
        // The status must be stored before the count rises: the test waits for the count and then
        // reads the status, and in the reverse order it could see the previous answer's.
        lastStatus = status;
        ++answers;
        return 0;
    }

    // Guards the four strings below; the atomics after them are read without it.
    std::mutex mutex;
    std::string contentBase, sdp, rtspSession, transport;
    std::atomic<uint32_t> session{0};
    std::atomic<int> answers{0};
    std::atomic<int> lastStatus{0};
    std::atomic<int> packets{0};
    std::atomic<int> frames{0};
};

TEST(RtspGstreamerPeer, InterleavedPlayMatchesFfprobe)
{
    // One server for our client and one for ffprobe: each serves the whole clip once.
    orxtest::GstRtspTestServer server(kLaunch);
    orxtest::GstRtspTestServer probeServer(kLaunch);
    // Both skips come before the container and the service exist, so leaving here needs no
    // teardown.
    if (server.Port() == 0 || probeServer.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (python3-gi, gir1.2-gst-rtsp-server-1.0, "
                        "gstreamer1.0-plugins-good: bash scripts/deps.sh)";
    if (!orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed (ffmpeg: bash scripts/deps.sh)";
    const std::string url = server.Url();
    const uint16_t port = static_cast<uint16_t>(server.Port());

    TestNode();
    CTaskTimerDriver *driver = ManualDriver();
    (void)driver;
    auto *container = new CTestContainer<COrxReactorThreadTask>;
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(container, 232, 0, true));
    auto *svc = new CPlayService;
    CHandOverFactory factory(svc);
    int rc = -1;
    RunOn(container, [&] { rc = container->Host(&factory); });
    ASSERT_EQ(0, rc);

    // Sends one request on the container's thread and waits for its answer. The argument n is the
    // running total of answers, not a count per method, so steps must run one after another with n
    // rising by one.
    auto step = [&](auto &typed, bool byAddress, const std::string &reqUrl, int n) {
        // A value that differs from the expected 0, so a send that never ran fails the check.
        int sent = -2;
        RunOn(container, [&] {
            CClientHttpReq *req = NewHttpReq<CClientHttpReq>();
            req->m_strUrl = reqUrl.c_str();
            sent = byAddress ? svc->SendRtspRequest(typed, req, PROT_COMM::COrxIpAddr("127.0.0.1", port))
                             : svc->SendRtspRequest(typed, req, svc->session.load());
        });
        EXPECT_EQ(0, sent);
        EXPECT_TRUE(WaitFor([&] { return svc->answers.load() == n; }, 20000)) << typed.m_strMethod.c_str();
        EXPECT_EQ(200, svc->lastStatus.load()) << typed.m_strMethod.c_str();
    };

    CRtspOptionsReq options;
    options.m_CSeq.Set(1);
    // Only this first request goes by address, because no session is known until its answer has
    // arrived.
    step(options, true, url, 1);
    CRtspDescribeReq describe;
    describe.m_CSeq.Set(2);
    describe.m_Accept.Set("application/sdp");
    step(describe, false, url, 2);
    std::string control;
    {
        std::lock_guard<std::mutex> g(svc->mutex);
        // Matching "stream=" as well passes over a control line with another value, such as
        // "a=control:*".
        size_t at = svc->sdp.find("a=control:stream=");
        ASSERT_NE(std::string::npos, at) << svc->sdp;
        // The 10 skips "a=control:", so "a=control:stream=0" gives "stream=0". If no line end
        // follows, the length is huge and substr stops at the end of the text.
        control = svc->sdp.substr(at + 10, svc->sdp.find_first_of("\r\n", at) - at - 10);
    }
    // The control value is appended as it stands, so the fallback has to add the slash itself.
    std::string base = svc->contentBase.empty() ? url + "/" : svc->contentBase;
    CRtspSetupReq setup;
    setup.m_CSeq.Set(3);
    // Channel 0 for RTP and 1 for RTCP, the split that ProcessRtp counts by.
    setup.m_Transport.Set("RTP/AVP/TCP;unicast;interleaved=0-1");
    step(setup, false, base + control, 3);
    std::string session;
    {
        std::lock_guard<std::mutex> g(svc->mutex);
        EXPECT_NE(std::string::npos, svc->transport.find("interleaved=0-1")) << svc->transport;
        // Cuts off parameters: "abc;timeout=60" becomes "abc". Without a semicolon find returns
        // npos and the whole value is kept.
        session = svc->rtspSession.substr(0, svc->rtspSession.find(';'));
    }
    ASSERT_FALSE(session.empty());
    CRtspPlayReq play;
    play.m_CSeq.Set(4);
    play.m_Session.Set(session.c_str());
    play.m_Range.Set("npt=0-");
    step(play, false, base, 4);

    EXPECT_TRUE(WaitFor([&] { return svc->frames.load() >= kFrames; }, 30000));
    // Read once, so that the checks below all compare the same number.
    const int frames = svc->frames.load();
    // A packet is counted before its marker is looked at, so this holds even while packets are
    // still arriving.
    EXPECT_GE(svc->packets.load(), frames);

    const std::string probeOut = ::testing::TempDir() + "orx_rtsp_probe_" + std::to_string(::getpid());
    // Error output goes into the same file, so the failure message below can show why ffprobe gave
    // no number.
    orxtest::RunCommand("ffprobe -v error -rtsp_transport tcp -select_streams v:0 -count_packets "
                        "-show_entries stream=nb_read_packets -of csv=p=0 '" + probeServer.Url() + "' > '" + probeOut +
                        "' 2>&1");
    const std::string probe = orxtest::ReadFileBytes(probeOut);
    ::unlink(probeOut.c_str());
    // ffprobe counts demuxed packets, one for each whole JPEG picture, so the peer of its number
    // is the picture count and not the RTP packet count. Error text or an empty file reads as 0
    // and fails.
    EXPECT_EQ(frames, std::atoi(probe.c_str())) << probe;
    EXPECT_EQ(kFrames, frames);

    // The service is shut down and deleted on the container's thread, where its requests were
    // sent, and before the container itself ends.
    RunOn(container, [&] {
        svc->OnExit();
        delete svc;
    });
    container->SyncExit();
    WaitFor([] { return ManualDriver()->GetTaskCount() == 0; });
}

} // namespace
