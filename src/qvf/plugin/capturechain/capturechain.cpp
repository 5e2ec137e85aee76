/*
 * Runs one capture chain: it builds the services a request asks for, links them as subscribers so
 * that media flows from capture through the encoders to the recorder, RTC service or LAN source,
 * and takes them down again. Codec settings go out in up to two rounds, and devices start once the
 * pending lists are empty. Success is reported once, when both capture and stream are ready; a
 * failure or timeout answers with an error and stops the chain. m_req holds the adjusted request
 * and m_captureParams its device form, so a setting kept in both has to change in both.
 */
#include "qvf/plugin/capturechain/capturechain.h"

#include <ace/OS_NS_stdlib.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <new>

#include "orx/configure/orx_configure.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/message/qvf_msg_build.h"

namespace {

// The zeros are spelled out because a default-constructed address carries this node's type and id,
// which is what Here relies on. It marks "no address" in codec messages and serves as a source
// that matches no pending entry.
const COrxMsgAddr kEmptyAddr(0, 0, 0, 0);

// Integer division drops the remainder after 15 is added, so exact multiples stay as they are:
// 1080 gives 1095 / 16 = 68, then 1088, while 720 stays 720 and 0 stays 0.
int32_t Up16(int32_t v)
{
    return (v + 15) / 16 * 16;
}

// Landscape, each side rounded up to a multiple of 16.
void SwapSize(CCaptureLayer &layer)
{
    // Both sides are read before either is written, since each result depends on the two original
    // values. A portrait 1080x1920 layer becomes 1920x1088. Running it again changes nothing,
    // which matters because a first start normalises the request in OnInit and again in
    // StartCapture.
    const int32_t w = std::max(layer.m_nWidth, layer.m_nHeight);
    const int32_t h = std::min(layer.m_nWidth, layer.m_nHeight);
    layer.m_nWidth = Up16(w);
    layer.m_nHeight = Up16(h);
}

// Takes out one matching entry at most, so an address queued twice needs two answers. It returns
// straight after the erase because the iterator is no longer valid then. An address that is not in
// the list leaves it unchanged.
bool RemoveFirst(std::list<COrxMsgAddr> &list, const COrxMsgAddr &addr)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == addr) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- factory

CCapturechainFactory::CCapturechainFactory(const CStartAVCaptureReq &req, short replyTaskId)
    : m_req(req), m_nReplyTaskID(replyTaskId)
{
}

CCapturechainFactory::~CCapturechainFactory() {}

// The chain id of the request becomes the task id, and OnInit reads it back as m_nChainID. The
// services of the chain are later registered under that same id with their own task types, so the
// id has to fit a short. When memory runs out the result is null.
COrxService *CCapturechainFactory::CreateOrxService()
{
    auto *chain = new (std::nothrow) CCapturechain;
    if (!chain)
        return nullptr;
    chain->SetRequest(m_req);
    chain->SetReplyTaskID(m_nReplyTaskID);
    chain->SetTaskType(CCapturechain::TASK_TYPE);
    chain->SetTaskID(static_cast<short>(m_req.m_nChainID));
    return chain;
}

// ---------------------------------------------------------------- life

CCapturechain::CCapturechain() : m_pMediaClock(new CMediaClock) {}

// OnExit normally has released the clock and freed the timers already, leaving null pointers
// behind. The checks and deletes here cover a chain that is destroyed without having gone through
// OnExit.
CCapturechain::~CCapturechain()
{
    if (m_pMediaClock)
        m_pMediaClock->Release();
    delete m_pInitTimer;
    delete m_pStreamTimer;
}

int CCapturechain::SyncExit()
{
    // Every service's own exit waits up to its bound; the chain's wait covers all of them.
    const int services = 9;
    // The bound is SERVICE_EXIT_SECONDS times ten: one share for each of the nine services and one
    // for the chain itself. A shorter wait could return while DestroyServiceChain is still waiting
    // for a service. The result is -1 both when the post fails and when the message was not
    // processed in time.
    CSynchCtrlMsg msg(EN_SERVICE_EXIT_MSG, nullptr, nullptr, SERVICE_EXIT_SECONDS * (services + 1));
    if (PostOrxMessage(&msg, true) != 0)
        return -1;
    return msg.IsProcessed() ? 0 : -1;
}

int CCapturechain::OnInit()
{
    if (COrxService::OnInit() != 0) {
        ORX_LOG_ERROR("CapChain[%d], Capturechain  init failed!", GetTaskID());
        return -1;
    }
    m_nChainID = GetTaskID();
    ORX_LOG_INFO("CapChain[%d], CCapturechain::OnInit, qos processor %p", m_nChainID, static_cast<void *>(&m_qos));
    // The sizes come first because InitQos picks the ladder by the publish layer's size. InitQos
    // in turn writes preset bitrates and frame rates into m_req, so both have to run before the
    // request is handed to StartCapture.
    NormaliseVideoSizes(m_req, m_nEncodeWidth, m_nEncodeHeight);
    InitQos(m_req, true);
    // StartCapture overwrites m_req, so it is given a separate copy rather than a reference to the
    // member.
    const CStartAVCaptureReq req = m_req;
    const int rc = StartCapture(req);
    // Set whatever StartCapture returned: from here on a CStartAVCaptureReq goes to SwitchCapture,
    // which works on existing services, and not to StartCapture, which creates them.
    m_bInitialised = true;
    ORX_LOG_INFO("CapChain[%d], CCapturechain::OnInit, StartCapture return %d", m_nChainID, rc);
    return rc;
}

int CCapturechain::OnExit()
{
    ORX_LOG_INFO("CapChain[%d], CCapturechain::OnExit", m_nChainID);
    // The services were given the media clock through SetClock, so they are stopped and deleted
    // before the chain gives up its own reference to it.
    StopCapture();
    m_vecQualityLevels.clear();
    if (m_pMediaClock) {
        m_pMediaClock->Release();
        m_pMediaClock = nullptr;
    }
    return COrxService::OnExit();
}

// ---------------------------------------------------------------- sizes and parameters

void CCapturechain::NormaliseVideoSizes(CStartAVCaptureReq &req, int32_t &encWidth, int32_t &encHeight)
{
    // Screen requests keep their sizes as they came. For cameras the device is asked for the size
    // of the wider layer, while the reported encode size follows the publish layer. With publish
    // 1280x720 and record 1920x1080, the settings become 1920x1088 and the encode size 1280x720.
    // On equal widths the sub layer is taken.
    if (!(req.m_nCaptureType & CAPTURE_SCREEN)) {
        SwapSize(req.m_stPublishLayer);
        ORX_LOG_FINE("SwapSize:%d*%d", req.m_stPublishLayer.m_nWidth, req.m_stPublishLayer.m_nHeight);
        SwapSize(req.m_stSubLayer);
        ORX_LOG_FINE("SwapSize:%d*%d", req.m_stSubLayer.m_nWidth, req.m_stSubLayer.m_nHeight);
        const CCaptureLayer &wider = req.m_stPublishLayer.m_nWidth > req.m_stSubLayer.m_nWidth ? req.m_stPublishLayer
                                                                                               : req.m_stSubLayer;
        req.m_stSettings.m_nWidth = wider.m_nWidth;
        req.m_stSettings.m_nHeight = wider.m_nHeight;
    }
    encWidth = req.m_stPublishLayer.m_nWidth;
    encHeight = req.m_stPublishLayer.m_nHeight;
}

CCaptureParameters CCapturechain::CaptureParametersOf(const CCaptureSettings &s)
{
    // Translates the message's numbered fields into the capture's named ones. Code that changes a
    // device setting at run time, such as the camera id or the orientation, writes both the
    // m_stSettings field and its counterpart in m_captureParams, because later calls may use
    // either of them.
    CCaptureParameters p;
    p.m_nCameraId = s.m_nVideoParam0;
    p.m_nAudioDevice = s.m_nVideoParam1;
    p.m_nFrameRate = s.m_nFrameRate;
    p.m_nX = s.m_nVideoParam3;
    p.m_nY = s.m_nVideoParam4;
    p.m_nWidth = s.m_nWidth;
    p.m_nHeight = s.m_nHeight;
    p.m_nCaptureType = s.m_nVideoParam7;
    p.m_nOrientation = s.m_nVideoParam8;
    p.m_nBitsPerSample = s.m_nAudioParam1;
    p.m_nChannels = s.m_nAudioParam2;
    p.m_nSampleRate = s.m_nSampleRate;
    p.m_nAecm = s.m_nAudioParam6;
    p.m_nAgc = s.m_nAudioParam7;
    p.m_nNs = s.m_nAudioParam8;
    p.m_nParam1 = s.m_nSpare1;
    p.m_nParam2 = s.m_nSpare2;
    p.m_nParam3 = s.m_nSpare3;
    p.m_strDevice = s.m_strVideoText;
    p.m_strOsd = s.m_strOsd;
    // Window ids are X11 ids: they fit the 32-bit handle slots.
    p.m_hWnd = static_cast<OrxHwnd>(reinterpret_cast<uintptr_t>(s.m_pVideoHandle.m_ptr));
    for (uint32_t w : s.m_lstFilterWnds)
        p.m_listFilterWins.push_back(w);
    // The host's microphone PCM callback and its user value ride in the last two handles.
    p.m_pfnPcmCallback = reinterpret_cast<PfnCapturePcmCallback>(s.m_pWnd.m_ptr);
    p.m_pPcmUser = s.m_pNotifyWnd.m_ptr;
    return p;
}

void CCapturechain::InitQos(CStartAVCaptureReq &req, bool first)
{
    CCaptureLayer &publish = req.m_stPublishLayer;
    CCaptureLayer &record = req.m_stSubLayer;
    // The value -2 in the publish layer's option field selects the screen ladder even when the
    // request is not flagged as a screen capture.
    const bool screen = (req.m_nCaptureType & CAPTURE_SCREEN) != 0 || publish.m_nLayerParam10 == -2;
    int rc;
    if (first) {
        // The profile value is read on the first call only. Later calls leave m_nQosFlags as it
        // is, so a value set at run time by property or message survives a switch of the source. A
        // failed read counts as enabled.
        int enabled = 1;
        if (COrxConfigure::LazyInstance()->GetOrxProfileInt("QVF_ENABLE_QOS", enabled) != 0)
            enabled = 1;
        m_nQosFlags = enabled;
        rc = m_qos.InitQosParams((req.m_nCaptureType & 0x1C0) != 0, publish.m_nWidth, publish.m_nHeight, screen);
    } else {
        rc = m_qos.SetResolution(publish.m_nWidth, publish.m_nHeight, screen);
    }
    if (rc != 0) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "CapChain[%d], init qos params failed, should disable qos", m_nChainID);
        ORX_LOG_ERROR("CapChain[%d], init qos params failed, should disable qos", m_nChainID);
        // Without a ladder the capture still runs: the adaptation is switched off and both layers
        // keep the bitrate and frame rate of the request. The early return also leaves the
        // previous quality levels and the last reported level untouched.
        m_nQosFlags = 0;
        return;
    }
    if (m_qos.LoadQualityLevels(m_vecQualityLevels) != 0)
        ORX_LOG_ERROR("Get Preset Options failed!");
    // No level has index -1, so the next statistics record reports the level again even if it
    // comes out the same as before.
    m_nLastQualityLevel = -1;

    // The publish layer's option decides for both layers. Presets are applied when that option
    // names a level (0 or more) or when adaptation is on; with a negative option and the flags at
    // zero, both layers keep their own numbers.
    const bool apply = publish.m_nLayerParam10 >= 0 || m_nQosFlags != 0;
    auto preset = [&](CCaptureLayer &layer, const char *name) {
        auto show = [&](const char *when) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "CapChain[%d], %s layer %s preset, option %d, bitrate %d, fps %d, gop %d",
                          m_nChainID, name, when, layer.m_nLayerParam10, layer.m_nBitRate, layer.m_nFrameRate,
                          layer.m_nGopNum);
            ORX_LOG_INFO("CapChain[%d], %s layer %s preset, option %d, bitrate %d, fps %d, gop %d", m_nChainID, name,
                         when, layer.m_nLayerParam10, layer.m_nBitRate, layer.m_nFrameRate, layer.m_nGopNum);
        };
        show("before");
        if (apply)
            m_qos.ApplyPresetOption(layer, screen);
        show("after");
    };
    preset(publish, "publish");
    preset(record, "record");

    // One device feeds both video encoders, so while recording it has to run at the higher of the
    // two rates: publish 15 and record 25 give 25. Without CAPTURE_RECORD the record layer's rate
    // is ignored.
    req.m_stSettings.m_nFrameRate = publish.m_nFrameRate;
    if ((req.m_nCaptureType & CAPTURE_RECORD) &&
        static_cast<uint32_t>(record.m_nFrameRate) > static_cast<uint32_t>(publish.m_nFrameRate))
        req.m_stSettings.m_nFrameRate = record.m_nFrameRate;
    // Runs after the presets, because the start rung and the ceiling are chosen from the bitrate
    // and frame rate that the publish layer ends up with.
    m_qos.QosStart(publish.m_nBitRate, publish.m_nFrameRate);
}

