// The SDK task's multi-record playback: the items' URL requests and replies, the timeline clock,
// the scheduling step that opens and stops the items' play sessions, and seek, pause, mute and
// speed passed to the sessions that run.
//
// Locking: m_multiMutex serialises the operations, the clock and the URL replies; the item list
// itself is only touched under m_playbackMutex, which is never held while the SDK is called (the
// stop notices take it on the task's thread). A step that called the SDK writes back into the
// list only while the list is the one it read (m_nGeneration).
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_record.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

namespace {

// Play properties of a session.
const int kPropPosition = 0;
const int kPropSpeed = 1;
const int kPropMute = 3;
const int kPropPause = 6;

// This is the length of the part to play, in seconds, not of the whole recording. It is 0 or
// negative while the end time is unset, so start 30 and end 0 give -30, and a caller that needs a
// length must clamp it.
int ItemLength(const CPlayBackPara &item) { return item.m_nEndTime - item.m_nStartTime; }

// [offset, offset + length): at its end an item's session stops and no new one opens.
bool InStretch(const CPlayBackPara &item, double position)
{
    // With offset 60, start 10 and end 40 the length is 30, so positions from 60 up to but not
    // including 90 are inside. An item of zero or negative length contains no position, which
    // keeps an item with an unset end from opening.
    return position >= item.m_nTimelineOffset &&
           position < static_cast<double>(item.m_nTimelineOffset) + ItemLength(item);
}

// Maps a timeline position to a second of the item's own recording. It makes sense only for a
// position that InStretch accepted, and both callers test that first.
int RecordSecond(const CPlayBackPara &item, double position)
{
    // With offset 60 and start 10, timeline position 75 is second 75 - 60 + 10 = 25 of the
    // recording.
    return static_cast<int>(position - item.m_nTimelineOffset + item.m_nStartTime);
}

// The seconds from one "YYYY-MM-DD HH:MM:SS" text to another (the catalogue's date-time
// values); false for texts too short to be one.
bool SpanSeconds(const COrxString &from, const COrxString &to, int64_t &seconds)
{
    // Ten characters of date, one space and eight of time make 19.
    const unsigned kDateTimeChars = 19;
    if (from.length() < kDateTimeChars || to.length() < kDateTimeChars)
        return false;
    ORX_CODEC::COrxDateTime begin, end;
    begin << from;
    end << to;
    // The difference is negative when the second text is the earlier time. That still returns
    // true, so the caller has to check the range itself.
    seconds = end - begin;
    return true;
}

// Returns an empty string when the record does not encode. StartMultiPlayback takes that as a
// request that cannot be sent.
template <class T> std::string JsonOf(const T &rec)
{
    COrxString json;
    if (EncodeMsgToJson(rec, json) != 0)
        return std::string();
    return std::string(json.c_str(), json.length());
}

} // namespace

// Moves the clock's start tick back so that the next clock tick computes this position again at
// the current speed. Each change of position or speed, and each resume, has to go through here, as
// OnPlaybackClock derives the position from the tick and the speed alone.
void CTTask::SetStartTickFor(double position)
{
    const int speed = m_nSpeed > 0 ? m_nSpeed : 1;
    // Position 30 at speed 2 took 15000 ms of real time, and the clock turns that back into 15000
    // * 2 / 1000 = 30.
    const int64_t back = static_cast<int64_t>(position * 1000.0 / speed);
    // The subtraction is unsigned, so it wraps modulo 2^32 instead of going negative when the tick
    // count is smaller than the distance back.
    m_nStartTick = TuGetTickCount() - static_cast<uint32_t>(back);
    m_bStartTickSet = true;
}

int CTTask::GetMultiPlaybackPosition() const
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    return static_cast<int>(m_dPosition);
}

int CTTask::GetMultiPlaybackLength() const
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    return m_nTotalLength;
}

