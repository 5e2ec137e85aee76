/*
 * Serves a host application as the entry to capture, login, talkback and meeting functions.
 * Capture calls become typed local requests for capture chains 1 and 2, while server requests are
 * encoded to JSON and sent in a carrier message to the gateway. Talkback and meeting parameters
 * are stored first and turned into a request later by ProcessSendServiceMsg, whose failures reach
 * the host through its callback. m_mutex guards the stored records; it is held for copying and
 * encoding, not for sending. The play-session lock covers creation of the single instance and the
 * start of a capture.
 */
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "qvf/lib/common/sdk_db_operator.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_sdk_decode.h"
#include "qvf/message/qvf_sdk_fill.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/message/qvf_user_msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

IKvSdkSender::~IKvSdkSender() = default;

namespace {

const int kLoginReq = 54001;
const int kLoginRsp = 54003;
const int kTalkInvite = 54305;
const int kMeetingInvite = 54405;
const int kLogoutReq = 54005;
const int kMultiUserReq = 54519;
// The work path belongs to the process and not to one SDK object, so it has a mutex of its own.
std::mutex g_workPathMutex;
std::string g_strWorkPath; // guarded by g_workPathMutex

// A carried text as a log line may show it: secrets masked, length capped.
COrxString LogText(const char *json) { return kvsdk::SafeLogText(json); }

// A request's log text: besides the catalogue's masking, the user's own token wherever it
// stands (some requests carry it under a user-id key that the masking cannot know).
std::string RequestLogText(const char *json, const std::string &token)
{
    std::string text = LogText(json).c_str();
    // An empty token, as before the first login, would be found at every position and the loop
    // below would not end.
    if (token.empty())
        return text;
    // The search goes on three characters behind the start of the replaced spot, so the same
    // position is not matched twice. A start beyond the end gives npos and ends the loop.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 3))
        text.replace(at, token.size(), LogMaskedSecret(token.c_str()));
    return text;
}

} // namespace

// The sender may be null. Capture chain requests then report failure, while SendNetworkMessage and
// ReportGps do nothing and return 0.
CKvPlayerSdk::CKvPlayerSdk(IKvSdkSender *sender) : m_pSender(sender), m_pfnCallback(nullptr), m_pCallbackUser(nullptr)
{
    InitParams();
}

// Fills the table that GetDefaultCaptureParams reads: entries 0 to 3 are the camera levels and 4
// to 7 the screen levels. Each entry is a copy of one template with a few values changed, so a new
// common default belongs in the template, before the lambdas copy it.
void CKvPlayerSdk::InitParams()
{
    CCapParameters tpl;
    CCapSettings &s = tpl.m_settings;
    s.m_nCameraIndex = 0;
    s.m_nMicIndex = 0;
    s.m_nFrameRate = 25;
    s.m_nValue4 = 0;
    s.m_nValue5 = 0;
    s.m_nWidth = 1280;
    s.m_nHeight = 720;
    s.m_nPictureFormat = 9;
    s.m_nValue9 = 0;
    s.m_nValue10 = 0;
    s.m_nAudioCodec = 2;
    s.m_nBitsPerSample = 16;
    s.m_nChannels = 1;
    s.m_nSampleRate = 16000;
    s.m_nAudioBitRate = 32000;
    s.m_nAudioValue = 8;
    s.m_nAec = 1;
    s.m_nAgc = 1;
    s.m_nNs = 1;
    s.m_nAudioSwitch4 = 1;
    // InnerStartCapture passes this text through GetOsdString before it reaches the chain.
    s.m_strOsdText = "fontfile=DroidSans.ttf:fontcolor=white:fontsize=20:text='test'";
    for (CCapLayer *layer : {&tpl.m_publishLayer, &tpl.m_recordLayer}) {
        layer->m_nBitRate = 1024;
        layer->m_nFrameRate = 25;
        layer->m_nValue5 = 0;
        layer->m_nVideoCodec = 0;
        layer->m_nEncoderSetting1 = 4;
        layer->m_nEncoderSetting2 = 9;
        layer->m_nPreset = 1;
        layer->m_nKeyFrameInterval = 1;
    }
    tpl.m_nValue1 = 0;
    tpl.m_nValue2 = 0;
    tpl.m_nValue3 = 0;
    tpl.m_nCaptureType = 1;
    tpl.m_nCaptureMedia = 3;
    tpl.m_strText.clear();
    tpl.m_strServerHost.clear();
    tpl.m_nServerPort = 9012;
    tpl.m_strPassServerHost.clear();
    tpl.m_nPassServerPort = 0;

    // A camera entry has one picture size in the settings and in both layers; publishing and
    // recording differ only in the preset. Bit rate and frame rate stay those of the template,
    // 1024 and 25.
    auto camera = [&tpl](int width, int height, int publishPreset, int recordPreset) {
        CCapParameters p = tpl;
        p.m_settings.m_nWidth = width;
        p.m_settings.m_nHeight = height;
        for (CCapLayer *layer : {&p.m_publishLayer, &p.m_recordLayer}) {
            layer->m_nWidth = width;
            layer->m_nHeight = height;
        }
        p.m_publishLayer.m_nPreset = publishPreset;
        p.m_recordLayer.m_nPreset = recordPreset;
        return p;
    };
    // A screen entry fixes frame rate and bit rate but leaves every width and height 0 and both
    // presets -1, and its capture type is 5 where the template has 1.
    auto screen = [&tpl](int fps, int kbps) {
        CCapParameters p = tpl;
        p.m_settings.m_nFrameRate = fps;
        p.m_settings.m_nWidth = 0;
        p.m_settings.m_nHeight = 0;
        for (CCapLayer *layer : {&p.m_publishLayer, &p.m_recordLayer}) {
            layer->m_nBitRate = kbps;
            layer->m_nFrameRate = fps;
            layer->m_nWidth = 0;
            layer->m_nHeight = 0;
            layer->m_nPreset = -1;
        }
        p.m_nCaptureType = 5;
        return p;
    };
    m_defaultCapParams[0] = camera(1920, 1088, 2, 4);
    m_defaultCapParams[4] = screen(12, 1024);
    m_defaultCapParams[1] = camera(1280, 720, 2, 4);
    m_defaultCapParams[5] = screen(9, 800);
    m_defaultCapParams[2] = camera(640, 360, 2, 4);
    // Levels 2 and 3 of the screen repeat level 1, so entry 5 has to be set before it is copied
    // here and below.
    m_defaultCapParams[6] = m_defaultCapParams[5];
    m_defaultCapParams[3] = camera(640, 360, 1, 3);
    m_defaultCapParams[7] = m_defaultCapParams[5];
}

