/*
 * Plays a media file by feeding a chain of decoder and render tasks through messages. A start
 * request opens a reader, sends an init request to four tasks and waits until each has answered;
 * then a repeating timer paces the play. Each tick lets the reader fill m_items up to a byte limit
 * and sends on the items whose time has come on m_nPlayClock. Payloads travel without a copy: the
 * frame header is built in room left at the front of each block. A seek, a new start and the
 * destructor all empty the buffer through ReleaseBuffList.
 */
#include "qvf/plugin/fileplay/fileplay.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <ace/OS_NS_stdlib.h>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/fileplay/media_product/product_factory.h"

namespace {

const int kConsoleLevel = 48;

// A copy of the reader's codec context for one receiver (it takes it), or null.
AVCodecContext *CopyCodecContext(const AVCodecContext *src)
{
    // Going through AVCodecParameters copies the stream's description, extradata included, but
    // none of the reader's decoding state; the copy is not opened yet.
    if (!src)
        return nullptr;
    AVCodecContext *copy = avcodec_alloc_context3(nullptr);
    AVCodecParameters *par = avcodec_parameters_alloc();
    // The order matters: a failed allocation stops the chain before a null pointer is used. Both
    // free functions below accept what was never allocated.
    bool ok = copy && par && avcodec_parameters_from_context(par, src) >= 0 &&
              avcodec_parameters_to_context(copy, par) >= 0;
    avcodec_parameters_free(&par);
    if (!ok) {
        avcodec_free_context(&copy);
        return nullptr;
    }
    // AVCodecParameters has no packet time base, so it is carried over by hand.
    copy->pkt_timebase = src->pkt_timebase;
    return copy;
}

// Milliseconds of a time stamp at rate, in 64 bits (rate not 0).
uint32_t KeyMs(uint32_t ts, uint32_t rate) { return static_cast<uint32_t>(static_cast<uint64_t>(ts) * 1000 / rate); }

}  // namespace

int CCheckInit::OnTimeOut() { return m_pOwner ? m_pOwner->OnTimeOut(this) : 0; }

CFileplay::CFileplay() { m_checkInit.m_pOwner = this; }

CFileplay::~CFileplay() { Release(); }

int CFileplay::OnInit()
{
    if (CMsecTimerTask<COrxReactorThreadTask>::OnInit() != 0) {
        ORX_LOG_ERROR("Play File service init failed!");
        return -1;
    }
    m_checkInit.m_pOwner = this;
    return 0;
}

int CFileplay::OnExit() { return CMsecTimerTask<COrxReactorThreadTask>::OnExit(); }

// The four working tasks share the chain's id and differ only by task type, while the chain task
// is addressed as instance 1. This must run before a start request, which uses these addresses as
// its destinations.
void CFileplay::SetChainAddresses(uint16_t chainId)
{
    const COrxMsgAddr self;
    auto at = [&](short type, short id) { return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), type, id); };
    const short chain = static_cast<short>(chainId);
    m_videoDecoderAddr = at(FILEPLAY_VDECODE_TASK_TYPE, chain);
    m_audioDecoderAddr = at(FILEPLAY_ADECODE_TASK_TYPE, chain);
    m_videoRenderAddr = at(FILEPLAY_VRENDER_TASK_TYPE, chain);
    m_audioRenderAddr = at(FILEPLAY_ARENDER_TASK_TYPE, chain);
    m_chainAddr = at(FILEPLAY_CHAIN_TASK_TYPE, 1);
}

// ---------------------------------------------------------------- intake

int CFileplay::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    const COrxMsgAddr source = msg->GetSrcMsgAddr();
    // Picks the OnOrxService overload by the message's type; the lambda adds the sender's address,
    // which the init answers need to be told apart.
    return QVF_MSG::ServeOrxMsg<CStartPlayReq, CInitMediaRsp, CFileplayControlReq>(
        msg, [&](auto &rec) { return OnOrxService(rec, source); });
}

template <class T>
int CFileplay::SendTo(const T &rec, const COrxMsgAddr &dest)
{
    return SendTypedMsg(this, rec, dest);
}

// ---------------------------------------------------------------- start

int CFileplay::GetFileType(const COrxString &fileName) { return GetProductKind(fileName); }

IProduct *CFileplay::NewReader(const COrxString &fileName) { return NewProduct(GetFileType(fileName), fileName); }