// Replaces whatever was playing. Items in mode 3 already have what they need to play, and items in
// mode 2 first need a URL, which is requested here and arrives through ConsumeCarrier. No session
// opens in this call: that is left to the scheduling step. An empty list returns -1, but the
// former playback has been stopped by then.
int CTTask::StartMultiPlayback(std::list<CPlayBackPara> items)
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    // The stop takes m_multiMutex a second time on this thread, which works because the mutex is
    // recursive.
    StopMultiPlayback();
    m_bPaused.store(false);
    m_nSpeed = 1;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        m_lstPlayback = items;
        // The number read here stands for the list just stored. While it is unchanged, the
        // positions in the local copy and in m_lstPlayback name the same items.
        generation = ++m_nGeneration;
    }
    if (items.empty()) {
        ORX_LOG_INFO("Play back list is null.");
        return -1;
    }
    CKvPlayerSdk *sdk = GetSdk();
    const std::string token = sdk ? sdk->GetUserBaseInfo().m_strUserTokenID : std::string();
    std::size_t index = 0;
    bool allPlayable = true;
    // The loop walks the local copy, so m_playbackMutex is not held while requests are sent.
    for (const CPlayBackPara &item : items) {
        ORX_LOG_INFO("StartMultiPlayback ,item: recid:%d, time:%d, type:%d", item.m_nRecordID,
                     item.m_nTimelineOffset, item.m_nPlayMode);
        if (item.m_nPlayMode != 3)
            allPlayable = false;
        if (item.m_nPlayMode == 2 && sdk) {
            const int seq = sdk->GetSeqNo();
            {
                // Stored before the request leaves: the reply may overtake the send.
                std::lock_guard<std::mutex> g(m_playbackMutex);
                // A changed generation means that the index may no longer point at this item, or
                // at any item, so the number is then not stored.
                if (m_nGeneration == generation)
                    std::next(m_lstPlayback.begin(), static_cast<long>(index))->m_nUrlSeqNo = seq;
            }
            CPlaybackCTSReq req;
            // The service address is parsed from the domain code with a dash and nothing after it:
            // "abc" goes in as "abc-".
            const std::string code = item.m_strDomainCode + "-";
            QVF_MSG::ParseServiceUrl(code.c_str(), static_cast<unsigned>(code.size()), req.serviceUrl);
            req.unRecordId = static_cast<uint32_t>(item.m_nRecordID);
            req.strUserTokenID = token.c_str();
            const std::string json = JsonOf(req);
            // A request that cannot be sent is only logged, and the remaining items still get
            // theirs.
            if (json.empty() || sdk->SendNetworkMessage(req.kMsgType, seq, json.c_str()) != 0)
                ORX_LOG_ERROR("Multi playback url request of recid:%d not sent", item.m_nRecordID);
        }
        ++index;
    }
    m_bPlaying.store(true);
    // No URL reply will come to set the timeline's length when every item is playable already.
    if (allPlayable)
        SendRange();
    return 0;
}

// Ends the playback and puts the clock back to its initial state. It can be called when nothing
// plays: the list is then empty and only the fields are reset.
int CTTask::StopMultiPlayback()
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    ORX_LOG_INFO("StopMultiPlayback");
    std::list<CPlayBackPara> items;
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        // Swapping empties the shared list in one step under the lock, and the sessions are then
        // stopped from the local list with the lock released. The new generation tells a step
        // still working on the old list not to write into it.
        items.swap(m_lstPlayback);
        ++m_nGeneration;
    }
    if (CKvPlayerSdk *sdk = GetSdk()) {
        for (const CPlayBackPara &item : items)
            if (item.m_nSessionID >= 0)
                sdk->StopPlayBySessionID(item.m_nSessionID);
    }
    m_nStartTick = 0;
    // With the flag down, the first clock tick of the next playback sets a new start tick instead
    // of measuring from an old one.
    m_bStartTickSet = false;
    m_dPosition = 0.0;
    // The clock limits the position to this length, so a new timeline stays at 0 until SendRange
    // has set the length.
    m_nTotalLength = 0;
    m_bPlaying.store(false);
    m_nSpeed = 1;
    return 0;
}

// Collects the session and recording second of each running item under the current position. It
// returns copies so that the caller can call the SDK after m_playbackMutex is released. The caller
// must hold m_multiMutex, as m_dPosition is read here.
std::list<std::pair<int, int>> CTTask::SessionsInWindow()
{
    std::list<std::pair<int, int>> out;
    std::lock_guard<std::mutex> g(m_playbackMutex);
    for (const CPlayBackPara &item : m_lstPlayback)
        if (item.m_nPlayMode == 3 && item.m_nSessionID != -1 && InStretch(item, m_dPosition))
            out.emplace_back(item.m_nSessionID, RecordSecond(item, m_dPosition));
    return out;
}

