// CVcapDshow: the camera source of the video capture service. SetCaptureParameters rebuilds the
// camera list, opens camera m_nCameraId (past the end: camera 0), negotiates the format from the
// camera's capabilities and writes back the camera id, the negotiated size, rate and format, the
// caller's orientation and the defaults of every other field. StartCapture runs the camera's
// streaming thread, which turns samples into frames for the data callback (CSampleGrabberCallback);
// after a StopCapture it first applies the stored record again. A lost camera stops the frames;
// its return is queued as a graph event, and OnCaptureNotify(1, ...) on the owner's thread then
// stops and starts the source again with the same record. No preview window is ever used.
//
// CCaptureVideoDsAllocator (declared with the interface) makes these sources.
//
// Threads: the owner calls every operation from the thread that drives it, OnCaptureNotify
// included; frames come on the camera's streaming thread. StopCapture from inside the data
// callback is refused (-1, with a line).
#ifndef QVF_PLUGIN_VCAP_DSHOW_VCAP_DSHOW_H_
#define QVF_PLUGIN_VCAP_DSHOW_VCAP_DSHOW_H_

#include "qvf/plugin/vcap_dshow/capture_graph_builder.h"
#include "qvf/plugin/vcap_dshow/vcap_dshow_export.h"
#include "qvf/plugin/vcap_dshow/video_device_info.h"
#include "qvf/plugin_api/capture_video_interface.h"

class QVF_VCAP_DSHOW_API CVcapDshow : public ICaptureVideo {
public:
    CVcapDshow() {}
    ~CVcapDshow() override {}
    CVcapDshow(const CVcapDshow &) = delete;
    CVcapDshow &operator=(const CVcapDshow &) = delete;

    int Init() override { return 0; }
    int SetCaptureParameters(SVideoCaptureParameter &param) override;
    int StartCapture(void *window, int type, void *notifyWnd) override;
    int StopCapture() override;
    void SetDeactive() override {}
    void SetDataCallback(ICaptureVideoDataCallback *callback) override;
    void UnInit() override;
    void SetMemoryMgr(CMemoryMgr *pool) override;
    void SetCaptureOrientation(int orientation) override;
    // kind 1: value1 is the notify window given to StartCapture. The interface carries it in an
    // int, too narrow for a memory window's handle: the window the graph posts to is used.
    void OnCaptureNotify(int kind, int value1, int value2) override;

    // For diagnostics and tests.
    CCaptureGraphBuilder &Graph() { return m_graph; }
    const SVideoCaptureParameter &AppliedParameters() const { return m_stParams; }

private:
    bool BuildGraph(const SVideoCaptureParameter &request, SVideoCaptureParameter &result);

    CCaptureGraphBuilder m_graph;
    CVideoDeviceInfo m_devices;
    SVideoCaptureParameter m_stParams;
    bool m_bParamsSet = false;
    bool m_bNeedReset = false;
};

#endif  // QVF_PLUGIN_VCAP_DSHOW_VCAP_DSHOW_H_