int CCapturechain::ApplyCaptureParameters()
{
    ORX_LOG_INFO("CapChain[%d], ExpectedVideoSize:%d*%d", m_nChainID, m_captureParams.m_nWidth,
                 m_captureParams.m_nHeight);
    int rc;
    {
        // Covers just the use of the capture pointer, which DestroyServiceChain clears under the
        // same lock. The work below runs without it, so property readers on other threads are not
        // held up by the ladder's database access.
        std::lock_guard<std::mutex> g(m_videoLock);
        if (!m_pCaptureVideo)
            return -1;
        rc = m_pCaptureVideo->SetCaptureParameters(m_captureParams);
    }
    const int32_t width = m_captureParams.m_nWidth;
    const int32_t height = m_captureParams.m_nHeight;
    ORX_LOG_INFO("CapChain[%d], ActualVideoSize:%d*%d", m_nChainID, width, height);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "CapChain[%d], ActualVideoSize:%d*%d", m_nChainID, width, height);
    if (rc != 0)
        return rc;
    // The size the source really gives.
    m_req.m_stSettings.m_nWidth = width;
    m_req.m_stSettings.m_nHeight = height;
    const bool screenFlag = (m_req.m_nCaptureType & CAPTURE_SCREEN) != 0;
    for (CCaptureLayer *layer : {&m_req.m_stPublishLayer, &m_req.m_stSubLayer}) {
        // A layer without a size takes the one the source gave, and with CAPTURE_SCREEN both
        // layers do so in every case. A camera layer that has both sides set keeps its own size
        // here.
        if (layer->m_nWidth == 0 || layer->m_nHeight == 0 || screenFlag) {
            layer->m_nWidth = width;
            layer->m_nHeight = height;
        }
    }
    CCaptureLayer &publish = m_req.m_stPublishLayer;
    // Applies when the source gives fewer columns than the publish layer asks for, for example
    // 1280x720 against 1920x1088. With CAPTURE_SCREEN the loop above has just made the widths
    // equal, so the test is false.
    if (m_nQosFlags != 0 && static_cast<uint32_t>(width) < static_cast<uint32_t>(publish.m_nWidth)) {
        const bool screen = screenFlag || publish.m_nLayerParam10 == -2;
        // Tried before InitQos because the two fail differently: SetResolution keeps the old
        // ladder and the adaptation goes on, whereas a failure inside InitQos would set
        // m_nQosFlags to zero. The layers are changed only after the ladder for the new size
        // exists.
        if (m_qos.SetResolution(width, height, screen) == 0) {
            for (CCaptureLayer *layer : {&m_req.m_stPublishLayer, &m_req.m_stSubLayer}) {
                layer->m_nWidth = width;
                layer->m_nHeight = height;
            }
            InitQos(m_req, false);
            // InitQos has recomputed the frame rate in m_req, so the parameters used for later
            // device restarts are brought in line with it.
            m_captureParams.m_nFrameRate = m_req.m_stSettings.m_nFrameRate;
            m_qos.QosStart(publish.m_nBitRate, publish.m_nFrameRate);
        } else {
            ORX_LOG_ERROR("CapChain[%d], no quality ladder for the actual size %d*%d: the publish size %d*%d stays",
                          m_nChainID, width, height, publish.m_nWidth, publish.m_nHeight);
        }
    }
    return rc;
}

int CCapturechain::OnQosNotification(const QosNotification &n)
{
    // Stored before the check for disabled adaptation, so that CGetCaptureMediaInfoReq reports the
    // measured speed in that case too. Until the first record arrives it holds the configured
    // bitrates set by SendStartAVCaptureRsp.
    m_nSendSpeed = static_cast<int32_t>(n.nSpeed);
    if (m_nQosFlags == 0) {
        ORX_LOG_INFO("[%p][QosLog] Qos Disabled", static_cast<void *>(&m_qos));
        return 0;
    }
    // An interval of zero would divide by zero, so it counts as no remote data. An amount of 50000
    // over 500 ms gives 100000 per second.
    const double remote = n.nRemoteInterval > 0 ? n.nRemoteAmount * 1000.0 / n.nRemoteInterval : 0.0;
    // Rates arrive in bit/s and are shown in KB/s, so 800000 prints as 100.00KB. Loss and idle are
    // shares of 256: a value of 64 prints as 25.00%.
    ORX_LOG_INFO("CapChain[%d][%p][QosLog]QosNotification tick:%u,Speed:%.2fKB,Bitrate:%.2fKB,Acked:%.2fKB,Idle:%.2f%%,"
                 "FLR:%.2f%%,Rtt:%dms,Remote:%.2fKB/%dms",
                 m_nChainID, static_cast<void *>(&m_qos), TuGetTickCount(), n.nSpeed / 8000.0, n.nBitrate / 8000.0,
                 n.nAcked / 8000.0, n.nIdle * 100.0 / 256, n.nLost * 100.0 / 256, n.nRtt, remote, n.nRemoteInterval);
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "CapChain[%d][%p][QosLog]QosNotification,Speed:%.2fKB,Bitrate:%.2fKB,Acked:%.2fKB,Idle:%.2f%%,"
                  "FLR:%.2f%%,Rtt:%dms,Remote:%.2fKB",
                  m_nChainID, static_cast<void *>(&m_qos), n.nSpeed / 8000.0, n.nBitrate / 8000.0, n.nAcked / 8000.0,
                  n.nIdle * 100.0 / 256, n.nLost * 100.0 / 256, n.nRtt, remote);
    if (!(m_req.m_nCaptureType & CAPTURE_PUBLISH))
        return 0;
    // The threshold counts only while bit 2 of the flags is set; otherwise zero is passed,
    // whatever m_nQosParam holds.
    const int32_t lowThreshold = (m_nQosFlags & 2) ? m_nQosParam : 0;
    QosAdaptRecord rec;
    if (m_qos.EstimateBandwidth(n, rec, lowThreshold)) {
        // The chosen rung is written back to m_req so that media info answers and later codec
        // messages carry the adapted rate instead of the one first requested.
        m_req.m_stPublishLayer.m_nBitRate = rec.nBitrate;
        m_req.m_stPublishLayer.m_nFrameRate = rec.nFrameRate;
        CQosStreamAdapt adapt;
        adapt.m_nFrameRate = static_cast<uint32_t>(rec.nFrameRate);
        adapt.m_nBitRate = static_cast<uint32_t>(rec.nBitrate);
        adapt.m_nReserved = static_cast<uint32_t>(rec.nReserved);
        adapt.m_nGopNum = static_cast<uint32_t>(rec.nGop);
        adapt.m_nMode = static_cast<uint32_t>(rec.nMode);
        adapt.m_nLowBandwidth = rec.bLowBandwidth ? 1 : 0;
        if (SendRecord(adapt, m_addrPublishVideoEncoder) != 0) {
            ORX_LOG_ERROR("CapChain[%d][%p]Send CQosStreamAdapt to the publish video encoder failed", m_nChainID,
                          static_cast<void *>(&m_qos));
            return -1;
        }
    } else {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "CapChain[%d][%p]No need to qos process<%d>!", m_nChainID,
                      static_cast<void *>(&m_qos), m_qos.LowBandwidth() ? 1 : 0);
    }
    if (m_vecQualityLevels.empty())
        return 0;
    const int32_t rung = m_qos.CurrentRung();
    // Turns the rung into an index in the quality table: the first entry that is not below the
    // rung wins, and a rung above all entries gets the table's size. With entries 2, 4 and 6, rung
    // 3 gives level 1 and rung 7 gives level 3. The scan relies on the entries rising.
    int32_t level = static_cast<int32_t>(m_vecQualityLevels.size());
    for (size_t i = 0; i < m_vecQualityLevels.size(); ++i) {
        if (rung <= m_vecQualityLevels[i]) {
            level = static_cast<int32_t>(i);
            break;
        }
    }
    if (level != m_nLastQualityLevel) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "CapChain[%d][%p]Send CCaptureQualityNotify", m_nChainID,
                      static_cast<void *>(&m_qos));
        CCaptureQualityNotify notice;
        notice.m_nCurQuality = level;
        const int32_t preset = m_req.m_stPublishLayer.m_nLayerParam10;
        // The highest quality reported is the configured option. A negative option names no level,
        // so 6 is sent instead.
        notice.m_nMaxQuality = preset < 0 ? 6 : preset;
        // The level is remembered only after a successful send, so a failed notice is tried again
        // with the next statistics record.
        if (SendRecord(notice, Here(SDK_TASK_TYPE, m_nReplyTaskID)) == 0)
            m_nLastQualityLevel = level;
        else
            ORX_LOG_ERROR("CapChain[%d][%p]Send CCaptureQualityNotify fail.", m_nChainID, static_cast<void *>(&m_qos));
    }
    return 0;
}

void CCapturechain::NotifyStreamStatChanged(uint32_t startedMedia)
{
    // A LAN publish has no RTC session to inform. The value passed on is a mask of MEDIA_AUDIO and
    // MEDIA_VIDEO bits.
    if (m_pRtcsvc && !(m_req.m_nCaptureType & CAPTURE_UDP_LAN_PUBLISH))
        SendStreamCtrl(static_cast<int>(startedMedia));
}

// ---------------------------------------------------------------- building