int CFileplay::OnOrxService(CStartPlayReq &req, const COrxMsgAddr &source)
{
    ORX_LOG_INFO("receive start playfile req,SessionID:%u,fileName:%s", static_cast<uint32_t>(req.m_nServiceSessionID),
                 req.m_strUrl.c_str());
    // A second start begins afresh: the first file's reader, buffer and pending answers go.
    Release();
    m_pendingInit.clear();
    m_mediaInfo = CProductMediaInfo();
    m_startReq = req;
    m_pProduct.reset(NewReader(req.m_strUrl));
    if (!m_pProduct) {
        ORX_LOG_INFO("orx malloc fail,");
        return -1;
    }
    m_pProduct->SetCallback(this);
    // Every payload block must begin with this room: SendVideoData and SendAudioData construct
    // their headers there. Too little would let a header overwrite the media bytes.
    m_pProduct->SetHeadRoom(VIDEO_HEAD_ROOM, static_cast<uint32_t>(FrameHeadroom<CAudioFrame>()));
    m_pProduct->Open(m_mediaInfo);
    AVCodecContext *context = m_pProduct->GetCodecContext();
    if (m_mediaInfo.m_nVideoType == 0)
        m_mediaInfo.m_nVideoType = 1;

    CInitMediaReq init;
    init.m_nServiceSessionID = req.m_nServiceSessionID;
    init.m_nVideoType = static_cast<int32_t>(m_mediaInfo.m_nVideoType);
    init.m_nVideoSampleRate = static_cast<int32_t>(m_mediaInfo.m_nVideoClockRate);
    init.m_nAudioType = static_cast<int32_t>(m_mediaInfo.m_nAudioType);
    init.m_nAudioSampleRate = static_cast<int32_t>(m_mediaInfo.m_nAudioSampleRate);
    init.m_nChannels = static_cast<int32_t>(m_mediaInfo.m_nChannels);
    // The cast cuts the fraction off: 29.97 is announced as 29.
    init.m_nFrameRate = static_cast<int32_t>(m_mediaInfo.m_dFrameRate);
    init.m_nBufferSize = INIT_BUFFER_SIZE;
    init.m_hWnd = req.m_hWnd;
    init.m_nAudioEnable = req.m_nAudioEnable;
    init.m_nFlags = req.m_nFlags;

    m_nSessionID = static_cast<uint32_t>(req.m_nServiceSessionID);
    m_pClock.reset(new CStreamClock(static_cast<int>(m_nSessionID)));
    m_pClock->SetSample(static_cast<int>(m_mediaInfo.m_nAudioSampleRate), static_cast<int>(m_mediaInfo.m_nVideoClockRate));
    m_pClock->SetMobileMode(true);

    // Holds the tasks that still owe an answer; each answer removes its sender, and an empty list
    // means that no start is waiting.
    m_pendingInit = {m_videoDecoderAddr, m_audioDecoderAddr, m_videoRenderAddr, m_audioRenderAddr};
    for (const COrxMsgAddr &dest : m_pendingInit) {
        AVCodecContext *copy = nullptr;
        // Only the video decoder gets a codec context. The others get null, so no two receivers
        // ever hold the same copy.
        if (dest.GetTaskType() == m_videoDecoderAddr.GetTaskType())
            copy = CopyCodecContext(context);
        init.m_pCodecContext.m_ptr = copy;
        if (SendTo(init, dest) != 0) {
            // The message did not go out, so nobody took the copy and it is closed here.
            if (copy)
                CFFmpegMgr::instance()->AvCodecClose(&copy);
            ORX_LOG_ERROR("send init req to initmodle failed, bxn id:%d,serviceType:%d", m_nSessionID,
                          dest.GetTaskType());
            SendStopPlayRsp(m_nSessionID, source);
            // dest refers to an element of this list, so the list is cleared only after the last
            // use of dest, and the return leaves the loop at once.
            m_pendingInit.clear();
            return -1;
        }
    }
    CancelTimer(&m_checkInit);
    // If a task stays silent, this timer's OnTimeOut finds the list not empty and ends the start.
    SetTimer(&m_checkInit, INIT_CHECK_TICKS, false);
    return 0;
}

