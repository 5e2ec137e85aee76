// The video capture source interface: ICaptureVideoAllocator, the factory a source library
// exports (camera CCaptureVideoDsAllocator, packet file CCaptureCapFileAllocator, screen
// CCaptureDesktopWindowsAllocator); ICaptureVideo, one source, owned by the video capture service
// that made it; ICaptureVideoDataCallback, the service's receiver of captured pictures;
// SVideoCaptureParameter, the parameter record, in and out.
//
// Calls, from the threads that drive the service: CreateCapture (the allocator may be destroyed
// right after), Init, SetMemoryMgr; per capture SetCaptureParameters, SetNvenc,
// SetDataCallback(service), StartCapture; to stop SetDataCallback(null), StopCapture; at the end
// SetDeactive, then SetDataCallback(null), StopCapture, UnInit, delete. A source accepts
// StartCapture again after StopCapture, and SetCaptureParameters again while stopped.
//
// Frames: VideoDataCallback runs on the source's delivery thread while running and a callback
// is set, with one CYUVFrame (from the pool given to SetMemoryMgr, else a plain Rc block) that
// holds the source's reference; a receiver that keeps it retains it, and the source releases its
// own reference when the call returns. Every source serialises SetDataCallback against delivery:
// once SetDataCallback(null) has returned, no further frame reaches the old receiver.
#ifndef QVF_PLUGIN_API_CAPTURE_VIDEO_INTERFACE_H_
#define QVF_PLUGIN_API_CAPTURE_VIDEO_INTERFACE_H_

#include <cstdint>

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_list.h"
#include "platform/window/orx_window.h"
#include "qvf/plugin_api/capture_audio_interface.h"

class CMemoryMgr;
class CYUVFrame;

// Picture types given to StartCapture and carried in the frames (as EPicType of the media
// frames); the sources produce these two. The camera's preferred formats in m_nCaptureType also
// use YUY2, UYVY, RGB24 and MJPG.
enum ECaptureVideoType : int32_t {
    CAPTURE_VIDEO_YUY2 = 1,
    CAPTURE_VIDEO_UYVY = 2,
    CAPTURE_VIDEO_SCREEN = 3,  // what the screen source writes into m_nCaptureType
    CAPTURE_VIDEO_NV12 = 4,    // luma, then interleaved U/V
    CAPTURE_VIDEO_I420 = 9,    // luma, U, V
    CAPTURE_VIDEO_RGB24 = 10,
    CAPTURE_VIDEO_MJPG = 15
};

// Notification kinds of OnCaptureNotify.
enum ECaptureVideoNotify : int32_t {
    CAPTURE_NOTIFY_PREVIEW_RESIZED = 0,  // both values ignored
    CAPTURE_NOTIFY_GRAPH_EVENT = 1       // value1: the notify window given to StartCapture
};

struct SVideoCaptureParameter {
    uint32_t m_nCameraId = 0;   // index in the camera list
    uint32_t m_nLeft = 0;       // capture rectangle (screen source)
    uint32_t m_nTop = 0;
    int32_t m_nWidth = 0;       // requested on entry, negotiated on return
    int32_t m_nHeight = 0;
    uint32_t m_nFrameRate = 0;
    int32_t m_nCaptureType = CAPTURE_VIDEO_NV12;  // ECaptureVideoType; the camera's preferred format
    uint32_t m_nOrientation = 0;  // orientation word (camera)
    uint32_t m_nExtra1 = 0;     // m_nExtra1..7 and m_strDevice are carried; no source reads them
    uint32_t m_nExtra2 = 0;
    uint32_t m_nExtra3 = 0xFFFFFFFFu;
    uint32_t m_nExtra4 = 0;
    uint32_t m_nExtra5 = 0;
    COrxString m_strDevice;
    COrxString m_strOsd;        // never given to a source; the service keeps its OSD text here
    uint32_t m_nExtra6 = 0;
    uint32_t m_nExtra7 = 1;
    OrxHwnd m_hCaptureWnd = 0;  // window to capture (screen source), 0 = the whole screen
    ORX_CODEC::COrxList<unsigned int> m_listFilterWins;  // windows left out of the picture
};

class ICaptureVideoDataCallback {
public:
    virtual ~ICaptureVideoDataCallback() {}
    // One picture on the source's delivery thread; the result is not looked at.
    virtual int VideoDataCallback(CYUVFrame *frame) = 0;
};

class ICaptureVideo {
public:
    // Releases no device: StopCapture and UnInit come first.
    virtual ~ICaptureVideo() {}
    virtual int Init() = 0;
    // 0 applied (the negotiated width, height, rate and format written back), -1 refused.
    virtual int SetCaptureParameters(SVideoCaptureParameter &param) = 0;
    // window: the preview window the source may draw into (null: the service previews itself);
    // type: the picture type to deliver; notifyWnd: where the source may post notices.
    virtual int StartCapture(void *window, int type, void *notifyWnd) = 0;
    // No callback runs once it returns.
    virtual int StopCapture() = 0;
    virtual void SetDeactive() = 0;
    virtual void SetDataCallback(ICaptureVideoDataCallback *callback) = 0;
    virtual void SetReserved(int) {}
    virtual void UnInit() = 0;
    virtual void SetMemoryMgr(CMemoryMgr *pool) = 0;
    virtual int GetCaptureProperty2() { return 1; }
    virtual int GetCaptureProperty3() { return 1; }
    virtual void SetCaptureProperty3(int) {}
    virtual void ResizeCaptureWindow(void *) {}
    virtual void SetPreviewObject(void *) {}
    virtual void SetCaptureProperty6(int) {}
    virtual void SetCaptureProperty9(int) {}
    virtual void SetCaptureOrientation(int) {}
    virtual void OnCaptureNotify(int, int, int) {}
    virtual void SetFilterWins(const ORX_CODEC::COrxList<unsigned int> &) {}
    virtual int SetCaptureProperty16(int) { return 0; }
    virtual int SetCaptureProperty17(int) { return 0; }
    virtual void SetNvenc(bool) {}
    virtual bool IsNvenc() { return false; }
};

class ICaptureVideoAllocator {
public:
    virtual ~ICaptureVideoAllocator() {}
    // A new source owned by the caller, or null; the allocator keeps no reference to it.
    virtual ICaptureVideo *CreateCapture() = 0;
};

// The source libraries' allocators (each library defines and exports its own; the video capture
// service links them and builds them itself). They hold nothing.
class __attribute__((visibility("default"))) CCaptureVideoDsAllocator : public ICaptureVideoAllocator {
public:
    ICaptureVideo *CreateCapture() override;
};

class __attribute__((visibility("default"))) CCaptureCapFileAllocator : public ICaptureVideoAllocator {
public:
    ICaptureVideo *CreateCapture() override;
};

class __attribute__((visibility("default"))) CCaptureDesktopWindowsAllocator : public ICaptureVideoAllocator {
public:
    ICaptureVideo *CreateCapture() override;
};

#endif  // QVF_PLUGIN_API_CAPTURE_VIDEO_INTERFACE_H_