COrxMsgAddr CCapturechain::Here(short taskType, short taskId) const
{
    // The default address supplies this node's type and id, so the result names a task on the same
    // node.
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

int CCapturechain::RegistChainService(IOrxTask *task, short type)
{
    ORX_LOG_FINE("Capture regist service type:%d, service id:%d.", type, m_nChainID);
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    // A taken slot is refused before the task starts, so the caller may delete it.
    if (d->GetOrxTask(type, static_cast<short>(m_nChainID))) {
        ORX_LOG_ERROR("Service init failed");
        return -1;
    }
    const int rc = d->RegistOrxTask(task, type, static_cast<short>(m_nChainID), true);
    if (rc != 0)
        ORX_LOG_ERROR("Service init failed");
    return rc;
}

int CCapturechain::CreateServiceChain(int chainId, uint32_t flags, bool amplitudeOn)
{
    m_nChainID = chainId;
    ORX_LOG_INFO("CapChain[%d], Capture CreateServiceChain", chainId);
    const short id = static_cast<short>(chainId);
    // A service made and not registered: deleted with its face, then everything else goes.
    auto fail = [this](IChainService *&face) {
        if (face) {
            face->DeleteUnstarted();
            delete face;
            face = nullptr;
        }
        DestroyServiceChain();
        return -1;
    };
    // Makes a service task, sets its address and registers it.
    auto make = [&](IChainService *&face, IChainService *made, short type, COrxMsgAddr &addr) {
        // The pointer is stored before anything else can fail, so that the caller can pass the
        // same variable to fail. Registration stays with the caller, which lets the record
        // publisher receive its clock before its task starts.
        face = made;
        if (!face)
            return false;
        addr = Here(type, id);
        return true;
    };

    // Microphone and audio encoder exist on chain 1 alone. Other chains leave both pointers null,
    // which is why the code below and the later steps check them before use. The audio capture is
    // not registered as a task: OnInit and OnExit are called on it directly.
    if (chainId == 1 && !m_pCaptureAudio) {
        m_pCaptureAudio = QvfMakeChainAudioCapture();
        if (!m_pCaptureAudio) {
            DestroyServiceChain();
            return -1;
        }
        m_pCaptureAudio->SetClock(m_pMediaClock);
        m_pCaptureAudio->SetEnableAmplitude(amplitudeOn);
        m_pCaptureAudio->SetCaptureServiceChainMgr(this);
        if (m_pCaptureAudio->OnInit() != 0) {
            DestroyServiceChain();
            return -1;
        }
    }

    // The video capture is kept in a local variable until it is registered and goes into the
    // member under the lock. GetProperty may run on another thread and therefore sees either null
    // or a capture that is fully set up.
    if (!m_pCaptureVideo) {
        IChainVideoCapture *video = QvfMakeChainVideoCapture();
        if (!video) {
            DestroyServiceChain();
            return -1;
        }
        m_addrVideoCapture = Here(VIDEO_CAPTURE_TASK_TYPE, id);
        video->SetClock(m_pMediaClock);
        video->InitVideoCapture(flags);
        if (RegistChainService(video->Task(), VIDEO_CAPTURE_TASK_TYPE) != 0) {
            video->UnInitVideoCapture();
            IChainService *face = video;
            return fail(face);
        }
        std::lock_guard<std::mutex> g(m_videoLock);
        m_pCaptureVideo = video;
    }

    // Like the video capture, the audio encoder is reused when it already exists. It is subscribed
    // to the microphone only after registration has succeeded, so a failed one is deleted without
    // the capture holding its pointer.
    if (chainId == 1 && !m_pAudioEncoder) {
        if (!make(m_pAudioEncoder, QvfMakeChainAudioEncoder(), AUDIO_ENCODER_TASK_TYPE, m_addrAudioEncoder) ||
            RegistChainService(m_pAudioEncoder->Task(), AUDIO_ENCODER_TASK_TYPE) != 0)
            return fail(m_pAudioEncoder);
        if (m_pCaptureAudio)
            m_pCaptureAudio->AddSubscriber(m_pAudioEncoder->Task());
    }

    // Recording adds three services: a second video encoder fed by the same capture, a publisher
    // that takes the output of that encoder and of the audio encoder, and the recorder. The
    // recorder gets no subscription here; it learns the encoder's address from its codec message
    // in StartCapture.
    if (flags & CAPTURE_RECORD) {
        if (!make(m_pRecordVideoEncoder, QvfMakeChainVideoEncoder(), RECORD_VIDEO_TASK_TYPE,
                  m_addrRecordVideoEncoder) ||
            RegistChainService(m_pRecordVideoEncoder->Task(), RECORD_VIDEO_TASK_TYPE) != 0)
            return fail(m_pRecordVideoEncoder);
        m_pCaptureVideo->AddSubscriber(m_pRecordVideoEncoder->Task());

        if (!make(m_pRecordPublisher, QvfMakeChainRecordPublisher(), RECORD_PUBLISHER_TASK_TYPE,
                  m_addrRecordPublisher))
            return fail(m_pRecordPublisher);
        m_pRecordPublisher->SetClock(m_pMediaClock);
        if (RegistChainService(m_pRecordPublisher->Task(), RECORD_PUBLISHER_TASK_TYPE) != 0)
            return fail(m_pRecordPublisher);
        m_pRecordPublisher->SetPublishFlags(1);  // its packets go to the recorder
        m_pRecordVideoEncoder->AddSubscriber(m_pRecordPublisher->Task());
        if (m_pAudioEncoder)
            m_pAudioEncoder->AddSubscriber(m_pRecordPublisher->Task());

        if (!make(m_pRecorder, QvfMakeChainRecorder(), RECORDER_TASK_TYPE, m_addrRecorder) ||
            RegistChainService(m_pRecorder->Task(), RECORDER_TASK_TYPE) != 0)
            return fail(m_pRecorder);
    }

    if (flags & CAPTURE_PUBLISH) {
        if (!make(m_pPublishVideoEncoder, QvfMakeChainVideoEncoder(), PUBLISH_VIDEO_TASK_TYPE,
                  m_addrPublishVideoEncoder) ||
            RegistChainService(m_pPublishVideoEncoder->Task(), PUBLISH_VIDEO_TASK_TYPE) != 0)
            return fail(m_pPublishVideoEncoder);
        m_pPublishVideoEncoder->SetCaptureServiceChainMgr(this);
        m_pCaptureVideo->AddSubscriber(m_pPublishVideoEncoder->Task());
        // The sub-stream encoder exists only together with publishing. It takes its pictures from
        // the same video capture as the main one and differs by the layer and stream type it is
        // sent later.
        if (flags & CAPTURE_SUBSTREAM) {
            if (!make(m_pSubVideoEncoder, QvfMakeChainVideoEncoder(), SUBSTREAM_VIDEO_TASK_TYPE,
                      m_addrSubVideoEncoder) ||
                RegistChainService(m_pSubVideoEncoder->Task(), SUBSTREAM_VIDEO_TASK_TYPE) != 0)
                return fail(m_pSubVideoEncoder);
            m_pSubVideoEncoder->SetCaptureServiceChainMgr(this);
            m_pCaptureVideo->AddSubscriber(m_pSubVideoEncoder->Task());
        }
        // A LAN publish feeds the LAN source's task, which belongs to the node and not to the
        // chain, so it is looked up and never deleted here. Returning at this point leaves
        // m_pRtcsvc as it was, since no RTC session is needed. A missing source is logged and the
        // build still succeeds.
        if (flags & CAPTURE_UDP_LAN_PUBLISH) {
            IOrxTask *lan = CDispatcherCenter::LazyInstance()->GetOrxTask(LAN_UDP_SOURCE_TASK_TYPE, 1);
            if (lan) {
                if (m_pAudioEncoder)
                    m_pAudioEncoder->AddSubscriber(lan);
                m_pPublishVideoEncoder->AddSubscriber(lan);
            } else {
                ORX_LOG_ERROR("QVF_UDP_SOURCE_SERVICE_TYPE service is not started when CAPTURE_UDP_LAN_PUBLISH");
            }
            return 0;
        }
        if (!m_pRtcsvc)
            m_pRtcsvc = QvfGetChainRtc();
        if (!m_pRtcsvc) {
            ORX_LOG_ERROR("cannot get Rtcsvc instance, ChainID[%d]", chainId);
            DestroyServiceChain();
            return -1;
        }
        m_addrRtc = Here(RTC_TASK_TYPE, 1);
        // The RTC task takes audio, main video and, if there is one, sub-stream video, each
        // directly from its encoder.
        if (m_pAudioEncoder)
            m_pAudioEncoder->AddSubscriber(m_pRtcsvc->Task());
        m_pPublishVideoEncoder->AddSubscriber(m_pRtcsvc->Task());
        if (m_pSubVideoEncoder)
            m_pSubVideoEncoder->AddSubscriber(m_pRtcsvc->Task());
    }
    return 0;
}

void CCapturechain::DestroyServiceChain()
{
    // The stream is stopped first, while m_pRtcsvc, m_addrRtc and the request's flags are still in
    // place for the stop message. The whole function copes with a half-built chain: any pointer
    // may be null, so CreateServiceChain can call it from each of its failure paths.
    StopStream();
    if (m_pCaptureAudio)
        m_pCaptureAudio->ServiceDeactive();
    // Every service is deactivated before the first one is deleted, because AddSubscriber has
    // given the services pointers to one another's tasks.
    IChainService *const tasks[] = {m_pCaptureVideo,    m_pAudioEncoder,    m_pPublishVideoEncoder, m_pSubVideoEncoder,
                                    m_pRecordVideoEncoder, m_pRecordPublisher, m_pRecorder};
    for (IChainService *t : tasks)
        if (t)
            t->ServiceDeactive();

    // Waits for the task to leave its loop before deleting it, then clears the member so that a
    // repeated teardown finds nothing to do.
    auto end = [](IChainService *&face) {
        if (face) {
            face->SyncExit();
            delete face;
        }
        face = nullptr;
    };
    // The recording services go before the encoders that feed them, and the two captures, as the
    // sources, go last.
    end(m_pRecordPublisher);
    end(m_pRecorder);
    end(m_pAudioEncoder);
    end(m_pPublishVideoEncoder);
    end(m_pSubVideoEncoder);
    end(m_pRecordVideoEncoder);

    if (m_pCaptureAudio) {
        m_pCaptureAudio->OnExit();
        delete m_pCaptureAudio;
        m_pCaptureAudio = nullptr;
    }
    IChainVideoCapture *video = nullptr;
    {
        // GetProperty readers hold this lock while they touch the capture.
        std::lock_guard<std::mutex> g(m_videoLock);
        // Only the pointer is taken under the lock. The exit itself may wait for the task, and
        // holding the lock for that time would block GetProperty callers.
        video = m_pCaptureVideo;
        m_pCaptureVideo = nullptr;
    }
    if (video) {
        video->UnInitVideoCapture();
        video->SyncExit();
        delete video;
    }
    delete m_pRtcsvc;
    m_pRtcsvc = nullptr;
    // The window handles are dropped so that a later start cannot draw into windows remembered
    // from this capture.
    m_req.m_pWnd1.m_ptr = nullptr;
    m_req.m_pWnd4.m_ptr = nullptr;
}

// ---------------------------------------------------------------- start

CSetMediaCodecInfoReq CCapturechain::MakeCodecInfo(const CCaptureLayer &layer, int streamType,
                                                   uint32_t captureType) const
{
    CSetMediaCodecInfoReq info;
    info.m_stSettings = m_req.m_stSettings;
    info.m_stLayer = layer;
    // The stream type tells the receiving service which stream it serves. Callers in this class
    // pass 0 for publish, 1 for record and 2 for the sub-stream. The layer in the message is a
    // copy, so m_req stays unmarked.
    info.m_stLayer.m_nLayerParam11 = streamType;
    info.m_nCaptureType = captureType;
    info.m_strExtraText = m_req.m_strText1;
    info.m_strServerIP = m_req.m_strServerIP;
    info.m_nServerPort = m_req.m_nServerPort;
    info.m_strUUID = m_req.m_strUUID;
    info.m_nEncryptSessionID = m_req.m_nEncryptSessionID;
    info.m_addrMsg = kEmptyAddr;
    return info;
}

// The message belongs to the sender until SendOrxMessage accepts it. After a failed send it has to
// be freed here or it would leak. The result is 0 or -1, where -1 also covers a message that could
// not be built.
template <class T> int CCapturechain::SendRecord(const T &rec, const COrxMsgAddr &to)
{
    COrxMsg *msg = BuildOrxMsg(this, rec, to);
    if (!msg)
        return -1;
    if (SendOrxMessage(msg, true) == 0)
        return 0;
    ORX::FreeOrxMsg(msg);
    return -1;
}

int CCapturechain::SendCodecInfo(const CSetMediaCodecInfoReq &info, const COrxMsgAddr &to)
{
    return SendRecord(info, to);
}

int CCapturechain::StartCapture(const CStartAVCaptureReq &reqIn)
{
    CStartAVCaptureReq req = reqIn;
    const uint32_t flags = req.m_nCaptureType;
    ORX_LOG_INFO("CapChain[%d], StartCapture, CaptureType:%u, qel:%s:%d, nat:%s:%d, EncryptSessionID:%u", m_nChainID,
                 flags, req.m_strServerIP.c_str(), req.m_nServerPort, req.m_strNatIP.c_str(), req.m_nNatPort,
                 req.m_nEncryptSessionID);
    // Clears the level left by an earlier capture; the next CTRL_AUDIO_LEVEL message sets it
    // again.
    tbasic_set_system_property(PROP_AUDIO_LEVEL, 0);
    // Each start sets both from its own flags, so a file capture does not leave the next
    // capture passing raw pictures through.
    tbasic_set_system_property(PROP_PREVIEW_OBJECT, (flags & CAPTURE_PREVIEW_OBJECT) ? 1 : 0);
    tbasic_set_system_property(PROP_FILE_PASSTHROUGH, (flags & CAPTURE_FILE) ? 1 : 0);

    // Entries here mean that an earlier start still waits for answers. This request is then
    // dropped with result 0 and without a reply, since mixing two starts in one pair of lists
    // would make the answers ambiguous.
    if (!m_lstFirstPending.empty() || !m_lstSecondPending.empty()) {
        ORX_LOG_ERROR("Current Publish Init is not over.");
        return 0;
    }
    if (CreateServiceChain(m_nChainID, flags, req.m_bEnableLocalPreview != 0) != 0) {
        ORX_LOG_ERROR("Create Service Chain failed.");
        return -1;
    }

    // Works on the local copy, which becomes m_req only now, after the services exist. The device
    // parameters are derived afterwards so that they see the aligned sizes.
    NormaliseVideoSizes(req, m_nEncodeWidth, m_nEncodeHeight);
    m_req = req;
    if (flags & CAPTURE_SCREEN)
        m_req.m_stPublishLayer.m_nLayerParam12 = 1;
    m_captureParams = CaptureParametersOf(m_req.m_stSettings);

    // One failing medium does not end the start. It ends here only if both were wanted and both
    // failed. On a chain without its own audio capture audioFailed stays false, so a video failure
    // alone goes on to the codec round.
    bool audioFailed = false;
    if (m_pCaptureAudio && m_pCaptureAudio->SetCaptureParameters(m_captureParams) != 0) {
        audioFailed = true;
        ORX_LOG_ERROR("Chain[%d] Init audio capture failed, still start capture if can capture video", m_nChainID);
    }
    bool videoFailed = false;
    if (ApplyCaptureParameters() != 0) {
        videoFailed = true;
        ORX_LOG_ERROR("Chain[%d] Init video capture failed, still start capture if can capture video", m_nChainID);
    }
    if (audioFailed && videoFailed && (m_req.m_nMediaFlag & (MEDIA_AUDIO | MEDIA_VIDEO)) == (MEDIA_AUDIO | MEDIA_VIDEO)) {
        SendStartAVCaptureRsp(-1, "SetCaptureParameters for audio and video failed");
        StopCapture();
        return -1;
    }

    // Built after ApplyCaptureParameters, which may have changed the layer's size, bitrate and
    // frame rate to fit the real source.
    const CSetMediaCodecInfoReq publish = MakeCodecInfo(m_req.m_stPublishLayer, 0, flags);
    ORX_LOG_INFO("CapChain[%d], StartCapture,W: %d,H: %d", m_nChainID, m_req.m_stPublishLayer.m_nWidth,
                 m_req.m_stPublishLayer.m_nHeight);
    std::string failure = "UnknownError";
    int rc = 0;
    // A loop that runs once: each failing send sets rc and its text and breaks out to the shared
    // cleanup below.
    do {
        if (m_pAudioEncoder) {
            m_lstFirstPending.push_back(m_addrAudioEncoder);
            if ((rc = SendCodecInfo(publish, m_addrAudioEncoder)) != 0) {
                failure = "Send CSetMediaCodecInfoReq to audio encoder failed";
                break;
            }
        }
        if (flags & CAPTURE_PUBLISH) {
            // A nonzero m_nLayerParam4 puts the video encoder into this first round. With zero it
            // waits for the second round in OnSetMediaCodecInfoRsp, after the first answers, one
            // of which may have changed the picture format. The record layer follows the same
            // rule.
            if (m_req.m_stPublishLayer.m_nLayerParam4 != 0) {
                if ((rc = SendCodecInfo(publish, m_addrPublishVideoEncoder)) != 0) {
                    failure = "Send CSetMediaCodecInfoReq to publish video failed";
                    break;
                }
                m_lstFirstPending.push_back(m_addrPublishVideoEncoder);
                CCaptureLayer sub;
                if ((flags & CAPTURE_SUBSTREAM) && m_pSubVideoEncoder) {
                    // A missing sub-stream layer is logged and skipped, and its encoder is not put
                    // on the pending list, so the main stream starts without it. A failed send, in
                    // contrast, ends the start.
                    if (GetSubStreamCodecInfo(m_req.m_stPublishLayer, sub) != 0) {
                        ORX_LOG_ERROR("get sub stream encode codec info failed;");
                    } else {
                        if ((rc = SendCodecInfo(MakeCodecInfo(sub, 2, flags), m_addrSubVideoEncoder)) != 0) {
                            failure = "Send CSetMediaCodecInfoReq to subStream video encoder failed";
                            break;
                        }
                        m_lstFirstPending.push_back(m_addrSubVideoEncoder);
                    }
                }
            }
            if ((rc = SendStartStream()) != 0) {
                failure = "Send CQvfStartStreamReq to rtc failed";
                break;
            }
        }
        if (flags & CAPTURE_RECORD) {
            CSetMediaCodecInfoReq record = MakeCodecInfo(m_req.m_stSubLayer, 1, CAPTURE_RECORD);
            if (m_req.m_stSubLayer.m_nLayerParam4 != 0) {
                m_lstFirstPending.push_back(m_addrRecordVideoEncoder);
                if ((rc = SendCodecInfo(record, m_addrRecordVideoEncoder)) != 0) {
                    failure = "Send CSetMediaCodecInfoReq to video recorder failed";
                    break;
                }
            }
            // The record publisher and the recorder are awaited in the first round even if the
            // record encoder is postponed to the second.
            m_lstFirstPending.push_back(m_addrRecordPublisher);
            if ((rc = SendCodecInfo(record, m_addrRecordPublisher)) != 0) {
                failure = "Send CSetMediaCodecInfoReq to publish file failed";
                break;
            }
            // The recorder alone is told the record encoder's address; the messages sent before
            // this line carry the empty one.
            record.m_addrMsg = m_addrRecordVideoEncoder;
            m_lstFirstPending.push_back(m_addrRecorder);
            if ((rc = SendCodecInfo(record, m_addrRecorder)) != 0) {
                failure = "Send CSetMediaCodecInfoReq to file failed";
                break;
            }
        }
    } while (false);
    if (rc != 0) {
        ORX_LOG_ERROR("CapChain[%d], Init some moudules failed when start capture", m_nChainID);
        // StopCapture does not touch the pending lists, and StartCapture refuses to run while
        // either has an entry, so they are emptied here.
        m_lstFirstPending.clear();
        m_lstSecondPending.clear();
        // Answered before StopCapture, which clears the started-media mask that goes into the
        // reply.
        SendStartAVCaptureRsp(-1, failure);
        StopCapture();
        return rc;
    }
    // A stream answer is expected only if there is a server address; SendStartStream returns early
    // without one. The timer covers that answer separately from the codec answers.
    if ((flags & CAPTURE_PUBLISH) && !m_req.m_strServerIP.empty())
        ArmTimer(m_pStreamTimer, STREAM_TIMEOUT_TICKS);
    // With nobody to wait for, the continuation is called directly. The null record and empty
    // address match no service, so it goes on to the second round or to starting the devices.
    if (m_lstFirstPending.empty())
        OnSetMediaCodecInfoRsp(nullptr, kEmptyAddr);
    else
        ArmTimer(m_pInitTimer, INIT_TIMEOUT_TICKS);
    return 0;
}

const char *CCapturechain::ServiceName(short taskType)
{
    switch (taskType) {
    case AUDIO_ENCODER_TASK_TYPE:
        return "EncodeAudio";
    case PUBLISH_VIDEO_TASK_TYPE:
        return "PublishEncodeVideo";
    case RECORD_VIDEO_TASK_TYPE:
        return "RecordEncodeVideo";
    case RECORD_PUBLISHER_TASK_TYPE:
        return "PublishForFile";
    case RECORDER_TASK_TYPE:
        return "FileService";
    case SUBSTREAM_VIDEO_TASK_TYPE:
        return "SubPublishEncodeVideo";
    default:
        return "Unknow";
    }
}

std::string CCapturechain::ResultText() const
{
    // Describes what runs, not what was asked for: a capture without audio that works still gets
    // the "audio failed" wording. The mask is atomic and is read once, so the text fits a single
    // state.
    switch (m_nStartedMedia.load() & (MEDIA_AUDIO | MEDIA_VIDEO)) {
    case MEDIA_AUDIO | MEDIA_VIDEO:
        return "Start capture audio and video succeed";
    case MEDIA_AUDIO:
        return "Start capture audio succeed, start capture video failed";
    case MEDIA_VIDEO:
        return "Start capture video succeed, start capture audio failed";
    default:
        return "Start capture video failed, start capture audio failed, but stream init success";
    }
}

void CCapturechain::OnSetMediaCodecInfoRsp(const CSetMediaCodecInfoRsp *rsp, const COrxMsgAddr &src)
{
    const short type = src.GetTaskType();
    const char *name = ServiceName(type);
    // When video is not wanted, an error from a video encoder is treated as success and does not
    // stop an audio-only capture.
    const bool videoWanted = (m_req.m_nMediaFlag & MEDIA_VIDEO) != 0;
    int code = rsp ? rsp->m_nResultCode : 0;
    if (!videoWanted &&
        (type == PUBLISH_VIDEO_TASK_TYPE || type == RECORD_VIDEO_TASK_TYPE || type == SUBSTREAM_VIDEO_TASK_TYPE))
        code = 0;
    ORX_LOG_INFO("CapChain[%d], receive CSetMediaCodecInfoRsp, code:%d, serviceType:%s", m_nChainID, code, name);
    if (code != 0) {
        std::string text = "receive CSetMediaCodecInfoRsp code:" + std::to_string(code) + ", ServiceType:" + name +
                           ", desc:" + (rsp ? rsp->m_strResultDsc.c_str() : "");
        if (text.size() > 127)
            text.resize(127);  // the answer's text keeps the original's bound
        m_lstFirstPending.clear();
        m_lstSecondPending.clear();
        SendStartAVCaptureRsp(-1, text);
        StopCapture();
        return;
    }
    // An answer that arrives after both rounds are complete is ignored, for instance one that
    // follows a codec message sent by SwitchCapture. The failure check comes earlier, so a late
    // error still stops the capture.
    if (rsp && m_lstFirstPending.empty() && m_lstSecondPending.empty()) {
        ORX_LOG_INFO("SomeMoudles Has already Init,Skip msg from other moudles.");
        return;
    }
    RemoveFirst(m_lstFirstPending, src);
    // The format is stored four times because each copy has its own reader: the parameters go to
    // StartVideoCapture, and the settings and the two layers go into later codec messages. It is
    // written before the second round is built, so that round already carries it.
    if (rsp && rsp->m_nHardwareEncoder != 0) {
        // The raw picture format the encoder wants.
        m_captureParams.m_nCaptureType = static_cast<int32_t>(rsp->m_nPicType);
        m_req.m_stSettings.m_nVideoParam7 = static_cast<int32_t>(rsp->m_nPicType);
        m_req.m_stPublishLayer.m_nLayerParam9 = static_cast<int32_t>(rsp->m_nPicType);
        m_req.m_stSubLayer.m_nLayerParam9 = static_cast<int32_t>(rsp->m_nPicType);
    }
    const uint32_t flags = m_req.m_nCaptureType;
    // True once the first round is fully answered. While second-round answers come in, the list
    // still holds the sender, because it is removed only after this block. Removing it earlier
    // would leave both lists empty at the last answer and send the second round again.
    if (m_lstFirstPending.empty() && m_lstSecondPending.empty()) {
        bool secondSent = false;
        if ((flags & CAPTURE_PUBLISH) && m_req.m_stPublishLayer.m_nLayerParam4 == 0 && m_pPublishVideoEncoder) {
            secondSent = true;
            m_lstSecondPending.push_back(m_addrPublishVideoEncoder);
            if (SendCodecInfo(MakeCodecInfo(m_req.m_stPublishLayer, 0, CAPTURE_PUBLISH),
                              m_addrPublishVideoEncoder) != 0) {
                ORX_LOG_ERROR("Send CodecInitInfo to PublishVideoEncode Fail.");
                secondSent = false;
            } else if ((flags & CAPTURE_SUBSTREAM) && m_pSubVideoEncoder) {
                CCaptureLayer sub;
                if (GetSubStreamCodecInfo(m_req.m_stPublishLayer, sub) != 0) {
                    ORX_LOG_ERROR("get subStream encoder config failed;");
                } else if (SendCodecInfo(MakeCodecInfo(sub, 2, CAPTURE_PUBLISH), m_addrSubVideoEncoder) != 0) {
                    ORX_LOG_ERROR("Send CSetMediaCodecInfoReq to sub publish encode video service failed;");
                } else {
                    m_lstSecondPending.push_back(m_addrSubVideoEncoder);
                }
            }
        }
        (void)secondSent;
        // The record encoder is postponed by its own layer's m_nLayerParam4, independently of the
        // publish layer, so the second round may hold one of them, both or neither.
        if ((flags & CAPTURE_RECORD) && m_req.m_stSubLayer.m_nLayerParam4 == 0 && m_pRecordVideoEncoder) {
            m_lstSecondPending.push_back(m_addrRecordVideoEncoder);
            if (SendCodecInfo(MakeCodecInfo(m_req.m_stSubLayer, 1, CAPTURE_RECORD), m_addrRecordVideoEncoder) != 0)
                ORX_LOG_ERROR("Send CodecInitInfo to RecordVideoEncode Fail.");
        }
    }
    RemoveFirst(m_lstSecondPending, src);
    // Still waiting for someone. The devices start with the last answer, so that pictures do not
    // reach an encoder before it has its settings.
    if (!m_lstFirstPending.empty() || !m_lstSecondPending.empty())
        return;

    ORX_LOG_INFO("Regist Moudles Success When capture.");
    m_lstFirstPending.clear();
    // The timer is cancelled but its handler is kept, and ArmTimer reuses it.
    if (m_pInitTimer && m_pInitTimer->IsValidTimerHandler())
        CancelTimer(m_pInitTimer);

    uint32_t started = m_nStartedMedia.load();
    if (videoWanted) {
        int rc = -1;
        {
            // The lock keeps the capture in place for GetProperty readers while it is set up and
            // started. A missing capture leaves rc at -1 and counts as a failed start.
            std::lock_guard<std::mutex> g(m_videoLock);
            if (m_pCaptureVideo) {
                if (rsp)
                    m_pCaptureVideo->SetNvenc(rsp->m_bHardwareOpenFailed);
                rc = m_pCaptureVideo->StartVideoCapture(m_req.m_pWnd1.m_ptr,
                                                         static_cast<unsigned>(m_captureParams.m_nCaptureType),
                                                         m_req.m_pWnd4.m_ptr);
            }
        }
        if (rc == 0) {
            started |= MEDIA_VIDEO;
        } else {
            started &= ~static_cast<uint32_t>(MEDIA_VIDEO);
            ORX_LOG_ERROR("CapChain[%d], StartVideoCapture failed, VideoCapture[%p]", m_nChainID,
                          static_cast<void *>(m_pCaptureVideo));
        }
    }
    if (m_req.m_nMediaFlag & MEDIA_AUDIO) {
        if (m_pCaptureAudio && m_pCaptureAudio->StartAudioCapture(m_req.m_pWnd4.m_ptr) == 0) {
            started |= MEDIA_AUDIO;
        } else {
            started &= ~static_cast<uint32_t>(MEDIA_AUDIO);
            ORX_LOG_ERROR("CapChain[%d],  StartAudioCapture failed, AudioCapture[%p]", m_nChainID,
                          static_cast<void *>(m_pCaptureAudio));
        }
    }
    m_nStartedMedia.store(started);
    // The start fails only if both media were wanted and neither runs. One running medium is
    // reported as success, and ResultText says which one it is.
    const bool bothWanted = (m_req.m_nMediaFlag & (MEDIA_AUDIO | MEDIA_VIDEO)) == (MEDIA_AUDIO | MEDIA_VIDEO);
    if (bothWanted && (started & (MEDIA_AUDIO | MEDIA_VIDEO)) == 0) {
        SendStartAVCaptureRsp(-1, "StartVideoCapture and StartAudioCapture failed");
        StopCapture();
        return;
    }
    m_bCaptureStarted.store(true);
    // Without a publish flag or a server address no CQvfStartStreamRsp is awaited, so the stream
    // counts as ready at once.
    if ((flags & CAPTURE_ANY_PUBLISH) == 0 || m_req.m_strServerIP.empty())
        m_bStreamReady = true;
    // Capture and stream become ready in either order, and whichever comes second sends the
    // answer; OnStartStreamRsp has the matching test. m_bStartReported keeps it to one success
    // answer per start.
    if (m_bStreamReady && !m_bStartReported) {
        m_bStartReported = true;
        SendStartAVCaptureRsp(0, ResultText());
    }
    if (m_bStreamReady)
        NotifyStreamStatChanged(started);
}

int CCapturechain::SendStartStream()
{
    const uint32_t flags = m_req.m_nCaptureType;
    CQvfStartStreamReq req;
    CRtcStreamParams &p = req.m_rtcStreamParams;
    // The RTC service is told the publish layer's values after presets and size corrections, not
    // those of the original request.
    const CCaptureLayer &layer = m_req.m_stPublishLayer;
    p.m_nFps = static_cast<uint32_t>(layer.m_nFrameRate);
    p.m_nSrcWidth = static_cast<uint32_t>(layer.m_nWidth);
    p.m_nSrcHeight = static_cast<uint32_t>(layer.m_nHeight);
    p.m_nBitRate = static_cast<uint32_t>(layer.m_nBitRate);
    p.m_nVideoType = static_cast<uint32_t>(layer.m_nLayerParam5);
    p.m_nVideoSample = static_cast<uint32_t>(layer.m_nClockRate);
    p.m_nAudioType = static_cast<uint32_t>(m_req.m_stSettings.m_nAudioCodec);
    p.m_nAudioBitrate = static_cast<uint32_t>(m_req.m_stSettings.m_nAudioBitRate);
    p.m_nBitsPerSample = static_cast<uint32_t>(m_req.m_stSettings.m_nAudioParam1);
    p.m_nChannel = static_cast<uint32_t>(m_req.m_stSettings.m_nAudioParam2);
    p.m_nAudioSample = static_cast<uint32_t>(m_req.m_stSettings.m_nSampleRate);
    req.m_nEncrypt = m_req.m_nEncryptSessionID;
    // The LAN source gets the media parameters only. Session id, addresses and transport below
    // concern the RTC service and are not filled in for it.
    if (flags & CAPTURE_UDP_LAN_PUBLISH)
        return SendRecord(req, Here(LAN_UDP_SOURCE_TASK_TYPE, 1));
    // Publishing without an address is allowed: the chain encodes, and a later
    // CSetCapPublishAddrReq supplies the address and calls this function again.
    if (m_req.m_strServerIP.empty()) {
        ORX_LOG_INFO("Publish Addr is empty");
        return 0;
    }
    if (!m_req.m_strUUID.empty())
        req.m_strUUID = m_req.m_strUUID;
    // The negated chain id identifies this chain's session, so chain 1 uses -1. Stop and control
    // messages have to carry the same value and the same UUID to reach the stream started here.
    req.m_nSessionId = -m_nChainID;
    req.m_strServerIP = m_req.m_strServerIP;
    req.m_nServerPort = static_cast<uint32_t>(m_req.m_nServerPort);
    req.m_strNatServerIP = m_req.m_strNatIP;
    req.m_nNatServerPort = static_cast<uint32_t>(m_req.m_nNatPort);
    // Reliable UDP is sent as 0 and everything else as 1.
    req.m_nTsType = (flags & CAPTURE_RELIABLE_UDP) ? 0 : 1;
    req.m_nAvMode = 3;
    // Bit 0 announces a sub-stream and bit 1 carries CAPTURE_STREAM_FLAG, so a request with both
    // sends 3.
    req.m_nStreamFlags = ((flags & CAPTURE_SUBSTREAM) ? 0x1u : 0u) | ((flags & CAPTURE_STREAM_FLAG) ? 0x2u : 0u);
    // Chains 1 and 2 are marked active before the request goes out, and StopStream takes the mark
    // back for the same two ids.
    if (m_pRtcsvc && (m_nChainID == 1 || m_nChainID == 2))
        m_pRtcsvc->SetCaptureActived(true, m_nChainID);
    return SendRecord(req, m_addrRtc);
}

void CCapturechain::OnStartStreamRsp(const CQvfStartStreamRsp &rsp)
{
    ORX_LOG_INFO("CapChain[%d], receive CQvfStartStreamRsp, nCode %d.", m_nChainID, rsp.m_nResultCode);
    if (rsp.m_nResultCode == 0) {
        if (m_pStreamTimer && m_pStreamTimer->IsValidTimerHandler())
            CancelTimer(m_pStreamTimer);
        // If the devices are not running yet, the flag alone is left behind and
        // OnSetMediaCodecInfoRsp sends the answer when they are.
        m_bStreamReady = true;
        if (m_bCaptureStarted.load() && !m_bStartReported) {
            m_bStartReported = true;
            SendStartAVCaptureRsp(0, ResultText());
        }
        return;
    }
    // A refused stream ends the whole capture, including a recording in progress. The lists are
    // emptied so that a later start is not turned away as unfinished.
    m_lstFirstPending.clear();
    m_lstSecondPending.clear();
    SendStartAVCaptureRsp(rsp.m_nResultCode, "av publisher stream int return failed");
    StopCapture();
}

void CCapturechain::StopStream()
{
    // The LAN path has its own receivers: the LAN server is told that publishing ended and the LAN
    // source that its stream stopped. Send results do not change the flow, since teardown has to
    // go on regardless.
    if (m_req.m_nCaptureType & CAPTURE_UDP_LAN_PUBLISH) {
        CLanPublishStateNotify state;
        state.m_bStarted = false;
        SendRecord(state, Here(LAN_SERVER_TASK_TYPE, 1));
        const int rc = SendRecord(CQvfLanUDPStreamStopped(), Here(LAN_UDP_SOURCE_TASK_TYPE, 1));
        ORX_LOG_INFO("send CQvfLanUDPStreamStopped to lan udp source, ret[%d]", rc);
        return;
    }
    if (!m_pRtcsvc)
        return;
    if (m_nChainID == 1 || m_nChainID == 2)
        m_pRtcsvc->SetCaptureActived(false, m_nChainID);
    CQvfStopStreamReq stop;
    stop.m_strUUID = m_req.m_strUUID;
    stop.m_nSessionId = -m_nChainID;
    SendRecord(stop, m_addrRtc);
}

int CCapturechain::SendStreamCtrl(int value)
{
    CQvfStreamCtrlReq ctrl;
    ctrl.m_strUUID = m_req.m_strUUID;
    ctrl.m_nSessionId = -m_nChainID;
    // The value sent is a mask of media bits. Session id and UUID are those of SendStartStream, so
    // the control reaches the stream of this chain.
    ctrl.m_nCtrlId = STREAM_STATE_CTRL_ID;
    ctrl.m_wParam = value;
    ctrl.m_lParam = 0;
    return SendRecord(ctrl, m_addrRtc);
}

void CCapturechain::SendStartAVCaptureRsp(int code, const std::string &text)
{
    if (code == 0) {
        ORX_LOG_INFO("CapChain[%d], CStartAVCaptureRsp %d, %s", m_nChainID, code, text.c_str());
        // Until statistics arrive, the reported send speed is the sum of the configured rates of
        // the wanted media: 1000000 for video and 64000 for audio give 1064000 bit/s.
        m_nSendSpeed = 0;
        if (m_req.m_nMediaFlag & MEDIA_VIDEO)
            m_nSendSpeed += m_req.m_stPublishLayer.m_nBitRate;
        if (m_req.m_nMediaFlag & MEDIA_AUDIO)
            m_nSendSpeed += m_req.m_stSettings.m_nAudioBitRate;
        // The LAN server hears of a publish only after a successful start; StopStream sends the
        // opposite notice.
        if (m_req.m_nCaptureType & CAPTURE_UDP_LAN_PUBLISH) {
            CLanPublishStateNotify state;
            state.m_bStarted = true;
            SendRecord(state, Here(LAN_SERVER_TASK_TYPE, 1));
        }
    } else {
        ORX_LOG_ERROR("CapChain[%d], CStartAVCaptureRsp %d, %s", m_nChainID, code, text.c_str());
    }
    CStartAVCaptureRsp rsp;
    rsp.m_nResultCode = code;
    rsp.m_strResultDsc = text.c_str();
    // The client gets the media that really run. The sequence number and dispatch flag are echoed
    // from the request so that it can match the answer.
    rsp.m_nMediaFlag = static_cast<int32_t>(m_nStartedMedia.load());
    rsp.m_nSeqNo = m_req.m_nParam2;
    rsp.m_nNeedDispatch = m_req.m_nParam3;
    rsp.m_nCaptureScmID = m_req.m_nChainID;
    SendRecord(rsp, Here(SDK_TASK_TYPE, m_nReplyTaskID));
}

void CCapturechain::StopCapture()
{
    ORX_LOG_INFO("CapChain[%d], Stop Capture.", m_nChainID);
    // The timers go first, so that neither can fire for a chain that is already being taken down.
    // The state flags are cleared last, which lets the next start begin its readiness checks from
    // zero. Calling it again on a stopped chain finds null pointers.
    CancelAndFreeTimer(m_pInitTimer);
    CancelAndFreeTimer(m_pStreamTimer);
    DestroyServiceChain();
    m_bCaptureStarted.store(false);
    m_bStreamReady = false;
    m_bStartReported = false;
    m_nStartedMedia.store(0);
}

// ---------------------------------------------------------------- timers

void CCapturechain::ArmTimer(CWaitRegisterTimerHandler *&field, unsigned seconds)
{
    // The handler is created on first use and kept. If it is still registered only its interval is
    // reset, because registering it a second time would leave two timeouts for one wait.
    if (!field)
        field = new CWaitRegisterTimerHandler(this);
    if (field->IsValidTimerHandler())
        ResetTimerInterval(field, seconds);
    else
        SetTimer(field, seconds, false);
}

void CCapturechain::CancelAndFreeTimer(CWaitRegisterTimerHandler *&field)
{
    if (!field)
        return;
    // A registered handler is cancelled before it is deleted, since the timer queue still refers
    // to it. The field is passed by reference and set to null, which makes repeated calls
    // harmless.
    if (field->IsValidTimerHandler())
        CancelTimer(field);
    delete field;
    field = nullptr;
}

int CCapturechain::OnTimeOut(CWaitRegisterTimerHandler *handler)
{
    // The handler pointer tells which wait ran out: the codec answers or the stream answer. In
    // both cases the client is answered before StopCapture resets the state that the answer
    // reports.
    if (handler == m_pInitTimer) {
        m_lstFirstPending.clear();
        m_lstSecondPending.clear();
        SendStartAVCaptureRsp(-1, "Init or register module timeout");
        StopCapture();
    } else if (handler == m_pStreamTimer) {
        SendStartAVCaptureRsp(-1, "av publisher stream init timeout");
        StopCapture();
    }
    return 0;
}

// ---------------------------------------------------------------- intake

int CCapturechain::OnOrxServiceMessage(COrxMsg *msg)
{
    // Each record type in the list is decoded and passed to the OnOrxService overload for it,
    // together with the sender's address. A new message needs both an entry here and an overload.
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    return QVF_MSG::ServeOrxMsg<
        CUpdateCaptureParametersReq, CSetMediaCodecInfoRsp, CChangeCameraIDReq, CChangeMicIDReq,
        CEnableBackGroundCaptureReq, CEnableQosFlagReq, CQvfSetSynPoint, CSnapShotReq, CResizeCaptureWindowReq,
        CStartAVCaptureReq, CSetCapPublishAddrReq, CGetCaptureMediaInfoReq, CCaptureNotifyReq,
        CSetCaptureParametersReq, CVideoEncodeSizeNotify, CEnableFaceDectectReq, CCaptureChainIgnoredReq,
        CQvfStartStreamRsp, CQvfStopStreamRsp, CQvfStreamCtrlReq, CResetOsdReq, CSetCaptureFilterWinsReq,
        CLocalRecordControlReq, CLocalRecordControlRsp>(msg, [&](auto &rec) { return OnOrxService(rec, from); });
}

int CCapturechain::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    // The payload belongs to this handler, and the way it is released depends on its maker: the
    // VAD, statistics and level data are freed with ACE_OS::free, while the snapshot result and
    // the property requests are deleted. A payload must be released by the matching call.
    void *data = msg->GetData();
    switch (msg->GetMsgType()) {
    case CTRL_VAD_ACTIVITY: {
        auto *vad = static_cast<CAudioVadData *>(data);
        if (!vad)
            return 0;
        if (m_pCaptureVideo)
            m_pCaptureVideo->SetVadActivity(vad->m_nVadActivity);
        // The values are copied into the notice before the payload is freed, and the notice is
        // sent afterwards.
        CAudioVadActivityNotify notice;
        notice.m_nSessionId = vad->m_nSessionId;  // the microphone's -1, as the capture sent it
        notice.m_nVadActivity = vad->m_nVadActivity;
        ACE_OS::free(vad);
        SendRecord(notice, Here(SDK_TASK_TYPE, m_nReplyTaskID));
        return 0;
    }
    case CTRL_SNAPSHOT_RESULT: {
        std::unique_ptr<CSnapShotRsp> rsp(static_cast<CSnapShotRsp *>(data));
        if (rsp)
            SendRecord(*rsp, Here(SDK_TASK_TYPE, m_nReplyTaskID));
        return 0;
    }
    case CTRL_QOS_NOTICE: {
        // The RTC service's record: QosNotification::WORDS words made with ACE_OS::malloc.
        auto *words = static_cast<uint32_t *>(data);
        if (!words)
            return 0;
        // The words are turned into a local record so that the buffer can be freed before the
        // ladder and the messages are worked through.
        const QosNotification n = QosNotification::FromWords(words);
        ACE_OS::free(words);
        OnQosNotification(n);
        return 0;
    }
    case CTRL_AUDIO_LEVEL: {
        auto *level = static_cast<CAudioLevelData *>(data);
        if (!level)
            return 0;
        // Copied and freed before the host's callback is called, so the callback's behaviour has
        // no effect on the buffer.
        const CAudioLevelData copy = *level;
        ACE_OS::free(level);
        tbasic_set_system_property(PROP_AUDIO_LEVEL, copy.nLevel);
        if (m_req.m_pWnd2.m_ptr) {
            auto callback = reinterpret_cast<PfnLevelCallback>(m_req.m_pWnd2.m_ptr);
            callback(copy.nLevel, copy.nScale, m_req.m_pPreviewWnd.m_ptr);
        }
        return 0;
    }
    case CTRL_GET_CAPTURE_PROPERTY: {
        std::unique_ptr<SPropertyRequest> req(static_cast<SPropertyRequest *>(data));
        uint32_t value = 0;
        if (req)
            GetProperty(req->nId, value, req->nFlag);
        return 0;
    }
    // The receiving end of SetProperty: the change is made here, in the chain's own message
    // handling, and the request is deleted whether or not its id is known.
    case QVF_SET_CAPTURE_PROPERTY: {
        std::unique_ptr<SPropertyRequest> req(static_cast<SPropertyRequest *>(data));
        if (req)
            OnSetProperty(*req);
        return 0;
    }
    default:
        return COrxService::OnCtrlMsg(msg);
    }
}

