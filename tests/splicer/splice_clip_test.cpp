// An H.264 clip made by ffmpeg in the test, packetised by real RTP payloaders — GStreamer's
// rtph264pay (with and without aggregation, written through rtpstreampay) and FFmpeg's RTP
// muxer (caught on 127.0.0.1 by a python3 recorder) — and spliced back: the frames handed on
// carry the clip's NAL units in order, with frame kinds by the clip's picture types.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "splicer/frame_recorder.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace {

using splicertest::Bytes;
using splicertest::FrameRecorder;

bool RunCommand(const std::string &command) { return std::system(command.c_str()) == 0; }

bool HaveTools()
{
    return RunCommand("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && "
               "command -v gst-launch-1.0 >/dev/null && command -v python3 >/dev/null");
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packets of a capture where each is led by its 16-bit big-endian length.
std::vector<Bytes> ReadFramedPackets(const std::string &path)
{
    const Bytes all = ReadFile(path);
    std::vector<Bytes> packets;
    for (size_t pos = 0; pos + 2 <= all.size();) {
        const size_t len = (size_t(all[pos]) << 8) | all[pos + 1];
        if (pos + 2 + len > all.size())
            break;
        packets.emplace_back(all.begin() + pos + 2, all.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    return packets;
}

// The NAL units of an Annex B stream (start codes of 3 or 4 bytes), delimiters left out.
std::vector<Bytes> NalUnits(const Bytes &stream)
{
    std::vector<size_t> starts; // first byte of each unit
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (k + 1 < starts.size() && end > starts[k] && stream[end - 1] == 0)
            --end; // the zero byte of a 4-byte start code
        Bytes unit(stream.begin() + starts[k], stream.begin() + end);
        if (!unit.empty() && (unit[0] & 0x1F) != 9)
            units.push_back(unit);
    }
    return units;
}

// The stream with 4-byte start codes and each parameter set kept only where it first appears.
Bytes WithoutRepeatedParameterSets(const Bytes &stream)
{
    Bytes out;
    bool seen[32] = {false};
    for (const Bytes &unit : NalUnits(stream)) {
        const int type = unit[0] & 0x1F;
        if ((type == 7 || type == 8) && seen[type])
            continue;
        seen[type] = true;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

std::string Capture(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, n);
        ::pclose(pipe);
    }
    return out;
}

class SpliceClip : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "ffmpeg, ffprobe, gst-launch-1.0 or python3 missing";
        // One second at 25 fps, I pictures every 10 frames, no B pictures (RTP time stamps
        // then rise with the decoding order).
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi "
                        "-i testsrc=size=320x240:rate=25 -frames:v 25 -c:v libx264 -bf 0 -g 10 "
                        "-pix_fmt yuv420p -f h264 '" + m_dir / "clip.264" + "'"));
        // The encoder repeats the parameter sets before every IDR picture; keeping only the
        // first ones gives frames of all three kinds (led by parameter sets, intra, other).
        m_source = WithoutRepeatedParameterSets(ReadFile(m_dir / "clip.264"));
        ASSERT_FALSE(m_source.empty());
        std::ofstream(m_dir / "clip.264", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(m_source.data()), std::streamsize(m_source.size()));
        std::istringstream types(Capture("ffprobe -v error -select_streams v "
                                         "-show_entries frame=pict_type -of csv=p=0 '" +
                                         m_dir / "clip.264" + "'"));
        for (std::string line; std::getline(types, line);) {
            if (!line.empty())
                m_pictTypes.push_back(line[0]);
        }
        ASSERT_EQ(m_pictTypes.size(), 25u);
    }

    // Packetises the clip with rtph264pay. The clip goes through MPEG-TS first so that the
    // payloader gets time stamps; the TS muxer adds delimiters and puts the parameter sets
    // before every I picture again, so the reference becomes the stream as the TS holds it.
    std::vector<Bytes> GStreamerCapture(const std::string &payloaderOptions)
    {
        const std::string ts = m_dir / "clip.ts", out = m_dir / "gst.rtp";
        EXPECT_TRUE(RunCommand("ffmpeg -nostdin -loglevel error -y -r 25 -i '" + m_dir / "clip.264" +
                        "' -c copy -f mpegts '" + ts + "'"));
        EXPECT_TRUE(RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + ts +
                               "' -c copy -f h264 '" + m_dir / "ts.264" + "'"));
        m_source = ReadFile(m_dir / "ts.264");
        m_paramSetsAtEveryI = true;
        EXPECT_TRUE(RunCommand("gst-launch-1.0 -q filesrc location='" + ts +
                        "' ! tsdemux ! h264parse ! rtph264pay mtu=1200 " + payloaderOptions +
                        " ! rtpstreampay ! filesink location='" + out + "'"));
        return ReadFramedPackets(out);
    }

    // Splices the capture and compares the frames with the clip.
    void CheckSplicedFrames(const std::vector<Bytes> &packets)
    {
        ASSERT_FALSE(packets.empty());
        CSplice *splice = CSpliceFactory::CreateSplice(1);
        ASSERT_NE(splice, nullptr);
        FrameRecorder rec(40);
        splice->SetFrameHandler(&rec);
        splice->SetMediaHead(40);
        for (const Bytes &p : packets)
            EXPECT_EQ(splice->Recive(p.data(), uint32_t(p.size())), 0);
        EXPECT_EQ(splice->Flush(), 0);
        CSpliceFactory::ReleaseSplice(splice);

        Bytes joined;
        for (const auto &frame : rec.frames)
            joined.insert(joined.end(), frame.data.begin(), frame.data.end());
        EXPECT_TRUE(NalUnits(joined) == NalUnits(m_source))
            << NalUnits(joined).size() << " units spliced, " << NalUnits(m_source).size()
            << " in the clip";
        ASSERT_EQ(rec.frames.size(), m_pictTypes.size());
        for (size_t i = 0; i < rec.frames.size(); ++i) {
            const uint32_t kind =
                i == 0 ? 2 : m_pictTypes[i] != 'I' ? 3 : m_paramSetsAtEveryI ? 2 : 1;
            EXPECT_EQ(rec.frames[i].kind, kind) << "frame " << i;
        }
        EXPECT_EQ(rec.events.find('D'), std::string::npos) << rec.events;
    }

    static bool HasAggregate(const std::vector<Bytes> &packets)
    {
        for (const Bytes &p : packets) {
            if (p.size() > 12 && (p[12] & 0x1F) == 24)
                return true;
        }
        return false;
    }

    orxtest::TempDir m_dir;
    Bytes m_source;
    std::vector<char> m_pictTypes;
    bool m_paramSetsAtEveryI = false;
};

