/*
 * Drives one capture graph through the life of a camera: setting parameters builds it from
 * nothing, starting runs it, and stopping takes it apart. Since a stop keeps nothing of the graph,
 * the last negotiated record is stored and a flag makes the next start build from it again. The
 * data callback, memory pool and orientation go to the graph's grabber callback.
 */
#include "qvf/plugin/vcap_dshow/vcap_dshow.h"

#include <new>

#include "orx/log/orx_log.h"

ICaptureVideo *CCaptureVideoDsAllocator::CreateCapture() { return new (std::nothrow) CVcapDshow(); }

int CVcapDshow::SetCaptureParameters(SVideoCaptureParameter &param)
{
    if (!m_devices.EnumDevices())
        return -1;
    // Negotiation fills a fresh record, so a failed build leaves the caller's record and
    // m_stParams as they were.
    SVideoCaptureParameter local;
    local.m_nCameraId = param.m_nCameraId;
    if (!BuildGraph(param, local))
        return -1;
    local.m_nOrientation = param.m_nOrientation;
    param = local;
    m_stParams = local;
    m_bParamsSet = true;
    return 0;
}

bool CVcapDshow::BuildGraph(const SVideoCaptureParameter &request, SVideoCaptureParameter &result)
{
    if (m_graph.IsRunning())
        StopCapture();
    if (m_graph.IsBuilt())
        m_graph.TearDown();
    m_graph.ReleaseAll();
    if (!m_graph.CreateGraph())
        return false;
    std::unique_ptr<orxcam::ICameraDevice> camera = m_devices.GetCaptureFilter(request.m_nCameraId);
    // Both lookups resolve the number alike: with two cameras, id 5 opens camera 0 and also gets
    // camera 0's name.
    const char *name = m_devices.GetDeviceName(request.m_nCameraId);
    if (!camera) {
        m_graph.ReleaseAll();
        return false;
    }
    if (m_graph.SetCaptureFilter(std::move(camera), name ? name : "") < 0) {
        ORX_LOG_ERROR("add capture filter failed");
        m_graph.ReleaseAll();
        return false;
    }
    if (m_graph.ConfigCapture(request, result) < 0) {
        ORX_LOG_ERROR("config capture failed");
        m_graph.ReleaseAll();
        return false;
    }
    if (!m_graph.BuildGraph()) {
        ORX_LOG_ERROR("build capture graph failed");
        m_graph.ReleaseAll();
        return false;
    }
    m_graph.GetGrabberCallback().SetOrientation(static_cast<int>(request.m_nOrientation));
    return true;
}

int CVcapDshow::StartCapture(void *, int type, void *notifyWnd)
{
    ORX_LOG_INFO("StartCapture");
    if (m_bNeedReset && m_bParamsSet) {
        ORX_LOG_INFO("reset SVideoCaptureParameter");
        SVideoCaptureParameter again = m_stParams;
        SetCaptureParameters(again);
    }
    m_graph.SetWindows(0, reinterpret_cast<OrxHwnd>(notifyWnd), type);
    if (!m_graph.RunGraph())
        return -1;
    m_graph.SetOwner(this);
    // Cleared only once the graph runs, so a failed start leaves a due rebuild due.
    m_bNeedReset = false;
    return 0;
}

int CVcapDshow::StopCapture()
{
    if (m_graph.GetGrabberCallback().InDelivery()) {
        ORX_LOG_ERROR("StopCapture from inside the data callback refused");
        return -1;
    }
    ORX_LOG_INFO("StopCapture");
    m_bNeedReset = true;
    // The result is held back so that a failed stop still releases the graph.
    const bool stopped = m_graph.StopGraph();
    m_graph.TearDown();
    m_graph.ReleaseAll();
    return stopped ? 0 : -1;
}

void CVcapDshow::SetDataCallback(ICaptureVideoDataCallback *callback) { m_graph.GetGrabberCallback().SetCallback(callback); }

void CVcapDshow::UnInit()
{
    StopCapture();
    m_graph.TearDown();
    m_graph.ReleaseAll();
}

void CVcapDshow::SetMemoryMgr(CMemoryMgr *pool) { m_graph.GetGrabberCallback().SetMemoryMgr(pool); }

void CVcapDshow::SetCaptureOrientation(int orientation) { m_graph.GetGrabberCallback().SetOrientation(orientation); }

void CVcapDshow::OnCaptureNotify(int kind, int value1, int)
{
    if (kind == CAPTURE_NOTIFY_PREVIEW_RESIZED) {
        m_graph.FitVideo();
    } else if (kind == CAPTURE_NOTIFY_GRAPH_EVENT) {
        const OrxHwnd posted = m_graph.NotifyWindow();
        // value1 can hold only the low 32 bits of a handle: for a posted window 0x500001234 it is
        // 0x1234, which matches, and the full handle is used. The cast through uint32_t keeps a
        // negative value1 from being sign-extended.
        const OrxHwnd notify =
            static_cast<int>(static_cast<uint32_t>(posted)) == value1 ? posted : static_cast<OrxHwnd>(static_cast<uint32_t>(value1));
        m_graph.OnDirectShowNotify(notify, 0);
    }
}
