// A meeting loop in this process, from a capture chain to a play session: a node with the
// play-chain manager (15264, 1) and its FFmpeg decoder and a drawer allocator of the caller's,
// the fake media server of the RTC tests on loopback, a capture chain that publishes to it and
// a meeting play session (play type 8, the RTC source) of the video the server sends straight
// back. The capture chain's bench and the tests of whole capture chains share it.
//
// Either side may start first. The publish is best started first: a link that carries only a
// play session waiting for media is reset after a few idle seconds (a slow start under a
// sanitizer takes that long), and this server answers a stream's set-up only when asked to. Every
// wait is bounded; a step that fails says why in Error().
//
// Pictures: CPictureTap is a drawer allocator whose drawers hand every picture they are given to
// one function (on the renderer's thread) and draw nothing.
//
// Threads: the caller's thread makes and drives the loop. One loop per process (the chains share
// the node's RTC service); deleting it stops the capture chain and the node.
#ifndef TESTS_SUPPORT_QVF_RTC_LOOP_H_
#define TESTS_SUPPORT_QVF_RTC_LOOP_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/playchain/playchain.h"
#include "qvf/plugin/rtcsvc/rtcsvc.h"
#include "qvf/plugin_api/draw_interface.h"
#include "support/fake_media_server.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace qvftest {

// Drawers that give each picture to onPicture instead of drawing it.
class CPictureTap : public IDrawAllocator {
public:
    explicit CPictureTap(std::function<void(CYUVFrame &)> onPicture) : m_onPicture(std::move(onPicture)) {}
    IDraw *CreateDrawer() override { return new CDrawer(m_onPicture); }

private:
    class CDrawer : public IDraw {
    public:
        explicit CDrawer(const std::function<void(CYUVFrame &)> &onPicture) : m_onPicture(onPicture) {}
        bool Init(OrxHwnd) override { return true; }
        void UnInit() override {}
        bool DoDraw(CYUVFrame *frame) override
        {
            if (frame && m_onPicture)
                m_onPicture(*frame);
            return frame != nullptr;
        }
        bool Clear() override { return true; }
        void SetSourceRect(int32_t, int32_t, int32_t, int32_t) override {}
        void SetOption7(int32_t) override {}
        void SetStretchType(int32_t) override {}
        void SetOption9(int32_t) override {}

    private:
        const std::function<void(CYUVFrame &)> &m_onPicture;
    };
    std::function<void(CYUVFrame &)> m_onPicture;
};

class CRtcLoop {
public:
    enum { PLAY_REQUESTER_TYPE = 15995, SDK_REPLY_ID = 3 };

    // extraRows: more node settings, whole SQL statements for T_ORX_PARAM_CONFIG.
    CRtcLoop(IDrawAllocator *drawer, const std::string &extraRows = "") { Boot(drawer, extraRows); }
    ~CRtcLoop()
    {
        // The node goes before what its tasks use (the decoder allocator, the peers).
        StopCapture();
        m_node.reset();
    }
    CRtcLoop(const CRtcLoop &) = delete;
    CRtcLoop &operator=(const CRtcLoop &) = delete;

    // Why the last step failed (also the boot's).
    const std::string &Error() const { return m_error; }
    // The node is up with its manager and allocators.
    bool Ok() const { return m_bBooted; }

    // Publishes with req, whose server, NAT address and UUID are filled in here; the server
    // answers the stream under ssrc. True once the chain answered its start with 0.
    bool StartCapture(CStartAVCaptureReq req, uint32_t ssrc)
    {
        if (!Begin())
            return false;
        req.m_strServerIP = "127.0.0.1";
        req.m_nServerPort = server.TcpPort();
        req.m_strNatIP = "127.0.0.1";
        req.m_nNatPort = server.NatPort();
        req.m_strUUID = "loop";
        m_chainFactory.reset(new CChainFactory(req, SDK_REPLY_ID));
        if (RegistOneOrxMqOrxService(m_chainFactory.get()) != 0 || !m_chainFactory->chain)
            return Fail("the capture chain was not registered");
        uint32_t session = 0;
        if (!WaitInit(true, session) || !server.AnswerInit(session, ssrc))
            return Fail("no publish request at the media server");
        std::vector<CStartAVCaptureRsp> started;
        orx_test::WaitFor([&] {
            for (auto &r : sdk->Take<CStartAVCaptureRsp>())
                started.push_back(r);
            return !started.empty();
        });
        if (started.empty() || started[0].m_nResultCode != 0)
            return Fail("the capture did not start");
        return true;
    }