// Seeks the whole timeline. Negative times count as 0, and a seek also ends a pause.
int CTTask::SetMultiPlaybackTime(int seconds)
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    ORX_LOG_INFO("Set Multiplay back time:%d", seconds);
    if (seconds < 0)
        seconds = 0;
    m_bPaused.store(false);
    if (m_nSpeed == 0)
        m_nSpeed = 1;
    SetStartTickFor(seconds);
    m_dPosition = seconds;
    // The step must come after the new position is set: it stops the items that the seek left
    // behind and opens those it landed in. Only then does SessionsInWindow list the sessions to be
    // moved, which include ones that were already running at another second.
    ScheduleStep();
    if (CKvPlayerSdk *sdk = GetSdk())
        for (const auto &s : SessionsInWindow())
            sdk->SetPlayProperty(kPropPosition, s.first, s.second, 0);
    return 0;
}

// Passes the pause value to the sessions under the position. Any value other than 0 pauses, and 0
// resumes.
int CTTask::PauseMultiPlayback(int pause)
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    ORX_LOG_INFO("PauseMultiPlayback:%d", pause);
    if (CKvPlayerSdk *sdk = GetSdk())
        for (const auto &s : SessionsInWindow())
            sdk->SetPlayProperty(kPropPause, s.first, pause, 0);
    if (pause) {
        m_bPaused.store(true);
    } else {
        // Time spent in the pause must not count. After a pause at position 20 that lasted a
        // minute, speed 1 puts the start tick 20000 ms before now, and the clock goes on from 20
        // instead of 80.
        SetStartTickFor(m_dPosition);
        m_bPaused.store(false);
    }
    return 0;
}

// Mutes the running sessions at once and records the choice in every item, because OpenItemSession
// takes the audio setting of a later session from there.
int CTTask::SetMultiPlaybackMute(int mute)
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    ORX_LOG_INFO("SetMultiPlaybackMute:%d", mute);
    if (CKvPlayerSdk *sdk = GetSdk())
        for (const auto &s : SessionsInWindow())
            sdk->SetPlayProperty(kPropMute, s.first, mute, 0);
    std::lock_guard<std::mutex> g(m_playbackMutex);
    for (CPlayBackPara &item : m_lstPlayback)
        item.m_bEnableAudio = mute == 0;
    return 0;
}

// Changes the speed of the running sessions and of the clock together, so that the timeline keeps
// pace with the pictures. The value is also kept in every item for sessions opened later.
int CTTask::SetMultiPlaybackSpeed(int speed)
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    ORX_LOG_INFO("SetMultiPlaybackSpeed:%d", speed);
    if (speed <= 0) {
        // The clock divides by the speed.
        ORX_LOG_ERROR("Multi playback speed %d refused", speed);
        return -1;
    }
    if (CKvPlayerSdk *sdk = GetSdk())
        for (const auto &s : SessionsInWindow())
            sdk->SetPlayProperty(kPropSpeed, s.first, speed, 0);
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        for (CPlayBackPara &item : m_lstPlayback)
            item.m_fScale = static_cast<float>(speed);
    }
    // The speed is set before SetStartTickFor, which divides by it. In the other order the
    // position would jump at the next tick.
    m_nSpeed = speed;
    m_bPaused.store(false);
    SetStartTickFor(m_dPosition);
    return 0;
}

// Opens a session for one item at the given second of its recording and returns the session's
// number, or -1 on failure. It changes nothing in the list: storing the number is left to
// ScheduleStep, and a stored -1 lets a later step try again.
int CTTask::OpenItemSession(const CPlayBackPara &item, int recordSecond)
{
    CKvPlayerSdk *sdk = GetSdk();
    if (!sdk)
        return -1;
    ORX_LOG_INFO("StartSinglePlayback ,recid:%d, time:%d", item.m_nRecordID, recordSecond);
    CPlayParams p;
    p.m_nPlayMode = item.m_nPlayMode;
    p.m_nTSType = item.m_nTSType;
    p.m_strUrl = item.m_strUrl;
    p.m_strOptionText = item.m_strOptionText;
    p.m_hWnd = item.m_hWnd;
    p.m_bEnableVideo = item.m_bEnableVideo;
    p.m_bEnableAudio = item.m_bEnableAudio;
    p.m_nRecordID = item.m_nRecordID;
    // The start is the second that the timeline has reached, not the item's own start, so an item
    // entered midway by a seek begins at the right place.
    p.m_nStartTime = recordSecond;
    p.m_nEndTime = item.m_nEndTime;
    p.m_fScale = item.m_fScale;
    p.m_nStreamFlags = item.m_nStreamFlags;
    p.m_nOption1 = item.m_nOption1;
    p.m_nUrlSeqNo = item.m_nUrlSeqNo;
    p.m_strDomainCode = item.m_strDomainCode;
    p.m_nAudioOutputDevice = item.m_nAudioOutputDevice;
    p.m_nStarted = item.m_nStarted;
    p.m_nSessionID = sdk->GetPlaySession();
    if (!sdk->StartPlayMedia(&p)) {
        ORX_LOG_ERROR("Start play back Fail,Session:%d", p.m_nSessionID);
        return -1;
    }
    return p.m_nSessionID;
}

