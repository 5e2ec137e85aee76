/*
 * Takes camera samples in BufferCB and hands finished frames to a data callback. BufferCB checks
 * the size, brings MJPEG to I420, allocates one block for frame and picture, and fills it by
 * direct decoding, by Transform (crop and rotation) or by Plain (conversion alone). NV12 output
 * needs a detour through a chroma scratch buffer, since libyuv's converters used here write
 * separate U and V planes. The lock is taken after the picture is complete, then the callback is
 * looked up and called. The connected format must be set before the first sample, because a zero
 * size is refused.
 */
#include "qvf/plugin/vcap_dshow/sample_grabber_callback.h"

#include <fcntl.h>
#include <libyuv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "orx/log/orx_log.h"
#include "platform/camera/camera.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vcap_dshow/mjpeg_decoder.h"
#include "qvf/plugin_api/capture_video_interface.h"

namespace {

// The callback whose VideoDataCallback this thread is inside, if any.
const CSampleGrabberCallback *&Delivering()
{
    // One slot per thread, returned by reference so that BufferCB can set and clear it. Other
    // threads see their own slot, so InDelivery is false there even while a delivery is running.
    static thread_local const CSampleGrabberCallback *t_delivering = nullptr;
    return t_delivering;
}

// Rounds down to a multiple of 16: 360 becomes 352, and anything below 16 becomes 0.
int To16(int x) { return x / 16 * 16; }

libyuv::RotationMode RotationOf(int degrees)
{
    switch (degrees) {
    case 90:
        return libyuv::kRotate90;
    case 180:
        return libyuv::kRotate180;
    case 270:
        return libyuv::kRotate270;
    default:
        return libyuv::kRotate0;
    }
}

// Bytes a sample of the subtype needs for a W x H picture; 0 for a subtype not handled.
uint64_t SampleBytes(uint32_t subtype, int w, int h)
{
    // The sizes assume rows without padding, as Plain reads them: at 640x480, YUYV takes 614400
    // bytes and I420 or YV12 460800.
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    switch (subtype) {
    case orxcam::CAM_FMT_YUYV:
        return area * 2;
    case orxcam::CAM_FMT_BGR24:
        return area * 3;
    case orxcam::CAM_FMT_YVU420:
    case CSampleGrabberCallback::SUBTYPE_I420:
        return area * 3 / 2;
    default:
        return 0;
    }
}

}  // namespace

CSampleGrabberCallback::CSampleGrabberCallback() { CreateDumpFile(); }

// Defined here because destroying the unique_ptr needs the complete CFFmpegMJpegDecoder, which the
// header merely declares.
CSampleGrabberCallback::~CSampleGrabberCallback() = default;