CCapParameters CKvPlayerSdk::GetDefaultCaptureParams(CaptureSourceType type, CAPTURE_LEVEL level) const
{
    ORX_LOG_INFO("GetDefaultCaptureParams,type:%d,level:%d", type, level);
    // A level outside 0 to 3 takes the nearest valid row, and any type but 1 counts as camera.
    // Type 1 with level 7 gives row 3 and so entry 7.
    const int row = level < 0 ? 0 : level > 3 ? 3 : level;
    return m_defaultCapParams[(type == 1 ? 4 : 0) + row];
}

CKvPlayerSdk::~CKvPlayerSdk()
{
    // Stopping the captures still uses the mutex and the records of this object, so it comes
    // before anything is taken down.
    Reset();
    // The task holds this object's address: it goes first.
    if (m_pTask)
        kvsdk::StopSdkTask(m_pTask);
}

// One lock for all objects, built on first use. It is recursive so that a thread already holding
// it, as instance() does while Create runs, can take it again without blocking itself.
std::recursive_mutex &CKvPlayerSdk::PlaySessionLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

CKvPlayerSdk *CKvPlayerSdk::instance()
{
    static std::atomic<CKvPlayerSdk *> s_sdk{nullptr};
    static bool s_bSettled = false; // guarded by the play-session lock
    // The usual call ends here without a lock. The acquire load pairs with the release store
    // below, so a thread that sees the pointer also sees the finished object.
    if (CKvPlayerSdk *sdk = s_sdk.load(std::memory_order_acquire))
        return sdk;
    std::lock_guard<std::recursive_mutex> g(PlaySessionLock());
    // Checked again under the lock, since another thread may have finished the creation in the
    // meantime. As long as the flag is false and no object is stored, a later call tries again;
    // once it is true, a null result is final.
    if (!s_bSettled) {
        CKvPlayerSdk *sdk = Create(s_bSettled);
        if (sdk)
            s_sdk.store(sdk, std::memory_order_release);
    }
    return s_sdk.load(std::memory_order_acquire);
}

// Takes ownership of both helpers. The output device list is replaced even without a system
// caller, and is then empty.
void CKvPlayerSdk::AttachHelpers(std::unique_ptr<CSysCaller> sysCaller, std::unique_ptr<CSdkDbOperator> store)
{
    m_pSysCaller = std::move(sysCaller);
    m_pSdkDbOperator = std::move(store);
    std::vector<std::string> outputs;
    if (m_pSysCaller) {
        for (const auto &device : m_pSysCaller->AudioOutputDevices())
            outputs.push_back(device.first);
    }
    SetAudioOutputDevices(outputs);
}

void CKvPlayerSdk::SetWorkPath(const char *path)
{
    std::lock_guard<std::mutex> g(g_workPathMutex);
    // A null path is stored as an empty one.
    g_strWorkPath = path ? path : "";
}

std::string CKvPlayerSdk::GetWorkPath()
{
    std::lock_guard<std::mutex> g(g_workPathMutex);
    return g_strWorkPath;
}

// Hands out numbers from 1 to 2147483647 and then starts at 1 again. The addition is done unsigned
// because signed overflow is undefined; the step past the maximum turns negative and is replaced
// by 1. Zero is therefore not handed out and stays free for messages such as the invitation
// answers.
int CKvPlayerSdk::GetSeqNo()
{
    int32_t cur = m_nSeqNo.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = static_cast<int32_t>(static_cast<uint32_t>(cur) + 1u);
        if (next < 1)
            next = 1;
    } while (!m_nSeqNo.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return next;
}

// Brings the object back to idle: plays stop, the pending operation is dropped and both capture
// chains stop. Login, logout and the destructor rely on it; the user's identity is not touched.
void CKvPlayerSdk::Reset()
{
    StopPlayBySessionID(-1);
    m_eOperationType.store(SDK_OPERATION_NONE);
    StopCapture(-1);
}

int CKvPlayerSdk::StartCapture(const CCapParameters &params) { return StartCaptureIFDispatch(params, 0); }

// Stores the parameters as the current ones before anything else, because the later steps take
// them from there and not from an argument. A return of 0 means that the start was accepted; with
// encryption or an address query the chain is not running yet at that point.
int CKvPlayerSdk::StartCaptureIFDispatch(const CCapParameters &params, int dispatch)
{
    ORX_LOG_INFO("Start capture,dispatch:%d", dispatch);
    std::lock_guard<std::recursive_mutex> session(PlaySessionLock());
    CCapParameters copy = params;
    copy.m_nDispatch = dispatch;
    SetCurrentCaptureParams(copy);
    if (copy.m_nEncrypt != 0) {
        // The capture starts when the encryption session for its call id has started.
        if (GetEncryptCallID(copy.m_nSeqNo, copy.m_encrypt.m_nAllocCallID, copy.m_encrypt.m_strPeerID.c_str()) != 0) {
            ORX_LOG_ERROR("Send Get Encrypt callId fail.");
            return -1;
        }
        return 0;
    }
    return StartCaptureIfGetAddr();
}

