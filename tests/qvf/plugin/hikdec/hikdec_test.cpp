// The vendor decoder over the play library layer. Scripted ports: the code 4 header and the
// 4-byte prefix, the order of the library calls, what the library hands back turned into
// frames (audio rates, the chroma swap, sign-extended stamps), odd output types and short
// pictures dropped, every frame released once; the network library's use count. Decoding
// ports: a code 3 stream refused before its header, then ffmpeg's program stream decoding to
// the pictures ffmpeg decodes, and G.711 audio in a program stream to ffmpeg's A-law decoding.
// And the video decode service picking this decoder for code 3.
#include "qvf/plugin/hikdec/hikdec.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_ps.h"
#include "support/qvf_test_vdecode.h"

namespace {

const unsigned kWaitMs = 20000;
// The clock is set to this value and not moved while a test runs, so play times can be checked as
// exact sums such as kTick + 400.
const uint32_t kTick = 1000000;
// More room than a picture object takes: the decoder uses all of it.
const int32_t kHeadroom = static_cast<int32_t>(FrameHeadroom<CYUVFrame>()) + 32;

// Keeps the frames the decoder hands out, in order of arrival, and owns one reference to each.
// Frames arrive on another thread than the test's, so the mutex guards both vectors. Declare it
// before the decoder: locals are destroyed in reverse order, so the decoder is gone before the Got
// its callback writes to.
struct Got {
    std::mutex mutex;
    std::vector<CYUVFrame *> frames;
    std::vector<std::thread::id> threads;

    ~Got() { ReleaseAll(); }
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> g(mutex);
        for (CYUVFrame *f : frames) {
            // A count of 1 shows that the decoder passed on its only reference and that the
            // Release below frees the frame.
            EXPECT_EQ(1, f->GetRetainCount());
            f->Release();
        }
        frames.clear();
    }
    // The pointers returned are borrowed: they stay valid until ReleaseAll or the end of this Got,
    // and must not be released by the caller.
    std::vector<CYUVFrame *> OfType(int32_t frameType)
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<CYUVFrame *> out;
        for (CYUVFrame *f : frames)
            if (f->m_nFrameType == frameType)
                out.push_back(f);
        return out;
    }
};

// Takes over the reference that comes with the frame, so there is no retain here; ReleaseAll gives
// it back. The thread id is kept so that tests can check which thread delivered the frame.
void Collect(CMediaFrame *frame, void *user)
{
    auto *got = static_cast<Got *>(user);
    std::lock_guard<std::mutex> g(got->mutex);
    got->frames.push_back(static_cast<CYUVFrame *>(frame));
    got->threads.push_back(std::this_thread::get_id());
}

bool Feed(CHikdec &dec, const std::string &bytes, int32_t frameType)
{
    return dec.Decode(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0, 0,
                      frameType);
}

// Copies by length, so zero bytes in pictures and sound do not cut the result short.
std::string Bytes(const CMediaFrame *f) { return std::string(reinterpret_cast<char *>(f->m_pData), f->m_nDataLen); }

// The scripted mode, the injected failures, the call log and the clock source outlive a single
// test, so the fixture resets them around each one. A test that wants scripted ports turns them on
// itself, before Init.
class HikdecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        clock.SetTickMs(kTick);
        previous = TuSetClockSource(&clock);
        // Taking the calls also empties the log, so the first list a test compares holds nothing
        // from earlier tests.
        PlayCtrlTakeCalls();
    }
    void TearDown() override
    {
        PlayCtrlSetScripted(false);
        PlayCtrlSetFailures(0);
        // The clock is a member of the fixture; left installed, the source would point to a
        // destroyed object once the test ends.
        TuSetClockSource(previous);
    }
    // A decoder calling back into got, with session id 77 and the test headroom.
    void Prepare(CHikdec &dec, Got *got)
    {
        // The id comes back in the log lines the tests search for, as SessionID[77].
        dec.SetSessionID(77);
        dec.SetFrameHeadroom(kHeadroom);
        dec.SetDecodedCallback(Collect, got);
    }

    CManualClockSource clock{0};
    ITuClockSource *previous = nullptr;
};

}  // namespace

