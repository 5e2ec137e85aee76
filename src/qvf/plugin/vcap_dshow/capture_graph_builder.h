// CCaptureGraphBuilder: the capture "graph" behind the camera source, over the camera layer.
// There is no filter graph on this system: the graph is the opened camera (the "capture
// filter"), its negotiated format, the grabber callback fed by the camera's streaming thread
// and the queue of camera events; there is no video renderer (the camera source never gives a
// preview window), so FitVideo does nothing.
//
// States: empty → created (CreateGraph) → filter added (SetCaptureFilter) → configured
// (ConfigCapture) → built (BuildGraph: the grabber learns the connected format) → prepared
// (SetWindows: picture type, notify window, events on) → running (RunGraph, then SetOwner) →
// stopped (StopGraph) → torn down (TearDown) → empty (ReleaseAll closes the camera).
//
// Camera events: a lost camera and its return come from the streaming thread; each is queued
// as EC_DEVICE_LOST with param2 0 (removed) or 1 (added) and WM_CAPTURE_GRAPH_NOTIFY is posted to
// the notify window; the owner drains the queue with OnDirectShowNotify on its own thread.
//
// Negotiation (ConfigCapture): the camera's capabilities as SVideoCap, the size, rate and format
// chosen by fixed rules (NegotiateCapture), then the camera asked for them; the result carries
// what the camera took.
//
// Threads: every operation on the thread that drives the camera source; the grabber runs on the
// streaming thread; the event queue is locked.
#ifndef QVF_PLUGIN_VCAP_DSHOW_CAPTURE_GRAPH_BUILDER_H_
#define QVF_PLUGIN_VCAP_DSHOW_CAPTURE_GRAPH_BUILDER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/camera.h"
#include "platform/window/orx_window.h"
#include "qvf/plugin/vcap_dshow/sample_grabber_callback.h"
#include "qvf/plugin/vcap_dshow/vcap_dshow_export.h"

class ICaptureVideo;
struct SVideoCaptureParameter;

// WM_APP + 2020: the graph's event message to the notify window.
enum : uint32_t { WM_CAPTURE_GRAPH_NOTIFY = 0x87E4 };
enum : int32_t { EC_ERRORABORT = 3, EC_DEVICE_LOST = 0x1F };

// One capability of the camera as the negotiation keeps it.
struct SVideoCap {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<int32_t> vecFps;  // ascending; equal rates kept
    int32_t nPictureType = -1;
};

// Camera format (layer fourcc) ↔ picture-type number.
QVF_VCAP_DSHOW_API int32_t SubtypeToPictureType(uint32_t fourcc);
QVF_VCAP_DSHOW_API uint32_t PictureTypeToSubtype(int32_t type);
QVF_VCAP_DSHOW_API int32_t ChooseFrameRate(const std::vector<int32_t> &rates, uint32_t wanted);
// The choice over a capability list: width, height, frame rate and capture type of result.
QVF_VCAP_DSHOW_API void NegotiateCapture(const std::vector<SVideoCap> &caps, const SVideoCaptureParameter &request,
                                         SVideoCaptureParameter &result);

class QVF_VCAP_DSHOW_API CCaptureGraphBuilder {
public:
    CCaptureGraphBuilder() {}
    ~CCaptureGraphBuilder();
    CCaptureGraphBuilder(const CCaptureGraphBuilder &) = delete;
    CCaptureGraphBuilder &operator=(const CCaptureGraphBuilder &) = delete;

    bool CreateGraph();
    // Takes the camera; 0, or E_FAIL without a graph or a camera.
    int32_t SetCaptureFilter(std::unique_ptr<orxcam::ICameraDevice> camera, const std::string &name);
    int32_t ConfigCapture(const SVideoCaptureParameter &request, SVideoCaptureParameter &result);
    int32_t GetCaps(std::vector<SVideoCap> &caps);
    bool BuildGraph();
    bool RunGraph();
    bool StopGraph();
    void TearDown();
    void ReleaseAll();
    int32_t SetWindows(OrxHwnd preview, OrxHwnd notify, int pictureType);
    void SetOwner(ICaptureVideo *owner) { m_pOwner = owner; }
    void FitVideo() {}
    void OnDirectShowNotify(OrxHwnd notify, int unused);
    bool IsBuilt() const { return m_bBuilt; }
    bool IsRunning() const { return m_bRunning; }
    CSampleGrabberCallback &GetGrabberCallback() { return m_grabberCb; }

    // What the camera took in the last ConfigCapture (tests and log lines).
    const orxcam::SCameraFormat &TakenFormat() const { return m_taken; }
    OrxHwnd NotifyWindow() const { return m_hNotifyWnd; }
    int PictureType() const { return m_nPictureType; }

private:
    struct SEvent {
        int32_t code;
        intptr_t param1;
        intptr_t param2;
    };
    void OnCameraEvent(orxcam::ECameraEvent event);

    bool m_bGraph = false;
    std::unique_ptr<orxcam::ICameraDevice> m_pCamera;  // the capture filter
    std::string m_strCameraName;
    orxcam::SCameraFormat m_taken;
    CSampleGrabberCallback m_grabberCb;
    bool m_bRunning = false;
    bool m_bBuilt = false;
    OrxHwnd m_hPreviewWnd = 0;
    OrxHwnd m_hNotifyWnd = 0;
    int m_nPictureType = 9;
    ICaptureVideo *m_pOwner = nullptr;

    std::mutex m_eventLock;
    bool m_bEvents = false;  // the event "interface": on from SetWindows to ReleaseAll
    OrxHwnd m_hEventWnd = 0;
    std::deque<SEvent> m_events;
};

#endif  // QVF_PLUGIN_VCAP_DSHOW_CAPTURE_GRAPH_BUILDER_H_
