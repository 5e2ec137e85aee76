// Camera samples into the camera source's sample grabber: a head picks the camera format
// (YUY2, BGR24, YV12, MJPEG, UYVY, RGB565 or none of them), the connected size (zero, odd and
// oversized included), the orientation word and the picture type; the rest is the sample, whose
// length a head byte may cut. One grabber lives across inputs, as one lives across a camera's
// samples, so the MJPEG decoder keeps its state; every delivered picture is read and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/camera/camera.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vcap_dshow/sample_grabber_callback.h"
#include "qvf/plugin_api/capture_video_interface.h"

// The process-wide lock of orxcore, which CFFmpegMgr takes once to make itself.
void Lock() {}
void UnLock() {}

// No display here.
void orxcam::CameraKeepDisplayAwake() {}

namespace {

const uint32_t kFormats[] = {orxcam::CAM_FMT_YUYV,  orxcam::CAM_FMT_BGR24,  orxcam::CAM_FMT_YVU420,
                             orxcam::CAM_FMT_MJPEG, orxcam::CAM_FMT_UYVY,   orxcam::CAM_FMT_RGB565,
                             0x3231564e /* NV12 */};

// Reads every byte of each picture, so a picture written short or out of its block shows.
class CReader : public ICaptureVideoDataCallback {
public:
    int VideoDataCallback(CYUVFrame *frame) override
    {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < frame->m_nDataLen; ++i)
            sum += frame->m_pData[i];
        m_nSum += sum;
        if (frame->m_nDataLen != frame->m_nWidth * frame->m_nHeight * 3 / 2)
            __builtin_trap();
        return 0;
    }
    uint32_t m_nSum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CSampleGrabberCallback *grabber = new CSampleGrabberCallback();
    static CReader *reader = new CReader();
    if (size < 8)
        return 0;
    const uint32_t fourcc = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    // Sizes up to 1026 x 1026 (odd, zero and the size check's edges reachable), or a huge one.
    int w = (data[1] | (data[2] & 0x03) << 8) + (data[2] & 0x04 ? 0 : 2) - 2;
    int h = (data[3] | (data[4] & 0x03) << 8) + (data[4] & 0x04 ? 0 : 2) - 2;
    if (data[2] & 0x80)
        w = 9000;
    const uint32_t orientation = static_cast<uint32_t>(data[5] & 0x0F) | static_cast<uint32_t>(data[5] & 0xF0) << 4;
    const int type = data[6] & 1 ? 4 : (data[6] & 2 ? 9 : data[6]);
    const size_t cut = data[7];
    data += 8;
    size -= 8;
    if (cut && cut < size)
        size -= cut;
    grabber->SetConnectedFormat(w, h, fourcc);
    grabber->SetOrientation(static_cast<int>(orientation));
    grabber->SetPictureType(type);
    grabber->SetCallback(reader);
    // The sample in a buffer of its exact length, so a read past it shows.
    std::vector<uint8_t> sample(data, data + size);
    grabber->BufferCB(0, sample.empty() ? nullptr : sample.data(), static_cast<long>(sample.size()));
    return 0;
}
