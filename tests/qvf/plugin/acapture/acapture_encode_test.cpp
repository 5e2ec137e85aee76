// Captured frames into the real audio encoder: the 45308 records the service posts are what
// CAudioEncService takes; G.711 A-law of the captured samples comes out, stamped with the
// capture time in the 8 kHz clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/lib/common/g711.h"
#include "qvf/plugin/acapture/acapture_test_util.h"
#include "qvf/plugin/aencode/aencode_service.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "support/qvf_test_chain.h"

namespace {

// Keeps the encoded blocks (their references are the test's).
class CBlocks : public orx_test::CFakeTask {
public:
    ~CBlocks() override
    {
        // Each block kept by returning 0 from PostOrxMessage leaves this task holding its
        // reference, so it is given back here. The test deletes the encoder before this destructor
        // runs.
        for (char *b : blocks)
            RcRelease(b);
    }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool) override
    {
        // Any other message is refused with -1 and not stored, so blocks holds nothing but encoded
        // audio and the test can read each entry as a CEncodedFrame.
        if (msg->GetMsgType() != CAudioEncService::MSG_ENCODED_AUDIO)
            return -1;
        blocks.push_back(static_cast<char *>(msg->GetData()));
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<char *> blocks;
};

TEST(CaptureAudio, CapturedFramesAreEncodedByTheAudioEncoder)
{
    acaptest::CConfig config;
    CPcmInMemorySource mic("orx capture mic");
    PcmInUseStoredEndpoint(true);
    const short chain = 7;
    qvftest::CChainPeer manager(15258, chain);
    CBlocks out;
    auto *enc = new CAudioEncService;
    enc->SetTaskType(CAudioEncService::TASK_TYPE);
    enc->SetTaskID(chain);
    enc->AddSubscriber(&out);
    CSetMediaCodecInfoReq req;
    req.m_stSettings.m_nAudioCodec = CAudioEncService::CODEC_G711A;
    req.m_stSettings.m_nSampleRate = 8000;
    req.m_stSettings.m_nAudioParam2 = 1;
    COrxMsg *msg = qvftest::ChainRecordMsg(req, 15258, chain, CAudioEncService::TASK_TYPE, chain);
    enc->OnOrxServiceMessage(msg);
    ORX::FreeOrxMsg(msg);
    ASSERT_EQ(1u, manager.Take<CSetMediaCodecInfoRsp>().size());

    acaptest::CSubscriber sub;  // stands between: the encoder runs on the test's thread
    sub.hold = true;
    std::string captured;
    {
        CCaptureAudio cap;
        ASSERT_EQ(0, cap.OnInit());
        cap.AddSubscriber(&sub);
        CCaptureParameters p = acaptest::Params(acaptest::DeviceIndex("orx capture mic"), 8000);
        ASSERT_EQ(0, cap.SetCaptureParameters(p));
        ASSERT_EQ(0, cap.StartAudioCapture(nullptr));
        for (size_t i = 0; i < 5; ++i) {
            // The last argument carries the tone on from where the previous frame ended: frame 2
            // starts at sample 640.
            const std::string frame = acaptest::Bytes(acaptest::Tone(8000, 1, 320, 500, 6000, i * 320));
            mic.Push(frame.data(), frame.size());
            captured += frame;
            // A count above i means frame i has been posted. Waiting here keeps pushes and records
            // in step, 320 samples at a time.
            ASSERT_TRUE(orx_test::WaitFor([&] { return sub.Count() > i; }));
        }
        // Capture ends before the held records are taken, so none can arrive while the loop below
        // feeds the encoder. The records are used after the service itself is gone.
        cap.ServiceDeactive();
        cap.OnExit();
    }
    std::vector<uint32_t> stamps;
    for (CAudioCaptureData *rec : sub.TakeHeld()) {
        stamps.push_back(rec->nTimeStamp);
        CAsyncCtrlMsg pcm(AUDIO_CAPTURE_DATA_MSG, rec);
        ASSERT_EQ(0, enc->OnCtrlMsg(&pcm));  // the encoder frees the record and releases the frame
    }
    std::string encoded;
    std::vector<uint32_t> rtp;
    for (char *b : out.blocks) {
        const CEncodedFrame &h = *reinterpret_cast<const CEncodedFrame *>(b);
        encoded.append(reinterpret_cast<const char *>(h.Payload()), h.m_nLength);
        rtp.push_back(h.m_nTimeStamp);
    }
    // A-law has one byte per 16-bit sample: five frames of 640 bytes are 3200 captured bytes and
    // 1600 encoded ones.
    ASSERT_EQ(captured.size() / 2, encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        int16_t s;
        // Copied rather than cast, because a char buffer gives no alignment promise for int16_t.
        std::memcpy(&s, captured.data() + 2 * i, 2);
        ASSERT_EQ(G711Transcode::linear2alaw(s), static_cast<uint8_t>(encoded[i])) << i;
    }
    // Guards both index 0 reads below: blocks come only from the records fed in, so stamps is not
    // empty either.
    ASSERT_FALSE(rtp.empty());
    EXPECT_EQ(EncodedFrameTimeStamp(stamps[0], 8000), rtp[0]);
    enc->OnExit();
    delete enc;
}

}  // namespace