// ---------------------------------------------------------------- properties

int CCapturechain::SetProperty(uint32_t id, uint32_t value, uint32_t flag)
{
    // The request is handed over by pointer. Once the post succeeds the handler of
    // QVF_SET_CAPTURE_PROPERTY owns it and must not be raced with a delete here; if the post fails
    // it is deleted below. A result of 0 means that the change is queued, not that it has been
    // made.
    auto *req = new (std::nothrow) SPropertyRequest{id, value, flag};
    if (req) {
        CAsyncCtrlMsg msg(QVF_SET_CAPTURE_PROPERTY, req);
        if (PostOrxMessage(&msg, true) == 0)
            return 0;
    }
    ORX_LOG_ERROR("post CAsyncCtrlMsg QVF_SET_CAPTURE_PROPERTY failed, propertyId %u, value %u, flag %u", id, value,
                  flag);
    delete req;
    return -1;
}

int CCapturechain::GetProperty(uint32_t id, uint32_t &value, uint32_t flag)
{
    // The value is preset to zero, so an unknown id, or a missing capture for ids 2 and 3, reads
    // as zero with result 0. Ids 4 and 5 need no lock because they read the atomic mask of running
    // media.
    value = 0;
    switch (id) {
    case 2:
    case 3: {
        // The teardown takes this lock before the capture goes.
        std::lock_guard<std::mutex> g(m_videoLock);
        if (m_pCaptureVideo) {
            unsigned v = 0;
            m_pCaptureVideo->GetProperty(id, v, flag);
            value = v;
        }
        break;
    }
    case 4:
        value = m_nStartedMedia.load() & MEDIA_AUDIO ? 1 : 0;
        break;
    case 5:
        value = m_nStartedMedia.load() & MEDIA_VIDEO ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

void CCapturechain::OnSetProperty(const SPropertyRequest &req)
{
    ORX_LOG_INFO("CapChain[%d], CaptureSetProperty,id:%d,value:%d,flag:%d", m_nChainID, req.nId, req.nValue, req.nFlag);
    switch (req.nId) {
    case 1:
        // Ignored while the flags are zero, so this property can change or turn off the adaptation
        // but cannot turn it on. CEnableQosFlagReq can do that if the ladder is initialised.
        if (m_nQosFlags != 0) {
            m_nQosFlags = static_cast<int32_t>(req.nValue);
            m_nQosParam = static_cast<int32_t>(req.nFlag);
        }
        break;
    case 3:
    case 7:
        // The orientation is kept in both parameter sets even without a capture, so the next start
        // uses it.
        m_captureParams.m_nOrientation = static_cast<int32_t>(req.nValue);
        m_req.m_stSettings.m_nVideoParam8 = static_cast<int32_t>(req.nValue);
        if (m_pCaptureVideo)
            m_pCaptureVideo->SetProperty(req.nId, req.nValue, req.nFlag);
        break;
    case 4:
        SetAudioEnabled(req.nValue != 0);
        break;
    case 5:
        SetVideoEnabled(req.nValue != 0);
        break;
    case 6:
    case 9:
    case 13:
    case 16:
    case 17:
        if (m_pCaptureVideo)
            m_pCaptureVideo->SetProperty(req.nId, req.nValue, req.nFlag);
        break;
    case 8:
        // Kept in the parameters too: every restart of the microphone sets them again, and the
        // audio capture takes its echo switch from them.
        m_captureParams.m_nAecm = req.nValue != 0 ? 1 : 0;
        m_req.m_stSettings.m_nAudioParam6 = m_captureParams.m_nAecm;
        if (m_pCaptureAudio)
            m_pCaptureAudio->SetEnableAecm(req.nValue != 0);
        else
            ORX_LOG_INFO("CAPTURE_PROPERTY_ENABLE_AECM, m_pCaptureAudio is null");
        break;
    case 10:
        // Only the value 0 has an effect: it asks the recorder to stop while the rest of the chain
        // keeps running.
        if ((m_req.m_nCaptureType & CAPTURE_RECORD) && req.nValue == 0 && m_pRecorder) {
            CLocalRecordControlReq stop;
            stop.m_nType = 0;
            SendRecord(stop, m_addrRecorder);
        }
        break;
    case 14:
        if (!(m_nStartedMedia.load() & MEDIA_AUDIO) || !m_pCaptureAudio) {
            ORX_LOG_INFO("Audio is disabled!");
            break;
        }
        // On the microphone in use: its number is not looked up again.
        m_pCaptureAudio->StopAudioCapture();
        m_pCaptureAudio->ResetCaptureParameters(m_captureParams);
        m_pCaptureAudio->StartAudioCapture(m_req.m_pWnd4.m_ptr);
        break;
    case 15:
        if (m_pCaptureVideo) {
            // Window ids are X11 ids carried in the flag word.
            void *wnd = reinterpret_cast<void *>(static_cast<uintptr_t>(req.nFlag));
            // The value 1 adds the window as a further preview and any other value removes it.
            if (req.nValue == 1)
                m_pCaptureVideo->AddPreviewRender(wnd);
            else
                m_pCaptureVideo->DelPreviewRender(wnd);
        }
        break;
    default:
        break;
    }
}

void CCapturechain::SetAudioEnabled(bool on)
{
    if (!m_pCaptureAudio)
        return;
    if (!on) {
        // m_nMediaFlag says what is wanted and m_nStartedMedia what runs. The wanted flag is
        // changed first, so device changes that test it later leave the microphone off.
        m_req.m_nMediaFlag &= ~MEDIA_AUDIO;
        m_pCaptureAudio->StopAudioCapture();
        m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_AUDIO));
        NotifyStreamStatChanged(static_cast<uint32_t>(m_req.m_nMediaFlag));
        return;
    }
    if (m_nStartedMedia.load() & MEDIA_AUDIO) {
        ORX_LOG_INFO("Audio already enabled!");
        return;
    }
    // The wish is recorded before the device is tried and stays set if that fails, so a later
    // microphone change is still accepted.
    m_req.m_nMediaFlag |= MEDIA_AUDIO;
    if (m_pCaptureAudio->ResetCaptureParameters(m_captureParams) != 0) {
        ORX_LOG_ERROR("Set Audio Capture Parameters failed.");
        return;
    }
    if (m_pCaptureAudio->StartAudioCapture(m_req.m_pWnd4.m_ptr) != 0) {
        ORX_LOG_ERROR("Start Audio Capture Failed");
        m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_AUDIO));
    } else {
        m_nStartedMedia.fetch_or(MEDIA_AUDIO);
    }
    // The RTC service is told which media are wanted, even when the device start has just failed.
    NotifyStreamStatChanged(static_cast<uint32_t>(m_req.m_nMediaFlag));
}