// The empty capture file of the maker's tools, in a folder of the user's own: a shared fixed
// name would let a link planted there truncate another file.
void CSampleGrabberCallback::CreateDumpFile()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    m_szDumpDir = base + "/KVCaptureYUVFile-" + std::to_string(::getuid());
    // Both paths are set before any check, so DumpFile returns a name even if no file could be
    // made.
    m_szDumpFile = m_szDumpDir + "/test_capture.yuv";
    ::mkdir(m_szDumpDir.c_str(), 0700);
    struct stat st {};
    // The result of mkdir is not used, since the folder may exist from an earlier run; this test
    // decides instead. lstat does not follow a link, so a link fails S_ISDIR even if it points to
    // a folder.
    if (::lstat(m_szDumpDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        ORX_LOG_ERROR("capture dump folder %s is not the user's own folder, no dump file", m_szDumpDir.c_str());
        return;
    }
    // Creates the file or empties an existing one and closes it at once. A failure here is silent
    // and does not affect capturing.
    const int fd = ::open(m_szDumpFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void CSampleGrabberCallback::SetCallback(ICaptureVideoDataCallback *callback)
{
    // Tested before locking, because this thread already holds m_lock during delivery and would
    // block on itself. After a refusal the old callback stays in place.
    if (InDelivery()) {
        ORX_LOG_ERROR("SetDataCallback from inside the data callback refused");
        return;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_pDataCallback = callback;
}

void CSampleGrabberCallback::SetMemoryMgr(CMemoryMgr *pool)
{
    // BufferCB loads the pointer once per sample, so a change applies from the next load on; null
    // selects plain Rc blocks.
    m_pMemoryMgr.store(pool);
    ORX_LOG_INFO("capture video SetMemoryMgrPtr %p", static_cast<void *>(pool));
}

bool CSampleGrabberCallback::InDelivery() const { return Delivering() == this; }

bool CSampleGrabberCallback::EnsureBuffer(std::vector<uint8_t> &buffer, int &size, int width, int height)
{
    // size counts picture bytes without the 1024 spare ones: 640x480 gives 460800 in a vector of
    // 461824. The MAX_DIMENSION check in BufferCB keeps the product within int.
    const int needed = width * height * 3 / 2;
    if (buffer.empty() || size < needed) {
        buffer.assign(static_cast<size_t>(needed) + 1024, 0);
        size = needed;
    }
    return !buffer.empty();
}

bool CSampleGrabberCallback::AsksTransformation(uint32_t orientation)
{
    // Rotation values 0 and 1 and crop values 0 and 1 all mean unchanged, so 0x101 answers false
    // and 0x201 true. An unknown value such as 5 answers true, and Transform then runs with
    // Geometry's defaults.
    return (orientation & 0xF) > 1 || (orientation & 0xF00) > 0x100;
}

CSampleGrabberCallback::SGeometry CSampleGrabberCallback::Geometry(int width, int height, uint32_t orientation)
{
    SGeometry g;
    // The crop is worked out as if the picture were landscape and turned back at the end, so one
    // set of formulas serves both.
    const int big = width > height ? width : height;
    const int small = width > height ? height : width;
    g.cropWidth = width;
    g.cropHeight = height;
    bool cropped = true;
    switch ((orientation >> 8) & 0xF) {
    case 2:
        // Cross-multiplied to compare the ratios without division. 640x480 is narrower than 16:9
        // (5760 against 7680), so the width stays and the height becomes 360, rounded to 352.
        if (big * 9 > small * 16) {
            g.cropHeight = small;
            g.cropWidth = To16(small * 16 / 9);
        } else {
            g.cropWidth = big;
            g.cropHeight = To16(big * 9 / 16);
        }
        break;
    case 3:
        // 1920x1080 is wider than 4:3 (5760 against 4320), so the height stays and the width
        // becomes 1440.
        if (big * 3 > small * 4) {
            g.cropHeight = small;
            g.cropWidth = To16(small * 4 / 3);
        } else {
            g.cropWidth = big;
            g.cropHeight = To16(big * 3 / 4);
        }
        break;
    case 4:
        g.cropWidth = g.cropHeight = small;
        break;
    default:
        // Without a crop the sides are still in the picture's own order; swapping them would turn
        // a 480x640 portrait into 640x480.
        cropped = false;
        break;
    }
    if (cropped && width < height)
        std::swap(g.cropWidth, g.cropHeight);
    switch (orientation & 0xF) {
    case 2:
        g.rotation = 180;
        break;
    case 3:
        g.rotation = 270;
        break;
    case 4:
        g.rotation = 90;
        break;
    default:
        g.rotation = 0;
        break;
    }
    const bool quarter = g.rotation == 90 || g.rotation == 270;
    // A quarter turn exchanges the sides after cropping: a 640x352 crop comes out as 352x640.
    g.outWidth = quarter ? g.cropHeight : g.cropWidth;
    g.outHeight = quarter ? g.cropWidth : g.cropHeight;
    return g;
}

void CSampleGrabberCallback::KeepAwake()
{
    static std::atomic<uint32_t> s_tick{TuGetTickCount()};
    const uint32_t now = TuGetTickCount();
    uint32_t last = s_tick.load();
    // If several cameras stream at once, the exchange lets one thread win and the others skip the
    // call. The tick starts at the first use, so the first call comes more than KEEP_AWAKE_MS
    // later.
    if (TuTickElapsed(now, last) > KEEP_AWAKE_MS && s_tick.compare_exchange_strong(last, now))
        orxcam::CameraKeepDisplayAwake();
}

int32_t CSampleGrabberCallback::BufferCB(double, const uint8_t *buffer, long length)
{
    uint32_t subtype = m_nSubtype;
    const int w = m_nWidth, h = m_nHeight;
    // Even sides make the halves and quarters used for the chroma planes exact: 640x480 has its U
    // plane at 307200 and its V plane at 384000.
    if (w <= 0 || h <= 0 || w > MAX_DIMENSION || h > MAX_DIMENSION || (w & 1) || (h & 1)) {
        ORX_LOG_ERROR("capture video size %dx%d not supported", w, h);
        return VCAP_E_FAIL;
    }
    if (length < 0)
        length = 0;
    // Loaded once, so the choice of path and the geometry agree even if the orientation changes
    // during this sample.
    const uint32_t orientation = m_nOrientation.load();
    const int type = m_nPictureType.load() == 4 ? 4 : 9;
    // An untransformed I420 picture is decoded straight into the frame: one pass less.
    const bool direct = subtype == orxcam::CAM_FMT_MJPEG && type == 9 && !AsksTransformation(orientation);
    // A length beyond 32 bits is clamped, not wrapped to a small number; the clamped value is
    // still above MAX_SAMPLE_BYTES, so Decode refuses it.
    const uint32_t inLength = static_cast<uint64_t>(length) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    if (subtype == orxcam::CAM_FMT_MJPEG) {
        if (!m_pMjpegDecoder) {
            std::unique_ptr<CFFmpegMJpegDecoder> decoder(new (std::nothrow) CFFmpegMJpegDecoder());
            if (!decoder || !decoder->Init())
                return VCAP_E_FAIL;
            // Stored after Init has succeeded; after a failure the next MJPEG sample starts over
            // with a new decoder.
            m_pMjpegDecoder = std::move(decoder);
        }
        if (!buffer)
            return VCAP_E_POINTER;
        if (!direct) {
            if (!EnsureBuffer(m_pMjpegBuf, m_nMjpegBufSize, w, h))
                return VCAP_E_FAIL;
            if (!m_pMjpegDecoder->Decode(buffer, inLength, m_pMjpegBuf.data(), static_cast<uint32_t>(m_nMjpegBufSize)))
                return VCAP_E_FAIL;
            buffer = m_pMjpegBuf.data();
            length = m_nMjpegBufSize;
            // From here on the sample counts as raw I420, so Transform and Plain need no MJPEG
            // case.
            subtype = SUBTYPE_I420;
        }
    }
    KeepAwake();
    if (!buffer)
        return VCAP_E_POINTER;
    // What is read of a raw sample: its picture, never more.
    const uint64_t needed = direct ? inLength : SampleBytes(subtype, w, h);
    // An empty MJPEG sample on the direct path passes this test and is refused by Decode later.
    if (needed == 0 && !direct) {
        ORX_LOG_ERROR("we still doesn't support the media type, need to extend, %dx%d, size%ld", w, h, length);
        return VCAP_E_FAIL;
    }
    if (static_cast<uint64_t>(length) < needed) {
        ORX_LOG_ERROR("capture sample of %ld bytes shorter than its %dx%d picture (%llu), dropped", length, w, h,
                      static_cast<unsigned long long>(needed));
        return VCAP_E_FAIL;
    }
    const uint32_t sampleLength = static_cast<uint32_t>(needed);

    const int picSize = av_image_get_buffer_size(type == 4 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P, w, h, 1);
    // Sized for the uncropped picture, which a crop never exceeds, plus 31 bytes for moving the
    // picture up to its boundary.
    const size_t blockSize = static_cast<size_t>(picSize) + sizeof(CYUVFrame) + 31;
    CMemoryMgr *pool = m_pMemoryMgr.load();
    // The pool refuses alignment 0: 16 is its smallest.
    void *block = pool ? pool->Allocate(blockSize, 16) : RcAllocWithContext(nullptr, blockSize);
    if (!block) {
        ORX_LOG_ERROR("capture video rcalloc failed, null");
        return VCAP_E_FAIL;
    }
    const uintptr_t afterFrame = reinterpret_cast<uintptr_t>(block) + sizeof(CYUVFrame);
    // Rounds up to a multiple of 32: an address ending in 0x08 moves to 0x20, one already aligned
    // stays.
    uint8_t *picture = reinterpret_cast<uint8_t *>((afterFrame + 31) & ~uintptr_t(31));
    if (type == 4 && !EnsureBuffer(m_pChromaBuf, m_nChromaBufSize, w, h)) {
        ORX_LOG_ERROR("capture allocate temp buffer failed");
        RcRelease(block);
        return VCAP_E_FAIL;
    }
    int outWidth = w, outHeight = h;
    uint32_t dataLength = static_cast<uint32_t>(picSize);
    bool ok = false;
    // Decode demands exactly picSize bytes, so a JPEG whose 4:2:0 size differs from that of the
    // connected format is dropped.
    if (direct)
        ok = m_pMjpegDecoder->Decode(buffer, inLength, picture, static_cast<uint32_t>(picSize));
    else if (AsksTransformation(orientation))
        ok = Transform(buffer, sampleLength, subtype, type, orientation, picture, &outWidth, &outHeight, &dataLength);
    else
        ok = Plain(buffer, sampleLength, subtype, type, picture, &dataLength);
    // Transform and Plain leave the block alone when they fail; it is released here, before a
    // frame has been constructed in it.
    if (!ok) {
        RcRelease(block);
        return VCAP_E_FAIL;
    }

    // Held until the function returns, so a SetCallback on another thread waits for a running
    // delivery to end.
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_pDataCallback) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Callback not set for Video Capture");
        RcRelease(block);
        return VCAP_S_OK;
    }
    // The frame object occupies the start of the block and m_pData points further into it, so the
    // two share one allocation.
    CYUVFrame *frame = ConstructFrameInBlock<CYUVFrame>(block);
    frame->m_pData = picture;
    frame->m_nDataLen = dataLength;
    frame->m_nType = type;
    frame->m_nWidth = static_cast<uint32_t>(outWidth);
    frame->m_nHeight = static_cast<uint32_t>(outHeight);
    frame->m_ullTimeStamp = TuGetTickCount();
    Delivering() = this;
    m_pDataCallback->VideoDataCallback(frame);
    // Cleared as soon as the callback returns; otherwise later SetCallback calls on this thread
    // would be refused.
    Delivering() = nullptr;
    frame->Release();
    return VCAP_S_OK;
}

bool CSampleGrabberCallback::Transform(const uint8_t *sample, uint32_t length, uint32_t subtype, int type,
                                       uint32_t orientation, uint8_t *picture, int *outWidth, int *outHeight,
                                       uint32_t *dataLength)
{
    const int w = m_nWidth, h = m_nHeight;
    const SGeometry g = Geometry(w, h, orientation);
    uint32_t fourcc = 0;
    switch (subtype) {
    case SUBTYPE_I420:
        fourcc = libyuv::FOURCC_I420;
        break;
    case orxcam::CAM_FMT_YVU420:
        fourcc = libyuv::FOURCC_YV12;  // V before U: read as it is
        break;
    case orxcam::CAM_FMT_YUYV:
        fourcc = libyuv::FOURCC_YUY2;
        break;
    case orxcam::CAM_FMT_BGR24:
        fourcc = libyuv::FOURCC_24BG;  // V4L2 rows run top-down
        break;
    default:
        ORX_LOG_ERROR("we still doesn't support the media type, need to extend, %dx%d, size%u", g.outWidth,
                      g.outHeight, length);
        return false;
    }
    const int area = g.cropWidth * g.cropHeight;
    // Rounding to 16 can leave nothing of a tiny picture: 16x16 cropped to 16:9 gets height 9,
    // rounded to 0.
    if (area <= 0) {
        ORX_LOG_ERROR("capture crop of %dx%d to nothing, orientation 0x%x", w, h, orientation);
        return false;
    }
    const int cstride = g.outWidth / 2;
    // I420 planes go straight behind the luma, V a quarter of the area after U. For NV12 both go
    // to the scratch buffer, to be interleaved below.
    uint8_t *u = type == 4 ? m_pChromaBuf.data() : picture + area;
    uint8_t *v = type == 4 ? m_pChromaBuf.data() + area / 4 : picture + area * 5 / 4;
    // The crop is centred: 640x480 cut to 640x352 starts at row 64. Crop sizes are those before
    // rotation, destination strides those after it.
    const int rc = libyuv::ConvertToI420(sample, length, picture, g.outWidth, u, cstride, v, cstride,
                                         (w - g.cropWidth) / 2, (h - g.cropHeight) / 2, w, h, g.cropWidth,
                                         g.cropHeight, RotationOf(g.rotation), fourcc);
    if (rc != 0) {
        ORX_LOG_ERROR("capture convert %dx%d failed %d", w, h, rc);
        return false;
    }
    if (type == 4)
        libyuv::MergeUVPlane(u, cstride, v, cstride, picture + area, g.outWidth, g.outWidth / 2, g.outHeight / 2);
    *outWidth = g.outWidth;
    *outHeight = g.outHeight;
    *dataLength = static_cast<uint32_t>(area) * 3 / 2;
    return true;
}

bool CSampleGrabberCallback::Plain(const uint8_t *sample, uint32_t length, uint32_t subtype, int type,
                                   uint8_t *picture, uint32_t *dataLength)
{
    const int w = m_nWidth, h = m_nHeight;
    const int area = w * h;
    const int cw = w / 2;
    uint8_t *u = type == 4 ? m_pChromaBuf.data() : picture + area;
    uint8_t *v = type == 4 ? m_pChromaBuf.data() + area / 4 : picture + area * 5 / 4;
    switch (subtype) {
    case SUBTYPE_I420:
    case orxcam::CAM_FMT_YVU420: {
        // YV12 stores V first, so the two source offsets trade places and the output order stays
        // U, V.
        const uint8_t *su = sample + (subtype == SUBTYPE_I420 ? area : area * 5 / 4);
        const uint8_t *sv = sample + (subtype == SUBTYPE_I420 ? area * 5 / 4 : area);
        std::memcpy(picture, sample, static_cast<size_t>(area));
        if (type == 4) {
            // Planar samples are interleaved directly from the sample, without the scratch buffer.
            libyuv::MergeUVPlane(su, cw, sv, cw, picture + area, w, cw, h / 2);
        } else {
            std::memcpy(picture + area, su, static_cast<size_t>(area / 4));
            std::memcpy(picture + area * 5 / 4, sv, static_cast<size_t>(area / 4));
        }
        break;
    }
    case orxcam::CAM_FMT_YUYV:
        libyuv::YUY2ToI420(sample, 2 * w, picture, w, u, cw, v, cw, w, h);
        break;
    case orxcam::CAM_FMT_BGR24:
        // libyuv's RGB24 means B, G, R in memory, which matches the BGR24 samples.
        libyuv::RGB24ToI420(sample, 3 * w, picture, w, u, cw, v, cw, w, h);
        break;
    default:
        ORX_LOG_ERROR("we still doesn't support the media type, need to extend, %dx%d, size%u", w, h, length);
        return false;
    }
    // Planar samples must be left out: their chroma is already merged, and the scratch buffer
    // holds nothing of this picture to replace it with.
    if (type == 4 && subtype != SUBTYPE_I420 && subtype != orxcam::CAM_FMT_YVU420)
        libyuv::MergeUVPlane(u, cw, v, cw, picture + area, w, cw, h / 2);
    *dataLength = static_cast<uint32_t>(area) * 3 / 2;
    return true;
}
