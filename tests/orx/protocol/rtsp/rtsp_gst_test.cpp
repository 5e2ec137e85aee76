// The RTSP client against a GStreamer RTSP server on 127.0.0.1 (Debian's python3-gi with the
// rtsp-server typelib): OPTIONS, DESCRIBE, SETUP with interleaved TCP transport and PLAY,
// then the received RTP frames counted and cross-checked with ffprobe on the same URL.
// Skips with a message only when the server cannot start here.
#include "orx/protocol/rtsp/orx_rtsp_service.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/service/test_container.h"

using namespace orx_test;

namespace {

const int kFrames = 30;

const char *kServerScript = R"PY(
import sys
import gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtsp', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gst, GstRtsp, GstRtspServer, GLib
Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address('127.0.0.1')
server.set_service('0')
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch('( videotestsrc num-buffers=%d ! video/x-raw,format=I420,width=64,height=48,framerate=30/1 '
                   '! jpegenc ! rtpjpegpay name=pay0 pt=26 mtu=1400 )' % int(sys.argv[1]))
factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
server.get_mount_points().add_factory('/test', factory)
if server.attach(None) == 0:
    sys.exit(3)
print(server.get_bound_port(), flush=True)
GLib.MainLoop().run()
)PY";

// The server process: started with a port on its first output line, killed on destruction.
class CGstServer {
public:
    bool Start(const std::string &dir)
    {
        const std::string script = dir + "/rtsp_server.py";
        std::ofstream(script) << kServerScript;
        int out[2];
        if (::pipe(out) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", script.c_str(), std::to_string(kFrames).c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1)
                break;
            char c;
            if (::read(out[0], &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        ::close(out[0]);
        m_port = static_cast<uint16_t>(std::atoi(line.c_str()));
        return m_port != 0;
    }
    ~CGstServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    uint16_t Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

class CMediaHandler : public COrxClientRtspHandler {
public:
    CMediaHandler(COrxClientRtspService *svc, ACE_HANDLE s) : COrxClientRtspHandler(svc, s) {}
    std::atomic<int> *packets = nullptr;
    std::atomic<int> *frames = nullptr;

protected:
    int ProcessRtp(uint8_t channel, const char *data, uint16_t length) override
    {
        if (channel != 0 || length < 12)
            return 0;  // RTCP on channel 1
        ++*packets;
        if (static_cast<uint8_t>(data[1]) & 0x80)
            ++*frames;  // the marker bit ends a picture
        return 0;
    }
};

class CPlayService : public COrxClientRtspService {
public:
    int OnBindRtspProc(bool bind) override
    {
        if (!bind)
            return 0;
        AddUrlProc(new CClientRtspUrlProc<CRtspOptionsRsp, CPlayService>(this), RTSP_PROC_OPTIONS);
        AddUrlProc(new CClientRtspUrlProc<CRtspDescribeRsp, CPlayService>(this), RTSP_PROC_DESCRIBE);
        AddUrlProc(new CClientRtspUrlProc<CRtspSetupRsp, CPlayService>(this), RTSP_PROC_SETUP);
        AddUrlProc(new CClientRtspUrlProc<CRtspPlayRsp, CPlayService>(this), RTSP_PROC_PLAY);
        return 0;
    }
    int OnRtspRsp(CRtspOptionsRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t sid)
    {
        session = sid;
        return Done(rsp.m_nStatusCode);
    }
    int OnRtspRsp(CRtspDescribeRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &, uint32_t)
    {
        std::lock_guard<std::mutex> g(mutex);
        contentBase = rsp.m_ContentBase.Get().c_str();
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
        lastStatus = status;
        ++answers;
        return 0;
    }

    std::mutex mutex;
    std::string contentBase, sdp, rtspSession, transport;
    std::atomic<uint32_t> session{0};
    std::atomic<int> answers{0};
    std::atomic<int> lastStatus{0};
    std::atomic<int> packets{0};
    std::atomic<int> frames{0};
};

std::string Shell(const std::string &cmd)
{
    std::string out;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    ::pclose(p);
    return out;
}

TEST(RtspGstreamerPeer, InterleavedPlayMatchesFfprobe)
{
    char dirTemplate[] = "/tmp/orx_rtsp_gst_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dirTemplate));
    const std::string dir = dirTemplate;
    CGstServer server;
    if (!server.Start(dir))
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (python3-gi, gir1.2-gst-rtsp-server-1.0, "
                        "gstreamer1.0-plugins-good: bash scripts/deps.sh)";
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/test";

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

    auto step = [&](auto &typed, bool byAddress, const std::string &reqUrl, int n) {
        int sent = -2;
        RunOn(container, [&] {
            CClientHttpReq *req = NewHttpReq<CClientHttpReq>();
            req->m_strUrl = reqUrl.c_str();
            sent = byAddress ? svc->SendRtspRequest(typed, req, PROT_COMM::COrxIpAddr("127.0.0.1", server.Port()))
                             : svc->SendRtspRequest(typed, req, svc->session.load());
        });
        EXPECT_EQ(0, sent);
        EXPECT_TRUE(WaitFor([&] { return svc->answers.load() == n; }, 20000)) << typed.m_strMethod.c_str();
        EXPECT_EQ(200, svc->lastStatus.load()) << typed.m_strMethod.c_str();
    };

    CRtspOptionsReq options;
    options.m_CSeq.Set(1);
    step(options, true, url, 1);
    CRtspDescribeReq describe;
    describe.m_CSeq.Set(2);
    describe.m_Accept.Set("application/sdp");
    step(describe, false, url, 2);
    std::string control;
    {
        std::lock_guard<std::mutex> g(svc->mutex);
        size_t at = svc->sdp.find("a=control:stream=");
        ASSERT_NE(std::string::npos, at) << svc->sdp;
        control = svc->sdp.substr(at + 10, svc->sdp.find_first_of("\r\n", at) - at - 10);
    }
    std::string base = svc->contentBase.empty() ? url + "/" : svc->contentBase;
    CRtspSetupReq setup;
    setup.m_CSeq.Set(3);
    setup.m_Transport.Set("RTP/AVP/TCP;unicast;interleaved=0-1");
    step(setup, false, base + control, 3);
    std::string session;
    {
        std::lock_guard<std::mutex> g(svc->mutex);
        EXPECT_NE(std::string::npos, svc->transport.find("interleaved=0-1")) << svc->transport;
        session = svc->rtspSession.substr(0, svc->rtspSession.find(';'));
    }
    ASSERT_FALSE(session.empty());
    CRtspPlayReq play;
    play.m_CSeq.Set(4);
    play.m_Session.Set(session.c_str());
    play.m_Range.Set("npt=0-");
    step(play, false, base, 4);

    EXPECT_TRUE(WaitFor([&] { return svc->frames.load() >= kFrames; }, 30000));
    const int frames = svc->frames.load();
    EXPECT_GE(svc->packets.load(), frames);

    const std::string probe = Shell("ffprobe -v error -rtsp_transport tcp -select_streams v:0 -count_packets "
                                  "-show_entries stream=nb_read_packets -of csv=p=0 '" + url + "' 2>&1");
    EXPECT_EQ(frames, std::atoi(probe.c_str())) << probe;
    EXPECT_EQ(kFrames, frames);

    RunOn(container, [&] {
        svc->OnExit();
        delete svc;
    });
    container->SyncExit();
    WaitFor([] { return ManualDriver()->GetTaskCount() == 0; });
    Shell("rm -rf '" + dir + "'");
}

} // namespace