// Second step of a capture start. Without m_nAskAddr the chain starts right here, and
// InnerStartCapture's 1 or 0 becomes 0 or -1. Otherwise only the address request goes out, under
// the sequence number of the capture, and 0 says no more than that it was sent.
int CKvPlayerSdk::StartCaptureIfGetAddr()
{
    const CCapParameters params = GetCurrentCaptureParams();
    if (params.m_nAskAddr == 0)
        return InnerStartCapture() == 1 ? 0 : -1;
    const CUserBaseInfo user = GetUserBaseInfo();
    CGetMobileDeviceMediaAddrReq req;
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strUserName = user.m_strUserName.c_str();
    COrxString json;
    if (EncodeMsgToJson(req, json) != 0 || SendNetworkMessage(CGetMobileDeviceMediaAddrReq::kMsgType, params.m_nSeqNo, json.c_str()) != 0) {
        ORX_LOG_ERROR("SendMsgError:GetMobileDeviceMediaAddrReq");
        return -1;
    }
    return 0;
}

// Last step of a capture start, returning 1 on success and 0 on failure. A chain that runs already
// is sent the same request to switch over; otherwise a new chain is registered.
int CKvPlayerSdk::InnerStartCapture()
{
    ORX_LOG_INFO("Start inner Capture function.");
    const CCapParameters params = GetCurrentCaptureParams();
    const CStartAVCaptureReq req =
        QVF_MSG::MakeStartAVCaptureReq(params, GetOsdString(params.m_settings.m_strOsdText), GetUserBaseInfo().m_strUserTokenID);
    int flag = m_nCaptureMediaFlag.load();
    int next;
    do {
        // Replaces the two lowest bits and keeps the others: flag 5 with a requested 2 gives 6.
        // The exchange loop is needed because SetCaptureProperty may change the same bits at the
        // same time.
        next = (flag & ~3) | (req.m_nMediaFlag & 3);
    } while (!m_nCaptureMediaFlag.compare_exchange_weak(flag, next));
    ORX_LOG_INFO("start capture,publish=>w:%d,h:%d,fps:%d,bitrate:%d", req.m_stPublishLayer.m_nWidth,
                 req.m_stPublishLayer.m_nHeight, req.m_stPublishLayer.m_nFrameRate, req.m_stPublishLayer.m_nBitRate);
    if (IsCaptureStarted(params.m_nCaptureID)) {
        ORX_LOG_ERROR("%p, StartCaptureCamera capture is already started,So switch.", static_cast<void *>(this));
        return m_pSender && SendLocalRequest(m_pSender, req, params.m_nCaptureID) == 0 ? 1 : 0;
    }
    ORX_LOG_INFO("Start Capture service.");
    // The task that gets the chain's replies; 1 is used when there is no sender to ask.
    const short replyTask = m_pSender ? m_pSender->GetTaskID() : 1;
    const bool used = kvsdk::RegisterCaptureChain(req, replyTask);
    m_bCaptureUsed.store(used);
    ORX_LOG_INFO("%p, StartCaptureCamera m_bCaptureUsed %d, kfw id %d", static_cast<void *>(this), used ? 1 : 0,
                 params.m_nCaptureID);
    return used ? 1 : 0;
}

// Stops one chain and then clears the state kept for it. A chain that is not running counts as
// stopped, so the result is true.
bool CKvPlayerSdk::InnerStopCapture(int captureId)
{
    CCapParameters params = GetCurrentCaptureParams();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_mapPendingCapturePreviews.erase(params.m_nCaptureID);
    }
    bool rc = true;
    if (kvsdk::CaptureChainRuns(captureId)) {
        ORX_LOG_INFO("Exit Capture service.");
        m_bCaptureUsed.store(false);
        rc = kvsdk::StopCaptureChain(captureId);
    }
    // Works on the copy taken at the top, so m_mutex is not held during the call; a std::mutex
    // must not be locked twice by one thread.
    if (params.m_nEncrypt != 0)
        DelEncryptSession(params.m_encrypt.m_nEncryptCallID, true, -1);
    std::lock_guard<std::mutex> g(m_mutex);
    // Once the flag is cleared, the second pass of StopCapture(-1) finds no encryption and does
    // not delete the session again.
    if (m_CurCapParams.m_nEncrypt != 0) {
        m_CurCapParams.m_encrypt.m_nEncryptCallID = -1;
        m_CurCapParams.m_nEncrypt = 0;
    }
    // With no media left, IsCaptureVideoStarted answers false from here on.
    m_CurCapParams.m_nCaptureMedia = 0;
    return rc;
}

bool CKvPlayerSdk::StopCapture(int captureId)
{
    ORX_LOG_INFO("%p, stop capture, used:%d, id:%d", static_cast<void *>(this), m_bCaptureUsed.load() ? 1 : 0, captureId);
    if (captureId == -1) {
        // Both results are taken before they are combined; written as one expression, || would
        // skip chain 2 whenever chain 1 stopped well.
        const bool first = InnerStopCapture(1);
        const bool second = InnerStopCapture(2);
        return first || second;
    }
    return InnerStopCapture(captureId);
}

bool CKvPlayerSdk::IsCaptureStarted(int captureId) const
{
    // For -1 it is enough that either chain runs.
    if (captureId == -1)
        return kvsdk::CaptureChainRuns(1) || kvsdk::CaptureChainRuns(2);
    return kvsdk::CaptureChainRuns(captureId);
}

// Gives 1 only while a chain runs and the current parameters name a server host; a capture without
// a host is local.
int CKvPlayerSdk::GetCapturePublish() const
{
    return IsCaptureStarted(-1) && !GetCurrentCaptureParams().m_strServerHost.empty() ? 1 : 0;
}

