// The audio encoders on their own, their output checked by independent decoders: G.711 against
// ffmpeg's pcm_alaw and pcm_mulaw, Opus through libopus back to the input tone, AAC rewrapped as
// ADTS and decoded by ffmpeg. Then the frame time stamps as one table, the AU-header section,
// and what a bad configuration costs.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvf/plugin/aencode/audio_encoder/audio_encoder_aac.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_g711.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_opus.h"
#include "qvf/plugin/aencode/aencode_test_util.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

using aenctest::Bytes;
using aenctest::Collector;
using aenctest::FeedChunks;
using aenctest::Tone;

namespace {

// Drives the encoder classes directly, without the service around them. Params builds a
// configuration, FeedChunks cuts the PCM into chunks and a Collector takes the frames, strips
// these 88 reserved bytes and releases the blocks. The order is SetHandler, Init, Encode through
// FeedChunks, then Uninit, which is also called after a failed Init. AdtsHeader and Samples
// convert between what the encoders produce and what the outside decoder reads and writes.
const int kReserve = 88;

CAudioEncParams Params(int rate, int channels, int bitRate = 32000)
{
    CAudioEncParams p;
    p.nSampleRate = rate;
    p.nChannels = channels;
    p.nBitsPerSample = 16;
    p.nHeaderReserve = kReserve;
    p.nBitRate = bitRate;
    p.nComplexity = 8;
    p.nInbandFec = 0;
    return p;
}

std::string Joined(const std::vector<aenctest::Frame> &frames)
{
    // Used for G.711, where each byte stands for one sample, so joined chunks equal one encoding
    // of the whole input.
    std::string out;
    for (const auto &f : frames)
        out += f.payload;
    return out;
}

std::vector<int16_t> Samples(const std::string &bytes)
{
    // An odd last byte is dropped, as the size is halved rounding down.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// An ADTS header for an AAC-LC access unit of the given size.
std::string AdtsHeader(size_t unit, int rate, int channels)
{
    // The position in this table is the frequency index of the ADTS header: 48000 gives 3 and 8000
    // gives 11.
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    int index = 0;
    // The search has no end of its own, so the rate must be one from the table.
    while (rates[index] != rate)
        ++index;
    // The length field counts the 7 header bytes as well: a 200-byte unit is written as 207.
    const size_t len = unit + 7;
    std::string h(7, '\0');
    h[0] = static_cast<char>(0xFF);
    // The sync word's last four bits, then MPEG-4 and no checksum, which is why the header has 7
    // bytes and not 9.
    h[1] = static_cast<char>(0xF1);
    // Profile, frequency index and the top bit of the channel count share this byte; 8000 Hz mono
    // gives 0x40 | 0x2C | 0 = 0x6C.
    h[2] = static_cast<char>((1 << 6) | (index << 2) | (channels >> 2));
    h[3] = static_cast<char>(((channels & 3) << 6) | static_cast<int>(len >> 11));
    // The 13-bit length is spread over three bytes. For 207 the top two bits are 0, this byte is
    // 207 >> 3 = 0x19, and the low three bits, 7, make the next byte 0xE0 | 0x1F = 0xFF.
    h[4] = static_cast<char>((len >> 3) & 0xFF);
    h[5] = static_cast<char>(((len & 7) << 5) | 0x1F);
    h[6] = static_cast<char>(0xFC);
    return h;
}

TEST(AudioEncoders, G711ChunksEqualFfmpegsAlawAndMulaw)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
    orxtest::TempDir dir("aencg711");
    // Loud enough to reach every segment of both laws, with a negative half.
    const std::string pcm = Bytes(Tone(8000, 1, 0.4, 300, 30000));
    const std::string raw = dir / "in.raw";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(raw, std::ios::binary) << pcm;
    struct Case {
        const char *codec;
        const char *format;
        std::unique_ptr<CAudioEncBase> enc;
    };
    Case cases[] = {{"pcm_alaw", "alaw", std::make_unique<CAudioEncG711A>()},
                    {"pcm_mulaw", "mulaw", std::make_unique<CAudioEncG711U>()}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.codec);
        Collector sink(kReserve);
        c.enc->SetHandler(&sink);
        const CAudioEncParams p = Params(8000, 1);
        ASSERT_EQ(c.enc->Init(&p), 0);
        FeedChunks(*c.enc, sink, pcm, 640, 1000, 40);
        // 0.4 s is 3200 samples or 6400 bytes, which makes ten chunks and, with no buffering in
        // G.711, ten frames.
        ASSERT_EQ(sink.frames.size(), pcm.size() / 640);
        for (size_t i = 0; i < sink.frames.size(); ++i) {
            EXPECT_EQ(sink.frames[i].payload.size(), 320u);
            EXPECT_EQ(sink.frames[i].timeStampMs, 1000u + 40u * i);  // the chunk's own stamp
        }
        const std::string peer = orxtest::ShellOutput("ffmpeg -v error -f s16le -ar 8000 -ac 1 -i '" + raw +
                                                      "' -c:a " + c.codec + " -f " + c.format + " -");
        // Compared as a plain condition, which keeps the binary strings out of the failure text.
        EXPECT_TRUE(Joined(sink.frames) == peer) << "differs from ffmpeg's " << c.codec;
        c.enc->Uninit();
    }
}

