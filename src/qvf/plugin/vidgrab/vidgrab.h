// CCaptureVideo: the video half of a capture chain, task (15260, chain id). It owns one video
// source (ICaptureVideo: camera, packet file or screen, chosen by the capture flags), receives
// its pictures on the source's delivery thread and, for each: stamps it with the tick, draws the
// OSD text (one drawtext filter over the top band, with the speaking tip) and posts it as control
// message 45307 to every subscriber (the video encoders) and, while a local preview is shown,
// to itself, where the preview drawers (made from the play-chain manager's draw allocators,
// asked for with 45405 at start) draw it. A source silent for 11 watchdog ticks (one a second)
// is stopped and started again with the windows and type of its last start.
//
// Threads: the chain manager's thread calls the exported functions; the source's thread runs
// VideoDataCallback; the service's own thread runs the messages, the preview and the watchdog.
// The frame path reads a snapshot (subscribers, OSD text, tip, frame rate) taken under
// m_stateLock; the OSD drawer belongs to the frame path and is never freed by another thread:
// a changed OSD text only bumps a generation the frame path acts on. The preview drawers, the
// draw allocators and the remembered windows live on the service's thread: the exported
// preview calls, the stop and the start post requests (45408) there, and the watchdog timer is
// armed and cancelled there.
//
// Faces: 45059 switches face processing on or off and names the face task. While on, every picture
// also reaches the service's thread (a CFaceFrame copy in the detector's pixel type when there is
// a detector); there the detector (made by the installed maker; none by default) is given the
// copies, and the frames it answers for get green boxes around their faces and go to the face
// task as control message 45407 (one reference for the receiver) while system property 65 is 0.
//
// Ownership: each 45307 holds one frame reference for its receiver. The source, the OSD drawer,
// the preview drawers, both pools and the timer handler are the service's; the clock is
// retained while held; subscribers, the chain manager and the draw allocators are borrowed.
#ifndef QVF_PLUGIN_VIDGRAB_VIDGRAB_H_
#define QVF_PLUGIN_VIDGRAB_VIDGRAB_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_list.h"
#include "orx/orx_thread_task.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/plugin/vidgrab/vidgrab_export.h"
#include "qvf/plugin_api/capture_parameters.h"
#include "qvf/plugin_api/capture_video_interface.h"
#include "qvf/plugin_api/face_detector_interface.h"

class CFFmpegDrawText;
class CMediaClock;
class CMemoryMgr;
class COrxService;
class IDraw;
class IDrawAllocator;

// One box to draw: left column, top line, width, height, line width, colour.
struct tagDrawBoxInfo {
    int32_t nX;
    int32_t nY;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nLineWidth;
    int32_t nRed;
    int32_t nGreen;
    int32_t nBlue;
};
typedef std::list<tagDrawBoxInfo> CDrawBoxList;

