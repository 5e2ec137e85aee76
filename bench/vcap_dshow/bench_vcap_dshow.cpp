// The camera source's sample grabber (BufferCB: MJPEG decoding, crop, rotation, conversion into
// a pooled I420 picture, delivery) per frame, beside libyuv's ConvertToI420 called directly with
// the same crop and rotation into a buffer of its own, and for MJPEG beside libavcodec's MJPEG
// decoding alone (what `ffmpeg -c:v mjpeg -i ... -f null -` does per frame, in process), in
// alternating rounds of one run. YUY2, RGB24, YV12 and MJPEG at 640x480, 1280x720 and
// 1920x1080, orientations 0, 0x200 (16:9) and 4 (90 degrees). Samples are made by ffmpeg at
// start-up. Counters: ns per frame of each side and the ratio (ours / peer).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/camera/camera.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vcap_dshow/sample_grabber_callback.h"
#include "qvf/plugin_api/capture_video_interface.h"

#include "bench_pair.h"

namespace {

// Feeds one prepared picture to the camera source's grabber and then to a reference decoder or
// converter, reading the clock between them so each side gets its own time. The format number
// drives everything: it comes in as the first benchmark argument and indexes the name, fourcc and
// pixel format tables, so all of them must keep this enum's order. Samples come from a cache
// shared by all cases, and an empty one makes its case skip. Both sides take the same crop and
// rotation.
enum EFormat { YUY2 = 0, RGB24 = 1, YV12 = 2, MJPEG = 3 };
const char *kNames[] = {"YUY2", "RGB24", "YV12", "MJPEG"};
const uint32_t kFourcc[] = {orxcam::CAM_FMT_YUYV, orxcam::CAM_FMT_BGR24, orxcam::CAM_FMT_YVU420,
                            orxcam::CAM_FMT_MJPEG};

// Returns an empty string when the file cannot be opened, which callers cannot tell from an empty
// file; both count as no sample.
std::string ReadAll(const std::string &path)
{
    std::string bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// One sample of testsrc2 per format and size, made once.
const std::string &Sample(int format, int w, int h)
{
    // Map nodes never move, so the references handed out stay valid as later samples are added. A
    // failed sample is stored too, as an empty string, so ffmpeg is not run again for it.
    static std::map<std::string, std::string> cache;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string key = std::string(kNames[format]) + size;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const std::string path = "/tmp/bench_vcap_dshow_" + key;
    const char *pix[] = {"yuyv422", "bgr24", "yuv420p", "yuvj420p"};
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -pix_fmt " +
                      pix[format] + (format == MJPEG ? " -c:v mjpeg -q:v 3 -f image2 " : " -f rawvideo ") + path;
    std::string bytes = std::system(cmd.c_str()) == 0 ? ReadAll(path) : std::string();
    if (format == YV12 && !bytes.empty()) {
        // ffmpeg wrote Y, U, V, while YV12 wants Y, V, U, so the last two planes change places. At
        // 640x480 a is 307200: V is taken from 384000 and U from 307200, 76800 bytes each.
        const size_t a = static_cast<size_t>(w) * static_cast<size_t>(h);
        bytes = bytes.substr(0, a) + bytes.substr(a * 5 / 4, a / 4) + bytes.substr(a, a / 4);
    }
    return cache[key] = bytes;
}

class CDrop : public ICaptureVideoDataCallback {
public:
    int VideoDataCallback(CYUVFrame *frame) override
    {
        benchmark::DoNotOptimize(frame->m_pData[0]);
        return 0;
    }
};

// libavcodec's MJPEG decoding of one picture per call.
class CPeerDecoder {
public:
    CPeerDecoder()
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        m_ctx = avcodec_alloc_context3(codec);
        // One thread keeps the decoding on the calling thread, as one stream of work to time.
        m_ctx->thread_count = 1;
        avcodec_open2(m_ctx, codec, nullptr);
        m_pkt = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~CPeerDecoder()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_pkt);
        avcodec_free_context(&m_ctx);
    }
    // padded must hold size bytes followed by the zero padding libavcodec may read past the end;
    // size leaves the padding out. The packet only borrows the bytes, so freeing it does not free
    // them.
    bool Decode(const std::string &padded, size_t size)
    {
        m_pkt->data = reinterpret_cast<uint8_t *>(const_cast<char *>(padded.data()));
        m_pkt->size = static_cast<int>(size);
        const bool ok = avcodec_send_packet(m_ctx, m_pkt) == 0 && avcodec_receive_frame(m_ctx, m_frame) == 0;
        // Gives the picture back inside the timed call, so its release counts as part of the
        // peer's cost.
        av_frame_unref(m_frame);
        return ok;
    }

private:
    AVCodecContext *m_ctx = nullptr;
    AVPacket *m_pkt = nullptr;
    AVFrame *m_frame = nullptr;
};

