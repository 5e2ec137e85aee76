// The SDK's PCM conversion: refused arguments, the size the caller is told, the buffer's zeroed
// tail, and a tone that keeps its frequency.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Case {
    int inChannels, inRate, inBytes, outChannels, outRate;
    int rc;
    int outBytes;
};

TEST(ResampleAudio, RefusesBadArgumentsAndSizesTheBuffer)
{
    const Case cases[] = {
        {1, 16000, 640, 1, 8000, 0, 320},
        {1, 16000, 65536, 1, 16000, 0, 65536},
        {1, 16000, 65537, 1, 16000, -1, 0},
        {1, 16000, -1, 1, 16000, -1, 0},
        {1, -16000, 640, 1, 8000, -1, 0},
        {1, 16000, 640, 1, -8000, -1, 0},
        {0, 16000, 640, 1, 8000, -1, 0},
        {1, 16000, 640, -2, 8000, -1, 0},
        {2, 44100, 4, 1, 16000, 0, 0},
        // 32768 x 192000 overflows int when multiplied first.
        {1, 8000, 65536, 1, 192000, 0, 32768 * 24 * 2},
        {1, 8000, 65536, 2, 96000, 0, 32768 * 12 * 4},
    };
    std::vector<char> in(65537);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<char>(i * 7);
    CKvPlayerSdk sdk;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inChannels << "/" << c.inRate << "/" << c.inBytes << " -> "
                                          << c.outChannels << "/" << c.outRate);
        char *out = reinterpret_cast<char *>(0x1);
        int outBytes = -7;
        ASSERT_EQ(sdk.ResampleAudio(c.inChannels, c.inRate, in.data(), c.inBytes, c.outChannels, c.outRate, &out,
                                    outBytes),
                  c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(outBytes, -7);
            continue;
        }
        EXPECT_EQ(outBytes, c.outBytes);
        ASSERT_NE(out, nullptr);
        // The promised 256 bytes behind outBytes are there (ASan sees a short buffer).
        volatile char last = out[outBytes + 255];
        (void)last;
        std::free(out);
    }
}

TEST(ResampleAudio, SilenceConvertsToZerosAndTheTailIsZero)
{
    // 640 bytes of 16 kHz mono silence to 8 kHz: 320 bytes, and the whole 576-byte buffer is 0.
    std::vector<char> in(640, 0);
    CKvPlayerSdk sdk;
    char *out = nullptr;
    int outBytes = 0;
    ASSERT_EQ(sdk.ResampleAudio(1, 16000, in.data(), 640, 1, 8000, &out, outBytes), 0);
    ASSERT_EQ(outBytes, 320);
    for (int i = 0; i < 576; ++i)
        ASSERT_EQ(out[i], 0) << i;
    std::free(out);
}

// A 1 kHz tone from 8 kHz mono to 48 kHz stereo keeps its frequency in both channels, at the
// level libswresample gives a mono source in stereo (-3 dB each side).
TEST(ResampleAudio, ToneKeepsItsFrequency)
{
    const int inRate = 8000, outRate = 48000, samples = 8000;
    std::vector<int16_t> tone(samples);
    for (int i = 0; i < samples; ++i)
        tone[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000 * i / inRate));
    CKvPlayerSdk sdk;
    char *out = nullptr;
    int outBytes = 0;
    ASSERT_EQ(sdk.ResampleAudio(1, inRate, reinterpret_cast<char *>(tone.data()), samples * 2, 2, outRate, &out,
                                outBytes),
              0);
    ASSERT_EQ(outBytes, samples * 6 * 4);
    const int16_t *pcm = reinterpret_cast<const int16_t *>(out);
    // Away from the filter's start: correlate with 1 kHz (in phase and quadrature) per channel.
    const int from = 4800, to = 24000; // output frames
    for (int ch = 0; ch < 2; ++ch) {
        double re = 0, im = 0, energy = 0;
        for (int f = from; f < to; ++f) {
            const double v = pcm[f * 2 + ch];
            re += v * std::cos(2 * M_PI * 1000 * f / outRate);
            im += v * std::sin(2 * M_PI * 1000 * f / outRate);
            energy += v * v;
        }
        const double n = to - from;
        const double amplitude = 2 * std::sqrt(re * re + im * im) / n;
        EXPECT_NEAR(amplitude, 10000 / std::sqrt(2.0), 500) << ch;
        // Nearly all the energy is the tone.
        EXPECT_GT(amplitude * amplitude / 2, 0.95 * energy / n) << ch;
    }
    std::free(out);
}