// Looks at bit 2 of the stored parameters and not at m_nCaptureMediaFlag, so switching a medium
// through SetCaptureProperty does not change the answer.
bool CKvPlayerSdk::IsCaptureVideoStarted() const { return (GetCurrentCaptureParams().m_nCaptureMedia & 2) != 0; }

std::list<intptr_t> CKvPlayerSdk::GetPendingCapturePreviews(int captureId) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_mapPendingCapturePreviews.find(captureId);
    return it == m_mapPendingCapturePreviews.end() ? std::list<intptr_t>() : it->second;
}

std::string CKvPlayerSdk::GetOsdString(const std::string &osd)
{
    // Without a system caller the text is used as it came.
    return m_pSysCaller ? m_pSysCaller->GetOsdFilter(osd) : osd;
}

// Common way of the capture requests to a chain. True means that the message was handed over, not
// that the chain has carried it out; a missing sender gives false.
template <class T>
bool CKvPlayerSdk::SendToChain(const T &rec, int captureId)
{
    return m_pSender && SendLocalRequest(m_pSender, rec, captureId) == 0;
}

bool CKvPlayerSdk::ChangeCapturePara(int width, int height, int frameRate, int bitRate, int captureId)
{
    // The other chain requests are sent without asking whether the chain runs; this one fails
    // early with a log line.
    if (!IsCaptureStarted(captureId)) {
        ORX_LOG_ERROR("Capture is not started.");
        return false;
    }
    ORX_LOG_ERROR("%p, StartCaptureCamera capture is already started,So switch.", static_cast<void *>(this));
    return SendToChain(QVF_MSG::MakeSetCaptureParametersReq(width, height, frameRate, bitRate), captureId);
}

bool CKvPlayerSdk::ChangeCameraDeviceID(int cameraId, int captureId)
{
    CChangeCameraIDReq r;
    r.m_nDeviceID = cameraId;
    return SendToChain(r, captureId);
}

bool CKvPlayerSdk::SwitchMicID(int micId)
{
    CChangeMicIDReq r;
    r.m_nDeviceID = micId;
    return SendToChain(r, 1);
}

bool CKvPlayerSdk::SetCapPublishAddr(const char *addr, int port, const char *natAddr, int natPort)
{
    CSetCapPublishAddrReq r;
    r.m_strIP = addr ? addr : "";
    r.m_nPort = port;
    // The NAT address and port travel in m_strText and m_nCaptureType, whatever those field names
    // suggest, so a reader of the record has to take them from there.
    r.m_strText = natAddr ? natAddr : "";
    r.m_nCaptureType = natPort;
    return SendToChain(r, 1);
}

bool CKvPlayerSdk::CaptureSnapShot(const char *path, int captureId)
{
    ORX_LOG_INFO("%p, capture snapshot, path:%s, id:%d", static_cast<void *>(this), path ? path : "", captureId);
    CSnapShotReq r;
    r.m_nServiceSessionID = 0;
    r.m_strFileName = path ? path : "";
    return SendToChain(r, captureId);
}

bool CKvPlayerSdk::ResetCaptureOsd(const char *osd, int captureId)
{
    CResetOsdReq r;
    // The text goes through the same filter as at capture start, so both ways of setting it give
    // the same form. Null becomes an empty text.
    r.m_strOsd = GetOsdString(osd ? osd : "").c_str();
    return SendToChain(r, captureId);
}

bool CKvPlayerSdk::SetCapturePreviewObject(void *window, int captureId)
{
    return SendToChain(QVF_MSG::MakeBackgroundCaptureReq(window), captureId);
}

bool CKvPlayerSdk::SetScreenCaptureFilterWins(const std::vector<unsigned int> &windows, int captureId)
{
    ORX_LOG_INFO("Set ScreenCapture Filter Wins,SIZE:%d", static_cast<int>(windows.size()));
    CSetCaptureFilterWinsReq r;
    r.m_lstWnds.assign(windows.begin(), windows.end());
    return SendToChain(r, captureId);
}

int CKvPlayerSdk::EnableCaptureFaceDectect(int enable, int, const char *text1, const char *text2)
{
    ORX_LOG_INFO("Enable Capture Face Dectect.");
    CEnableFaceDectectReq r;
    r.m_bEnable = enable != 0;
    r.m_nParam = 500;
    CFaceGroupItem item;
    item.m_strFirst = text1 ? text1 : "";
    item.m_strSecond = text2 ? text2 : "";
    // One list entry is sent in every case, even when detection is switched off or both texts are
    // null and so empty.
    r.m_lstBlackList.push_back(item);
    // Chain 1, the chain every capture request addresses, not whichever chain took the type.
    return SendToChain(r, 1) ? 0 : -1;
}

int CKvPlayerSdk::GetFRBlackList(int sessionId, const char *groupCode, const char *path)
{
    CDownloadFRBlackListReq r;
    r.m_nSessionID = static_cast<uint32_t>(sessionId);
    r.m_strGroupCode = groupCode ? groupCode : "";
    r.m_strPath = path ? path : "";
    return SendToChain(r, 1) ? 0 : -1;
}

// Starting and stopping a recording use the same request; the stop carries false and an empty file
// name. In both cases 0 means that the request was sent.
int CKvPlayerSdk::StartCapturingRecord(const std::string &fileName, int captureId)
{
    ORX_LOG_INFO("StartCapturingRecord,filename:%s", fileName.c_str());
    return SendToChain(QVF_MSG::MakeLocalRecordControlReq(true, fileName), captureId) ? 0 : -1;
}

int CKvPlayerSdk::StopCapturingRecord(int captureId)
{
    ORX_LOG_INFO("StopCapturingRecord");
    return SendToChain(QVF_MSG::MakeLocalRecordControlReq(false, ""), captureId) ? 0 : -1;
}

