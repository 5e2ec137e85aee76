// The capture chain's maker of the microphone side.
#include <new>

#include "qvf/plugin/acapture/acapture.h"
#include "qvf/plugin_api/capture_chain_services.h"

namespace {

// Thin adapter that forwards each IChainAudioCapture call unchanged to one CCaptureAudio and hands
// back its result. It owns that object from construction on and deletes it in the destructor, so
// the pointer must come from new and nobody else may delete it. The calls do no null check; the
// maker below only passes a real object.
class CAudioCaptureFace : public IChainAudioCapture {
public:
    explicit CAudioCaptureFace(CCaptureAudio *capture) : m_pCapture(capture) {}
    ~CAudioCaptureFace() override { delete m_pCapture; }
    int OnInit() override { return m_pCapture->OnInit(); }
    int OnExit() override { return m_pCapture->OnExit(); }
    void SetClock(CMediaClock *clock) override { m_pCapture->SetClock(clock); }
    void SetEnableAmplitude(bool on) override { m_pCapture->SetEnableAmplitude(on); }
    void SetEnableAecm(bool on) override { m_pCapture->SetEnableAecm(on); }
    void SetCaptureServiceChainMgr(IOrxTask *manager) override { m_pCapture->SetCaptureServiceChainMgr(manager); }
    int AddSubscriber(IOrxTask *task) override { return m_pCapture->AddSubscriber(task); }
    int SetCaptureParameters(CCaptureParameters &params) override { return m_pCapture->SetCaptureParameters(params); }
    int ResetCaptureParameters(CCaptureParameters &params) override { return m_pCapture->ResetCaptureParameters(params); }
    int StartAudioCapture(void *notifyWnd) override { return m_pCapture->StartAudioCapture(notifyWnd); }
    int StopAudioCapture() override { return m_pCapture->StopAudioCapture(); }
    void ServiceDeactive() override { m_pCapture->ServiceDeactive(); }

private:
    CCaptureAudio *m_pCapture;
};

} // namespace

// Builds the capture object first and then the face that takes it over. On success the caller owns
// the face, and deleting it deletes the capture object too.
IChainAudioCapture *QvfMakeChainAudioCapture()
{
    auto *capture = new (std::nothrow) CCaptureAudio;
    if (!capture)
        return nullptr;
    auto *face = new (std::nothrow) CAudioCaptureFace(capture);
    // No face exists to own the capture object, so it is deleted here; the return below then
    // yields nullptr.
    if (!face)
        delete capture;
    return face;
}