void CCapturechain::SetVideoEnabled(bool on)
{
    if (!m_pCaptureVideo)
        return;
    if (!on) {
        m_req.m_nMediaFlag &= ~MEDIA_VIDEO;
        m_pCaptureVideo->StopVideoCapture();
        m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_VIDEO));
    } else {
        if (m_nStartedMedia.load() & MEDIA_VIDEO) {
            ORX_LOG_INFO("Video already enabled!");
            return;
        }
        m_req.m_nMediaFlag |= MEDIA_VIDEO;
        // The parameters are applied again on each enable, because the source may give another
        // size than before and the layers and the ladder have to follow it.
        if (ApplyCaptureParameters() != 0) {
            ORX_LOG_ERROR("Set Video Capture Parameters failed.");
            return;
        }
        if (m_pCaptureVideo->StartVideoCapture(m_req.m_pWnd1.m_ptr, static_cast<unsigned>(m_captureParams.m_nCaptureType),
                                               m_req.m_pWnd4.m_ptr) != 0) {
            ORX_LOG_ERROR("Start Video Capture Failed");
            m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_VIDEO));
        } else {
            m_nStartedMedia.fetch_or(MEDIA_VIDEO);
        }
    }
    // The publisher is the one service that takes the media state.
    if (m_pRecordPublisher) {
        CMediaStateNotify state;
        state.m_nState = m_req.m_nMediaFlag;
        state.m_nParam = 0;
        SendRecord(state, m_addrRecordPublisher);
    }
    NotifyStreamStatChanged(static_cast<uint32_t>(m_req.m_nMediaFlag));
}

