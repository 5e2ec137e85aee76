// The capture half of CKvPlayer: the capture start request filled from the camera and screen
// exports, a new capture chain registered through its factory or the running one switched, the
// follow-up requests to chain 1 and the synchronous stop. Whether a chain runs is always read
// from the dispatcher. GUI thread.
#include "qvf/win32/view_panel/kv_player.h"

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/overlay/osd_filter.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "qvf/win32/view_panel/win_task.h"

#include <cstdint>

namespace {

// A chain task as the sender of a message in its own name: the dispatcher routes it.
class CChainAsSender {
public:
    // Keeps the bare pointer and owns nothing, so the task has to outlive the sender;
    // OnCaptureGraphNotify builds one on the stack for a single send.
    explicit CChainAsSender(IOrxTask *task) : m_pTask(task) {}
    short GetTaskType() const { return m_pTask->GetTaskType(); }
    short GetTaskID() const { return m_pTask->GetTaskID(); }
    // The route index starts at 0 for each message and is dropped afterwards; the caller gets only
    // the dispatcher's result.
    int SendOrxMessage(COrxMsg *msg, bool append)
    {
        int16_t index = 0;
        return CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, append, m_pTask);
    }

private:
    IOrxTask *m_pTask;
};

IOrxTask *ChainTask(int captureId)
{
    // The id is narrowed to short, so callers have to keep capture ids within 16 bits: 65537 would
    // look up chain 1.
    return CDispatcherCenter::LazyInstance()->GetOrxTask(CCapturechain::TASK_TYPE, static_cast<short>(captureId));
}

void *AsPtr(OrxHwnd hwnd) { return reinterpret_cast<void *>(static_cast<uintptr_t>(hwnd)); }

// Only the exact texts select G.711; anything else is Opus.
int32_t AudioCodecOf(const std::string &aType)
{
    // The comparison is case-sensitive: "pcma" or an empty text ends at 12.
    if (aType == "PCMA")
        return 2;
    if (aType == "PCMU")
        return 3;
    return 12;
}

} // namespace

std::string CKvPlayer::BuildOsdFilter(const std::string &osd)
{
    const std::string filter = QVF_OVERLAY::MakeOsdFilter(osd);
    ORX_LOG_INFO("%p, osd: %s", static_cast<void *>(this), osd.c_str());
    ORX_LOG_INFO("new osd: %s", filter.c_str());
    return filter;
}

bool CKvPlayer::IsCaptureStarted(int captureId) const { return ChainTask(captureId) != nullptr; }

// Fills what both sources share. The two starts call it first and then set the source's own fields
// (position, size, frame rate), and StartCapture adds the record layer and the capture flags last.
void CKvPlayer::FillCaptureRequest(CStartAVCaptureReq &req, const SCaptureArgs &a)
{
    // StartCapture looks this id up to choose between a new chain and a switch of the running one.
    req.m_nChainID = a.captureId;
    CCaptureSettings &s = req.m_stSettings;
    s.m_nVideoParam1 = a.micId;
    s.m_nVideoParam7 = 9;  // picture format
    s.m_nVideoParam8 = 1;  // source option
    s.m_nAudioCodec = AudioCodecOf(a.aType);
    s.m_nAudioParam1 = 16;
    s.m_nAudioParam2 = a.aChannel;
    s.m_nSampleRate = a.aSample;
    s.m_nAudioBitRate = a.aBitrate;
    s.m_nAudioParam9 = a.fec;
    s.m_strOsd = BuildOsdFilter(a.osd).c_str();

    CCaptureLayer &pub = req.m_stPublishLayer;
    // The layer takes bits per second in units of 1024: 2000 becomes 2048000. The shift is done
    // unsigned because shifting a negative int is not portable; values from 2097152 up no longer
    // fit the signed field. The audio bit rate above is passed on unscaled.
    pub.m_nBitRate = static_cast<int32_t>(static_cast<uint32_t>(a.pubBitrate) << 10);
    pub.m_nWidth = a.pubW;
    pub.m_nHeight = a.pubH;
    pub.m_nFrameRate = a.pubFps;
    pub.m_nLayerParam4 = 0;
    pub.m_nLayerParam5 = 1;  // H.264
    pub.m_nClockRate = 90000;
    pub.m_nLayerParam7 = 1;
    // As many frames as the publish rate, so one second per group: 25 at 25 fps. The screen start
    // replaces it with eight times that, 200 frames or eight seconds.
    pub.m_nGopNum = a.pubFps;
    pub.m_nLayerParam9 = 9;
    pub.m_nLayerParam10 = -1;
    pub.m_nLayerParam11 = 0;
    pub.m_nLayerParam12 = 0;

    req.m_pWnd1.m_ptr = AsPtr(a.preview);
    req.m_nMediaFlag = a.flag;
    req.m_strText1 = a.recordPath.c_str();
    req.m_strServerIP = a.pubIp.c_str();
    req.m_nServerPort = a.pubPort;
    req.m_strNatIP = a.natIp.c_str();
    req.m_nNatPort = a.natPort;
    req.m_strUUID = a.session.c_str();
    req.m_nEncryptSessionID = static_cast<uint32_t>(a.encryptSessionId);
}

