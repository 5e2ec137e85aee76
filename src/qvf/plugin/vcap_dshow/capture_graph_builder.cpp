/*
 * Picks the camera mode closest to a requested size, frame rate and picture type, then runs the
 * camera and passes its frames to m_grabberCb. CreateGraph must come before SetCaptureFilter, and
 * BuildGraph before SetWindows and RunGraph; ConfigCapture belongs before BuildGraph, which reads
 * the format then set on the camera. Camera events take a separate path: OnCameraEvent queues them
 * under m_eventLock and posts a window message, and OnDirectShowNotify takes them out and restarts
 * the capture when the camera has returned.
 */
#include "qvf/plugin/vcap_dshow/capture_graph_builder.h"

#include <cstdlib>
#include <string>

#include "orx/log/orx_log.h"
#include "qvf/plugin_api/capture_video_interface.h"

namespace {

const int32_t kHrNoCamera = VCAP_E_FAIL;

std::string RatesText(const std::vector<int32_t> &rates)
{
    std::string s;
    for (int32_t r : rates)
        s += std::to_string(r) + ",";
    return s;
}

// The size rule for one dimension: while the current choice is below the request any size not
// below the choice passes; once it reached the request, sizes between the request and it pass.
bool DimensionPasses(int32_t requested, int32_t current, int32_t offered)
{
    // A negative request counts by its magnitude.
    const int32_t r = requested < 0 ? -requested : requested;
    // The differences are taken unsigned so that extreme values wrap instead of overflowing a
    // signed integer.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(offered) - static_cast<uint32_t>(r));
    const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(current) - static_cast<uint32_t>(r));
    const int32_t absC = c < 0 ? -c : c;
    // With 640 requested and 0 chosen, 320 and 1920 both pass. Once 1280 is chosen, 800 passes
    // (160 within 640) but 320 and 1920 do not. After an exact match only the same size passes.
    return (d >= 0 && d <= absC) || (c < 0 && d >= c);
}

}  // namespace

// Returns -1 for formats that cannot be used, which GetCaps leaves out. The mapping is not one to
// one: RGB565 is reported as RGB24, and PictureTypeToSubtype turns that into BGR24.
int32_t SubtypeToPictureType(uint32_t fourcc)
{
    switch (fourcc) {
    case orxcam::CAM_FMT_YUYV:
        return CAPTURE_VIDEO_YUY2;
    case orxcam::CAM_FMT_UYVY:
        return CAPTURE_VIDEO_UYVY;
    case orxcam::CAM_FMT_YVU420:
        return CAPTURE_VIDEO_I420;
    case orxcam::CAM_FMT_BGR24:
    case orxcam::CAM_FMT_RGB565:
        return CAPTURE_VIDEO_RGB24;
    case orxcam::CAM_FMT_MJPEG:
        return CAPTURE_VIDEO_MJPG;
    default:
        return -1;
    }
}

uint32_t PictureTypeToSubtype(int32_t type)
{
    switch (type) {
    case CAPTURE_VIDEO_YUY2:
        return orxcam::CAM_FMT_YUYV;
    case CAPTURE_VIDEO_UYVY:
        return orxcam::CAM_FMT_UYVY;
    case CAPTURE_VIDEO_I420:
        return orxcam::CAM_FMT_YVU420;
    case CAPTURE_VIDEO_MJPG:
        return orxcam::CAM_FMT_MJPEG;
    default:
        return orxcam::CAM_FMT_BGR24;
    }
}

// Expects the rates in ascending order, as GetCaps builds them, so that an exact match is seen
// before any higher rate. For 15, 30, 60 and a wanted 25, the choice goes from 0 to 15, then to 30
// (5 above beats 10 below), and 60 is refused. An empty list gives 25.
int32_t ChooseFrameRate(const std::vector<int32_t> &rates, uint32_t wanted)
{
    const int32_t f = static_cast<int32_t>(wanted);
    int32_t best = 0;
    for (int32_t r : rates) {
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(r) - static_cast<uint32_t>(f));
        const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(best) - static_cast<uint32_t>(f));
        const int32_t absC = c < 0 ? -c : c;
        if ((d > 0 && d < absC) || (c < 0 && d > c))
            best = r;
    }
    return best == 0 ? 25 : best;
}