// Returns a copy, so a caller works with one consistent set even if another thread stores new
// parameters meanwhile.
CCapParameters CKvPlayerSdk::GetCurrentCaptureParams() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_CurCapParams;
}

void CKvPlayerSdk::SetCurrentCaptureParams(const CCapParameters &params)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_CurCapParams = params;
}

// Kept apart from the current capture parameters, as are those for meetings, so setting them does
// not change a running capture.
int CKvPlayerSdk::SetTalkBackCapturePara(const CCapParameters &params)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_talkCapParams = params;
    return 0;
}

int CKvPlayerSdk::SetMeetingCapturePara(const CCapParameters &params)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_meetingCapParams = params;
    return 0;
}

// Passes a property to a running chain, whose answer is the result. Without one, only property 15
// is remembered for later, and the result is false even though the value was stored.
bool CKvPlayerSdk::SetCaptureProperty(int property, int value, intptr_t parameter, int captureId)
{
    ORX_LOG_INFO("SetCaptureProperty,property:%d,value:%d,param:%ld,id:%d", property, value,
                 static_cast<long>(parameter), captureId);
    // This setting is saved whether or not a chain runs.
    if (property == 1 && m_pSdkDbOperator)
        m_pSdkDbOperator->SetOrxParamConfig("QVF_ENABLE_QOS", std::to_string(value).c_str());
    if (kvsdk::CaptureChainRuns(captureId)) {
        // Properties 4 and 5 switch bits 1 and 2 of the media flag. With flag 3, property 4 and
        // value 0 leave 2; other properties do not touch the flag.
        const int bit = property == 4 ? 1 : property == 5 ? 2 : 0;
        if (bit) {
            if (value)
                m_nCaptureMediaFlag.fetch_or(bit);
            else
                m_nCaptureMediaFlag.fetch_and(~bit);
        }
        return kvsdk::SetCaptureChainProperty(captureId, static_cast<uint32_t>(property), static_cast<uint32_t>(value),
                                              static_cast<uint32_t>(parameter));
    }
    // Preview windows named before the capture runs wait in a list for each capture id, where
    // GetPendingCapturePreviews finds them. Value 1 adds the window, any other value takes out its
    // first match only, so one added twice has to be removed twice.
    if (property == 15) {
        std::lock_guard<std::mutex> g(m_mutex);
        std::list<intptr_t> &pending = m_mapPendingCapturePreviews[captureId];
        if (value == 1) {
            pending.push_back(parameter);
        } else {
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (*it == parameter) {
                    pending.erase(it);
                    break;
                }
            }
        }
    }
    return false;
}

void CKvPlayerSdk::SetCBFunc(PFN_KVSDK_MSG_CALLBACK callback, void *user)
{
    // Both values change under one lock, so a callback is not paired with the user pointer of
    // another.
    std::lock_guard<std::mutex> g(m_mutex);
    m_pfnCallback = callback;
    m_pCallbackUser = user;
}

CUserBaseInfo CKvPlayerSdk::GetUserBaseInfo() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_userInfo;
}

void CKvPlayerSdk::SetUserBaseInfo(const CUserBaseInfo &info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_userInfo = info;
}

// A login that the server accepted: keep who we are and tell the gateway the token.
void CKvPlayerSdk::OnLoginReply(const char *json)
{
    CUserRegisterRsp rsp;
    // A reply that does not decode and one with a result code other than 0 are treated alike: the
    // stored identity stays as it was.
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0 || rsp.nResultCode != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "json to CUserRegisterRsp  or  regist Failed, %d", kLoginRsp);
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Only what the server assigns is set here; user name, id, device type and MAC address
        // were stored by Regist when it sent the login.
        m_userInfo.m_strUserDomainCode = rsp.strUserDomainCode.c_str();
        m_userInfo.m_strUserDomainName = rsp.strUserDomainName.c_str();
        m_userInfo.m_strUserTokenID = rsp.strUserTokenID.c_str();
    }
    if (!m_pSender)
        return;
    CQvfConnectionControl control;
    control.strParam = rsp.strUserTokenID;
    if (SendLocalRequest(m_pSender, control) != 0)
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send CQvfConnectionControl Failed, %d", CQvfConnectionControl::kMsgType);
}

// The server's invitation is acknowledged at once; one that does not decode is not.
void CKvPlayerSdk::OnInvitation(long msgType, const char *json)
{
    const bool talk = msgType == kTalkInvite;
    int answerType = 0;
    COrxString answer;
    // The message type picks the form of the answer; the talk flag above only chooses the log
    // wording.
    if (QVF_MSG::InvitationAnswer(static_cast<int>(msgType), COrxString(json), answerType, answer) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, talk ? "json to CInviteUserJoinTalkback failed"
                                                   : "json to CNotifyInviteUserJoinMeeting failed");
        return;
    }
    // Sequence number 0 is one that GetSeqNo does not give out, so the answer cannot be mistaken
    // for a numbered request.
    SendNetworkMessageWithNoReply(answerType, 0, answer.c_str());
    ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, talk ? "send CInviteUserJoinTalkbackRsp to qel"
                                              : "send CNotifyInviteUserJoinMeetingRsp to qel");
}