void CKvPlayer::FinishRecordLayer(CStartAVCaptureReq &req, const SCaptureArgs &a)
{
    // Copies the whole publish layer and then replaces only bit rate, width and height, so codec,
    // frame rate and GOP of the recording follow the published stream. Any change to the publish
    // layer has to be made before this call. The layer is filled even without a record path; the
    // record flag is what tells the two cases apart.
    req.m_stSubLayer = req.m_stPublishLayer;
    req.m_stSubLayer.m_nBitRate = static_cast<int32_t>(static_cast<uint32_t>(a.recordBitrate) << 10);
    req.m_stSubLayer.m_nWidth = a.recordWidth;
    req.m_stSubLayer.m_nHeight = a.recordHeight;
}

uint32_t CKvPlayer::CaptureFlags(const SCaptureArgs &a)
{
    // The caller's bits are the start value and are only added to: an empty address or path does
    // not clear a bit that captureType already carries.
    uint32_t flags = static_cast<uint32_t>(a.captureType);
    if (!a.pubIp.empty())
        flags |= CCapturechain::CAPTURE_PUBLISH;
    if (!a.recordPath.empty())
        flags |= CCapturechain::CAPTURE_RECORD;
    return flags;
}

bool CKvPlayer::StartCapture(OrxHwnd panel, CStartAVCaptureReq &req, const SCaptureArgs &a, uint32_t sourceFlags,
                             const char *what)
{
    FinishRecordLayer(req, a);
    req.m_nCaptureType = CaptureFlags(a);
    // Tested before the source flags join, or a screen start would pass on its source flag alone.
    // With captureType 0, no publish address and no record path, the start ends here and nothing
    // is sent or registered.
    if (req.m_nCaptureType == 0)
        return false;
    req.m_nCaptureType |= sourceFlags;
    // Needed on both branches: as the sender of a switch and as the reply task of a new chain. It
    // is fetched before either, so a panel without a task leaves the chains untouched.
    CWinTask *task = GetWinTask(panel);
    if (!task)
        return false;
    // On a switch, true means that the request was sent, not that the chain has applied it.
    // m_bCaptureUsed keeps its old value on this path.
    if (IsCaptureStarted(req.m_nChainID)) {
        ORX_LOG_ERROR("%p, %s capture is already started,So switch.", static_cast<void *>(this), what);
        // To the chain of this capture id: with two chains running, by type could reach the other.
        return SendTypedMsg(task, req, QVF_MSG::LocalRequestDest(CStartAVCaptureReq::kMsgType, req.m_nChainID)) == 0;
    }
    {
        // Only the id of the window task is handed over. The cast loses nothing, since those ids
        // run from 1 to 16384. The block ends the factory's life right after the registration.
        CCapturechainFactory factory(req, static_cast<short>(task->GetTaskID()));
        m_bCaptureUsed = RegistOneOrxMqOrxService(&factory) == 0;
    }
    ORX_LOG_INFO("%p, %s m_bCaptureUsed %d", static_cast<void *>(this), what, m_bCaptureUsed ? 1 : 0);
    return m_bCaptureUsed;
}