void NegotiateCapture(const std::vector<SVideoCap> &caps, const SVideoCaptureParameter &request,
                      SVideoCaptureParameter &result)
{
    // Starting from size 0 puts the choice below any non-zero request, so the first sizes offered
    // can pass. Type and rate keep the caller's values until a size is taken.
    result.m_nWidth = 0;
    result.m_nHeight = 0;
    for (const SVideoCap &cap : caps) {
        ORX_LOG_INFO("Capture supports size %dx%d, fps %s", cap.nWidth, cap.nHeight, RatesText(cap.vecFps).c_str());
        if (!DimensionPasses(request.m_nWidth, result.m_nWidth, cap.nWidth) ||
            !DimensionPasses(request.m_nHeight, result.m_nHeight, cap.nHeight))
            continue;
        // The same size offered again can only improve the type or the rate.
        if (cap.nWidth == result.m_nWidth && cap.nHeight == result.m_nHeight) {
            if (result.m_nCaptureType != request.m_nCaptureType && cap.nPictureType == request.m_nCaptureType)
                result.m_nCaptureType = cap.nPictureType;
            // The last rate is the highest because the list is ascending. If it reaches the
            // request, this entry's type is taken along with the requested rate, so reaching the
            // rate outranks keeping the requested type. With 30 requested, 10 so far and 60
            // offered, the result is 30.
            if (result.m_nFrameRate < request.m_nFrameRate && !cap.vecFps.empty() &&
                static_cast<uint32_t>(cap.vecFps.back()) >= request.m_nFrameRate) {
                result.m_nCaptureType = cap.nPictureType;
                result.m_nFrameRate = request.m_nFrameRate;
            }
        } else {
            // A better size starts afresh with its own type and rate, whatever the previous size
            // had to offer.
            result.m_nWidth = cap.nWidth;
            result.m_nHeight = cap.nHeight;
            result.m_nCaptureType = cap.nPictureType;
            result.m_nFrameRate = static_cast<uint32_t>(ChooseFrameRate(cap.vecFps, request.m_nFrameRate));
        }
    }
    // Reached with 0 only when no capability was taken and the caller's rate was 0.
    if (result.m_nFrameRate == 0)
        result.m_nFrameRate = 25;
}

CCaptureGraphBuilder::~CCaptureGraphBuilder()
{
    // The callbacks given to Start hold this object's pointer, so the camera is stopped before the
    // members go away.
    if (m_pCamera)
        m_pCamera->Stop();
}

bool CCaptureGraphBuilder::CreateGraph()
{
    m_bGraph = true;
    return true;
}

// Takes ownership of the camera in every case; on failure it is destroyed with the parameter.
int32_t CCaptureGraphBuilder::SetCaptureFilter(std::unique_ptr<orxcam::ICameraDevice> camera, const std::string &name)
{
    if (!m_bGraph || !camera) {
        ORX_LOG_ERROR("add filter %s failed", name.c_str());
        return kHrNoCamera;
    }
    m_pCamera = std::move(camera);
    m_strCameraName = name;
    return VCAP_S_OK;
}

// Needs a camera, which ConfigCapture checks first. Entries are appended to caps, and those read
// before a failure stay there.
int32_t CCaptureGraphBuilder::GetCaps(std::vector<SVideoCap> &caps)
{
    int count = 0;
    int rc = m_pCamera->CapabilityCount(&count);
    if (rc < 0) {
        ORX_LOG_ERROR("Error %x: GetNumberOfCapabilities failed", rc);
        return rc;
    }
    for (int i = 0; i < count; ++i) {
        orxcam::SCameraCap c;
        rc = m_pCamera->GetCapability(i, &c);
        if (rc < 0) {
            ORX_LOG_ERROR("Error %x: GetStreamCaps failed", rc);
            return rc;
        }
        SVideoCap cap;
        cap.nWidth = c.width;
        cap.nHeight = c.height;
        for (int64_t duration : c.durations) {
            // Also keeps the division below from dividing by zero.
            if (duration <= 0)
                continue;
            // Durations count in units of 100 ns: 333333 gives 30 and 400000 gives 25. Anything
            // longer than a second gives 0, which ChooseFrameRate treats as no choice.
            const int32_t rate = static_cast<int32_t>(10000000 / duration);
            auto at = cap.vecFps.begin();
            // Inserts in ascending order, which ChooseFrameRate and NegotiateCapture rely on.
            while (at != cap.vecFps.end() && *at < rate)
                ++at;
            cap.vecFps.insert(at, rate);
        }
        cap.nPictureType = SubtypeToPictureType(c.fourcc);
        if (cap.nPictureType == -1) {
            ORX_LOG_INFO("doesn't support the output media type");
            // An unknown format only skips its entry; the other capabilities stay usable.
            continue;
        }
        caps.push_back(cap);
    }
    return VCAP_S_OK;
}

