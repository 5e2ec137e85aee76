// Camera test helpers: camera samples made by ffmpeg (raw pictures of testsrc2 in a pixel
// format, JPEG pictures in a chroma layout), file-camera folders, and a receiver that keeps a
// copy of every picture the camera source delivers.
#ifndef TESTS_SUPPORT_QVF_TEST_CAMERA_H_
#define TESTS_SUPPORT_QVF_TEST_CAMERA_H_

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin_api/capture_video_interface.h"
#include "support/orx_test_media.h"

namespace orxtest {

// One picture of an ffmpeg source (testsrc2, or "color=c=red" and the like) at w x h, as raw
// bytes of pixFmt (yuyv422, bgr24, yuv420p, ...); empty when ffmpeg failed.
inline std::string FfmpegRawPicture(const std::string &dir, int w, int h, const std::string &pixFmt,
                                    const std::string &source = "testsrc2")
{
    const std::string out = dir + "/raw-" + pixFmt + "-" + std::to_string(w) + "x" + std::to_string(h) + ".bin";
    const std::string sep = source.find('=') == std::string::npos ? "=" : ":";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + source + sep + "size=" + std::to_string(w) + "x" +
                            std::to_string(h) + ":rate=1 -frames:v 1 -pix_fmt " + pixFmt + " -f rawvideo " + out;
    return RunCommand(cmd) == 0 ? ReadFileBytes(out) : std::string();
}

// One JPEG picture of testsrc2 with the chroma layout of pixFmt (yuvj420p, yuvj422p, yuvj444p).
inline std::string FfmpegJpeg(const std::string &dir, int w, int h, const std::string &pixFmt = "yuvj420p")
{
    const std::string out = dir + "/pic-" + pixFmt + "-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                            std::to_string(h) + ":rate=1 -frames:v 1 -pix_fmt " + pixFmt +
                            " -c:v mjpeg -q:v 3 -f image2 " + out;
    return RunCommand(cmd) == 0 ? ReadFileBytes(out) : std::string();
}

// A YV12 sample (Y, V, U) of an I420 picture (Y, U, V).
inline std::string Yv12OfI420(const std::string &i420, int w, int h)
{
    const size_t a = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (i420.size() < a * 3 / 2)
        return std::string();
    return i420.substr(0, a) + i420.substr(a * 5 / 4, a / 4) + i420.substr(a, a / 4);
}

inline bool WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// What one delivered picture was.
struct CapturedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t type = 0;
    uint32_t length = 0;
    bool aligned = false;     // the picture starts on a 32-byte boundary
    bool inBlock = false;     // the picture lies inside the frame's own block, behind the frame
    std::string bytes;
};

// Keeps a copy of every picture; the source's reference is the only one it leaves.
class PictureReceiver : public ICaptureVideoDataCallback {
public:
    int VideoDataCallback(CYUVFrame *frame) override
    {
        CapturedPicture p;
        p.width = frame->m_nWidth;
        p.height = frame->m_nHeight;
        p.type = frame->m_nType;
        p.length = frame->m_nDataLen;
        p.aligned = (reinterpret_cast<uintptr_t>(frame->m_pData) & 31) == 0;
        const uintptr_t start = reinterpret_cast<uintptr_t>(frame), data = reinterpret_cast<uintptr_t>(frame->m_pData);
        p.inBlock = data >= start + sizeof(CYUVFrame) && data + frame->m_nDataLen <= start + RcGetSize(frame);
        p.bytes.assign(reinterpret_cast<const char *>(frame->m_pData), frame->m_nDataLen);
        if (onPicture)
            onPicture(frame);
        std::lock_guard<std::mutex> g(mutex);
        pictures.push_back(std::move(p));
        arrived.notify_all();
        return 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return pictures.size();
    }
    // Waits (bounded) until count pictures arrived.
    bool WaitCount(size_t count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return arrived.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return pictures.size() >= count; });
    }
    CapturedPicture Last()
    {
        std::lock_guard<std::mutex> g(mutex);
        return pictures.empty() ? CapturedPicture() : pictures.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(mutex);
        pictures.clear();
    }

    std::function<void(CYUVFrame *)> onPicture;  // runs inside the callback
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<CapturedPicture> pictures;
};

}  // namespace orxtest

#endif  // TESTS_SUPPORT_QVF_TEST_CAMERA_H_