TEST_F(HikdecTest, ACodeFourStreamOpensItsPortInInitAndEveryFrameLosesItsPrefix)
{
    PlayCtrlSetScripted(true);
    Got got;
    CHikdec dec;
    Prepare(dec, &got);
    ASSERT_TRUE(dec.Init(HIKDEC_ENCODE_ASTAR, nullptr, 704, 576, nullptr));
    // The list depends on a clean start: NET_DVR_Init is called just for the first user of the
    // network library, and port 0 must be free. A decoder left alive by an earlier test would
    // change it.
    EXPECT_EQ((std::vector<std::string>{"NET_DVR_Init()", "PlayM4_GetPort()", "PlayM4_SetStreamOpenMode(0)",
                                        "PlayM4_SetDecCallBackMend(0)", "PlayM4_OpenStream(0)",
                                        "PlayM4_SetDisplayBuf(0)", "PlayM4_Play(0)", "PlayM4_PlaySoundShare(0)"}),
              PlayCtrlTakeCalls());
    PlayCtrlPortState port = PlayCtrlGetPortState(dec.GetPort());
    EXPECT_TRUE(port.playing);
    EXPECT_TRUE(port.sound);
    EXPECT_EQ(static_cast<uint32_t>(HIKDEC_ASTAR_BUFFER), port.bufferSize);
    EXPECT_EQ(1u, port.displayBuffers);
    ASSERT_EQ(40u, port.header.size());
    EXPECT_EQ((std::vector<uint8_t>{0x34, 0x48, 0x4B, 0x48}), std::vector<uint8_t>(port.header.begin(), port.header.begin() + 4));
    // Bytes 28 to 31 hold the width and height given to Init, low byte first: 0x02C0 is 704 and
    // 0x0240 is 576.
    EXPECT_EQ((std::vector<uint8_t>{0xC0, 0x02, 0x40, 0x02, 0x11, 0x10, 0, 0}),
              std::vector<uint8_t>(port.header.begin() + 28, port.header.begin() + 36));
    EXPECT_EQ(400, dec.GetStreamClock().GetInitCacheTime());
    EXPECT_EQ(2000, dec.GetStreamClock().GetMaxCacheTime());
    EXPECT_EQ(500, dec.GetStreamClock().GetLateCheckTime());

    // The prefixes differ between the calls, binary here and text below, so the four bytes are
    // dropped by count and not recognised by value.
    EXPECT_TRUE(Feed(dec, "\x01\x02\x03\x04" "idr", FRAME_TYPE_IDR));
    EXPECT_TRUE(Feed(dec, "abcdHDR", HIKDEC_FRAME_HEADER));  // fed like any frame
    EXPECT_TRUE(Feed(dec, "wxyzp", FRAME_TYPE_P));
    EXPECT_TRUE(Feed(dec, "anything", 9));                   // ignored
    EXPECT_FALSE(Feed(dec, "abcd", FRAME_TYPE_P));           // nothing behind the prefix
    port = PlayCtrlGetPortState(dec.GetPort());
    // The payloads of the three fed frames, joined. The ignored type reported success and the bare
    // prefix reported failure, but neither left a byte in the port.
    EXPECT_EQ("idrHDRp", std::string(port.input.begin(), port.input.end()));

    {
        orxtest::LogCapture log;
        // ResetBuffer gives the test no result to check, so the failure shows in the log alone.
        // The setting stays on until TearDown, which does not hinder the UnInit below.
        PlayCtrlSetFailures(PLAYCTRL_FAIL_RESET);
        dec.ResetBuffer();
        EXPECT_NE(std::string::npos,
                  log.Lines().find("PlayM4_ResetSourceBuffer failed. SessionID[77] m_lPlayM4Port[0]"));
    }
    // Drops the calls made since Init, so that the next list holds those of UnInit alone.
    PlayCtrlTakeCalls();
    dec.UnInit();
    // Teardown runs backwards through what Init opened: sound, playing, stream, port, and the
    // network library last.
    EXPECT_EQ((std::vector<std::string>{"PlayM4_StopSoundShare(0)", "PlayM4_Stop(0)", "PlayM4_CloseStream(0)",
                                        "PlayM4_FreePort(0)", "NET_DVR_Cleanup()"}),
              PlayCtrlTakeCalls());
    EXPECT_EQ(-1, dec.GetPort());
    // With the port at -1 neither call may reach the library; freeing port 0 again could hit a
    // decoder that has been given it since.
    dec.Stop();
    dec.UnInit();
    EXPECT_TRUE(PlayCtrlTakeCalls().empty());
}