bool CKvPlayer::StartCaptureCamera(OrxHwnd panel, const std::string &session, OrxHwnd preview, OrxHwnd notify,
                                   int cameraId, int camW, int camH, int camFps, int micId, const std::string &aType,
                                   int aSample, int aChannel, int aBitrate, int fec, const std::string &pubIp,
                                   int pubPort, const std::string &natIp, int natPort, int pubW, int pubH, int pubFps,
                                   int pubBitrate, int encryptSessionId, const std::string &recordPath,
                                   int recordWidth, int recordHeight, int recordBitrate, int captureType,
                                   const std::string &osd, int flag, int captureId)
{
    // The initializers are matched by position, so their order has to follow SCaptureArgs exactly;
    // two swapped ints would still compile. The strings are held by reference and are valid only
    // during this call.
    const SCaptureArgs a{session,    preview,       micId,         aType,       aSample,  aChannel, aBitrate,
                         fec,        pubIp,         pubPort,       natIp,       natPort,  pubW,     pubH,
                         pubFps,     pubBitrate,    encryptSessionId, recordPath, recordWidth, recordHeight,
                         recordBitrate, captureType, osd,          flag,        captureId};
    CStartAVCaptureReq req;
    FillCaptureRequest(req, a);
    CCaptureSettings &s = req.m_stSettings;
    s.m_nVideoParam0 = cameraId;
    s.m_nFrameRate = camFps;
    s.m_nWidth = camW;
    s.m_nHeight = camH;
    s.m_nAudioParam6 = 1;  // echo cancellation
    req.m_pWnd4.m_ptr = AsPtr(notify);
    return StartCapture(panel, req, a, 0, "StartCaptureCamera");
}

bool CKvPlayer::StartCaptureScreen(OrxHwnd panel, const std::string &session, OrxHwnd preview, int left, int top,
                                   int width, int height, int fps, int micId, const std::string &aType, int aSample,
                                   int aChannel, int aBitrate, int fec, const std::string &pubIp, int pubPort,
                                   const std::string &natIp, int natPort, int pubW, int pubH, int pubFps,
                                   int pubBitrate, int encryptSessionId, const std::string &recordPath,
                                   int recordWidth, int recordHeight, int recordBitrate, int captureType,
                                   const std::string &osd, int flag, int captureId)
{
    const SCaptureArgs a{session,    preview,       micId,         aType,       aSample,  aChannel, aBitrate,
                         fec,        pubIp,         pubPort,       natIp,       natPort,  pubW,     pubH,
                         pubFps,     pubBitrate,    encryptSessionId, recordPath, recordWidth, recordHeight,
                         recordBitrate, captureType, osd,          flag,        captureId};
    // The source rectangle and rate set below are separate from pubW, pubH and pubFps, which
    // describe the published picture.
    CStartAVCaptureReq req;
    FillCaptureRequest(req, a);
    CCaptureSettings &s = req.m_stSettings;
    s.m_nVideoParam0 = 0;
    s.m_nVideoParam3 = left;
    s.m_nVideoParam4 = top;
    s.m_nFrameRate = fps;
    s.m_nWidth = width;
    s.m_nHeight = height;
    s.m_nAudioParam8 = 1;  // noise suppression
    // Before the record layer copies the publish layer: both take the longer GOP.
    req.m_stPublishLayer.m_nGopNum = pubFps * 8;
    return StartCapture(panel, req, a, CCapturechain::CAPTURE_SCREEN, "StartCaptureScreen");
}

bool CKvPlayer::ChangeCapturePara(OrxHwnd panel, int width, int height, int fps, int bitrateKbps)
{
    ORX_LOG_INFO("%p, ChangeCapturePara chain %d", static_cast<void *>(this), 1);
    // Asked before GetWinTask, which would otherwise make and register a window task for a request
    // that cannot be delivered.
    if (!IsCaptureStarted(1)) {
        ORX_LOG_ERROR("Capture is not started.");
        return false;
    }
    ORX_LOG_ERROR("%p, StartCaptureCamera capture is already started,So switch.", static_cast<void *>(this));
    CWinTask *task = GetWinTask(panel);
    if (!task)
        return false;
    const CSetCaptureParametersReq req = QVF_MSG::MakeSetCaptureParametersReq(width, height, fps, bitrateKbps);
    return SendTypedMsg(task, req, QVF_MSG::LocalRequestDest(CSetCaptureParametersReq::kMsgType, 1)) == 0;
}