int CFileplay::OnOrxService(CInitMediaRsp &rsp, const COrxMsgAddr &source)
{
    // Answers that arrive after a failure, a time-out or a completed start end here, so the play
    // cannot be started twice by them.
    if (m_pendingInit.empty()) {
        ORX_LOG_INFO("Current InitModle List is null.Session:%d", m_nSessionID);
        return 0;
    }
    if (rsp.m_nResult != 0) {
        // The start has failed: the manager hears it now, not from the check ten seconds on.
        ORX_LOG_ERROR("SessionID[%d] init answer %d from service type %d", m_nSessionID, rsp.m_nResult,
                      source.GetTaskType());
        m_pendingInit.clear();
        CancelTimer(&m_checkInit);
        SendStopPlayRsp(m_nSessionID, m_chainAddr);
        return 0;
    }
    // An answer from an address that is not in the list removes nothing, so a repeated answer does
    // not count for another task.
    m_pendingInit.remove(source);
    if (!m_pendingInit.empty())
        return 0;

    CPlayBackRange range;
    range.m_nServiceSessionID = static_cast<int32_t>(m_nSessionID);
    range.m_nStartTime = 0;
    range.m_nEndTime = m_pProduct ? m_pProduct->GetDuration() : 0;
    if (SendTo(range, m_chainAddr) != 0) {
        ORX_LOG_ERROR("SessionID[%d] send CPlayBackRange failed", m_nSessionID);
        return -1;
    }
    // Reached once per start, when the last task has answered; frames sent earlier could reach a
    // decoder that is not set up.
    ArmPacing();
    // The start position is in seconds. The seek comes only now because it also sends messages to
    // the tasks just initialised.
    if (m_startReq.m_nOption1 > 0)
        SeekTo(static_cast<uint32_t>(m_startReq.m_nOption1));
    CStartPlayRsp started;
    started.m_nServiceSessionID = static_cast<int32_t>(m_nSessionID);
    started.m_nCode = 0;
    started.m_strResult = "Start play success.";
    if (SendTo(started, m_chainAddr) != 0)
        ORX_LOG_ERROR("Send CRtspPlayRsp failed SessionID[%d]", m_nSessionID);
    return 0;
}

int CFileplay::OnTimeOut(CCheckInit *check)
{
    (void)check;
    // The timer is not cancelled when the last answer comes, so after a good start it fires with
    // an empty list and does nothing.
    if (m_pendingInit.empty())
        return 0;
    SendStopPlayRsp(m_nSessionID, m_chainAddr);
    m_pendingInit.clear();
    return 0;
}

// Serves a failed start, the time-out and the end of the file alike, with code 0 in each case.
void CFileplay::SendStopPlayRsp(uint32_t sessionId, const COrxMsgAddr &dest)
{
    CStopPlayRsp rsp;
    rsp.m_nServiceSessionID = static_cast<int32_t>(sessionId);
    rsp.m_nBxnSessionID = -1;
    rsp.m_nCode = 0;
    SendTo(rsp, dest);
}

// ---------------------------------------------------------------- control

void CFileplay::ArmPacing()
{
    // Cancelling first means that arming twice, as after a seek during play, leaves one timer and
    // not two.
    CancelMsecTimer(this);
    SetMsecTimer(this, 1, true);
}

void CFileplay::SeekTo(uint32_t seconds)
{
    // Buffered items belong to the old position, so they go before the reader moves. This also
    // idles the play clock, and the first item read at the new position sets it again.
    ReleaseBuffList();
    if (m_pProduct)
        m_pProduct->Seek(seconds);
    CSetPlayTimeReq time;
    time.m_nServiceSessionID = static_cast<int32_t>(m_nSessionID);
    time.m_nPlayTime = seconds;
    if (SendTo(time, m_videoDecoderAddr) != 0)
        ORX_LOG_ERROR("ts send CSetPlayTimeReq to video decoder failed,SessionID[%d] PlayTime[%u]", m_nSessionID,
                      seconds);
    if (SendTo(time, m_audioRenderAddr) != 0)
        ORX_LOG_ERROR("ts send CSetPlayTimeReq to audio render failed,SessionID[%d] PlayTime[%u]", m_nSessionID,
                      seconds);
}

int CFileplay::OnOrxService(CFileplayControlReq &req, const COrxMsgAddr &source)
{
    (void)source;
    ORX_LOG_INFO("PlayControl Session:%u, type:%u, value:%d", static_cast<uint32_t>(req.m_nServiceSessionID),
                 static_cast<uint32_t>(req.m_nCtrlType), req.m_nCtrlValue);
    CPlayControlRsp answer;
    answer.m_nServiceSessionID = req.m_nServiceSessionID;
    // The answer goes out before the command is looked at, so it confirms receipt only; SPEED and
    // unknown types get it too.
    SendTo(answer, m_chainAddr);
    switch (req.m_nCtrlType) {
    case CFileplayControlReq::SEEK:
        SeekTo(static_cast<uint32_t>(req.m_nCtrlValue));
        // This also ends a pause: after a seek the play runs on from the new position.
        ArmPacing();
        if (m_pClock)
            m_pClock->ResetAll();
        break;
    case CFileplayControlReq::SPEED:
        ORX_LOG_WARNING("We do not support setrate control yet.");
        break;
    case CFileplayControlReq::PAUSE:
        if (req.m_nCtrlValue != 0) {
            CancelMsecTimer(this);
            // Without this the whole pause would count as play time: after 5 seconds the first
            // tick would add 5000 ms and send that much media at once.
            m_nPlayClock = CLOCK_IDLE;
        } else {
            ArmPacing();
        }
        break;
    default:
        ORX_LOG_ERROR("Error PlayCtrl type:%u", static_cast<uint32_t>(req.m_nCtrlType));
        break;
    }
    return 0;
}