TEST_F(HikdecTest, WhatTheLibraryHandsBackBecomesFramesAndOddOutputIsDropped)
{
    PlayCtrlSetScripted(true);
    Got got;
    CHikdec dec;
    Prepare(dec, &got);
    ASSERT_TRUE(dec.Init(HIKDEC_ENCODE_ASTAR, nullptr, 4, 2, nullptr));
    int32_t port = dec.GetPort();
    // A 4 x 2 YV12 picture: luma, V, U.
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "YYYYYYYYVVUU", 12, PLAYM4_FRAME_INFO{4, 2, -5, PLAYM4_OUT_YV12, 25, 0}));
    // A 4 x 2 picture in YV12 needs 4 * 2 * 3 / 2 = 12 bytes, so 11 is one short and the picture
    // is dropped. The script call still succeeds: the dropping happens in the decoder.
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "YYYYYYYYVVU", 11, PLAYM4_FRAME_INFO{4, 2, 0, PLAYM4_OUT_YV12, 25, 0}));
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "YYYYYYYYVVUU", 12, PLAYM4_FRAME_INFO{-4, 2, 0, PLAYM4_OUT_YV12, 25, 0}));
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "rgb", 3, PLAYM4_FRAME_INFO{1, 1, 0, PLAYM4_OUT_RGB32, 25, 0}));
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "uyvy", 4, PLAYM4_FRAME_INFO{2, 1, 0, PLAYM4_OUT_UYVY, 25, 0}));
    // A rate of 0 falls back to the one that goes with the output type, 16000 or 8000; a rate the
    // library does state, such as 44100, wins over the type.
    struct Audio {
        int32_t type, rate;
        uint32_t want;
    } audio[] = {{PLAYM4_OUT_AUDIO16, 0, 16000}, {PLAYM4_OUT_AUDIO8K, 0, 8000}, {PLAYM4_OUT_AUDIO16, 44100, 44100}};
    for (const Audio &a : audio)
        ASSERT_TRUE(PlayCtrlScriptFrame(port, "pcm!", 4, PLAYM4_FRAME_INFO{1, 16, 80, a.type, a.rate, 0}));
    // Delivery happens on another thread, so nothing in got may be checked before the port has
    // worked off its script.
    ASSERT_TRUE(PlayCtrlWaitIdle(port, kWaitMs));

    std::vector<CYUVFrame *> pictures = got.OfType(FRAME_TYPE_IDR);
    ASSERT_EQ(1u, pictures.size());
    CYUVFrame *pic = pictures[0];
    // YV12 stores V before U and I420 stores U before V, so the last two planes change places.
    EXPECT_EQ("YYYYYYYYUUVV", Bytes(pic));  // I420
    // Pictures leave the whole headroom set in Prepare before their data; sound, checked below,
    // starts right behind the object.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(pic) + kHeadroom, pic->m_pData);
    EXPECT_EQ(PIC_I420, pic->m_nType);
    EXPECT_EQ(4u, pic->m_nStride);
    EXPECT_EQ(90000u, pic->m_nClockRate);
    // Widened without its sign, the 32-bit stamp would be 0x00000000FFFFFFFB.
    EXPECT_EQ(0xFFFFFFFFFFFFFFFBull, pic->m_ullTimeStamp);  // -5, sign-extended
    std::vector<CYUVFrame *> sound = got.OfType(FRAME_TYPE_NONE);
    ASSERT_EQ(3u, sound.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(audio[i].want, sound[i]->m_nClockRate) << i;
        EXPECT_EQ("pcm!", Bytes(sound[i]));
        EXPECT_EQ(reinterpret_cast<uint8_t *>(sound[i]) + sizeof(CYUVFrame), sound[i]->m_pData);
        // For sound these two fields carry the first two numbers of the frame info, 1 and 16,
        // unchanged.
        EXPECT_EQ(1u, sound[i]->m_nWidth);
        EXPECT_EQ(16u, sound[i]->m_nHeight);
        EXPECT_EQ(80u, sound[i]->m_ullTimeStamp);
    }
    {
        std::lock_guard<std::mutex> g(got.mutex);
        // Eight frames were scripted: one good picture, four that are dropped and three of sound,
        // which leaves 1 + 3.
        EXPECT_EQ(4u, got.frames.size());
        for (std::thread::id id : got.threads)
            EXPECT_NE(std::this_thread::get_id(), id);
    }
    // Without a callback the decoder gives the frame back itself.
    dec.SetDecodedCallback(nullptr, nullptr);
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "pcm!", 4, PLAYM4_FRAME_INFO{1, 16, 80, PLAYM4_OUT_AUDIO8K, 8000, 0}));
    // Without this wait UnInit could come before the frame has gone through the path that has no
    // callback.
    ASSERT_TRUE(PlayCtrlWaitIdle(port, kWaitMs));
    dec.UnInit();
}