// False has three causes: no task of that id, a task that is no capture chain, or a chain that did
// not exit in time. Only the last two are logged as errors.
bool CKvPlayer::StopCapture(int captureId)
{
    ORX_LOG_INFO("%p, StopCapture m_bCaptureUsed %d", static_cast<void *>(this), m_bCaptureUsed ? 1 : 0);
    IOrxTask *task = ChainTask(captureId);
    if (!task)
        return false;
    // Cleared as soon as a task is found, even if the exit then fails, so it does not tell whether
    // the chain is gone; IsCaptureStarted does.
    m_bCaptureUsed = false;
    CCapturechain *chain = dynamic_cast<CCapturechain *>(task);
    if (!chain) {
        ORX_LOG_ERROR("%p, StopCapture task (%d, %d) is no capture chain", static_cast<void *>(this),
                      static_cast<int>(CCapturechain::TASK_TYPE), captureId);
        return false;
    }
    // Blocks until the chain has exited; the chain bounds each service's wait and answers -1 then.
    const int rc = chain->SyncExit();
    if (rc != 0)
        ORX_LOG_ERROR("%p, StopCapture chain %d did not exit in time", static_cast<void *>(this), captureId);
    return rc == 0;
}

bool CKvPlayer::SetCaptureProperty(unsigned property, unsigned value, unsigned parameter)
{
    // A direct call on the chain object instead of a message, so no window task is needed. The
    // cast of a null task gives null, and one test covers both a missing chain and a task of
    // another type.
    CCapturechain *chain = dynamic_cast<CCapturechain *>(ChainTask(1));
    return chain && chain->SetProperty(property, value, parameter) == 0;
}

// Defined in this source file, so a use from another one would not link. Unlike ChangeCapturePara
// it does not look for the chain first: the answer rests on the send alone, and the panel's window
// task may be made on the way.
template <class T>
bool CKvPlayer::SendToChain1(OrxHwnd panel, const T &rec)
{
    CWinTask *task = GetWinTask(panel);
    return task && SendTypedMsg(task, rec, QVF_MSG::ServiceAddr(CCapturechain::TASK_TYPE, 1)) == 0;
}

bool CKvPlayer::SetCapPublishAddr(OrxHwnd panel, const std::string &address, int port)
{
    CSetCapPublishAddrReq req;
    req.m_strIP.assign(address.c_str(), static_cast<unsigned>(address.size()));
    req.m_nPort = port;
    return SendToChain1(panel, req);
}

bool CKvPlayer::CaptureSnapShot(OrxHwnd panel, const std::string &path)
{
    ORX_LOG_INFO("%p, CaptureSnapShot: %s", static_cast<void *>(this), path.c_str());
    CSnapShotReq req;
    // 0 names no play session, as those ids start at 1; the picture is asked of the capture chain.
    req.m_nServiceSessionID = 0;
    req.m_strFileName.assign(path.c_str(), static_cast<unsigned>(path.size()));
    return SendToChain1(panel, req);
}

bool CKvPlayer::SwitchMicID(OrxHwnd panel)
{
    CChangeMicIDReq req;
    // The id is fixed, so the caller cannot choose a microphone through this call.
    req.m_nDeviceID = 0;
    return SendToChain1(panel, req);
}

bool CKvPlayer::ChangeCameraID(OrxHwnd panel, int cameraId)
{
    CChangeCameraIDReq req;
    req.m_nDeviceID = cameraId;
    // Chain 1, not whichever chain the dispatcher would pick for the type.
    return SendToChain1(panel, req);
}

void CKvPlayer::OnCaptureGraphNotify(OrxHwnd panel)
{
    // Without chain 1 there is nobody to send in the name of, and the notice is dropped silently.
    IOrxTask *chain = ChainTask(1);
    if (!chain)
        return;
    CCaptureNotifyReq notice;
    notice.m_nFlag = 1;
    notice.m_nParam.m_ptr = AsPtr(panel);
    notice.m_nExtra = 0;
    // The chain, not the panel's window task, appears as the sender; the panel travels only as a
    // parameter of the notice. The result of the send is not checked.
    CChainAsSender sender(chain);
    SendTypedMsgAsService(&sender, notice, QVF_MSG::ByTypeAddr());
}