// Sends a JSON request to the server through the gateway. Null text counts as empty, and the log
// gets a masked copy, while the message itself carries the text unchanged. The result is 0 once
// the gateway's queue has taken it, and also when there is no sender.
long CKvPlayerSdk::SendNetworkMessage(long msgType, long seqNo, const char *json)
{
    if (!json)
        json = "";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "SendNetworkMessage, msg type: %d, seq no: %d, content: %s",
            static_cast<int>(msgType), static_cast<int>(seqNo), RequestLogText(json, GetUserBaseInfo().m_strUserTokenID).c_str());
    if (msgType == kLoginReq) {
        // The gateway connects to the login's server before the login arrives.
        CUserRegisterReq login;
        // A login that does not decode is only logged and still goes out below, without a connect
        // request before it.
        if (DecodeJsonToMsg(login, COrxString(json)) != 0) {
            ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "JsonToOrxMsg to CQvfConnectServer Failed, %d", kLoginReq);
        } else if (m_pSender) {
            CQvfConnectServer connect;
            connect.m_strServerIP = login.strServerIP;
            connect.m_nServerPort = login.nServerPort;
            // If the connect request cannot be sent, the login is given up, since the gateway
            // would have no server to pass it to.
            if (SendLocalRequest(m_pSender, connect) != 0) {
                ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send CQvfConnectServer Failed, %d", kLoginReq);
                return -1;
            }
        }
    }
    if (!m_pSender)
        return 0;
    return SendCarrier(msgType, seqNo, json, false);
}

// Marks the message as a notification and has no connect step for logins. Unlike
// SendNetworkMessage, it returns -1 when there is no sender.
long CKvPlayerSdk::SendNetworkMessageWithNoReply(long msgType, long seqNo, const char *json)
{
    if (!json)
        json = "";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "SendNetworkMessageWithNoReply, msg type: %d, seq no: %d, content: %s",
            static_cast<int>(msgType), static_cast<int>(seqNo), RequestLogText(json, GetUserBaseInfo().m_strUserTokenID).c_str());
    return SendCarrier(msgType, seqNo, json, true);
}

// Both public send methods end here. The JSON becomes the body of a carrier addressed to the
// gateway, with type and sequence number cut to 32 bits; notify tells whether a reply is expected.
long CKvPlayerSdk::SendCarrier(long msgType, long seqNo, const char *json, bool notify)
{
    CKvCommonMsg carrier;
    carrier.m_strBody = json;
    carrier.m_nMsgType = static_cast<int32_t>(msgType);
    carrier.m_nSeqNo = static_cast<int32_t>(seqNo);
    carrier.m_nSender = 1;
    carrier.m_bNotify = notify;
    if (!m_pSender || SendTypedMsg(m_pSender, carrier, QVF_MSG::ServiceAddr(QVF_TASK_SERVER_GATEWAY)) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send kvpCommonMsg Fail.Type:%d", static_cast<int>(msgType));
        return -1;
    }
    return 0;
}

void CKvPlayerSdk::SetAudioOutputDevices(const std::vector<std::string> &devices)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_lstAudioDevices = devices;
}

int CKvPlayerSdk::ReportGps(const CGpsInfo &gps)
{
    ORX_LOG_INFO("Report Gps");
    // The token of the current login is put into the report, so a report made before login carries
    // an empty one.
    const CReportGpsReq report = QVF_MSG::MakeReportGpsReq(gps, GetUserBaseInfo().m_strUserTokenID);
    if (!m_pSender)
        return 0;
    if (SendLocalRequest(m_pSender, report) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send CQvfGateway Failed, %d", CReportGpsReq::kMsgType);
        return -1;
    }
    return 0;
}

void CKvPlayerSdk::SendCaptureNotify(void *pointer, int chainId) { kvsdk::SendCaptureNotice(pointer, chainId); }

// Ends whatever ran before, stores the new identity and sends the login. A return of 0 tells only
// that the login left; whether the server accepted it is decided in OnLoginReply.
int CKvPlayerSdk::Regist(int seqNo, const char *userId, const char *userName, const char *serverIp, int serverPort,
                         int devType, int priority)
{
    userId = userId ? userId : "";
    userName = userName ? userName : "";
    serverIp = serverIp ? serverIp : "";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "Regist:seqno:%d,userid:%s,username:%s,ip:%s,port:%d,type:%d", seqNo,
            userId, userName, serverIp, serverPort, devType);
    Reset();
    char mac[16] = "";
    // Without an address the login goes out with an empty one; the terminator also discards what a
    // failed call may have written.
    if (!m_pSysCaller || !m_pSysCaller->GetMac(mac))
        mac[0] = 0;
    CUserRegisterReq req;
    req.strUserID = userId;
    req.strUserName = userName;
    req.strMacAddr = mac;
    req.nDevType = devType;
    req.strServerIP = serverIp;
    req.nServerPort = serverPort;
    req.nPriority = static_cast<uint32_t>(priority);
    {
        // Stored before the login is sent, so the identity is complete when the reply adds domain
        // and token.
        std::lock_guard<std::mutex> g(m_mutex);
        m_userInfo.m_strUserName = userName;
        m_userInfo.m_nDevType = devType;
        m_userInfo.m_strMacAddr = mac;
        m_userInfo.m_strUserID = userId;
    }
    COrxString json;
    if (EncodeMsgToJson(req, json) != 0)
        return -1;
    return SendNetworkMessage(kLoginReq, seqNo, json.c_str()) == 0 ? 0 : -1;
}

int CKvPlayerSdk::UnRegist(int seqNo)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "UnRegist:seqno:%d", seqNo);
    CUserUnRegisterReq req;
    req.strUserTokenID = GetUserBaseInfo().m_strUserTokenID.c_str();
    COrxString json;
    long rc = -1;
    if (EncodeMsgToJson(req, json) == 0)
        rc = SendNetworkMessage(kLogoutReq, seqNo, json.c_str());
    // Runs after the logout attempt whatever came of it, so plays and captures end even when the
    // result is -1.
    Reset();
    return rc == 0 ? 0 : -1;
}