TEST(AudioEncoders, OpusFramesDecodeWithLibopusToTheInputTone)
{
    struct Case {
        int rate, channels;
        uint32_t frameSamples, frameBytes;
    };
    // Both rows are 60 ms frames: 16000 x 0.06 = 960 samples or 1920 bytes in mono, and 48000 x
    // 0.06 = 2880 samples per channel, 11520 bytes in stereo.
    for (const Case &c : {Case{16000, 1, 960, 1920}, Case{48000, 2, 2880, 11520}}) {
        SCOPED_TRACE(c.rate);
        CAudioEncOpus enc;
        Collector sink(kReserve);
        enc.SetHandler(&sink);
        const CAudioEncParams p = Params(c.rate, c.channels, 64000);
        ASSERT_EQ(enc.Init(&p), 0);
        EXPECT_EQ(enc.GetFrameSamples(), c.frameSamples);
        EXPECT_EQ(enc.GetFrameBytes(), c.frameBytes);
        const std::vector<int16_t> tone = Tone(c.rate, c.channels, 1.2);
        // Chunks of 640 bytes are smaller than a frame, so 3 of them fill one in the first row and
        // 18 in the second; this exercises the buffering between calls.
        FeedChunks(enc, sink, Bytes(tone), 640, 0, 0);
        ASSERT_EQ(sink.frames.size(), tone.size() * 2 / c.frameBytes);
        EXPECT_EQ(sink.badBlocks, 0);

        int err = 0;
        // One decoder takes all frames in order, because Opus carries state from packet to packet.
        OpusDecoder *dec = opus_decoder_create(c.rate, c.channels, &err);
        ASSERT_EQ(err, OPUS_OK);
        std::vector<int16_t> decoded;
        std::vector<int16_t> buf(c.frameSamples * static_cast<uint32_t>(c.channels));
        for (const auto &f : sink.frames) {
            const int n = opus_decode(dec, reinterpret_cast<const unsigned char *>(f.payload.data()),
                                      static_cast<opus_int32>(f.payload.size()), buf.data(), static_cast<int>(c.frameSamples), 0);
            ASSERT_EQ(n, static_cast<int>(c.frameSamples));
            decoded.insert(decoded.end(), buf.begin(), buf.end());
        }
        opus_decoder_destroy(dec);
        // The first frame is skipped as start-up and the next four are compared. The lag may reach
        // 10 ms, 160 samples at 16 kHz, to absorb the codec's delay.
        EXPECT_GT(aenctest::ToneCorrelation(decoded, c.channels, tone, c.channels, c.frameSamples, c.frameSamples * 4,
                                            static_cast<size_t>(c.rate) / 100),
                  0.95);
        enc.Uninit();
    }
}