// ---------------------------------------------------------------- buffer and pacing

void CFileplay::AddMapMediaItem(CMediaItem *item)
{
    // The buffer owns an item from here on, so each path that does not store it must release it.
    if (!item) {
        ORX_LOG_ERROR("Item null!");
        return;
    }
    const bool video = item->IsVideo();
    const uint32_t rate = video ? m_mediaInfo.m_nVideoClockRate : m_mediaInfo.m_nAudioSampleRate;
    // KeyMs divides by the rate, so 0 must not reach it.
    if (rate == 0) {
        ORX_LOG_ERROR("SessionID[%d] %s item dropped: the clock rate is 0", m_nSessionID, video ? "video" : "audio");
        ReleaseMediaItem(item);
        return;
    }
    CMediaItemKey key;
    // A time stamp of 180000 at a rate of 90000 gives 2000 ms. The product is 64 bits wide because
    // time stamps from 4294968 up, about 47 seconds at that rate, would overflow 32 bits.
    key.m_nTimeMs = KeyMs(item->m_nTimeStamp, rate);
    key.m_bVideo = video;
    if (m_pProduct)
        m_pProduct->AdjustTimestamp(video, key.m_nTimeMs);
    // emplace does not replace: when the key is already held, the earlier item stays and the new
    // one is released.
    if (!m_items.emplace(key, item).second) {
        ReleaseMediaItem(item);
        return;
    }
    // Counted only once stored, so that EraseFirst subtracts exactly what was added here.
    m_nBufferedBytes += item->m_nLength;
}

void CFileplay::EraseFirst()
{
    auto first = m_items.begin();
    m_nBufferedBytes -= first->second->m_nLength;
    delete first->second;  // the payload went with the frame message
    m_items.erase(first);
}

int CFileplay::OnTimer()
{
    // Reading stops while enough bytes are buffered. After the file's last item the reads add
    // nothing, but play goes on until the buffer has drained; only a read that leaves it empty
    // counts as the end.
    if (m_nBufferedBytes < READ_AHEAD_BYTES && m_pProduct) {
        m_pProduct->Read();
        if (m_items.empty()) {
            EndOfFile();
            return 0;
        }
    }
    const uint32_t now = TuGetTickCount();
    // The clock advances by the time really passed, so a late tick catches up. Unsigned
    // subtraction stays right when the tick count wraps.
    if (m_nPlayClock != CLOCK_IDLE)
        m_nPlayClock += now - m_nLastTick;
    // Updated while the clock is idle too, so that its first advance covers one tick only.
    m_nLastTick = now;
    while (!m_items.empty()) {
        const CMediaItemKey key = m_items.begin()->first;
        CMediaItem *item = m_items.begin()->second;
        // The first item after a start, seek or pause sets the clock to its own time and goes out
        // at once. After that, with the clock at 1000, an item at 990 or 1000 is sent and one at
        // 1040 waits. One more than FAR_AHEAD_MS ahead is sent too, so a jump in the time stamps
        // does not stall the play.
        if (m_nPlayClock == CLOCK_IDLE)
            m_nPlayClock = key.m_nTimeMs;
        else if (key.m_nTimeMs > m_nPlayClock && key.m_nTimeMs - m_nPlayClock <= FAR_AHEAD_MS)
            break;
        // The payload is detached before it is sent, because the send functions take it over and
        // EraseFirst then deletes the item.
        char *payload = item->m_pData;
        item->m_pData = nullptr;
        if (key.m_bVideo)
            SendVideoData(item->m_nTimeStamp, payload, item->m_nLength, item->m_nType);
        else
            SendAudioData(payload, item->m_nLength, item->m_nTimeStamp);
        EraseFirst();
    }
    return 0;
}