// Sends one text to several users in a single request, each named by domain code and user id. An
// empty list is not refused here, and null text is sent as empty. The result is 0 when the request
// was handed over.
long CKvPlayerSdk::SendDataToMutilUser(long seqNo, const char *text, long important, std::list<CSimpleUserInfo> users)
{
    text = text ? text : "";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s, seq no: %d, content: %s Import:%d",
            "CKvPlayerSdk::SendDataToMutilUser", static_cast<int>(seqNo), LogText(text).c_str(),
            static_cast<int>(important));
    CSendMsgToMultiUserReq req;
    req.strMsg = text;
    req.nImportant = static_cast<int32_t>(important);
    for (const CSimpleUserInfo &u : users) {
        CSimpleUserRef ref;
        ref.strUserDomainCode = u.m_strDomainCode.c_str();
        ref.strUserID = u.m_strUserID.c_str();
        req.listUser.push_back(ref);
    }
    COrxString json;
    if (EncodeMsgToJson(req, json) != 0 || SendNetworkMessage(kMultiUserReq, seqNo, json.c_str()) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "SendMsgError:SendMsgToMultiUserReq");
        return -1;
    }
    return 0;
}

void CKvPlayerSdk::QvfLog(LOG_TYPE type, LOG_LEVEL level, const char *format, ...)
{
    // Any type other than 0 and 1 goes to the statistic log, and any level above 2 counts as an
    // error.
    const int logType = type == 0 ? ORX_LOG_INTERFACE : type == 1 ? ORX_LOG_RUN : ORX_LOG_STATISTIC;
    const int grade = level == 0   ? LOG_GRADE_FINE
                      : level == 1 ? LOG_GRADE_INFO
                      : level == 2 ? LOG_GRADE_WARNING
                                   : LOG_GRADE_ERROR;
    const COrxLogGate *gate = OrxLogGateGet();
    // The gate is asked before the text is formatted, so a line that would be dropped costs next
    // to nothing.
    if (!format || !gate || !gate->Passes(logType, grade))
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Longer texts are cut to 1023 characters. The result is then logged through "%s", so percent
    // signs in it are not read as a format again.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The host's text carries its own source position.
    OrxLogStatement(logType, grade, "host", 4, 0, "%s", text);
}

// This and the other user-data calls go straight to the store. Without a store the numeric ones
// return -1 and the reading ones an empty string.
long CKvPlayerSdk::AddUserData(const char *userKey, const char *data, const char *value)
{
    return m_pSdkDbOperator ? m_pSdkDbOperator->AddUserDataEx(userKey, data, value) : -1;
}

long CKvPlayerSdk::SetUserData(const char *userKey, const char *data, const char *value)
{
    return m_pSdkDbOperator ? m_pSdkDbOperator->SetUserDataEx(userKey, data, value) : -1;
}

std::string CKvPlayerSdk::GetUserData(const char *userKey)
{
    return m_pSdkDbOperator ? m_pSdkDbOperator->GetUserDataEx(userKey) : std::string();
}

std::string CKvPlayerSdk::GetUserValue(const char *userKey)
{
    return m_pSdkDbOperator ? m_pSdkDbOperator->GetUserDataValue(userKey) : std::string();
}

long CKvPlayerSdk::ModifyUserData(long id, const char *data, const char *value)
{
    return m_pSdkDbOperator ? m_pSdkDbOperator->ModifyUserDataEx(id, data, value) : -1;
}

long CKvPlayerSdk::DelUserDataByUserkey(const char *userKey)
{
    return m_pSdkDbOperator ? m_pSdkDbOperator->DelUserDataExByUserkey(userKey) : -1;
}

long CKvPlayerSdk::DelUserData(long id) { return m_pSdkDbOperator ? m_pSdkDbOperator->DelUserDataEx(id) : -1; }

void CKvPlayerSdk::SetAudioProcessSamplerate(int rate)
{
    // The rate is saved as text in the configuration; without a store the call has no effect.
    if (m_pSdkDbOperator)
        m_pSdkDbOperator->SetOrxParamConfig("QVF_WEBRTC_SAMPLERATE", std::to_string(rate).c_str());
}

// The parameters wait here, like those of the other StorePending methods, until
// ProcessSendServiceMsg builds the request for the operation type that is set. They have to be
// stored before that call, and stay afterwards because SendErrorReply reads from them whether a
// capture was asked for.
void CKvPlayerSdk::StorePendingTalk(const CTalkParams &params)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_talkParams = params;
}

void CKvPlayerSdk::StorePendingJoinTalk(const CJoinTalkBackInfo &info, int voiceIntercom)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Both values are set under one lock, so the join request cannot mix an old flag with a new
    // talkback.
    m_joinTalkInfo = info;
    m_nJoinVoiceIntercom = voiceIntercom;
}

void CKvPlayerSdk::StorePendingMeeting(const CMeetingInfo &info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_meetingInfo = info;
}

void CKvPlayerSdk::StorePendingJoinMeeting(const CJoinMeetingInfo &info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_joinMeetingInfo = info;
}

void CKvPlayerSdk::StorePendingTrunkSpeak(const CStartTrunkChannelSpeakInfo &info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_trunkSpeakInfo = info;
}

namespace {

template <class T>
int EncodeAndType(const T &rec, COrxString &json, int &type)
{
    // The type is set before encoding, so it is valid even when the encoding fails.
    type = T::kMsgType;
    return EncodeMsgToJson(rec, json);
}

} // namespace