TEST(AudioEncoders, AacUnitsBehindAuHeadersDecodeWithFfmpegToTheInputTone)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
    orxtest::TempDir dir("aencaac");
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const int rate = 48000;
        CAudioEncAAC enc;
        Collector sink(kReserve);
        enc.SetHandler(&sink);
        const CAudioEncParams p = Params(rate, channels);
        ASSERT_EQ(enc.Init(&p), 0);
        const std::vector<int16_t> tone = Tone(rate, channels, 1.0);
        // 1920 bytes are 960 samples in mono and 480 per channel in stereo, neither a multiple of
        // AAC's 1024, so frames straddle chunks.
        FeedChunks(enc, sink, Bytes(tone), 1920, 0, 0);
        // The encoder's look-ahead keeps the last frame back.
        ASSERT_GE(sink.frames.size(), tone.size() / static_cast<size_t>(channels) / 1024 - 1);
        std::string adts;
        for (const auto &f : sink.frames) {
            const auto *u = reinterpret_cast<const uint8_t *>(f.payload.data());
            // The four header bytes are read next, and a unit of no bytes would not be a frame.
            ASSERT_GT(f.payload.size(), 4u);
            EXPECT_EQ(u[0], 0x00);
            // The first two bytes give the length of the header section in bits: 0x0010 is 16,
            // that is one header of two bytes.
            EXPECT_EQ(u[1], 0x10);
            // The unit's size takes 13 bits, eight here and the upper five of the next byte; the
            // three bits left over are the index, 0 for a single unit.
            const size_t au = (static_cast<size_t>(u[2]) << 5) | (u[3] >> 3);
            EXPECT_EQ(au, f.payload.size() - 4);
            EXPECT_EQ(u[3] & 0x07, 0);
            // ffmpeg cannot read bare units from a file, so the four bytes are replaced by an ADTS
            // header that frames the same unit.
            adts += AdtsHeader(au, rate, channels) + f.payload.substr(4);
        }
        const std::string file = dir / ("tone" + std::to_string(channels) + ".aac");
        std::ofstream(file, std::ios::binary) << adts;
        const std::vector<int16_t> decoded = Samples(orxtest::ShellOutput("ffmpeg -v error -i '" + file + "' -f s16le -"));
        // Half the tone leaves 24000 samples per channel, enough for the 4096 + 4096 + 3072 that
        // the comparison below can reach.
        ASSERT_GT(decoded.size(), tone.size() / 2);
        EXPECT_GT(aenctest::ToneCorrelation(decoded, channels, tone, channels, 4096, 4096, 2048 + 1024), 0.95);
        enc.Uninit();
    }
}