int32_t CCaptureGraphBuilder::ConfigCapture(const SVideoCaptureParameter &request, SVideoCaptureParameter &result)
{
    if (!m_pCamera) {
        ORX_LOG_ERROR("no capture device select, can not config device");
        return VCAP_E_FAIL;
    }
    std::vector<SVideoCap> caps;
    if (GetCaps(caps) < 0)
        return VCAP_E_FAIL;
    NegotiateCapture(caps, request, result);

    // Read before SetFormat, so that there is a format to report if the camera refuses the new
    // one.
    orxcam::SCameraFormat current;
    int rc = m_pCamera->GetFormat(&current);
    if (rc < 0) {
        ORX_LOG_ERROR("ConfigCapture get format failed %d", rc);
        return rc;
    }
    orxcam::SCameraFormat want;
    want.fourcc = PictureTypeToSubtype(result.m_nCaptureType);
    want.width = result.m_nWidth;
    want.height = result.m_nHeight;
    want.rate = result.m_nFrameRate;
    orxcam::SCameraFormat taken;
    rc = m_pCamera->SetFormat(want, &taken);
    // A refusal is not an error for the caller: the method goes on and returns success with the
    // camera's earlier format in result.
    if (rc < 0) {
        ORX_LOG_ERROR("stream config SetFormat failed %d, capture video size %u x %u, fps %u", rc,
                      static_cast<unsigned>(want.width), static_cast<unsigned>(want.height), want.rate);
        taken = current;  // the camera kept its format
    } else {
        ORX_LOG_INFO("stream config SetFormat capture video size %u x %u, fps %u", static_cast<unsigned>(want.width),
                     static_cast<unsigned>(want.height), want.rate);
    }
    // The caller learns what the camera delivers, not what was asked.
    if (taken.width != want.width || taken.height != want.height || taken.fourcc != want.fourcc ||
        (taken.rate != 0 && taken.rate != want.rate))
        ORX_LOG_WARNING("camera took %s %dx%d at %u fps for %s %dx%d at %u fps",
                        orxcam::FourccText(taken.fourcc).c_str(), taken.width, taken.height, taken.rate,
                        orxcam::FourccText(want.fourcc).c_str(), want.width, want.height, want.rate);
    result.m_nWidth = taken.width;
    result.m_nHeight = taken.height;
    // A rate of 0 means the camera named none, so the negotiated rate stands.
    if (taken.rate != 0)
        result.m_nFrameRate = taken.rate;
    // A format without a picture type leaves the negotiated type in place.
    if (SubtypeToPictureType(taken.fourcc) != -1)
        result.m_nCaptureType = SubtypeToPictureType(taken.fourcc);
    m_taken = taken;
    return VCAP_S_OK;
}

bool CCaptureGraphBuilder::BuildGraph()
{
    // Once built, the grabber keeps its format. A later ConfigCapture reaches it only after
    // TearDown has cleared m_bBuilt.
    if (m_bBuilt)
        return true;
    // TearDown leaves m_bRunning set, so after tearing down a running graph StopGraph has to be
    // called before building again.
    if (m_bRunning)
        return false;
    if (!m_pCamera) {
        ORX_LOG_ERROR("build capture graph failed, no cap filter");
        return false;
    }
    orxcam::SCameraFormat connected;
    const int rc = m_pCamera->GetFormat(&connected);
    if (rc < 0) {
        ORX_LOG_ERROR("GetConnectedMediaType failed");
        ORX_LOG_ERROR("ConfigGrabber failed");
        return false;
    }
    ORX_LOG_INFO("capture video picture type: %s", orxcam::FourccText(connected.fourcc).c_str());
    // The grabber is given the format the camera reports now, not the one requested.
    m_grabberCb.SetConnectedFormat(connected.width, connected.height, connected.fourcc);
    m_bBuilt = true;
    return true;
}

bool CCaptureGraphBuilder::RunGraph()
{
    if (!m_bGraph || !m_pCamera) {
        ORX_LOG_ERROR("no graph built");
        return false;
    }
    if (m_bRunning)
        return true;
    if (!m_bBuilt)
        return false;
    // Both callbacks capture this, so the object must outlive the camera's run.
    const int rc = m_pCamera->Start(
        [this](const uint8_t *data, size_t length) {
            // BufferCB takes a long, which may have 32 bits, so the length is capped at the
            // largest value that fits.
            m_grabberCb.BufferCB(0, data, static_cast<long>(length > 0x7fffffff ? 0x7fffffff : length));
        },
        [this](orxcam::ECameraEvent event) { OnCameraEvent(event); });
    if (rc < 0) {
        ORX_LOG_ERROR("Error %x: Cannot run preview graph", rc);
        return false;
    }
    m_bRunning = true;
    return true;
}