// A 10 ms block of 48 kHz stereo at a time to 16 kHz mono, as a capture path calls it, sounds as
// the whole stretch converted at once: no block ends in silence, and the difference stays under
// 1 % of the tone.
TEST(ResampleAudio, BlocksConvertedOneByOneCarryAllTheirSound)
{
    const int inRate = 48000, outRate = 16000, blockFrames = 480, blocks = 30;
    std::vector<int16_t> tone(static_cast<size_t>(blockFrames) * blocks * 2);
    for (size_t f = 0; f < tone.size() / 2; ++f)
        tone[f * 2] = tone[f * 2 + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * f / inRate));
    CKvPlayerSdk sdk;
    auto convert = [&](const int16_t *from, int frames, std::vector<int16_t> &to) {
        char *out = nullptr;
        int outBytes = 0;
        ASSERT_EQ(sdk.ResampleAudio(2, inRate, reinterpret_cast<char *>(const_cast<int16_t *>(from)), frames * 4, 1,
                                    outRate, &out, outBytes),
                  0);
        ASSERT_EQ(outBytes, frames / 3 * 2);
        const int16_t *pcm = reinterpret_cast<const int16_t *>(out);
        to.insert(to.end(), pcm, pcm + outBytes / 2);
        std::free(out);
    };
    std::vector<int16_t> whole, pieces;
    convert(tone.data(), blockFrames * blocks, whole);
    for (int b = 0; b < blocks; ++b)
        convert(tone.data() + static_cast<size_t>(b) * blockFrames * 2, blockFrames, pieces);
    ASSERT_EQ(pieces.size(), whole.size());
    size_t zeros = 0, longest = 0;
    double error = 0, energy = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        zeros = pieces[i] == 0 ? zeros + 1 : 0;
        longest = std::max(longest, zeros);
        error += (double(pieces[i]) - whole[i]) * (double(pieces[i]) - whole[i]);
        energy += double(whole[i]) * whole[i];
    }
    EXPECT_LT(longest, 2u) << "a run of silence";
    EXPECT_LT(std::sqrt(error / energy), 0.01);
}

// The LAN requests: each to its service, values in record order, null texts empty; a refused
// hand-over answers false.
TEST(LanRequests, GoToTheirServicesWithTheirValues)
{
    orxtest::FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<orxtest::FakeSendTask> sender(&task);
    CKvPlayerSdk sdk(&sender);
    ASSERT_TRUE(sdk.StartSearchLanCaptureDevice());
    ASSERT_TRUE(sdk.StopSearchLanCaptureDevice());
    ASSERT_TRUE(sdk.RegistUIToBroadcastServer());
    ASSERT_TRUE(sdk.SetMyCaptureName("court 3", nullptr));
    ASSERT_TRUE(sdk.SetBroadcastIP({}, {"192.168.1.255"}, 5600));
    ASSERT_TRUE(sdk.SendCommonUDPMsg("192.168.1.7", 0xfffffff0u, 0x80000001u, "hello"));
    const std::vector<COrxMsg *> &sent = task.Accepted();
    ASSERT_EQ(sent.size(), 6u);
    const int types[] = {45375, 45377, 45392, 45385, 45453, 45374};
    const int services[] = {15280, 15280, 15279, 15279, 15280, 15280};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i]->GetMsgType(), types[i]);
        EXPECT_EQ(sent[i]->GetDesMsgAddr().GetTaskType(), services[i]) << types[i];
        EXPECT_EQ(sent[i]->GetDesMsgAddr().GetTaskID(), 1) << types[i];
        EXPECT_EQ(sent[i]->GetSrcMsgAddr().GetTaskType(), QVF_TASK_SDK) << types[i];
    }
    CQvfFindCaptureDeviceReq search;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(sent[0], search), 0);
    EXPECT_STREQ(search.m_strIP.c_str(), "");
    EXPECT_EQ(search.m_nAppType, 0);
    EXPECT_EQ(search.m_nHasCapture, 0);
    CSetCaptureNameReq name;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(sent[3], name), 0);
    EXPECT_STREQ(name.m_strName.c_str(), "court 3");
    EXPECT_STREQ(name.m_strInfo.c_str(), "");
    CSetBroadcastIPInfo ip;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(sent[4], ip), 0);
    EXPECT_EQ(ip.m_nPort, 5600);
    ASSERT_EQ(ip.m_lstIP1.size(), 1u);
    EXPECT_STREQ(ip.m_lstIP1[0].c_str(), "192.168.1.255");
    EXPECT_TRUE(ip.m_lstIP2.empty());
    CQvfCommonUDPMsg udp;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(sent[5], udp), 0);
    EXPECT_STREQ(udp.m_strIP.c_str(), "192.168.1.7");
    EXPECT_EQ(udp.m_nMsgType, 0xfffffff0u);
    EXPECT_EQ(udp.m_nSeqNo, 0x80000001u);
    EXPECT_STREQ(udp.m_strContent.c_str(), "hello");

    task.Refuse(true);
    EXPECT_FALSE(sdk.RegistUIToBroadcastServer());
    EXPECT_FALSE(sdk.SendCommonUDPMsg(nullptr, 1, 1, nullptr));
    CKvPlayerSdk unsent;
    EXPECT_FALSE(unsent.StartSearchLanCaptureDevice());
}

} // namespace