template <class T> void CCapturechain::Reply(int code, const char *text)
{
    // Serves the answer types that have a result code and a text, sending them to the task that
    // made the latest start request.
    T rsp;
    rsp.m_nResultCode = code;
    rsp.m_strResultDsc = text;
    SendRecord(rsp, Here(SDK_TASK_TYPE, m_nReplyTaskID));
}

int CCapturechain::OnOrxService(CUpdateCaptureParametersReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Set CaptureParameters Req From Jni", m_nChainID);
    // Only stores the new settings. They reach the devices with the next step that applies
    // m_captureParams, such as a camera change or turning video on.
    m_req.m_stSettings = req.m_stSettings;
    m_captureParams = CaptureParametersOf(req.m_stSettings);
    return 0;
}

int CCapturechain::OnOrxService(CSetMediaCodecInfoRsp &rsp, const COrxMsgAddr &from)
{
    OnSetMediaCodecInfoRsp(&rsp, from);
    return 0;
}

int CCapturechain::OnOrxService(CChangeCameraIDReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], CChangeCameraIDReq ,ID:%d", m_nChainID, req.m_nDeviceID);
    if (!m_bCaptureStarted.load()) {
        ORX_LOG_ERROR("Capture has not started.");
        return 0;
    }
    if (!m_pCaptureVideo) {
        ORX_LOG_ERROR("m_pCaptureVideo is NULL when Change CameraID ,ID:%d", req.m_nDeviceID);
        return 0;
    }
    if (!(m_req.m_nMediaFlag & MEDIA_VIDEO)) {
        ORX_LOG_ERROR("Video Capture is not enabled");
        return 0;
    }
    // The device is stopped and its bit cleared before the id changes, so GetProperty does not
    // report video as running during the switch. The id goes into both parameter sets; with just
    // one changed, a later rebuild of the parameters would return to the old camera.
    m_pCaptureVideo->StopVideoCapture();
    m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_VIDEO));
    m_captureParams.m_nCameraId = req.m_nDeviceID;
    m_req.m_stSettings.m_nVideoParam0 = req.m_nDeviceID;
    if (ApplyCaptureParameters() != 0) {
        ORX_LOG_ERROR("Set Capture Parameters Fail.");
        Reply<CChangeCameraIDRsp>(-1, "Switch Camera Failed when SetCaptureParameters");
        // The started bit is still clear here, so the RTC service learns that this chain sends no
        // video for now.
        NotifyStreamStatChanged(m_nStartedMedia.load());
        return 0;
    }
    if (m_pCaptureVideo->StartVideoCapture(m_req.m_pWnd1.m_ptr, static_cast<unsigned>(m_captureParams.m_nCaptureType),
                                           m_req.m_pWnd4.m_ptr) != 0) {
        ORX_LOG_ERROR("Start Video Capture Fail.");
        Reply<CChangeCameraIDRsp>(-1, "Switch Camera Failed when StartVideoCapture");
        NotifyStreamStatChanged(m_nStartedMedia.load());
        return 0;
    }
    m_nStartedMedia.fetch_or(MEDIA_VIDEO);
    Reply<CChangeCameraIDRsp>(0, "Switch Camera Success.");
    return 0;
}

