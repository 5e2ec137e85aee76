// The play library layer: telling the format from the first bytes; program streams cut anywhere
// come out as whole units, garbage skipped; the port table and its source buffer; input that is
// neither format refused with one line; scripted frames from the port's own thread; and an
// Annex-B H.264 stream from ffmpeg fed in pieces decoding to YV12 pictures that equal ffmpeg's.
#include "qvf/lib/playctrl/playctrl.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

extern "C" {
#include <libavutil/md5.h>
}

#include "qvf/lib/playctrl/playctrl_stream.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

using playctrl::CPsFramer;
using playctrl::DetectFormat;

namespace {

// Upper limit in milliseconds for PlayCtrlWaitIdle; a port that goes idle sooner ends the wait
// sooner.
const unsigned kWaitMs = 20000;

// What the callback delivered. The three vectors grow together, so index i in each belongs to the
// same frame. The port's thread writes them under the mutex; the tests read them without it, after
// ClosePort has stopped that thread.
struct Received {
    std::mutex mutex;
    std::vector<PLAYM4_FRAME_INFO> infos;
    std::vector<std::string> data;
    std::vector<std::thread::id> threads;
};

// Runs on the port's thread. The frame info and bytes are copied out, so the tests can compare
// them after the callback has returned and the port is closed.
void Receive(int32_t, char *data, int32_t size, PLAYM4_FRAME_INFO *info, void *user, int32_t)
{
    auto *r = static_cast<Received *>(user);
    std::lock_guard<std::mutex> g(r->mutex);
    r->infos.push_back(*info);
    r->data.emplace_back(data, static_cast<size_t>(size));
    r->threads.push_back(std::this_thread::get_id());
}

// A port taken, called back into r, opened with a 40-byte header and playing.
int32_t OpenPort(Received *r, uint32_t buffer = 1 << 20, bool play = true)
{
    // Starts at -1 so that a failed PlayM4_GetPort leaves a number that is no port.
    int32_t port = -1;
    uint8_t header[PLAYM4_HEADER_SIZE] = {'T', 'E', 'S', 'T'};
    EXPECT_TRUE(PlayM4_GetPort(&port));
    // The callback is set before the stream is opened and played, so that no early frame is lost.
    EXPECT_TRUE(PlayM4_SetDecCallBackMend(port, Receive, r));
    EXPECT_TRUE(PlayM4_OpenStream(port, header, sizeof header, buffer));
    if (play) {
        EXPECT_TRUE(PlayM4_Play(port, nullptr));
        // Sound has to be switched on for audio frames to reach the callback; the scripted test
        // below turns it off and gets none.
        EXPECT_TRUE(PlayM4_PlaySoundShare(port));
    }
    return port;
}

// Undoes OpenPort in reverse order. The results are not checked, so it also serves a port that was
// opened but never played, as in the source buffer test.
void ClosePort(int32_t port)
{
    PlayM4_Stop(port);
    PlayM4_CloseStream(port);
    PlayM4_FreePort(port);
}

// False means the port refused the piece as a whole. The cast is needed because the call takes a
// non-const pointer.
bool Input(int32_t port, const std::string &bytes)
{
    return PlayM4_InputData(port, reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.data())),
                            static_cast<uint32_t>(bytes.size())) != 0;
}

std::string Md5(const std::string &bytes)
{
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int>(bytes.size()));
    // 32 digits and the terminator. Each snprintf writes two digits and a zero that the next one
    // overwrites; the last zero lands at hex[32].
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

}  // namespace