// Frame stamps: the chunk's stamp less the duration of the chunk's bytes still unconsumed.
TEST(AudioEncoders, FrameTimeStampsFollowTheChunkThatCompletesThem)
{
    struct Case {
        const char *name;
        // A factory and not an object, so each row starts with an encoder that has no PCM
        // buffered.
        std::function<CAudioEncBase *()> make;
        int rate, channels;
        size_t chunk;
        size_t chunks;
        unsigned firstOutStamp;  // chunks stamped 1000, 1040, ...
        size_t earliestChunk;    // no frame before this chunk
    };
    const Case cases[] = {
        // 2048 bytes a frame: the fourth chunk completes it with 512 bytes (32 ms) left over.
        {"aac 8 kHz", [] { return new CAudioEncAAC; }, 8000, 1, 640, 12, 1120 - 32, 3},
        // 1920 bytes a frame: a 1920-byte chunk completes one frame with its own stamp.
        {"opus 16 kHz", [] { return new CAudioEncOpus; }, 16000, 1, 1920, 3, 1000, 0},
        // 11520 bytes a frame at 48 kHz stereo: the third 3840-byte chunk completes it.
        {"opus 48 kHz stereo", [] { return new CAudioEncOpus; }, 48000, 2, 3840, 6, 1080, 2},
        {"g711", [] { return new CAudioEncG711A; }, 8000, 1, 640, 2, 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CAudioEncBase> enc(c.make());
        Collector sink(kReserve);
        enc->SetHandler(&sink);
        const CAudioEncParams p = Params(c.rate, c.channels);
        ASSERT_EQ(enc->Init(&p), 0);
        // The tone is cut to whole chunks, 12 x 640 = 7680 bytes in the first row, so each chunk's
        // stamp covers the same number of bytes.
        const std::string pcm = Bytes(Tone(c.rate, c.channels, 1.0)).substr(0, c.chunk * c.chunks);
        FeedChunks(*enc, sink, pcm, c.chunk, 1000, 40, 77);
        ASSERT_FALSE(sink.frames.empty());
        EXPECT_EQ(sink.frames[0].timeStampMs, c.firstOutStamp);
        // Only a lower limit, because an encoder with look-ahead may deliver the frame some chunks
        // later; its stamp must still be that of the chunk that completed it.
        EXPECT_GE(sink.frames[0].afterChunk, c.earliestChunk);
        EXPECT_EQ(sink.frames[0].energy, 77u);
        enc->Uninit();
    }
}

TEST(AudioEncoders, AuHeaderSectionCarriesTheUnitSizeAndDropsAnAdtsHeader)
{
    // The filler does not start like an ADTS sync word, so this packet must be taken as a bare
    // unit and kept whole.
    std::vector<uint8_t> raw(200, 0x21);
    std::vector<uint8_t> adts(207, 0x21);
    const std::string h = AdtsHeader(200, 8000, 1);
    std::memcpy(adts.data(), h.data(), 7);
    for (const auto *packet : {&raw, &adts}) {
        // Six bytes longer than the result and filled with another value, so bytes that were not
        // written stand out.
        std::vector<uint8_t> out(210, 0xEE);
        const uint32_t n = CAudioEncAAC::WriteAuPayload(packet->data(), static_cast<uint32_t>(packet->size()), out.data());
        ASSERT_EQ(n, 204u);
        // 200 shifted left by the 3 index bits is 1600, or 0x0640, the last two bytes here. The
        // ADTS packet gives the same, since its 7 header bytes are not counted.
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0x00, 0x10, 0x06, 0x40}));
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 204), raw);
    }
    EXPECT_EQ(CAudioEncAAC::AuPayloadBytes(raw.data(), 0), 0u);
    // 13 bits reach 8191. The buffer holds just 200 bytes, so the size must be refused without
    // reading the packet to its stated end.
    EXPECT_EQ(CAudioEncAAC::AuPayloadBytes(raw.data(), 8192), 0u);  // past 13 bits
}

TEST(AudioEncoders, BadConfigurationsFailInitAndLaterPcmIsIgnored)
{
    orxtest::LogCapture log;
    struct Case {
        const char *name;
        std::function<CAudioEncBase *()> make;
        CAudioEncParams params;
        const char *line;
    };
    CAudioEncParams eightBits = Params(16000, 1);
    eightBits.nBitsPerSample = 8;
    // The rows fail at different depths: three are turned away by the encoder's own PCM check,
    // while 44100 Hz and 1234 Hz pass it and are rejected by libopus and by FFmpeg when the codec
    // is opened.
    const Case cases[] = {
        {"opus 44100", [] { return new CAudioEncOpus; }, Params(44100, 1), "opus_encoder_create failed: invalid argument, sample 44100"},
        {"opus 3 channels", [] { return new CAudioEncOpus; }, Params(48000, 3), "unsupported PCM"},
        {"opus 8 bits", [] { return new CAudioEncOpus; }, eightBits, "unsupported PCM"},
        {"aac 8 bits", [] { return new CAudioEncAAC; }, eightBits, "unsupported PCM"},
        {"aac 1234 Hz", [] { return new CAudioEncAAC; }, Params(1234, 1), "avcodec_open2"},
    };
    // 38400 bytes, more than three of the largest Opus frames, so an empty sink cannot be put down
    // to a frame still filling.
    const std::string pcm = Bytes(Tone(48000, 2, 0.2));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CAudioEncBase> enc(c.make());
        Collector sink(kReserve);
        enc->SetHandler(&sink);
        EXPECT_EQ(enc->Init(&c.params), -1);
        EXPECT_NE(log.Take().find(c.line), std::string::npos) << c.line;
        FeedChunks(*enc, sink, pcm, 3840, 0, 40);
        EXPECT_TRUE(sink.frames.empty());
        // Uninit has to cope with an encoder whose Init stopped halfway.
        enc->Uninit();
    }
}

}  // namespace