int CCapturechain::OnOrxService(CChangeMicIDReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("Chain[%d] recv CChangeMicIDReq, ID:%d", m_nChainID, req.m_nDeviceID);
    if (!m_bCaptureStarted.load()) {
        ORX_LOG_ERROR("Capture has not started.");
        return 0;
    }
    if (!m_pCaptureAudio) {
        ORX_LOG_ERROR("m_pCaptureAudio is NULL when Change MicID ,ID:%d", req.m_nDeviceID);
        return 0;
    }
    if (!(m_req.m_nMediaFlag & MEDIA_AUDIO)) {
        ORX_LOG_ERROR("Audio Capture is not enabled!");
        return 0;
    }
    // Follows the same steps as the camera change: stop, clear the bit, store the id twice, apply,
    // start, set the bit.
    m_pCaptureAudio->StopAudioCapture();
    m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_AUDIO));
    m_captureParams.m_nAudioDevice = req.m_nDeviceID;
    m_req.m_stSettings.m_nVideoParam1 = req.m_nDeviceID;
    // Uses SetCaptureParameters and not ResetCaptureParameters, since the device number is new and
    // has to be looked up.
    if (m_pCaptureAudio->SetCaptureParameters(m_captureParams) != 0) {
        ORX_LOG_ERROR("Set Capture Parameters Failed.");
        Reply<CChangeMicIDRsp>(-1, "Switch Mic Fail when SetCaptureParameters");
        NotifyStreamStatChanged(m_nStartedMedia.load());
        return 0;
    }
    if (m_pCaptureAudio->StartAudioCapture(m_req.m_pWnd4.m_ptr) != 0) {
        ORX_LOG_ERROR("Start Audio Capture Fail.");
        Reply<CChangeMicIDRsp>(-1, "Switch Mic Fail when StartAudioCapture");
        NotifyStreamStatChanged(m_nStartedMedia.load());
        return 0;
    }
    ORX_LOG_INFO("Start Audio Capture Success!");
    m_nStartedMedia.fetch_or(MEDIA_AUDIO);
    Reply<CChangeMicIDRsp>(0, "Switch Mic Success.");
    return 0;
}

int CCapturechain::OnOrxService(CEnableBackGroundCaptureReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], EnableBackGroundCapture: %d, %p", m_nChainID, req.m_bEnable ? 1 : 0, req.m_hWnd.m_ptr);
    if (!m_pCaptureVideo) {
        ORX_LOG_ERROR("m_pCaptureVideo is NULL when toggle background");
        return 0;
    }
    // In the background there is no preview window, so null is stored. It is kept before the check
    // for a running capture, which lets a capture that starts later already use the right window.
    m_req.m_pWnd1.m_ptr = req.m_bEnable ? nullptr : req.m_hWnd.m_ptr;
    if (!m_bCaptureStarted.load()) {
        ORX_LOG_WARNING("capture is not fully started when toggle background");
        return 0;
    }
    if (!(m_req.m_nMediaFlag & MEDIA_VIDEO)) {
        // Without a local preview renderer, and if the host does not use a preview object, the
        // window takes effect only at start, so the video is stopped and started again. Otherwise
        // the window is exchanged while the capture keeps running.
        ORX_LOG_ERROR("video capture is not enabled");
    } else if (!m_pCaptureVideo->IsLocalPreviewRender() && !(m_req.m_nCaptureType & CAPTURE_PREVIEW_OBJECT)) {
        m_pCaptureVideo->StopVideoCapture();
        m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_VIDEO));
        if (ApplyCaptureParameters() != 0) {
            ORX_LOG_ERROR("Set Capture Parameters Fail.");
            return 0;
        }
        if (m_pCaptureVideo->StartVideoCapture(m_req.m_pWnd1.m_ptr,
                                               static_cast<unsigned>(m_captureParams.m_nCaptureType),
                                               m_req.m_pWnd4.m_ptr) != 0) {
            ORX_LOG_ERROR("Start Video Capture Fail.");
            return 0;
        }
        ORX_LOG_INFO("Start Video Capture Success!");
        m_nStartedMedia.fetch_or(MEDIA_VIDEO);
    } else {
        m_pCaptureVideo->ChangePreviewObject(m_req.m_pWnd1.m_ptr);
    }
    ORX_LOG_INFO("CapChain[%d], EnableBackGroundCapture end", m_nChainID);
    return 0;
}

int CCapturechain::OnOrxService(CEnableQosFlagReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Enable QosFlag Req, Flag:%d, Param:%d", m_nChainID, req.m_nQosFlag, req.m_nQosParam);
    // Flags without a ladder would let statistics records search for a rung that does not exist,
    // so they are refused.
    if (!m_qos.IsInitialised()) {
        ORX_LOG_INFO("Enable QosFlag Failed, qos didn't init");
        return 0;
    }
    m_nQosFlags = req.m_nQosFlag;
    m_nQosParam = req.m_nQosParam;
    return 0;
}

int CCapturechain::OnOrxService(CQvfSetSynPoint &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Receive SetSynPoint Req.", m_nChainID);
    if (m_pPublishVideoEncoder)
        SendRecord(req, m_addrPublishVideoEncoder);
    return 0;
}

int CCapturechain::OnOrxService(CSnapShotReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Capture SnapShot Req, %s", m_nChainID, req.m_strFileName.c_str());
    if (m_pPublishVideoEncoder)
        SendRecord(req, m_addrPublishVideoEncoder);
    return 0;
}

int CCapturechain::OnOrxService(CResizeCaptureWindowReq &req, const COrxMsgAddr &)
{
    if (m_pCaptureVideo)
        m_pCaptureVideo->ResizeCaptureWindow(reinterpret_cast<void *>(static_cast<uintptr_t>(req.m_nWnd)));
    return 0;
}

int CCapturechain::OnOrxService(CStartAVCaptureReq &req, const COrxMsgAddr &from)
{
    ORX_LOG_INFO("CapChain[%d], receive CStartAVCaptureReq", m_nChainID);
    // Later answers and notices go to the task that sent this request, which need not be the one
    // that created the chain.
    m_nReplyTaskID = from.GetTaskID();
    // The first request builds the services; a later one changes the source on those that exist.
    if (!m_bInitialised) {
        StartCapture(req);
        m_bInitialised = true;
        return 0;
    }
    return SwitchCapture(req);
}