TEST(PlayCtrlStream, TheFormatIsToldFromTheFirstBytes)
{
    // Both start code lengths count as Annex-B. A pack start code needs one byte more before it is
    // taken for a program stream: 00 00 01 BA alone is still unknown, with 44 behind it the answer
    // is PS.
    struct Case {
        std::string bytes;
        playctrl::StreamFormat want;
    } cases[] = {
        {std::string("\x00\x00\x01\xBA\x44", 5), playctrl::FORMAT_PS},
        {std::string("\x00\x00\x00\x01\x67", 5), playctrl::FORMAT_ANNEXB},
        {std::string("\x00\x00\x01\x67\x42", 5), playctrl::FORMAT_ANNEXB},
        {std::string("\x00\x00\x01\xE0\x00", 5), playctrl::FORMAT_UNSUPPORTED},  // a bare PES packet
        {std::string("IMKH\x01\x02", 6), playctrl::FORMAT_UNSUPPORTED},
        {std::string("\x00\x00\x01\xBA", 4), playctrl::FORMAT_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, DetectFormat(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()))
            << ::testing::PrintToString(c.bytes);
}

// Feeds the framer random pieces and joins what it hands out, which must give the stream back byte
// for byte.
TEST(PlayCtrlStream, AProgramStreamCutAnywhereComesOutAsWholeUnitsWithGarbageSkipped)
{
    orxtest::TempDir dir;
    std::string ps = dir / "clip.mpg";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 30 "
                                     "-c:v libx264 -pix_fmt yuv420p -f mpeg " + ps));
    std::string stream = orxtest::ReadFileBytes(ps);
    ASSERT_GT(stream.size(), 4000u);
    // The junk begins with a start code that is no pack header and ends in two zeros that run into
    // the stream's own 00 00 01 BA, so the framer has to find the exact byte where the stream
    // begins. The length is given because the text holds zero bytes.
    std::string garbage("\x00\x00\x01\x00junk\x00\x00", 10);
    std::string fed = garbage + stream;

    // A fixed seed, so a failing cut can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> piece(1, 1500);
    CPsFramer framer;
    std::string out;
    std::vector<uint8_t> units;
    for (size_t at = 0; at < fed.size();) {
        // The last piece is clamped to what is left; without that the read would pass the end of
        // the buffer.
        size_t n = std::min(piece(rng), fed.size() - at);
        framer.Append(reinterpret_cast<const uint8_t *>(fed.data()) + at, n);
        at += n;
        // A piece may complete no unit, and then there is nothing to take. The vector holds just
        // the newly completed units each time; if it kept older ones, the appended output would
        // contain them twice.
        if (framer.TakeUnits(units)) {
            // Every take starts a unit.
            ASSERT_EQ(0, units[0]);
            ASSERT_EQ(0, units[1]);
            ASSERT_EQ(1, units[2]);
            out.append(units.begin(), units.end());
        }
    }
    // Exactly the ten junk bytes are counted as skipped. The equality below also shows that the
    // last unit comes out without a flush.
    EXPECT_EQ(garbage.size(), framer.Skipped());
    EXPECT_EQ(stream, out);
}

TEST(PlayCtrlPorts, TheSourceBufferRefusesWhatItCannotHoldAndTheStreamNeedsAFortyByteHeader)
{
    // In scripted mode the port records its input, which GetPortState returns below, so plain text
    // can stand in for a stream. The mode is shared by the process and is switched off again at
    // the end.
    PlayCtrlSetScripted(true);
    Received r;
    int32_t port = -1;
    ASSERT_TRUE(PlayM4_GetPort(&port));
    uint8_t header[PLAYM4_HEADER_SIZE] = {};
    EXPECT_FALSE(Input(port, "abc"));  // no stream yet
    EXPECT_FALSE(PlayM4_Play(port, nullptr));
    // Each refusal breaks one condition: a header of 39 bytes, then a buffer of size 0. Neither
    // leaves the stream open, since the correct call after them succeeds.
    EXPECT_FALSE(PlayM4_OpenStream(port, header, 39, 10));
    EXPECT_FALSE(PlayM4_OpenStream(port, header, 40, 0));
    ASSERT_TRUE(PlayM4_OpenStream(port, header, 40, 10));
    EXPECT_FALSE(PlayM4_OpenStream(port, header, 40, 10));  // already open
    // Six of ten bytes are used. Five more would make 11 and are refused whole, not cut to four;
    // the four after that fill the buffer exactly.
    EXPECT_TRUE(Input(port, "123456"));
    EXPECT_FALSE(Input(port, "78901"));  // 11 bytes would not fit
    EXPECT_TRUE(Input(port, "7890"));
    // Resetting empties the buffer, so ten bytes fit again. The record of accepted input is not
    // cleared: it holds both runs and nothing of the refused piece.
    EXPECT_TRUE(PlayM4_ResetSourceBuffer(port));
    EXPECT_TRUE(Input(port, "abcdefghij"));
    std::vector<uint8_t> input = PlayCtrlGetPortState(port).input;
    EXPECT_EQ("1234567890abcdefghij", std::string(input.begin(), input.end()));
    ClosePort(port);
    EXPECT_FALSE(PlayCtrlGetPortState(port).inUse);
    PlayCtrlSetScripted(false);
}