class QVF_VIDGRAB_API CCaptureVideo : public ICaptureVideoDataCallback,
                                      public IFaceInfoDataCallback,
                                      public COrxMqThreadTask {
public:
    enum {
        TASK_TYPE = 15260,
        MSG_FRAME = CAPTURED_VIDEO_FRAME_MSG,
        MSG_PREVIEW = 45408,
        MSG_WATCHDOG = 45410,
        MSG_FACE_FRAME = 45407,
        PROP_NO_FACE_FRAMES = 65,  // system property: non-zero keeps face frames home
        FACE_DEFAULT_PIXEL_TYPE = PIC_NV21
    };
    enum {
        FLAG_SCREEN = 0x4,
        FLAG_PREVIEW_OBJECT = 0x8000,
        FLAG_FILE = 0x10000,
        CAPTURE_POOL_BUFFERS = 5,
        FILE_POOL_BUFFERS = 10,
        COPY_POOL_BUFFERS = 2,
        NO_FRAME_TICKS = 10,  // more than this many silent ticks restart the source
        FPS_WINDOW_MS = 3000,
        LATE_MS = 50,
        LATE_LOG_INTERVAL_MS = 5000,
        DRAW_ALLOCATOR_IDS = 5,
        MIRROR_BITS = 0xF0,
        PROP_RENDER_MODE = 13,
        OSD_BAND_PROPERTY = 4,  // system property: the OSD band's height in rows
        OSD_DEFAULT_BAND = 64,
        OSD_DEFAULT_FPS = 25
    };
    // The sources a flag word can ask for.
    enum ESourceKind { SOURCE_CAMERA = 0, SOURCE_FILE = 1, SOURCE_SCREEN = 2, SOURCE_KINDS = 3 };
    // Preview requests (the data of 45408, made with new, deleted by the handler).
    enum EPreviewOp { PREVIEW_RECREATE = 0, PREVIEW_MODE = 1, PREVIEW_ONE = 2, PREVIEW_RESTORE = 3 };
    struct SPreviewRequest {
        int nOp;
        int nValue;
        bool bAdd;
        void *pWindow;
    };

    CCaptureVideo();
    ~CCaptureVideo() override;
    CCaptureVideo(const CCaptureVideo &) = delete;
    CCaptureVideo &operator=(const CCaptureVideo &) = delete;

    static ESourceKind SourceKindOf(unsigned flags);
    // Replaces the allocator of one kind for the process (null: the linked library's again), for
    // hosts with sources of their own and for tests. The allocator must outlive its use.
    static void SetSourceAllocator(ESourceKind kind, ICaptureVideoAllocator *allocator);
    // Installs the face detector maker for the process (null: no detector, the default).
    static void SetFaceDetectorMaker(FaceInfoDetectorMaker maker);
    // Draws the boxes' outlines into the picture (types 9, 3, 4, 13; other types luma only).
    static void DrawBox(CYUVFrame *frame, CDrawBoxList &boxes);
    static void DrawSingleBox(CYUVFrame *frame, const tagDrawBoxInfo &box);

    // Set-up and teardown (chain manager's thread).
    void SetCaptureServiceChainMgr(COrxService *manager) { m_pCaptureServiceChainMgr = manager; }
    void SetClock(CMediaClock *clock);
    int InitVideoCapture(unsigned flags);
    int UnInitVideoCapture();
    void ServiceDeactive();

    // Capture control.
    int SetCaptureParameters(CCaptureParameters &params);
    void SetCaptureOsd(const COrxString &osd);
    void SetNvenc(bool on) { m_bNvenc.store(on); }
    bool GetNvenc() const { return m_bNvenc.load(); }
    int StartVideoCapture(void *pWnd, unsigned captureVideoType, void *pNotifyWnd);
    int StopVideoCapture();
    int AddSubscriber(IOrxTask *task);
    int RemoveSubsciber(IOrxTask *task);
    int SetProperty(unsigned id, unsigned value, unsigned);
    int GetProperty(unsigned id, unsigned &value, unsigned);
    void SetFilterWins(const ORX_CODEC::COrxList<unsigned> &wins);
    void ResizeCaptureWindow(void *wnd);
    void OnCaptureNotify(int kind, int value1, int value2);
    void SetVadActivity(int state);

    // Preview: each posts a request to the service's thread; 0 when queued.
    int AddPreviewRender(void *wnd);
    int DelPreviewRender(void *wnd);
    int ChangePreviewObject(void *object);
    bool IsLocalPreviewRender() const { return m_bEnableLocalPreview; }

    // Frames (source's thread).
    int VideoDataCallback(CYUVFrame *frame) override;
    // The frame for the service's thread: the same one retained, or a copy of another pixel
    // type from the copy pool; null when none can be had or the conversion is not known.
    CYUVFrame *AllocateInputFrame(CYUVFrame *frame, unsigned picType, bool copy);

    // Task hooks (service's thread).
    int RegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int UnRegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnOrxService(CGetDrawAllocatorRsp &rsp, const COrxMsgAddr &from);
    int OnOrxService(CEnableFaceProcessReq &req, const COrxMsgAddr &from);

    // The detector's answer (any thread).
    int OnFaceInfoDetected(CYUVFrame *frame, std::vector<SFaceInfo> &faces) override;

    // The watchdog's tick (service's thread).
    class CCheckStreamTimerHandler : public COrxServiceTimerHandler {
    public:
        explicit CCheckStreamTimerHandler(CCaptureVideo *service) : m_pService(service) {}
        int OnTimeOut() override { return m_pService->OnTimeOut(this); }

    private:
        CCaptureVideo *m_pService;
    };
    int OnTimeOut(CCheckStreamTimerHandler *handler);

    // State, for the chain's diagnostics and tests.
    ICaptureVideo *GetCapture() const { return m_pCapture; }
    CMemoryMgr *GetCaptureMemoryMgr() const { return m_pCaptureMemoryMgr; }
    unsigned GetCaptureFlags() const { return m_nCaptureFlags; }
    SVideoCaptureParameter GetCaptureParameter();
    std::vector<IOrxTask *> GetSubscribers();
    // Service's thread only.
    size_t GetPreviewCount() const { return m_mapPreviewRender.size(); }
    std::vector<void *> GetPreviewWindows() const;
    IDraw *GetPreviewDrawer(void *wnd) const;
    int GetRenderMode() const { return m_nRenderMode; }
    size_t GetDrawAllocatorCount() const { return m_mapDrawAllocator.size(); }
    // Source's thread only (or with the source stopped): OSD graphs built so far.
    unsigned GetOsdBuildCount() const { return m_nOsdBuilds; }
    // The description (with the tip) and the buffer source's arguments of the last build.
    std::string GetOsdDescription() const { return m_strOsdBuilt; }
    std::string GetOsdSourceArgs() const;
    // Face path (service's thread).
    bool IsFaceProcess() const { return m_bFaceProcess.load(); }
    IFaceInfoDetector *GetFaceDetector() const { return m_pFaceDetector; }
    COrxMsgAddr GetFaceTaskAddr() const;

private:
    ICaptureVideo *CreateSource(ESourceKind kind);
    void AddVadActivityOsd(COrxString &text);
    void DrawOsd(CYUVFrame *frame, const std::string &osd, uint32_t frameRate, uint32_t generation);
    void PostToSubscribers(CYUVFrame *frame, const std::vector<IOrxTask *> &subscribers);
    int PostPreviewRequest(int op, int value, bool add, void *window);
    void ArmWatchdog(bool arm);

    // Service's thread.
    void OnFrame(CYUVFrame *frame);
    void OnPreviewRequest(const SPreviewRequest &req);
    void DrawPreview(CYUVFrame *frame);
    void DrawMirrored(CYUVFrame *frame);
    bool MakeDrawer(void *wnd);
    int AddPreview(void *wnd);
    int DelPreview(void *wnd);
    bool CreatePreviewRender(void *wnd);
    void ReleaseDrawers();
    void FreeLeftBlock(const COrxMsgBlock &block) override;
    bool CreateFaceInfoDetector();
    void DropFaceDetector();
    void FaceStep(CYUVFrame *frame);

    int StartLocked(void *pWnd, unsigned captureVideoType, void *pNotifyWnd);
    int StopLocked();

    COrxService *m_pCaptureServiceChainMgr = nullptr;
    // The source is driven by the chain manager's thread and, for a restart, by the watchdog on
    // the service's thread: every call into it, and the start state below, under m_sourceLock
    // (taken before m_stateLock).
    std::mutex m_sourceLock;
    ICaptureVideo *m_pCapture = nullptr;
    bool m_bSourceStarted = false;  // the chain's last start stands (the watchdog may restart it)
    void *m_pNotifyWnd = nullptr;
    void *m_pPreviewWnd = nullptr;
    CMediaClock *m_pClock = nullptr;

    // Read by the frame path as a snapshot; guarded by m_stateLock.
    std::mutex m_stateLock;
    SVideoCaptureParameter m_stCaptureParameter;
    std::vector<IOrxTask *> m_vecSubscribers;
    COrxString m_strVadTip;
    uint32_t m_nOsdGeneration = 0;  // bumped when the drawer must go

    // The frame path's own (source's thread, or with the source stopped).
    std::unique_ptr<CFFmpegDrawText> m_pOsdDrawer;
    uint32_t m_nDrawerGeneration = 0;
    int32_t m_nOsdWidth = 0;  // what the drawer's graph was built for
    int32_t m_nOsdHeight = 0;
    int32_t m_nOsdType = 0;
    int32_t m_nOsdFps = 0;
    std::string m_strOsdBuilt;
    std::string m_strRefusedOsd;  // a refused description is logged once
    unsigned m_nOsdBuilds = 0;
    uint32_t m_dwFpsStartTick = 0;
    uint32_t m_nFpsFrameCount = 0;

    // Service's thread.
    std::map<void *, IDraw *> m_mapPreviewRender;
    std::list<void *> m_lstRenderWindows;
    std::map<int, IDrawAllocator *> m_mapDrawAllocator;
    std::mutex m_previewLock;  // held while drawing and while drawers are removed
    int m_nRenderMode = 0;
    uint32_t m_dwLastLateLogTick = 0;
    bool m_bLateLogged = false;
    uint32_t m_nNoFrameCount = 0;
    CCheckStreamTimerHandler *m_pCheckStreamTimer;

    // Across threads.
    std::atomic<int> m_bFrameArrived{0};
    std::atomic<int> m_nCallbackCount{0};
    std::atomic<bool> m_bDeactive{false};
    std::atomic<int> m_nPreviewCount{0};  // size of m_mapPreviewRender, for the frame path
    std::atomic<bool> m_bNvenc{false};

    // Chain manager's thread.
    unsigned m_nCaptureFlags = 0xFFFFFFFFu;
    bool m_bEnableLocalPreview = true;
    CMemoryMgr *m_pCopyMemoryMgr;
    CMemoryMgr *m_pCaptureMemoryMgr;
    COrxString m_strVadTipConfig;
    int m_nVadActivity = 2;

    // Face path: the detector and the size it was made for are the service thread's; the
    // switch, the wanted type and the face task are read by the source's and the detector's.
    std::atomic<bool> m_bFaceProcess{false};
    std::atomic<bool> m_bHasFaceDetector{false};
    std::atomic<int> m_nFacePixelType{FACE_DEFAULT_PIXEL_TYPE};
    std::atomic<uint32_t> m_nFaceTask{0};  // task type low 16 bits, id high 16 bits
    IFaceInfoDetector *m_pFaceDetector = nullptr;
    uint32_t m_nFaceFrameWidth = 0;
    uint32_t m_nFaceFrameHeight = 0;
};

#endif  // QVF_PLUGIN_VIDGRAB_VIDGRAB_H_