int CCapturechain::SwitchCapture(const CStartAVCaptureReq &reqIn)
{
    // The answer echoes this request's sequence number and dispatch flag.
    m_req.m_nParam2 = reqIn.m_nParam2;
    m_req.m_nParam3 = reqIn.m_nParam3;
    // While the first start is still waiting for its answers nothing is switched. The code 1 sets
    // this case apart from the -1 of a failure.
    if (!m_bCaptureStarted.load()) {
        SendStartAVCaptureRsp(1, "Capture is not started ok.");
        return 0;
    }
    if (!m_pCaptureVideo) {
        ORX_LOG_ERROR("m_pCaptureVideo is NULL when switch CaptureSource");
        return 0;
    }
    CStartAVCaptureReq req = reqIn;
    // Sizes, ladder and presets are worked out on the local copy, because m_req still holds the
    // picture formats that are saved further down.
    NormaliseVideoSizes(req, m_nEncodeWidth, m_nEncodeHeight);
    InitQos(req, false);
    const bool audioWanted = (req.m_nMediaFlag & MEDIA_AUDIO) != 0;
    const bool videoWanted = (req.m_nMediaFlag & MEDIA_VIDEO) != 0;

    bool audioOk = false;
    // The microphone is stopped even if the new request has no audio, so a switch can also be used
    // to turn it off.
    if (m_pCaptureAudio)
        m_pCaptureAudio->StopAudioCapture();
    m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_AUDIO));
    CCaptureParameters params = CaptureParametersOf(req.m_stSettings);
    if (!audioWanted) {
        ORX_LOG_INFO("Set Capture Parameters is bypassed as audio is disabled!");
    } else if (!m_pCaptureAudio || m_pCaptureAudio->SetCaptureParameters(params) != 0) {
        ORX_LOG_ERROR("Set Capture Parameters Fail.");
    } else if (m_pCaptureAudio->StartAudioCapture(req.m_pWnd4.m_ptr) != 0) {
        ORX_LOG_ERROR("Start audio capture failed");
    } else {
        m_nStartedMedia.fetch_or(MEDIA_AUDIO);
        audioOk = true;
    }

    // The source is fully closed and not just stopped, since the new one may be of another kind,
    // such as a screen instead of a camera.
    m_pCaptureVideo->UnInitVideoCapture();
    m_nStartedMedia.fetch_and(~static_cast<uint32_t>(MEDIA_VIDEO));
    // The encoders chose the picture format at the first start: keep it.
    const int32_t format = m_captureParams.m_nCaptureType;
    const int32_t publishFormat = m_req.m_stPublishLayer.m_nLayerParam9;
    const int32_t recordFormat = m_req.m_stSubLayer.m_nLayerParam9;
    m_req = req;
    m_captureParams = params;
    m_captureParams.m_nCaptureType = format;
    m_req.m_stSettings.m_nVideoParam7 = format;
    m_req.m_stPublishLayer.m_nLayerParam9 = publishFormat;
    m_req.m_stSubLayer.m_nLayerParam9 = recordFormat;
    if (m_req.m_nCaptureType & CAPTURE_SCREEN)
        m_req.m_stPublishLayer.m_nLayerParam12 = 1;

    bool videoOk = false;
    if (!videoWanted) {
        ORX_LOG_INFO("Set Capture Parameters is bypassed as video is disabled!");
    } else {
        if (m_pCaptureVideo->InitVideoCapture(m_req.m_nCaptureType) != 0) {
            ORX_LOG_ERROR("CaptureVideo OnInit FAIL.");
            return 0;
        }
        if (ApplyCaptureParameters() != 0)
            ORX_LOG_ERROR("Set Capture Parameters Fail.");
        else
            videoOk = true;
    }
    // The old estimate and counters describe the former source. Setting the level to -1 makes the
    // next statistics record report the quality again.
    m_qos.Reset();
    m_nLastQualityLevel = -1;
    if (videoOk) {
        const uint32_t flags = m_req.m_nCaptureType;
        // The encoders receive the new layers before the capture starts, so the first pictures of
        // the new source meet matching settings. The answers arrive with both pending lists empty:
        // a success is skipped, and an error stops the chain.
        if ((flags & CAPTURE_PUBLISH) && m_pPublishVideoEncoder &&
            SendCodecInfo(MakeCodecInfo(m_req.m_stPublishLayer, 0, CAPTURE_PUBLISH),
                          m_addrPublishVideoEncoder) != 0) {
            ORX_LOG_ERROR("Send CodecInitInfo to PublishVideoEncode Fail.");
            return 0;
        }
        if ((flags & CAPTURE_SUBSTREAM) && m_pSubVideoEncoder) {
            CCaptureLayer sub;
            if (GetSubStreamCodecInfo(m_req.m_stPublishLayer, sub) != 0) {
                ORX_LOG_ERROR("get sub encode codec info failed.");
            } else if (SendCodecInfo(MakeCodecInfo(sub, 2, CAPTURE_PUBLISH), m_addrSubVideoEncoder) != 0) {
                ORX_LOG_ERROR("Send CodecInitInfo to subPublishVideoEncode Fail.");
                return 0;
            }
        }
        if ((flags & CAPTURE_RECORD) && m_pRecordVideoEncoder &&
            SendCodecInfo(MakeCodecInfo(m_req.m_stSubLayer, 1, CAPTURE_RECORD), m_addrRecordVideoEncoder) != 0) {
            ORX_LOG_ERROR("Send CodecInitInfo to RecordVideoEncode Fail.");
            return 0;
        }
        if (m_pCaptureVideo->StartVideoCapture(m_req.m_pWnd1.m_ptr, static_cast<unsigned>(format),
                                               m_req.m_pWnd4.m_ptr) == 0) {
            m_nStartedMedia.fetch_or(MEDIA_VIDEO);
        } else {
            ORX_LOG_ERROR("Start Video Capture Fail.");
            videoOk = false;
        }
    }
    // The answer is -1 only if both media were wanted and neither runs, the same rule as for a
    // first start.
    if (audioOk || videoOk || !(audioWanted && videoWanted)) {
        if (m_pRtcsvc)
            SendStreamCtrl(m_req.m_nMediaFlag);
        SendStartAVCaptureRsp(0, ResultText());
        NotifyStreamStatChanged(m_nStartedMedia.load());
    } else {
        SendStartAVCaptureRsp(-1, "Start Capture audio and video failed");
    }
    return 0;
}

int CCapturechain::OnOrxService(CSetCapPublishAddrReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Receive CSetCapPublishAddrReq. Addr(%s:%d), CaptureType:%d, rtcsvc:%p", m_nChainID,
                 req.m_strIP.c_str(), req.m_nPort, m_req.m_nCaptureType, static_cast<void *>(m_pRtcsvc));
    if (!(m_req.m_nCaptureType & CAPTURE_PUBLISH))
        return 0;
    // An empty address ends the stream while capture, encoders and any recording keep running. A
    // later request with an address starts it again.
    if (req.m_strIP.empty()) {
        StopStream();
        return 0;
    }
    // The old timer is dropped so that the new address gets the full waiting time. When the answer
    // arrives, OnStartStreamRsp cancels it; if none does, OnTimeOut stops the capture.
    CancelAndFreeTimer(m_pStreamTimer);
    ArmTimer(m_pStreamTimer, STREAM_TIMEOUT_TICKS);
    m_req.m_strServerIP = req.m_strIP;
    m_req.m_nServerPort = req.m_nPort;
    // The NAT fields travel as the text and the last word of the body.
    m_req.m_strNatIP = req.m_strText.empty() ? req.m_strIP : req.m_strText;
    m_req.m_nNatPort = req.m_nCaptureType != 0 ? req.m_nCaptureType : 9009;
    if (SendStartStream() != 0)
        ORX_LOG_ERROR("failed to change publish addr!");
    return 0;
}

int CCapturechain::OnOrxService(CGetCaptureMediaInfoReq &, const COrxMsgAddr &from)
{
    CGetCaptureMediaInfoRsp rsp;
    // Only the value 10 is named HEVC; all others are reported as H264. An audio codec outside the
    // three cases below leaves its name unset.
    rsp.m_strVideoCodec = m_req.m_stPublishLayer.m_nLayerParam5 == 10 ? "HEVC" : "H264";
    // The size may have been replaced by a CVideoEncodeSizeNotify since the start, so it can
    // differ from the publish layer in m_req.
    rsp.m_nVideoWidth = m_nEncodeWidth;
    rsp.m_nVideoHeight = m_nEncodeHeight;
    rsp.m_nFrameRate = m_req.m_stPublishLayer.m_nFrameRate;
    rsp.m_nSendSpeed = m_nSendSpeed;
    switch (m_req.m_stSettings.m_nAudioCodec) {
    case 2:
        rsp.m_strAudioCodec = "PCMA";
        break;
    case 3:
        rsp.m_strAudioCodec = "PCMU";
        break;
    case 12:
        rsp.m_strAudioCodec = "OPUS";
        break;
    default:
        break;
    }
    rsp.m_nSampleRate = m_req.m_stSettings.m_nSampleRate;
    rsp.m_nChannels = m_req.m_stSettings.m_nAudioParam2;
    rsp.m_nAudioBitRate = m_req.m_stSettings.m_nAudioBitRate;
    SendRecord(rsp, from);
    return 0;
}

int CCapturechain::OnOrxService(CCaptureNotifyReq &req, const COrxMsgAddr &)
{
    // The pointer slot carries a plain number here. It goes through intptr_t first because a
    // pointer may be wider than an int.
    if (m_pCaptureVideo)
        m_pCaptureVideo->OnCaptureNotify(req.m_nFlag,
                                         static_cast<int>(reinterpret_cast<intptr_t>(req.m_nParam.m_ptr)),
                                         req.m_nExtra);
    return 0;
}

int CCapturechain::OnOrxService(CSetCaptureParametersReq &req, const COrxMsgAddr &from)
{
    // The new values are written into the chain's own request, and the rest of it, such as
    // devices, address and flags, is reused. The switch then aligns the size and may replace
    // bitrate and frame rate by a preset.
    m_req.m_stPublishLayer.m_nWidth = req.m_nParam0;
    m_req.m_stPublishLayer.m_nHeight = req.m_nParam1;
    m_req.m_stPublishLayer.m_nFrameRate = req.m_nParam2;
    m_req.m_stPublishLayer.m_nBitRate = req.m_nBitRate;
    m_nReplyTaskID = from.GetTaskID();
    // A copy, because SwitchCapture writes to m_req while it works with its argument.
    const CStartAVCaptureReq own = m_req;
    return SwitchCapture(own);
}

int CCapturechain::OnOrxService(CVideoEncodeSizeNotify &n, const COrxMsgAddr &)
{
    m_nEncodeWidth = static_cast<int32_t>(n.m_nWidth);
    m_nEncodeHeight = static_cast<int32_t>(n.m_nHeight);
    return 0;
}

int CCapturechain::OnOrxService(CEnableFaceDectectReq &req, const COrxMsgAddr &from)
{
    ORX_LOG_INFO("CapChain[%d], receive CEnableFaceDectectReq, enable %d", m_nChainID, req.m_bEnable ? 1 : 0);
    CEnableFaceDectectRsp rsp;
    if (!m_pCaptureVideo) {
        ORX_LOG_ERROR("m_pCaptureVideo is NULL when enable or disable face detect");
        rsp.m_nResultCode = -1;
        rsp.m_strResultDsc = "capture video service is NULL when enable or disable face detect";
    } else {
        // The face-processing address is empty, so no copy goes there (it would reach whichever
        // task is bound to the type, another chain's video capture among them); the video
        // capture sends its frames to the face task bound to the frames' type.
        CEnableFaceProcessReq face;
        face.m_bEnable = req.m_bEnable;
        face.m_strSnapshotPath = req.m_strText;
        face.m_lstBlackList = req.m_lstBlackList;
        face.m_nPeerTask = 0;
        // Alarms are to go to the task that asked for the detection, so its type and id are packed
        // into one word for the capture to pass on.
        face.m_nAlarmReceiver = CEnableFaceProcessReq::PackTask(static_cast<uint16_t>(from.GetTaskType()),
                                                                static_cast<uint16_t>(from.GetTaskID()));
        if (SendRecord(face, m_addrVideoCapture) != 0) {
            rsp.m_nResultCode = -1;
            rsp.m_strResultDsc = "capture video service is NULL when enable or disable face detect";
        } else {
            // Success means that the request was handed to the video capture; its outcome there is
            // not awaited.
            rsp.m_nResultCode = 0;
            rsp.m_strResultDsc = "success";
        }
    }
    SendRecord(rsp, from);
    return 0;
}

int CCapturechain::OnOrxService(CCaptureChainIgnoredReq &, const COrxMsgAddr &)
{
    return 0;
}

int CCapturechain::OnOrxService(CQvfStartStreamRsp &rsp, const COrxMsgAddr &)
{
    OnStartStreamRsp(rsp);
    return 0;
}

int CCapturechain::OnOrxService(CQvfStopStreamRsp &, const COrxMsgAddr &)
{
    return 0;
}

int CCapturechain::OnOrxService(CQvfStreamCtrlReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Receive CQvfStreamCtrlReq Req, ctrl id %d wparam %d lparam %d.", m_nChainID,
                 req.m_nCtrlId, req.m_wParam, req.m_lParam);
    // Control 1 asks for a synchronisation point. The parameter uses the stream numbers of the
    // codec messages: 0 for the main stream and 2 for the sub-stream. Other values, or a stream
    // without an encoder, are ignored.
    if (req.m_nCtrlId != 1)
        return 0;
    if (req.m_wParam == 0 && m_pPublishVideoEncoder)
        SendRecord(CQvfSetSynPoint(), m_addrPublishVideoEncoder);
    else if (req.m_wParam == 2 && m_pSubVideoEncoder)
        SendRecord(CQvfSetSynPoint(), m_addrSubVideoEncoder);
    return 0;
}

int CCapturechain::OnOrxService(CResetOsdReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CapChain[%d], Reset osd:%s", m_nChainID, req.m_strOsd.c_str());
    // An empty text is ignored, so the current overlay stays as it is.
    if (m_pCaptureVideo && !req.m_strOsd.empty())
        m_pCaptureVideo->SetCaptureOsd(req.m_strOsd);
    return 0;
}

int CCapturechain::OnOrxService(CSetCaptureFilterWinsReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("SetCaptureFilterWins,SIZE:%d", static_cast<int>(req.m_lstWnds.size()));
    // An empty list is ignored as well and the filter set earlier remains. The ids are copied one
    // by one because the capture takes another list type.
    if (m_pCaptureVideo && !req.m_lstWnds.empty()) {
        ORX_CODEC::COrxList<unsigned> wins;
        for (uint32_t w : req.m_lstWnds)
            wins.push_back(w);
        m_pCaptureVideo->SetFilterWins(wins);
    }
    return 0;
}

int CCapturechain::OnOrxService(CLocalRecordControlReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("Receive Local record requset.type:%d,filename:%s", req.m_nType, req.m_strFileName.c_str());
    // The recorder's answer comes back to this chain as CLocalRecordControlRsp, and the overload
    // below passes it on to the client. Without a recorder the request is dropped and not
    // answered.
    if (m_pRecorder)
        SendRecord(req, m_addrRecorder);
    return 0;
}

int CCapturechain::OnOrxService(CLocalRecordControlRsp &rsp, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CLocalRecordControlRsp:%d", rsp.m_nResultCode);
    SendRecord(rsp, Here(SDK_TASK_TYPE, m_nReplyTaskID));
    return 0;
}