// Compares each item with the current position, stops sessions outside their stretch and opens
// missing ones inside it. The caller holds m_multiMutex but not m_playbackMutex, which is taken
// here for the copy and for each write back.
void CTTask::ScheduleStep()
{
    std::list<CPlayBackPara> items;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        items = m_lstPlayback;
        generation = m_nGeneration;
    }
    const double position = m_dPosition;
    std::size_t index = 0;
    for (const CPlayBackPara &item : items) {
        const bool inside = InStretch(item, position);
        CKvPlayerSdk *sdk = GetSdk();
        // A stopping item keeps its old number, so it cannot reopen until that number is back at
        // -1, even if a seek returns to its stretch in between.
        if (item.m_nSessionID != -1 && !inside && sdk) {
            // The id stays until the stop notice comes back.
            ORX_LOG_ERROR("StopPlayBySessionID:%d", item.m_nSessionID);
            sdk->StopPlayBySessionID(item.m_nSessionID);
        } else if (item.m_nPlayMode == 3 && item.m_nSessionID == -1 && inside) {
            const int session = OpenItemSession(item, RecordSecond(item, position));
            std::lock_guard<std::mutex> g(m_playbackMutex);
            // The list is looked at again after the SDK call, since the lock was released
            // meanwhile. The position in the list is valid only for the same generation, and a
            // number already stored is not overwritten.
            if (m_nGeneration == generation) {
                CPlayBackPara &now = *std::next(m_lstPlayback.begin(), static_cast<long>(index));
                if (now.m_nSessionID == -1)
                    now.m_nSessionID = session;
            }
        }
        ++index;
    }
}

void CTTask::OnPlaybackSchedule()
{
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    ScheduleStep();
}

// Advances the timeline by real time and reports the position. The first tick after a start only
// sets the start tick, so playback begins at 0 however long the start took.
void CTTask::OnPlaybackClock()
{
    {
        std::lock_guard<std::recursive_mutex> op(m_multiMutex);
        const uint32_t now = TuGetTickCount();
        if (!m_bStartTickSet) {
            m_nStartTick = now;
            m_bStartTickSet = true;
        } else {
            const uint64_t elapsed = TuTickElapsed(now, m_nStartTick);
            // The integer division gives whole seconds: 2500 ms is position 2 at speed 1 and 5 at
            // speed 2.
            m_dPosition = static_cast<double>(elapsed * static_cast<uint64_t>(m_nSpeed) / 1000u);
        }
        if (m_dPosition > m_nTotalLength)
            m_dPosition = m_nTotalLength;
    }
    // Sent after the lock's scope has ended, so the callback does not run with the clock's lock
    // held.
    SendPlayTime();
}

void CTTask::SendPlayTime()
{
    CNotifyPlayTimeMsg msg;
    msg.m_nServiceSessionID = 0;
    msg.m_nPlayTime = static_cast<uint32_t>(GetMultiPlaybackPosition());
    msg.m_bVideoTime = true;
    const std::string json = JsonOf(msg);
    OnMsgCallBack(msg.kMsgType, -1, json.c_str());
}

