// Shared pieces of the video encode tests: synthetic pictures in Rc blocks (a moving gradient
// with a flat colour patch), a handler that keeps what an encoder produces, and ffprobe's view of
// an Annex B stream.
#ifndef TESTS_QVF_PLUGIN_VENCODE_VENCODE_TEST_UTIL_H_
#define TESTS_QVF_PLUGIN_VENCODE_VENCODE_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vencode/video_encoder/video_enc_base.h"
#include "support/orx_test_media.h"

namespace venctest {

// Supplies both ends of an encoder test. MakeFrame builds the picture handed to the encoder, and
// Collector receives the encoded packets and open results through the handler callbacks. For a
// check by an outside decoder, Collector::AnnexB joins the payloads, WriteFile puts them on disk
// and ProbeStream parses what ffprobe prints about that file, so the file must be written before
// it is probed.
struct Yuv {
    uint8_t y, u, v;
};

// A w x h picture of type (3, 9 planar, 4 NV12, 13 NV21), captured at ms: a luma gradient that
// moves with n (with noise of that amplitude added, new for every n), chroma u/v everywhere.
// Count 1, the caller's.
inline CYUVFrame *MakeFrame(int w, int h, int type, uint64_t ms, int n = 0, Yuv chroma = {0, 90, 200},
                            int noise = 0)
{
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t head = FrameHeadroom<CYUVFrame>();
    // The frame object and its pixels share one block, so m_pData has no allocation of its own. At
    // 320x180 the pixels take 57600 * 3 / 2 = 86400 bytes after the headroom.
    void *block = RcAllocWithContext(nullptr, head + area * 3 / 2);
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + head;
    f->m_nDataLen = static_cast<uint32_t>(area * 3 / 2);
    f->m_nWidth = static_cast<uint32_t>(w);
    f->m_nHeight = static_cast<uint32_t>(h);
    f->m_nStride = static_cast<uint32_t>(w);
    f->m_nType = type;
    f->m_ullTimeStamp = ms;
    // Seeding from n alone makes the noise repeatable from run to run while still differing
    // between pictures.
    uint32_t seed = 2463534242u + static_cast<uint32_t>(n) * 7919u;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int v = (r + c + 4 * n) & 0xFF;
            if (noise) {
                seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                // Halving and shifting puts the gradient in 64..191, leaving room for the noise:
                // 40 adds -20..19, giving 44..210. Amplitudes up to 129 stay within a byte; larger
                // ones would wrap in the cast below.
                v = (v / 2 + 64) + static_cast<int>(seed % static_cast<uint32_t>(noise)) - noise / 2;
            }
            f->m_pData[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(v);
        }
    uint8_t *chromaPlane = f->m_pData + area;
    if (type == PIC_NV12 || type == PIC_NV21) {
        const uint8_t first = type == PIC_NV12 ? chroma.u : chroma.v;
        const uint8_t second = type == PIC_NV12 ? chroma.v : chroma.u;
        // Chroma is interleaved in pairs at quarter resolution, so w and h are expected to be
        // even.
        for (size_t i = 0; i < area / 2; i += 2) {
            chromaPlane[i] = first;
            chromaPlane[i + 1] = second;
        }
    } else {
        std::memset(chromaPlane, chroma.u, area / 4);
        std::memset(chromaPlane + area / 4, chroma.v, area / 4);
    }
    return f;
}

struct Packet {
    std::string payload;
    unsigned timeStampMs;
    bool key;
};

// Keeps every packet's payload (behind the reserve) and every open result.
class Collector : public IVideoFrameHandler {
public:
    explicit Collector(int reserve) : m_reserve(reserve) {}
    int OnVideoEncDataCB(char *block, unsigned length, unsigned ts, bool key) override
    {
        // RcIsBlock comes first so that the size is only asked of a real block. A mismatch is
        // counted here for the test to check afterwards.
        if (!RcIsBlock(block) || RcGetSize(block) < static_cast<uint32_t>(m_reserve) + length)
            ++badBlocks;
        // The payload is copied by length, so it survives the block's reuse and keeps its zero
        // bytes.
        packets.push_back({std::string(block + m_reserve, length), ts, key});
        if (keepBlocks) {
            // The extra reference keeps the block from returning to its pool, which lets a test
            // run the pool dry.
            RcRetain(block);
            held.push_back(block);
        }
        return 0;
    }
    int OnVideoEncMsgCB(int flag, int result, int pictureType) override
    {
        results.push_back({flag, result, pictureType});
        return 0;
    }
    ~Collector() override { ReleaseHeld(); }
    // Each entry in held owns one reference. Clearing the list stops the destructor from releasing
    // twice; a test that releases an entry itself must also erase it.
    void ReleaseHeld()
    {
        for (char *b : held)
            RcRelease(b);
        held.clear();
    }
    std::string AnnexB() const
    {
        std::string all;
        for (const Packet &p : packets)
            all += p.payload;
        return all;
    }

    struct Result {
        int flag, result, pictureType;
    };
    std::vector<Packet> packets;
    std::vector<Result> results;
    std::vector<char *> held;
    bool keepBlocks = false;
    int badBlocks = 0;

private:
    // Must equal the nHeaderReserve the encoder was opened with, or payloads are cut at the wrong
    // offset.
    int m_reserve;
};

struct ProbedFrame {
    bool key;
    char pictType;
};

struct Probe {
    std::string codec;
    int width = 0, height = 0;
    std::string profile;
    std::vector<ProbedFrame> frames;
};

// ffprobe's reading of an elementary stream file (format h264 or hevc).
inline Probe ProbeStream(const std::string &path, const std::string &format)
{
    Probe p;
    // Prints bare key=value lines. If ffprobe prints nothing, the Probe keeps its empty and zero
    // defaults.
    std::istringstream s(orxtest::ShellOutput("ffprobe -v error -f " + format + " -select_streams v:0 -show_entries "
                                              "stream=codec_name,width,height,profile -of default=nw=1 " + path));
    for (std::string line; std::getline(s, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "codec_name")
            p.codec = v;
        else if (k == "width")
            p.width = std::stoi(v);
        else if (k == "height")
            p.height = std::stoi(v);
        else if (k == "profile")
            p.profile = v;
    }
    std::istringstream f(orxtest::ShellOutput("ffprobe -v error -f " + format +
                                              " -show_entries frame=key_frame,pict_type -of csv=p=0 " + path));
    for (std::string line; std::getline(f, line);) {
        // A line such as "1,I" has the key flag at index 0 and the picture type at index 2;
        // shorter lines hold no frame.
        if (line.size() < 3)
            continue;
        p.frames.push_back({line[0] == '1', line[2]});
    }
    return p;
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // another program opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace venctest

#endif  // TESTS_QVF_PLUGIN_VENCODE_VENCODE_TEST_UTIL_H_