TEST(PlayCtrlPorts, PortsAreTakenLowestFirstUntilNoneIsLeftAndStopEndsTheThread)
{
    PlayCtrlTakeCalls();
    std::vector<int32_t> ports;
    int32_t port = -1;
    // Takes ports until the table is full. The count below matches PLAYM4_MAX_PORTS only if the
    // tests before this one gave their ports back.
    while (PlayM4_GetPort(&port))
        ports.push_back(port);
    ASSERT_EQ(static_cast<size_t>(PLAYM4_MAX_PORTS), ports.size());
    EXPECT_EQ(0, ports.front());
    // Port 5 is now the one free port, so the next PlayM4_GetPort has to return it; freeing it
    // twice fails the second time.
    EXPECT_TRUE(PlayM4_FreePort(5));
    EXPECT_FALSE(PlayM4_FreePort(5));
    ASSERT_TRUE(PlayM4_GetPort(&port));
    EXPECT_EQ(5, port);
    // The ports go back before OpenPort needs one.
    for (int32_t p : ports)
        PlayM4_FreePort(p);

    Received r;
    port = OpenPort(&r);
    EXPECT_TRUE(PlayCtrlGetPortState(port).playing);
    EXPECT_TRUE(PlayM4_Stop(port));
    EXPECT_FALSE(PlayCtrlGetPortState(port).playing);
    EXPECT_TRUE(PlayM4_Stop(port));  // nothing left to stop
    EXPECT_TRUE(PlayM4_CloseStream(port));
    // Closing twice fails, whereas stopping twice succeeds.
    EXPECT_FALSE(PlayM4_CloseStream(port));
    EXPECT_TRUE(PlayM4_FreePort(port));
}

TEST(PlayCtrlPorts, InputOfAnotherFormatIsRefusedWithOneLineUntilTheBufferIsReset)
{
    Received r;
    int32_t port = OpenPort(&r);
    orxtest::LogCapture log;
    // Two zero bytes can begin either format, so the port keeps them and judges them together with
    // the next piece.
    EXPECT_TRUE(Input(port, std::string("\x00\x00", 2)));  // too short to tell: kept
    EXPECT_FALSE(Input(port, "IMKH private bytes"));
    // This piece would be valid on its own, but the verdict on the stream stands until the source
    // buffer is reset.
    EXPECT_FALSE(Input(port, std::string("\x00\x00\x00\x01\x67", 5)));
    std::string lines = log.Lines();
    size_t first = lines.find("neither a program stream nor H.264 Annex-B");
    ASSERT_NE(std::string::npos, first);
    // The search goes on one character past the first match, so a second line from the two refused
    // pieces would be found.
    EXPECT_EQ(std::string::npos, lines.find("neither a program stream", first + 1));
    EXPECT_TRUE(PlayM4_ResetSourceBuffer(port));
    EXPECT_TRUE(Input(port, std::string("\x00\x00\x00\x01\x67", 5)));
    ClosePort(port);
}