// Caller holds m_multiMutex.
void CTTask::SendRange()
{
    CPlayBackRange range;
    range.m_nServiceSessionID = 0;
    int total = 0, lastOffset = 0;
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        bool first = true;
        for (const CPlayBackPara &item : m_lstPlayback) {
            // An item the host gave playable has no recording length from the server: its own.
            const int length = item.m_nRecordDuration >= 0 ? item.m_nRecordDuration : std::max(ItemLength(item), 0);
            const int end = item.m_nTimelineOffset + length;
            // The length is the latest end, not the sum. Items at offset 0 with length 100 and at
            // offset 80 with length 50 give 130, and an overlap counts once.
            total = first ? end : std::max(total, end);
            lastOffset = first ? item.m_nTimelineOffset : std::max(lastOffset, item.m_nTimelineOffset);
            first = false;
        }
    }
    m_nTotalLength = std::max(total, 0);
    // The start field carries the largest item offset, which is 80 for those two items, and not
    // the beginning of the timeline.
    range.m_nStartTime = static_cast<uint32_t>(std::max(lastOffset, 0));
    range.m_nEndTime = static_cast<uint32_t>(m_nTotalLength);
    const std::string json = JsonOf(range);
    OnMsgCallBack(range.kMsgType, -1, json.c_str());
}

// Offers a server message to the playback and returns true if it answers one of the items' URL
// requests. The length is reported once all items left on the timeline are playable.
bool CTTask::ConsumeCarrier(const CKvCommonMsg &msg)
{
    if (msg.m_nMsgType != CPlaybackSTCRsp::kMsgType)
        return false;
    std::lock_guard<std::recursive_mutex> op(m_multiMutex);
    bool matched = false;
    CPlayBackPara item;
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        for (const CPlayBackPara &it : m_lstPlayback) {
            // A number of 0 means that no URL was requested for the item, so it must not match a
            // message that carries 0.
            if (it.m_nUrlSeqNo != 0 && it.m_nUrlSeqNo == msg.m_nSeqNo) {
                item = it;
                matched = true;
                break;
            }
        }
    }
    // The search's lock is released by now. OnUrlReply takes the same mutex, which is not
    // recursive, and would otherwise block itself.
    if (matched)
        OnUrlReply(msg, item.m_nRecordID);
    bool complete = true;
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        for (const CPlayBackPara &it : m_lstPlayback)
            if (it.m_nPlayMode != 3)
                complete = false;
    }
    // An empty list also counts as complete, so when a failed reply removes the last item a range
    // of 0 to 0 is sent.
    if (complete)
        SendRange();
    return matched;
}

// The item's own URL reply: the URL, mode 3, the recording's length from its first time span;
// a failed reply takes the item off the timeline.
void CTTask::OnUrlReply(const CKvCommonMsg &msg, int recordId)
{
    CPlaybackSTCRsp rsp;
    if (DecodeJsonToMsg(rsp, msg.m_strBody) != 0) {
        ORX_LOG_ERROR("Multi playback url reply of recid:%d does not decode", recordId);
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_playbackMutex);
        for (auto it = m_lstPlayback.begin(); it != m_lstPlayback.end(); ++it) {
            if (it->m_nUrlSeqNo != msg.m_nSeqNo)
                continue;
            if (rsp.nResultCode != 0) {
                ORX_LOG_ERROR("Multi playback item recid:%d left out, url reply code:%d", recordId,
                              rsp.nResultCode);
                m_lstPlayback.erase(it);
                // Erasing shifts the items behind this one, so positions counted before are void.
                // With three items and the second gone, index 2 would point past the end.
                ++m_nGeneration;
                break;
            }
            it->m_strUrl = rsp.playbackUrlInfo.strPlaybackUrl.c_str();
            it->m_nPlayMode = 3;
            const std::vector<CPlaybackTimeSpan> &spans = rsp.playbackUrlInfo.playbackTimeInfo;
            int64_t seconds = 0;
            if (!spans.empty()) {
                if (SpanSeconds(spans.front().strStartTime, spans.front().strEndTime, seconds) && seconds >= 0 &&
                    seconds <= INT32_MAX) {
                    it->m_nRecordDuration = static_cast<int>(seconds);
                    // An end of 0 stands for the end of the recording. A span of five and a half
                    // minutes gives 330, so an item that starts at 30 gets the end 330 and plays
                    // 300 seconds.
                    if (it->m_nEndTime == 0)
                        it->m_nEndTime = it->m_nRecordDuration;
                } else {
                    ORX_LOG_ERROR("Multi playback recid:%d has an unreadable time span", recordId);
                }
            }
            break;
        }
    }
    // Runs at once so that an item whose stretch the clock is already in opens without waiting for
    // the next step. The list's lock has to be released first, as the step takes it.
    ScheduleStep();
}