TEST_F(HikdecTest, PicturesAndAudioAreTimedByTheStreamClock)
{
    PlayCtrlSetScripted(true);
    Got got;
    CHikdec dec;
    Prepare(dec, &got);
    ASSERT_TRUE(dec.Init(HIKDEC_ENCODE_ASTAR, nullptr, 2, 2, nullptr));
    // A 2 x 2 picture in YV12: four bytes of luma and one for each chroma plane.
    std::string yv12(6, 'p');
    for (int32_t stamp : {1000, 1040, 1120})
        ASSERT_TRUE(PlayCtrlScriptFrame(dec.GetPort(), yv12.data(), 6, PLAYM4_FRAME_INFO{2, 2, stamp, 3, 25, 0}));
    // The sound's stamp is far from the pictures' 1000 to 1120, yet it must play at kTick + 400
    // too: each medium is timed from its own first stamp.
    ASSERT_TRUE(PlayCtrlScriptFrame(dec.GetPort(), "pcm!", 4, PLAYM4_FRAME_INFO{1, 16, 5000, 100, 8000, 0}));
    ASSERT_TRUE(PlayCtrlWaitIdle(dec.GetPort(), kWaitMs));
    // The first frame of each medium plays one cache time from now, the cache counted once.
    std::vector<CYUVFrame *> pictures = got.OfType(FRAME_TYPE_IDR);
    ASSERT_EQ(3u, pictures.size());
    EXPECT_EQ(kTick + 400, pictures[0]->m_nPts);
    // Later pictures keep their distance from the first stamp: 1040 - 1000 gives 40 more, 1120 -
    // 1000 gives 120 more.
    EXPECT_EQ(kTick + 440, pictures[1]->m_nPts);
    EXPECT_EQ(kTick + 520, pictures[2]->m_nPts);
    ASSERT_EQ(1u, got.OfType(FRAME_TYPE_NONE).size());
    EXPECT_EQ(kTick + 400, got.OfType(FRAME_TYPE_NONE)[0]->m_nPts);
}

TEST_F(HikdecTest, TheNetworkLibraryIsInitialisedOnceAndCleanedUpByTheLastUser)
{
    PlayCtrlSetScripted(true);
    // The counters run on through the whole process, so the checks compare with this starting
    // point and not with 0.
    PlayCtrlNetState start = PlayCtrlGetNetState();
    {
        CHikdec one, two;
        ASSERT_TRUE(one.Init(HIKDEC_ENCODE_HIK, nullptr, 0, 0, nullptr));
        ASSERT_TRUE(two.Init(HIKDEC_ENCODE_HIK, nullptr, 0, 0, nullptr));
        // Two decoders are initialised, but only the first of them calls the library's init.
        EXPECT_EQ(start.inits + 1, PlayCtrlGetNetState().inits);
        one.UnInit();
        one.UnInit();  // a second UnInit leaves the count alone
        EXPECT_EQ(start.cleanups, PlayCtrlGetNetState().cleanups);
        two.UnInit();
        EXPECT_EQ(start.cleanups + 1, PlayCtrlGetNetState().cleanups);
    }  // the destructors' UnInit change nothing
    EXPECT_EQ(start.cleanups + 1, PlayCtrlGetNetState().cleanups);

    // A failed Init is deleted without UnInit: the destructor gives its use up.
    struct Case {
        uint32_t failure;
        // Opening the stream and starting the sound are part of Init for code 4; a code 3 decoder
        // leaves its stream closed until the header comes, so those two failures need code 4 to
        // make Init fail.
        int32_t code;
    } cases[] = {{PLAYCTRL_FAIL_GET_PORT, HIKDEC_ENCODE_HIK},
                 {PLAYCTRL_FAIL_OPEN_MODE, HIKDEC_ENCODE_HIK},
                 {PLAYCTRL_FAIL_CALLBACK, HIKDEC_ENCODE_HIK},
                 {PLAYCTRL_FAIL_OPEN_STREAM, HIKDEC_ENCODE_ASTAR},
                 {PLAYCTRL_FAIL_SOUND, HIKDEC_ENCODE_ASTAR}};
    for (const Case &c : cases) {
        PlayCtrlNetState before = PlayCtrlGetNetState();
        PlayCtrlSetFailures(c.failure);
        auto *dec = new CHikdec;
        EXPECT_FALSE(dec->Init(c.code, nullptr, 352, 288, nullptr)) << c.failure;
        PlayCtrlSetFailures(0);
        // The failed Init has already taken its use of the network library and keeps it until the
        // object is deleted.
        EXPECT_EQ(before.users + 1, PlayCtrlGetNetState().users);
        delete dec;
        EXPECT_EQ(before.users, PlayCtrlGetNetState().users) << c.failure;
        // No other decoder is alive here, so each deletion takes away the last user and triggers a
        // cleanup.
        EXPECT_EQ(before.cleanups + 1, PlayCtrlGetNetState().cleanups) << c.failure;
    }
    EXPECT_EQ(start.users, PlayCtrlGetNetState().users);
    // Also covers the failures that come after a port was taken: the destructor must have freed
    // it.
    for (int32_t port = 0; port < PLAYM4_MAX_PORTS; ++port)
        EXPECT_FALSE(PlayCtrlGetPortState(port).inUse) << port;
}

