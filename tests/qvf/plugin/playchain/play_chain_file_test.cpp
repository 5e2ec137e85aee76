// A whole chain of the local-file kind in a node booted in the test process, with the real
// services, the FFmpeg decoder, the GDI drawer on a memory window and the sound player on a
// memory device: an MP4 clip that ffmpeg made with a white flash and a click at the same
// instant plays; the flash reaches the window and the click the device within 80 ms of each
// other; ReleaseAllService leaves no task. Real time: the clip is 2 s long.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/pcmout/pcm_out.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/dsplay/dsplay.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/plugin/playchain/play_service_chain.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace {

const short kChain = 501;

template <class T>
int SendTo(const T &rec, short type, short id)
{
    COrxMsg *msg = qvftest::ChainRecordMsg(rec, 15995, 1, type, id);
    int16_t index = 0;
    const int rc = CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, false);
    if (rc != 0)
        ORX::FreeOrxMsg(msg);
    return rc;
}

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(PlayChainFile, AFlashAndAClickOfOneInstantLeaveTogether)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(boot_test::MakeConfigDb(
        root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
    orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()});
    ASSERT_EQ(0, node.InitResult());

    // Black with a white flash and silence with a 1 kHz click, both from 1.00 s to 1.04 s.
    const std::string clip = root.Path() + "/flash.mp4";
    ASSERT_EQ(0, orxtest::RunCommand(
                     "ffmpeg -v error -y -f lavfi -i color=c=black:s=160x120:r=25:d=2 -f lavfi -i "
                     "\"aevalsrc='if(between(t,1,1.04),0.8*sin(2*PI*1000*t),0)':s=44100:d=2\" "
                     "-vf \"drawbox=c=white:t=fill:enable='between(t,1,1.039)'\" -c:v libx264 -g 25 -pix_fmt yuv420p "
                     "-c:a aac -b:a 128k '" + clip + "'"));

    qvftest::CChainPeer manager(15264, 1);
    qvftest::CChainPeer requester(15995, 1);
    CFfdecAllocator ffdec;
    CGDIDrawAllocator gdi;
    CDsplayAllocator dsplay;
    CVdecodeAllocatorMap decoders{{0, &ffdec}};
    std::map<int32_t, IDrawAllocator *> drawers{{1, &gdi}};
    std::map<int32_t, IAudioRenderAllocator *> players{{0, &dsplay}};
    CPcmNullSink sink("playchain-file-" + std::to_string(::getpid()));
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0x00000000);

    auto chain = std::make_unique<CPlayServiceChain>(kChain);
    chain->SetRequesterAddr(requester.Addr());
    ASSERT_EQ(0, chain->CreateServiceChain(CPlayServiceChain::PRODUCT_FILE, decoders, drawers, players, 1));
    CSetAudioOutputDeviceReq device;
    device.m_nServiceSessionID = 77;
    device.m_strDeviceUuid = sink.GuidText().c_str();
    ASSERT_EQ(0, SendTo(device, 15269, kChain));
    CStartPlayReq start;
    start.m_nServiceSessionID = 77;
    start.m_nPlayType = 4;
    start.m_strUrl = clip.c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    ASSERT_EQ(0, SendTo(start, 15277, kChain));

    // Watch the window's centre and the device's bytes until both have shown the instant.
    double flashAt = 0, clickAt = 0;
    size_t scanned = 0;
    const double deadline = NowMs() + 15000;
    while ((flashAt == 0 || clickAt == 0) && NowMs() < deadline) {
        const double now = NowMs();
        if (flashAt == 0 && (orxwin::MemoryWindowPixels(window).at(60 * 160 + 80) & 0xFF) > 200)
            flashAt = now;
        if (clickAt == 0) {
            const std::string bytes = sink.Consumed();
            for (; scanned + 2 <= bytes.size(); scanned += 2) {
                int16_t s;
                std::memcpy(&s, bytes.data() + scanned, 2);
                if (s > 8000 || s < -8000) {
                    clickAt = now;
                    break;
                }
            }
        }
        ::usleep(1000);
    }
    auto started = manager.Take<CStartPlayRsp>();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(0, started[0].m_nCode);
    ASSERT_NE(0, flashAt) << "no flash in the window";
    ASSERT_NE(0, clickAt) << "no click at the device";
    EXPECT_NEAR(flashAt, clickAt, 80.0);
    std::fprintf(stderr, "flash - click: %.1f ms\n", flashAt - clickAt);

    chain->ReleaseAllService();
    EXPECT_TRUE(orx_test::WaitFor([] {
        for (short type : {15277, 15266, 15267, 15268, 15269})
            if (CDispatcherCenter::LazyInstance()->GetOrxTask(type, kChain))
                return false;
        return true;
    }));
    chain.reset();
    manager.Clear();
    orxwin::DestroyMemoryWindow(window);
}

}  // namespace
