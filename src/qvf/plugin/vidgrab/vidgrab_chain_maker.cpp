// The capture chain's maker of the video capture service.
#include <new>

#include "qvf/plugin/vidgrab/vidgrab.h"
#include "qvf/plugin_api/capture_chain_services.h"

namespace {

// Passes a capture chain's calls straight to a CCaptureVideo, so that the chain needs only the
// abstract interface and not this library's class. The maker at the end builds the task first and
// then the face around it, and the face keeps no state beyond the inherited task pointer. SyncExit
// and DeleteUnstarted in the base clear that pointer, and the forwards below use it without a null
// test, so they must come before either of those; ServiceDeactive alone tests it and may come
// later.
class CVideoCaptureFace : public CChainTaskFace<CCaptureVideo, IChainVideoCapture> {
public:
    using CChainTaskFace::CChainTaskFace;
    // The interface returns void here, so the task's int result is dropped and the chain cannot
    // see a refused subscriber.
    void AddSubscriber(IOrxTask *task) override { m_pTask->AddSubscriber(task); }
    void SetClock(CMediaClock *clock) override { m_pTask->SetClock(clock); }
    int InitVideoCapture(unsigned flags) override { return m_pTask->InitVideoCapture(flags); }
    int UnInitVideoCapture() override { return m_pTask->UnInitVideoCapture(); }
    int SetCaptureParameters(CCaptureParameters &params) override { return m_pTask->SetCaptureParameters(params); }
    int StartVideoCapture(void *wnd, unsigned type, void *notifyWnd) override
    {
        return m_pTask->StartVideoCapture(wnd, type, notifyWnd);
    }
    int StopVideoCapture() override { return m_pTask->StopVideoCapture(); }
    void SetNvenc(bool on) override { m_pTask->SetNvenc(on); }
    int SetProperty(unsigned id, unsigned value, unsigned flag) override { return m_pTask->SetProperty(id, value, flag); }
    int GetProperty(unsigned id, unsigned &value, unsigned flag) override
    {
        return m_pTask->GetProperty(id, value, flag);
    }
    void SetCaptureOsd(const COrxString &osd) override { m_pTask->SetCaptureOsd(osd); }
    void SetFilterWins(const ORX_CODEC::COrxList<unsigned> &wins) override { m_pTask->SetFilterWins(wins); }
    void ResizeCaptureWindow(void *wnd) override { m_pTask->ResizeCaptureWindow(wnd); }
    void OnCaptureNotify(int kind, int value1, int value2) override { m_pTask->OnCaptureNotify(kind, value1, value2); }
    void SetVadActivity(int state) override { m_pTask->SetVadActivity(state); }
    int AddPreviewRender(void *wnd) override { return m_pTask->AddPreviewRender(wnd); }
    int DelPreviewRender(void *wnd) override { return m_pTask->DelPreviewRender(wnd); }
    int ChangePreviewObject(void *object) override { return m_pTask->ChangePreviewObject(object); }
    bool IsLocalPreviewRender() const override { return m_pTask->IsLocalPreviewRender(); }
};

} // namespace

IChainVideoCapture *QvfMakeChainVideoCapture()
{
    auto *task = new (std::nothrow) CCaptureVideo;
    if (!task)
        return nullptr;
    auto *face = new (std::nothrow) CVideoCaptureFace(task);
    // The face's destructor does not delete the task, and without a face no caller could reach it,
    // so it is deleted here. Plain delete is enough because the task has not been started yet.
    if (!face)
        delete task;
    return face;
}