void CFileplay::EndOfFile()
{
    SendStopPlayRsp(m_nSessionID, m_chainAddr);
    CancelMsecTimer(this);
    tbaisc_printf(kConsoleLevel, "File read over!!");
    // The reader is closed but the object stays until Release.
    if (m_pProduct)
        m_pProduct->Close();
}

uint32_t CFileplay::UpdateVideoPTS(uint32_t timeStamp)
{
    // Without a stream clock the current tick count serves as the pts.
    return m_pClock ? m_pClock->GetVideoPTS(timeStamp, TuGetTickCount()) : TuGetTickCount();
}

uint32_t CFileplay::UpdateAudioPTS(uint32_t timeStamp)
{
    return m_pClock ? m_pClock->GetAudioPTS(timeStamp, TuGetTickCount()) : TuGetTickCount();
}

// Takes over buffer on every path: it is freed when the frame is dropped or the send fails, and
// otherwise goes with the message.
int CFileplay::SendVideoData(uint32_t timeStamp, char *buffer, uint32_t length, uint32_t frameType)
{
    // After the buffer was emptied, P frames are dropped because the pictures they refer to were
    // not sent. A frame of any other type ends the wait.
    if (m_bWaitKeyFrame && frameType == FRAME_TYPE_P) {
        tbaisc_printf(kConsoleLevel, "--------------------------------Wait For I Frame.");
        ACE_OS::free(buffer);
        return 0;
    }
    // Placement new builds the header in the block itself, so header and payload are one
    // allocation, and RELEASE_FREE below tells the receiver how to give it back.
    CRawVideoFrameHead *head = new (buffer) CRawVideoFrameHead();
    head->nSize = length;
    head->nFrameType = frameType;
    head->ullTimeStamp = timeStamp;
    head->nPts = UpdateVideoPTS(timeStamp) + static_cast<uint32_t>(m_pClock ? m_pClock->GetCacheTime() : 0);
    head->nReleaseKind = CRawVideoFrameHead::RELEASE_FREE;
    CRawVideoFrameMsg msg;
    msg.m_nServiceSessionID = static_cast<int32_t>(m_nSessionID);
    msg.m_pFrame.m_ptr = buffer;
    if (SendTo(msg, m_videoDecoderAddr) != 0) {
        ORX_LOG_ERROR("Send CRawVideoFrameMsg to Decoder Error! ServiceSessionID is: %d", m_nSessionID);
        ACE_OS::free(buffer);
    }
    m_bWaitKeyFrame = false;
    return 0;
}

int CFileplay::SendAudioData(char *buffer, uint32_t length, uint32_t timeStamp)
{
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(buffer);
    // The samples start right behind the frame object's room in the same block, which is why the
    // reader was given that size as headroom.
    frame->m_pData = reinterpret_cast<uint8_t *>(buffer) + FrameHeadroom<CAudioFrame>();
    frame->m_nDataLen = length;
    frame->m_ullTimeStamp = timeStamp;
    frame->m_nPts = UpdateAudioPTS(timeStamp) + static_cast<uint32_t>(m_pClock ? m_pClock->GetCacheTime() : 0);
    frame->m_nClockRate = m_mediaInfo.m_nAudioSampleRate;
    frame->m_nChannels = static_cast<int32_t>(m_mediaInfo.m_nChannels);
    frame->m_nBitsPerSample = 16;
    CRawAudioFrameMsg msg;
    msg.m_nServiceSessionID = static_cast<int32_t>(m_nSessionID);
    msg.m_pFrame.m_ptr = frame;
    if (SendTo(msg, m_audioDecoderAddr) != 0) {
        ORX_LOG_INFO("Send AudioFrameCache to decoder Error! ServiceSessionID is: %d", m_nSessionID);
        // The frame object lives in the block, so a failed send gives both back through the frame
        // and not with a plain free.
        frame->Release();
    }
    return 0;
}

// Resets everything tied to the play position together: items, byte count, key frame wait and play
// clock. Leaving the byte count behind would keep OnTimer from reading.
void CFileplay::ReleaseBuffList()
{
    for (auto &entry : m_items)
        ReleaseMediaItem(entry.second);
    m_items.clear();
    m_nBufferedBytes = 0;
    m_bWaitKeyFrame = true;
    m_nPlayClock = CLOCK_IDLE;
}

void CFileplay::Release()
{
    // The timers stop first, so that no tick meets a closed reader. Nothing here needs a started
    // play, so it may run again or before the first start.
    CancelMsecTimer(this);
    CancelTimer(&m_checkInit);
    if (m_pProduct) {
        m_pProduct->Close();
        m_pProduct.reset();
    }
    ReleaseBuffList();
}