TEST(PlayCtrlPorts, ScriptedFramesComeFromThePortsThreadAndAudioOnlyWithSound)
{
    PlayCtrlSetScripted(true);
    Received r;
    int32_t port = OpenPort(&r);
    // A 4x2 YV12 picture takes 8 luma bytes and one byte for each chroma plane, ten in all, which
    // is the length of the scripted text.
    PLAYM4_FRAME_INFO picture{4, 2, 40, PLAYM4_OUT_YV12, 25, 0};
    PLAYM4_FRAME_INFO audio{1, 16, 40, PLAYM4_OUT_AUDIO8K, 8000, 0};
    PLAYM4_FRAME_INFO odd{4, 2, 40, PLAYM4_OUT_RGB32, 25, 0};
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "yyyyyyyyvu", 10, picture));
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "pcm", 3, audio));
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "rgb", 3, odd));
    // The port must be idle before sound is stopped. Otherwise the first audio frame might still
    // be queued and be dropped along with the second.
    ASSERT_TRUE(PlayCtrlWaitIdle(port, kWaitMs));
    ASSERT_TRUE(PlayM4_StopSoundShare(port));
    ASSERT_TRUE(PlayCtrlScriptFrame(port, "pcm", 3, audio));
    ASSERT_TRUE(PlayCtrlWaitIdle(port, kWaitMs));
    ClosePort(port);
    PlayCtrlSetScripted(false);

    // Four frames were scripted and three arrive: the second audio frame is missing because sound
    // was off.
    ASSERT_EQ(3u, r.infos.size());
    EXPECT_EQ((std::vector<std::string>{"yyyyyyyyvu", "pcm", "rgb"}), r.data);
    EXPECT_EQ(PLAYM4_OUT_RGB32, r.infos[2].nType);
    for (std::thread::id id : r.threads)
        EXPECT_NE(std::this_thread::get_id(), id);
}

TEST(PlayCtrlDecode, AnAnnexBStreamFedInPiecesGivesYv12PicturesEqualToFfmpegs)
{
    orxtest::TempDir dir;
    std::string clip = dir / "clip.h264";
    // B-frames make the decoding order differ from the display order, so the port has to reorder
    // pictures to match ffmpeg's output one by one.
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 20 "
                                     "-c:v libx264 -pix_fmt yuv420p -bf 2 -f h264 " + clip));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -i " + clip + " -f rawvideo -pix_fmt yuv420p " +
                                     (dir / "ref.yuv")));
    std::string ref = orxtest::ReadFileBytes(dir / "ref.yuv");
    // One 4:2:0 picture of 176x144 is 38016 bytes.
    const size_t kPicture = 176 * 144 * 3 / 2;
    ASSERT_EQ(20 * kPicture, ref.size());

    Received r;
    int32_t port = OpenPort(&r);
    std::string bytes = orxtest::ReadFileBytes(clip);
    // Pieces of 777 bytes cut NAL units at arbitrary places; substr shortens the last one.
    for (size_t at = 0; at < bytes.size(); at += 777)
        ASSERT_TRUE(Input(port, bytes.substr(at, 777)));
    // Lets the port's thread work through the queued input before ClosePort stops it.
    ASSERT_TRUE(PlayCtrlWaitIdle(port, kWaitMs));
    ClosePort(port);

    // Nothing flushes a live stream: the last pictures may stay inside the decoder.
    ASSERT_GE(r.infos.size(), 15u);
    for (size_t i = 0; i < r.infos.size(); ++i) {
        const PLAYM4_FRAME_INFO &info = r.infos[i];
        EXPECT_EQ(PLAYM4_OUT_YV12, info.nType);
        EXPECT_EQ(176, info.nWidth);
        EXPECT_EQ(144, info.nHeight);
        EXPECT_EQ(25, info.nFrameRate);
        // Stamps are milliseconds counted from the first picture, 40 apart at 25 per second:
        // picture 3 has 120.
        EXPECT_EQ(static_cast<int32_t>(i * 40), info.nStamp);
        std::string want = ref.substr(i * kPicture, kPicture);
        // ffmpeg writes Y, U, V and the port gives Y, V, U, so the chroma planes are swapped. Luma
        // is 25344 bytes, U starts there and V starts at 25344 * 5 / 4 = 31680, each 6336 long.
        std::string yv12 = want.substr(0, 176 * 144) + want.substr(176 * 144 * 5 / 4, 176 * 144 / 4) +
                           want.substr(176 * 144, 176 * 144 / 4);
        // Digests are compared so that a mismatch prints two short strings instead of two whole
        // pictures.
        EXPECT_EQ(Md5(yv12), Md5(r.data[i])) << "picture " << i;
    }
}