    // Ends the capture chain (its services gone, the server told).
    bool StopCapture()
    {
        m_error.clear();
        if (!m_chainFactory || !m_chainFactory->chain)
            return true;
        const int rc = m_chainFactory->chain->SyncExit();
        m_chainFactory.reset();
        return rc == 0 || Fail("the capture chain did not end");
    }

    // A meeting play session of the video the server relays back under ssrc, drawn into window.
    bool StartPlay(int32_t session, uint32_t ssrc, OrxHwnd window, int fps, int width, int height)
    {
        if (!Begin())
            return false;
        server.relayVideoSsrc = ssrc;
        CStartPlayReq play;
        play.m_nServiceSessionID = session;
        play.m_nPlayType = QVF_PLAY_RTC_STREAM;
        play.m_nTsType = 0;  // the reliable UDP layer, as the publish: one link for both
        play.m_nAudioEnable = 0;
        play.m_nVideoEnable = 1;
        play.m_strUrl = "rtc://loop/room";
        play.m_strServerIP = "127.0.0.1";
        play.m_nServerPort = server.TcpPort();
        play.m_strNatIP = "127.0.0.1";
        play.m_nNatPort = server.NatPort();
        play.m_strUUID = "loop";
        play.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
        if (!SendToManager(play))
            return Fail("the play request was not delivered");
        uint32_t asked = 0;
        if (!WaitInit(false, asked))
            return Fail("no play request at the media server");
        CRtcStreamInitRsp rsp;
        rsp.m_nResultCode = 0;
        rsp.m_strResultDescribe = "ok";
        rsp.m_strUUID = "srv-uuid";
        rsp.m_nSessionId = static_cast<uint32_t>(session);
        rsp.m_strServerIP = "127.0.0.1";
        rsp.m_nAudioPort = server.AudioPort();
        rsp.m_nVideoPort = server.VideoPort();
        rsp.m_nVideoParam = server.conv;
        rsp.m_nSSRC = ssrc;
        rsp.m_rtcStreamParams.m_nFps = fps;
        rsp.m_rtcStreamParams.m_nSrcWidth = width;
        rsp.m_rtcStreamParams.m_nSrcHeight = height;
        if (!server.Send(rsp))
            return Fail("the play answer was not sent");
        std::vector<CStartPlayRsp> started;
        orx_test::WaitFor([&] {
            for (auto &r : requester->Take<CStartPlayRsp>())
                started.push_back(r);
            return !started.empty();
        });
        if (started.empty() || started[0].m_nCode != 0)
            return Fail("the play session did not start");
        return true;
    }

    // Ends the play session; true once the manager answered.
    bool StopPlay(int32_t session)
    {
        m_error.clear();
        CStopPlayReq stop;
        stop.m_nServiceSessionID = session;
        if (!SendToManager(stop))
            return Fail("the stop request was not delivered");
        return orx_test::WaitFor([&] { return !requester->Take<CStopPlayRsp>().empty(); }) ||
               Fail("the play session did not stop");
    }

    // As a media server does when a subscriber joins: a key frame of the published stream.
    void RequestKeyFrame(uint32_t publishSsrc)
    {
        CRtcStreamCtrlReq req;
        req.m_strUUID = "srv-uuid";
        req.m_nSessionId = static_cast<uint32_t>(-1);
        req.m_nCtrlId = QVF_RTC_CTRL_KEY_FRAME;
        req.m_wParam = publishSsrc;
        server.Send(req);
    }

    CCapturechain *Chain() const { return m_chainFactory ? m_chainFactory->chain : nullptr; }
    const std::string &Root() const { return m_root.Path(); }