void BM_CameraSample(benchmark::State &state)
{
    const int format = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const uint32_t orientation = static_cast<uint32_t>(state.range(3));
    const std::string &sample = Sample(format, w, h);
    if (sample.empty()) {
        state.SkipWithError("ffmpeg could not make the sample");
        return;
    }
    CMemoryMgr *pool = new CMemoryMgr(8);
    CSampleGrabberCallback grabber;
    CDrop drop;
    grabber.SetConnectedFormat(w, h, kFourcc[format]);
    grabber.SetPictureType(9);
    grabber.SetOrientation(static_cast<int>(orientation));
    grabber.SetMemoryMgr(pool);
    grabber.SetCallback(&drop);

    const CSampleGrabberCallback::SGeometry g = CSampleGrabberCallback::Geometry(w, h, orientation);
    // Sized for the uncropped picture, which is enough for any crop of it, rotated or not.
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2);
    // The last entry is a placeholder: MJPEG takes the decoder branch and never reads it.
    const uint32_t yuvFourcc[] = {libyuv::FOURCC_YUY2, libyuv::FOURCC_24BG, libyuv::FOURCC_YV12, 0};
    const libyuv::RotationMode mode = g.rotation == 90 ? libyuv::kRotate90 : libyuv::kRotate0;
    const std::string padded = sample + std::string(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    CPeerDecoder peerDecoder;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(sample.data());
    const long length = static_cast<long>(sample.size());

    orxbench::CPair pair;
    bool ok = true;
    for (auto _ : state) {
        const double t0 = orxbench::Now();
        // The call stands left of && so that it still runs after an earlier failure; the other way
        // round, later rounds would time nothing.
        ok = grabber.BufferCB(0, data, length) == VCAP_S_OK && ok;
        const double t1 = orxbench::Now();
        if (format == MJPEG) {
            ok = peerDecoder.Decode(padded, sample.size()) && ok;
        } else {
            // I420 planes lie back to back: a 640x360 crop has area 230400, so U starts there and
            // V at 288000. From a 640x480 source its top offset is (480 - 360) / 2 = 60. The crop
            // size is given before rotation, the strides after it.
            const int area = g.cropWidth * g.cropHeight;
            ok = libyuv::ConvertToI420(data, sample.size(), out.data(), g.outWidth, out.data() + area, g.outWidth / 2,
                                       out.data() + area * 5 / 4, g.outWidth / 2, (w - g.cropWidth) / 2,
                                       (h - g.cropHeight) / 2, w, h, g.cropWidth, g.cropHeight, mode,
                                       yuvFourcc[format]) == 0 &&
                 ok;
        }
        const double t2 = orxbench::Now();
        pair.Add(t1 - t0, t2 - t1);
    }
    if (!ok)
        state.SkipWithError("a frame failed");
    pair.Report(state, "ns_per_frame", static_cast<double>(state.iterations()), 1e9);
    // drop is declared after grabber and so destroyed first; clearing the callback keeps the
    // grabber from holding a dangling pointer.
    grabber.SetCallback(nullptr);
    pool->Release();
}

// Registers 4 x 3 x 3 = 36 cases. The argument order must match the state.range indexes and the
// names given at registration.
void Arguments(benchmark::internal::Benchmark *b)
{
    for (int format = 0; format < 4; ++format)
        for (auto size : {std::make_pair(640, 480), std::make_pair(1280, 720), std::make_pair(1920, 1080)})
            for (int orientation : {0, 0x200, 4})
                b->Args({format, size.first, size.second, orientation});
}

}  // namespace

BENCHMARK(BM_CameraSample)->Apply(Arguments)->ArgNames({"format", "w", "h", "orientation"})->MinTime(0.5);

BENCHMARK_MAIN();