// Sends the request of the pending operation, built from its stored parameters and the current
// user. With no such operation pending it returns 0 and sends nothing. A failure is reported to
// the host like a refusal by the server, the operation is cleared and the result is -1.
int CKvPlayerSdk::ProcessSendServiceMsg(int seqNo)
{
    // Read once, so the range check, the choice of request and the error reply agree even if
    // another thread changes the operation.
    const int op = m_eOperationType.load();
    if (op < SDK_OPERATION_START_TALKBACK || op > SDK_OPERATION_TRUNK_SPEAK)
        return 0;
    COrxString json;
    int type = 0;
    int rc = -1;
    {
        // Built under the lock from a consistent copy; sent without it.
        std::lock_guard<std::mutex> g(m_mutex);
        QVF_MSG::SRequester from;
        from.strDomainCode = m_userInfo.m_strUserDomainCode.c_str();
        from.strTokenID = m_userInfo.m_strUserTokenID.c_str();
        from.strUserName = m_userInfo.m_strUserName.c_str();
        switch (op) {
        case SDK_OPERATION_START_TALKBACK:
            rc = EncodeAndType(QVF_MSG::MakeStartTalkbackReq(m_talkParams, from), json, type);
            break;
        case SDK_OPERATION_JOIN_TALKBACK: {
            CJoinTalkbackReq r;
            r.nIsAgree = 1;
            r.strUserDomainCode = from.strDomainCode;
            r.strUserTokenID = from.strTokenID;
            r.strTalkbackDomainCode = m_joinTalkInfo.m_strDomainCode.c_str();
            r.nTalkbackID = static_cast<uint32_t>(m_joinTalkInfo.m_nTalkbackID);
            r.nVoiceIntercom = static_cast<uint32_t>(m_nJoinVoiceIntercom);
            rc = EncodeAndType(r, json, type);
            break;
        }
        case SDK_OPERATION_START_MEETING:
            rc = EncodeAndType(QVF_MSG::MakeStartMeetingReq(m_meetingInfo, from), json, type);
            break;
        case SDK_OPERATION_JOIN_MEETING:
            rc = EncodeAndType(QVF_MSG::MakeJoinMeetingReq(m_joinMeetingInfo, from), json, type);
            break;
        // Takes the operations in range that have no case of their own, trunk speak among them.
        default: {
            CStartTrunkChannelSpeakReq r;
            r.strUserDomainCode = from.strDomainCode;
            r.strUserTokenID = from.strTokenID;
            r.strTrunkChannelDomainCode = m_trunkSpeakInfo.m_strDomainCode.c_str();
            r.nTrunkChannelID = static_cast<uint32_t>(m_trunkSpeakInfo.m_nTrunkChannelID);
            rc = EncodeAndType(r, json, type);
            break;
        }
        }
    }
    // SendNetworkMessage reads the user's token under m_mutex, so calling it inside the block
    // above would deadlock.
    if (rc == 0 && SendNetworkMessage(type, seqNo, json.c_str()) == 0)
        return 0;
    ProcessServiceErrorRsp(seqNo, op, 1780900002, "moudle communicate Fail.");
    // ProcessServiceErrorRsp clears the operation only when a capture was asked for, so it is
    // cleared here for the other cases.
    m_eOperationType.store(SDK_OPERATION_NONE);
    return -1;
}

// Tells the host first and then stops the captures that were meant for the failed operation. If
// its parameters asked for no capture, both the captures and the operation type are left alone.
void CKvPlayerSdk::ProcessServiceErrorRsp(int seqNo, int opType, int resultCode, const char *text)
{
    if (opType < SDK_OPERATION_START_TALKBACK || opType > SDK_OPERATION_TRUNK_SPEAK) {
        ORX_LOG_INFO("Ignore opeartion type:%d", opType);
        return;
    }
    const int needCapture = SendErrorReply(seqNo, opType, resultCode, text);
    if (opType != SDK_OPERATION_START_MEETING && needCapture) {
        StopCapture(-1);
        m_eOperationType.store(SDK_OPERATION_NONE);
    }
}

// Builds the reply the server would have sent for the operation, with the given code and text, and
// passes it to the host's callback, so the host handles local and remote failures in one place.
// Returns whether the stored parameters asked for a capture, also when no callback is set.
int CKvPlayerSdk::SendErrorReply(int seqNo, int opType, int resultCode, const char *text)
{
    const COrxString describe(text ? text : "");
    COrxString json;
    int type = 0;
    int needCapture = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        switch (opType) {
        case SDK_OPERATION_START_TALKBACK: {
            CStartTalkbackRsp r;
            r.nResultCode = resultCode;
            r.strResultDescribe = describe;
            EncodeAndType(r, json, type);
            needCapture = m_talkParams.m_nNeedCapture;
            break;
        }
        case SDK_OPERATION_JOIN_TALKBACK: {
            CJoinTalkbackRsp r;
            r.nResultCode = resultCode;
            r.strResultDescribe = describe;
            EncodeAndType(r, json, type);
            needCapture = m_joinTalkInfo.m_nNeedCapture;
            break;
        }
        case SDK_OPERATION_START_MEETING: {
            CStartMeetingRsp r;
            r.nResultCode = resultCode;
            r.strResultDescribe = describe;
            EncodeAndType(r, json, type);
            break; // a started meeting's capture is its caller's to stop
        }
        case SDK_OPERATION_JOIN_MEETING: {
            CJoinMeetingRsp r;
            r.nResultCode = resultCode;
            r.strResultDescribe = describe;
            EncodeAndType(r, json, type);
            needCapture = m_joinMeetingInfo.m_nNeedCapture;
            break;
        }
        default: {
            CStartTrunkChannelSpeakRsp r;
            r.nResultCode = resultCode;
            r.strResultDescribe = describe;
            EncodeAndType(r, json, type);
            needCapture = m_trunkSpeakInfo.m_nNeedCapture;
            break;
        }
        }
    }
    PFN_KVSDK_MSG_CALLBACK callback;
    void *user;
    {
        // The callback is copied under the lock and called without it, so the host may call
        // methods that take m_mutex from inside its callback.
        std::lock_guard<std::mutex> g(m_mutex);
        callback = m_pfnCallback;
        user = m_pCallbackUser;
    }
    if (callback) {
        // The callback gets a writable buffer of its own, which is gone once it returns; a host
        // that needs the text longer has to copy it.
        std::string copy(json.c_str());
        callback(type, seqNo, &copy[0], user);
    }
    return needCapture;
}