TEST_F(HikdecTest, ACodeThreeStreamRefusesFramesBeforeItsHeaderThenDecodesLikeFfmpeg)
{
    orxtest::TempDir dir;
    std::string clip = dir / "clip.mpg";
    // The reference is decoded from the encoded clip, not taken from the test source, so the loss
    // in encoding plays no part and pictures can be compared byte for byte.
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 "
                                     "-c:v libx264 -pix_fmt yuv420p -f mpeg " + clip + " && ffmpeg -v error -y -i " +
                                     clip + " -f rawvideo -pix_fmt yuv420p " + (dir / "ref.yuv")));
    std::string ref = orxtest::ReadFileBytes(dir / "ref.yuv");
    const size_t kPicture = 352 * 288 * 3 / 2;
    ASSERT_EQ(12 * kPicture, ref.size());

    Got got;
    CHikdec dec;
    Prepare(dec, &got);
    ASSERT_TRUE(dec.Init(HIKDEC_ENCODE_HIK, nullptr, 0, 0, nullptr));
    std::string stream = orxtest::ReadFileBytes(clip);
    {
        orxtest::LogCapture log;
        // The refused bytes are not lost to the test: the loop below feeds the stream again from
        // its start.
        EXPECT_FALSE(Feed(dec, stream.substr(0, 2048), FRAME_TYPE_IDR));
        std::string header("IMKH", 4);
        header.resize(40, '\0');
        EXPECT_TRUE(Feed(dec, header, HIKDEC_FRAME_HEADER));
        std::string lines = log.Lines();
        EXPECT_NE(std::string::npos,
                  lines.find("hk decode SessionID[77] FrameType[2] EncodeType[3] Flag[0x0] decode m_lPlayM4Port[0]"));
        EXPECT_NE(std::string::npos, lines.find("hk decode SessionID[77] FrameType[4] EncodeType[3] Flag[0xF]"));
    }
    // Pieces of 3000 bytes cut across packs and pictures, and all go in as P frames: the borders
    // have to be found in the stream itself. Unlike code 4, they carry no 4-byte prefix.
    for (size_t at = 0; at < stream.size(); at += 3000)
        ASSERT_TRUE(Feed(dec, stream.substr(at, 3000), FRAME_TYPE_P));
    ASSERT_TRUE(PlayCtrlWaitIdle(dec.GetPort(), kWaitMs));
    dec.UnInit();

    std::vector<CYUVFrame *> pictures = got.OfType(FRAME_TYPE_IDR);
    ASSERT_GE(pictures.size(), 8u);  // the last few may stay inside a live decoder
    for (size_t i = 0; i < pictures.size(); ++i) {
        CYUVFrame *pic = pictures[i];
        EXPECT_EQ(352u, pic->m_nWidth);
        EXPECT_EQ(288u, pic->m_nHeight);
        EXPECT_EQ(152064u, pic->m_nDataLen);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(pic) + kHeadroom, pic->m_pData);
        EXPECT_EQ(90000u, pic->m_nClockRate);
        // At 25 pictures a second each one is 40 ms after the last, so picture 3 lies 120 ms
        // behind the first, in its stamp as in its play time.
        EXPECT_EQ(pictures[0]->m_ullTimeStamp + 40 * i, pic->m_ullTimeStamp);
        EXPECT_EQ(pictures[0]->m_nPts + 40 * i, pic->m_nPts);
        // Comparing inside EXPECT_TRUE makes a mismatch print the picture's number instead of two
        // strings of 152064 bytes.
        EXPECT_TRUE(Bytes(pic) == ref.substr(i * kPicture, kPicture)) << "picture " << i;
    }
    EXPECT_EQ(kTick + 400, pictures[0]->m_nPts);
    std::lock_guard<std::mutex> g(got.mutex);
    for (std::thread::id id : got.threads)
        EXPECT_NE(std::this_thread::get_id(), id);
}