    rtc_test::CFakeMediaServer server;
    std::unique_ptr<CChainPeer> sdk, requester;

private:
    class CManagerFactory : public IOrxServiceFactory {
    public:
        COrxService *CreateOrxService() override
        {
            manager = new CPlaychain;
            manager->SetTaskType(CPlaychain::PLAYCHAIN_TASK_TYPE);
            manager->SetTaskID(1);
            return manager;
        }
        CPlaychain *manager = nullptr;
    };
    class CChainFactory : public CCapturechainFactory {
    public:
        CChainFactory(const CStartAVCaptureReq &req, short reply) : CCapturechainFactory(req, reply) {}
        COrxService *CreateOrxService() override
        {
            chain = static_cast<CCapturechain *>(CCapturechainFactory::CreateOrxService());
            return chain;
        }
        CCapturechain *chain = nullptr;
    };

    bool Boot(IDrawAllocator *drawer, const std::string &extraRows)
    {
        const std::string rows = "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                                 "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                                 "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', "
                                 "'1', 0, 0);\n"
                                 "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', "
                                 "'1', 0, 0);\n" +
                                 extraRows;
        if (!boot_test::MakeConfigDb(m_root, rows))
            return Fail("no configuration database");
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        if (m_node->InitResult() != 0 || RegistOneOrxMqOrxService(&m_managerFactory) != 0 || !m_managerFactory.manager)
            return Fail("the node did not boot");
        // The RTC service, as the node's plug-in makes it: a play may come before any publish.
        if (!CRtcsvc::GetInstance())
            return Fail("no RTC service");
        CAllocatorRegistration decoder{0, &m_ffdec}, draw{1, drawer};
        CSynchCtrlMsg d(EN_REGISTER_DECODER_ALLOCATOR, &decoder, nullptr, 10);
        CSynchCtrlMsg g(EN_REGISTER_DRAW_ALLOCATOR, &draw, nullptr, 10);
        if (m_managerFactory.manager->PostOrxMessage(&d, true) != 0 ||
            m_managerFactory.manager->PostOrxMessage(&g, true) != 0)
            return Fail("the allocators were not registered");
        sdk.reset(new CChainPeer(CCapturechain::SDK_TASK_TYPE, SDK_REPLY_ID));
        requester.reset(new CChainPeer(PLAY_REQUESTER_TYPE, 1));
        m_bBooted = true;
        return true;
    }

    // A step starts with no error; none runs without the node.
    bool Begin()
    {
        m_error.clear();
        return m_bBooted || Fail("the node did not boot");
    }
    bool Fail(const std::string &why)
    {
        m_error = why;
        return false;
    }

    template <class T> bool SendToManager(const T &rec)
    {
        COrxMsg *msg = ChainRecordMsg(rec, PLAY_REQUESTER_TYPE, 1, CPlaychain::PLAYCHAIN_TASK_TYPE, 1);
        int16_t index = 0;
        if (CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, false) == 0)
            return true;
        ORX::FreeOrxMsg(msg);
        return false;
    }

    // The first stream init the server saw, not taken yet, of a publish (a negative session, the
    // chain's) or of a play.
    bool WaitInit(bool publish, uint32_t &session)
    {
        return orx_test::WaitFor([&] {
            const std::vector<rtc_test::Signal> signals = server.Signals();
            m_initTaken.resize(signals.size(), false);
            for (size_t i = 0; i < signals.size(); ++i) {
                if (m_initTaken[i] || signals[i].type != CRtcStreamInitReq::kMsgType)
                    continue;
                const int32_t id = static_cast<int32_t>(rtc_test::JsonInt(signals[i].json, "m_nSessionId"));
                if ((id < 0) == publish) {
                    m_initTaken[i] = true;
                    session = static_cast<uint32_t>(id);
                    return true;
                }
            }
            return false;
        });
    }

    std::string m_error;
    bool m_bBooted = false;
    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    CManagerFactory m_managerFactory;
    CFfdecAllocator m_ffdec;
    std::unique_ptr<CChainFactory> m_chainFactory;
    std::vector<bool> m_initTaken;  // by the server's signal index
};

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_RTC_LOOP_H_
