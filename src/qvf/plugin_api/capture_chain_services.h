// The faces of a capture chain's services. Each library that carries one of them exports a maker
// that builds the service for a capture chain and hands it back behind its face, so the chain
// includes none of those libraries. The chain owns each face object; the task behind it belongs
// to the dispatcher once registered and is ended with SyncExit (the face stays to be deleted),
// or deleted with DeleteUnstarted when it never started. Null when memory runs out.
//
// The chain calls the faces on its own thread; the makers keep no state.
#ifndef QVF_PLUGIN_API_CAPTURE_CHAIN_SERVICES_H_
#define QVF_PLUGIN_API_CAPTURE_CHAIN_SERVICES_H_

#include <cstdint>

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_list.h"
#include "qvf/plugin_api/capture_parameters.h"
#include "qvf/plugin_api/chain_service_makers.h"

class CMediaClock;
class IOrxTask;

// A service task of the chain: an encoder, the record publisher or the recorder.
class IChainService {
public:
    virtual ~IChainService() {}
    virtual IOrxTask *Task() = 0;
    virtual void DeleteUnstarted() = 0;
    virtual void ServiceDeactive() = 0;
    virtual int SyncExit() = 0;
    // Where a kind has no such setting the call does nothing.
    virtual void AddSubscriber(IOrxTask *task) { (void)task; }
    virtual void SetCaptureServiceChainMgr(IOrxTask *manager) { (void)manager; }
    virtual void SetClock(CMediaClock *clock) { (void)clock; }
    virtual void SetPublishFlags(uint32_t flags) { (void)flags; }
};

// The video capture service (a task).
class IChainVideoCapture : public IChainService {
public:
    virtual int InitVideoCapture(unsigned flags) = 0;
    virtual int UnInitVideoCapture() = 0;
    virtual int SetCaptureParameters(CCaptureParameters &params) = 0;
    virtual int StartVideoCapture(void *wnd, unsigned type, void *notifyWnd) = 0;
    virtual int StopVideoCapture() = 0;
    virtual void SetNvenc(bool on) = 0;
    virtual int SetProperty(unsigned id, unsigned value, unsigned flag) = 0;
    virtual int GetProperty(unsigned id, unsigned &value, unsigned flag) = 0;
    virtual void SetCaptureOsd(const COrxString &osd) = 0;
    virtual void SetFilterWins(const ORX_CODEC::COrxList<unsigned> &wins) = 0;
    virtual void ResizeCaptureWindow(void *wnd) = 0;
    virtual void OnCaptureNotify(int kind, int value1, int value2) = 0;
    virtual void SetVadActivity(int state) = 0;
    virtual int AddPreviewRender(void *wnd) = 0;
    virtual int DelPreviewRender(void *wnd) = 0;
    virtual int ChangePreviewObject(void *object) = 0;
    virtual bool IsLocalPreviewRender() const = 0;
};

// The microphone side (a plain object of the chain, no task): deleting the face deletes it.
class IChainAudioCapture {
public:
    virtual ~IChainAudioCapture() {}
    virtual int OnInit() = 0;
    virtual int OnExit() = 0;
    virtual void SetClock(CMediaClock *clock) = 0;
    virtual void SetEnableAmplitude(bool on) = 0;
    virtual void SetEnableAecm(bool on) = 0;
    virtual void SetCaptureServiceChainMgr(IOrxTask *manager) = 0;
    virtual int AddSubscriber(IOrxTask *task) = 0;
    virtual int SetCaptureParameters(CCaptureParameters &params) = 0;
    // For a restart of the microphone in use: its source opens the same device again without
    // looking the device number up, when the number and the format are unchanged.
    virtual int ResetCaptureParameters(CCaptureParameters &params) = 0;
    virtual int StartAudioCapture(void *notifyWnd) = 0;
    virtual int StopAudioCapture() = 0;
    virtual void ServiceDeactive() = 0;
};

// The process's RTC service (15286, 1), borrowed.
class IChainRtc {
public:
    virtual ~IChainRtc() {}
    virtual IOrxTask *Task() = 0;
    virtual void SetCaptureActived(bool active, int chainId) = 0;
    virtual bool IsCaptureActived(int chainId) const = 0;
};

// The common part of a face over a service task T (used by the libraries that define makers).
template <class T, class Face = IChainService>
class CChainTaskFace : public Face {
public:
    explicit CChainTaskFace(T *task) : m_pTask(task) {}
    IOrxTask *Task() override { return m_pTask; }
    void DeleteUnstarted() override
    {
        delete m_pTask;
        m_pTask = nullptr;
    }
    void ServiceDeactive() override
    {
        if (m_pTask)
            m_pTask->ServiceDeactive();
    }
    int SyncExit() override
    {
        T *task = m_pTask;
        m_pTask = nullptr;  // the task deletes itself when its thread ends
        return task ? task->SyncExit() : 0;
    }

protected:
    T *m_pTask;
};

QVF_CHAIN_MAKER_API IChainVideoCapture *QvfMakeChainVideoCapture();
QVF_CHAIN_MAKER_API IChainAudioCapture *QvfMakeChainAudioCapture();
QVF_CHAIN_MAKER_API IChainService *QvfMakeChainAudioEncoder();
QVF_CHAIN_MAKER_API IChainService *QvfMakeChainVideoEncoder();
QVF_CHAIN_MAKER_API IChainService *QvfMakeChainRecordPublisher();
QVF_CHAIN_MAKER_API IChainService *QvfMakeChainRecorder();
// The RTC task, made and started when there is none; null when it cannot be had. The face is
// the caller's to delete; the task is not.
QVF_CHAIN_MAKER_API IChainRtc *QvfGetChainRtc();

#endif // QVF_PLUGIN_API_CAPTURE_CHAIN_SERVICES_H_