TEST_F(HikdecTest, GSevenElevenInAProgramStreamComesBackAsFfmpegDecodesIt)
{
    orxtest::TempDir dir;
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 "
                                     "-f alaw -ar 8000 -ac 1 " + (dir / "a.alaw") + " && ffmpeg -v error -y -f alaw "
                                     "-ar 8000 -ac 1 -i " + (dir / "a.alaw") + " -f s16le " + (dir / "ref.pcm")));
    std::string alaw = orxtest::ReadFileBytes(dir / "a.alaw");
    std::string ref = orxtest::ReadFileBytes(dir / "ref.pcm");
    // One second at 8000 samples of one byte each; cut into 320 bytes, or 40 ms, that makes the 25
    // sound frames expected below.
    ASSERT_EQ(8000u, alaw.size());

    Got got;
    CHikdec dec;
    Prepare(dec, &got);
    ASSERT_TRUE(dec.Init(HIKDEC_ENCODE_HIK, nullptr, 0, 0, nullptr));
    std::string header("IMKH", 4);
    header.resize(40, '\0');
    ASSERT_TRUE(Feed(dec, header, HIKDEC_FRAME_HEADER));
    for (size_t at = 0, n = 0; at < alaw.size(); at += 320, ++n) {
        std::string pack = orxtest::PsPackHeader();
        // The stream map goes into the first pack alone. It ties type 0x90 to stream id 0xC0, the
        // id the sound packets below use.
        if (n == 0)
            pack += orxtest::PsStreamMap({{0x1B, 0xE0}, {0x90, 0xC0}});
        // Stamps count 90 ticks to the millisecond: 90000 comes back as 1000, and each step of
        // 3600 as 40 more, so pack 2 with 97200 gives 1080.
        pack += orxtest::PsPes(0xC0, static_cast<uint32_t>(90000 + n * 3600), alaw.substr(at, 320));
        ASSERT_TRUE(Feed(dec, pack, FRAME_TYPE_P));
    }
    ASSERT_TRUE(PlayCtrlWaitIdle(dec.GetPort(), kWaitMs));
    dec.UnInit();

    std::vector<CYUVFrame *> sound = got.OfType(FRAME_TYPE_NONE);
    ASSERT_EQ(25u, sound.size());
    std::string pcm;
    for (size_t i = 0; i < sound.size(); ++i) {
        EXPECT_EQ(8000u, sound[i]->m_nClockRate);
        EXPECT_EQ(1000u + 40 * i, sound[i]->m_ullTimeStamp);
        pcm += Bytes(sound[i]);
    }
    EXPECT_TRUE(pcm == ref);
}

TEST_F(HikdecTest, TheVideoDecodeServicePicksThisDecoderForCodeThree)
{
    PlayCtrlSetScripted(true);
    // Declared before the chain, which is given its address, so it is destroyed after the chain.
    CHikdecAllocator allocator;
    vdectest::VdecodeChain chain(31, true, &allocator);
    ASSERT_EQ(0, chain.Init(VIDEO_TYPE_HIK_PRIVATE));
    auto *dec = dynamic_cast<CHikdec *>(chain.svc->GetDecoder());
    // The cast gives null if the service holds no decoder or one of another type, so this is the
    // check that the right one was picked.
    ASSERT_NE(nullptr, dec);
    EXPECT_TRUE(PlayCtrlGetPortState(dec->GetPort()).inUse);
    EXPECT_FALSE(PlayCtrlGetPortState(dec->GetPort()).open);  // code 3 waits for its header
}