bool CCaptureGraphBuilder::StopGraph()
{
    if (!m_bGraph || !m_pCamera) {
        ORX_LOG_ERROR("no graph built when StopCapture");
        return false;
    }
    // Unlike RunGraph, which reports true when already running, stopping an idle graph reports
    // false.
    if (!m_bRunning)
        return false;
    m_pCamera->Stop();
    if (m_hPreviewWnd)
        orxwin::InvalidateRect(m_hPreviewWnd);
    // m_bBuilt stays set, so RunGraph can start again without another BuildGraph.
    m_bRunning = false;
    return true;
}

// Keeps the camera and the graph flag, so BuildGraph can follow without selecting a camera again.
void CCaptureGraphBuilder::TearDown()
{
    if (m_pCamera)
        m_pCamera->Stop();
    m_bBuilt = false;
}

void CCaptureGraphBuilder::ReleaseAll()
{
    if (m_pCamera)
        m_pCamera->Stop();
    m_pCamera.reset();
    m_bGraph = false;
    // Taken only after the camera is stopped, so Stop does not run under the lock that
    // OnCameraEvent needs. From here on, late events are ignored.
    std::lock_guard<std::mutex> g(m_eventLock);
    m_bEvents = false;
    m_hEventWnd = 0;
    m_events.clear();
}

int32_t CCaptureGraphBuilder::SetWindows(OrxHwnd preview, OrxHwnd notify, int pictureType)
{
    if (!m_bGraph || !m_bBuilt) {
        ORX_LOG_ERROR("no graph built or no vmr, can not set play wnd");
        return VCAP_E_FAIL;
    }
    m_hPreviewWnd = preview;
    m_hNotifyWnd = notify;
    m_nPictureType = pictureType;
    m_grabberCb.SetPictureType(pictureType);
    // The lock covers just the fields OnCameraEvent shares. Events left from an earlier window are
    // thrown away.
    std::lock_guard<std::mutex> g(m_eventLock);
    m_bEvents = true;
    m_hEventWnd = notify;
    m_events.clear();
    return VCAP_S_OK;
}

void CCaptureGraphBuilder::OnCameraEvent(orxcam::ECameraEvent event)
{
    OrxHwnd window = 0;
    {
        std::lock_guard<std::mutex> g(m_eventLock);
        // Events that arrive before SetWindows or after ReleaseAll are dropped.
        if (!m_bEvents)
            return;
        m_events.push_back(SEvent{EC_DEVICE_LOST, 0, event == orxcam::CAMERA_EVENT_RETURNED ? 1 : 0});
        // The window is copied under the lock and the message posted outside it, so the lock is
        // not held during the window call.
        window = m_hEventWnd;
    }
    if (window)
        orxwin::PostWindowMessage(window, WM_CAPTURE_GRAPH_NOTIFY, 0, 0);
}

// The message is only a wake-up; the events themselves are in the queue, which may hold several
// or, after a reset, none.
void CCaptureGraphBuilder::OnDirectShowNotify(OrxHwnd notify, int)
{
    for (;;) {
        SEvent e;
        {
            // Held only while one event is taken out. StopCapture and StartCapture below run
            // without it, since SetWindows and ReleaseAll lock the same non-recursive mutex.
            std::lock_guard<std::mutex> g(m_eventLock);
            if (!m_bEvents || m_events.empty())
                return;
            e = m_events.front();
            m_events.pop_front();
        }
        if (e.code == EC_ERRORABORT) {
            ORX_LOG_INFO("OnDirectShowNotify EC_ERRORABORT");
        } else if (e.code == EC_DEVICE_LOST) {
            ORX_LOG_INFO("OnDirectShowNotify EC_DEVICE_LOST, %s", e.param2 ? "device added" : "device removed");
            // Only a returned camera (param2 of 1) restarts the capture; a removal is just logged.
            if (m_pOwner && e.param2 == 1) {
                // Owner, window and type are copied first because stopping may change this
                // object's state; no member is read after StopCapture.
                ICaptureVideo *owner = m_pOwner;
                const OrxHwnd preview = m_hPreviewWnd;
                const int type = m_nPictureType;
                owner->StopCapture();
                owner->StartCapture(reinterpret_cast<void *>(preview), type, reinterpret_cast<void *>(notify));
            }
            // Ends the loop even if events remain, because the restart may have replaced the state
            // it works on.
            return;
        } else {
            ORX_LOG_INFO("OnDirectShowNotify event id 0x%02X", static_cast<unsigned>(e.code));
        }
    }
}