TEST_F(SpliceClip, GStreamerSingleUnitsAndFragmentsGiveTheClipBack)
{
    const std::vector<Bytes> packets = GStreamerCapture("");
    EXPECT_FALSE(HasAggregate(packets));
    CheckSplicedFrames(packets);
}

TEST_F(SpliceClip, GStreamerZeroLatencyAggregatesGiveTheClipBack)
{
    const std::vector<Bytes> packets = GStreamerCapture("aggregate-mode=zero-latency");
    EXPECT_TRUE(HasAggregate(packets));
    CheckSplicedFrames(packets);
}

TEST_F(SpliceClip, FFmpegRtpOverLoopbackGivesTheClipBack)
{
    const std::string capture = m_dir / "udp.rtp";
    const std::string recorder = std::string(ORX_TEST_SOURCE_DIR) + "/rtp_udp_recorder.py";
    FILE *rec = ::popen(("python3 '" + recorder + "' '" + capture + "'").c_str(), "r");
    ASSERT_NE(rec, nullptr);
    char line[64] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, rec), nullptr);
    const int port = std::atoi(line);
    ASSERT_GT(port, 0);
    // RTCP goes to the same port, where the recorder leaves it out.
    const std::string url =
        "rtp://127.0.0.1:" + std::to_string(port) + "?rtcpport=" + std::to_string(port);
    EXPECT_TRUE(RunCommand("ffmpeg -nostdin -loglevel error -r 25 -i '" + m_dir / "clip.264" +
                    "' -c copy -pkt_size 1200 -f rtp '" + url + "' > '" + m_dir / "clip.sdp" +
                    "'"));
    // Loopback keeps datagram order: the end mark arrives after every packet.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "END", 3, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    EXPECT_NE(std::fgets(line, sizeof line, rec), nullptr); // the packet count
    EXPECT_EQ(::pclose(rec), 0);

    const std::vector<Bytes> packets = ReadFramedPackets(capture);
    EXPECT_TRUE(HasAggregate(packets));
    CheckSplicedFrames(packets);
}

} // namespace
