// Several recordings on one timeline: each video plays its sub videos in its own window as the
// timeline clock passes them; the clock follows the play-time notices of one playing window, or
// the tick count in gaps; the 400 ms timer starts and stops the windows, reports each played
// second once to the host and ends the whole at the timeline's end with a posted notice.
// Threads: the GUI thread (timer, routed notices and the host's calls).
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/win32/view_panel/multiplay_segments.h"
#include "qvf/win32/view_panel/play_bar_dlg.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/progress_control.h"

#include <algorithm>

namespace {

// Runs a shared timeline in seconds over several videos. For each video m_vecSubVideoIndex holds
// the sub video now playing, or -1, and this index, not the player, decides what a tick starts or
// stops. StartMultiPlayBack fills the lists and sets the timer; MultiPlayBackTick then compares
// m_dPlayedTime with each sub video's times. The clock has two sources: RetimeMultiPlayBack sets
// it from the leading window's notices, and the tick count since m_dwPlayBackStartTime drives it
// while nothing plays. A seek moves both together, stops windows that show the wrong sub video and
// leaves their restart to the next ticks.
enum { TRACE_LEVEL = 48, MIN_START_NONE = 0x0FFFFFFF, STALL_MS = 4000 };

const char kFinished[] = "Multi Playback finished.";

void ReleaseFinished(UINT, WPARAM, LPARAM lParam) { delete reinterpret_cast<CStringNotify *>(lParam); }

// The recording second at timeline second p lies inside one of the segments.
bool InSegment(const CMultiPlayBackSubVideo &sub, int p)
{
    // Timeline seconds become recording seconds by taking off the start and adding the offset:
    // with start 100 and offset 20, second 130 is recording second 50, inside a segment (45, 60).
    // A segment's end second is outside it.
    const int r = p - sub.m_nStartTime + sub.m_nOffset;
    for (const auto &seg : sub.m_vecSegmentTime)
        if (r >= seg.first && r < seg.second)
            return true;
    return false;
}

} // namespace

// The list doubles as the running flag, so clearing it is what ends the mode for the callers in
// the other panel code.
bool CPanelWnd::MultiPlayBackRuns() const { return !m_lstMultiPlayBack.empty(); }

void CPanelWnd::StopMultiPlayBackWnd(int id)
{
    // A video without a window of the panel stops nothing: window id -1 would stop every window
    // and end the multi-playback while its steps still walk it.
    if (PlayerOf(id))
        StopPlayByWinID(id);
}

// The fraction is cut off: 12.9 is reported as 12.
int CPanelWnd::GetMultiPlayBackTime() const { return static_cast<int>(m_dPlayedTime); }

// Session -1 marks the time as the whole timeline's and not one session's. The record lives on
// this stack, so the pointer is dead once the function returns.
void CPanelWnd::NotifyPlayedSecond(int second)
{
    CNotifyPlayTimeMsg notify;
    notify.m_nServiceSessionID = -1;
    notify.m_nPlayTime = static_cast<uint32_t>(second);
    notify.m_bVideoTime = false;
    SendToHost(WM_PANEL_ORX_NOTIFY, CNotifyPlayTimeMsg::kMsgType, reinterpret_cast<LPARAM>(&notify));
}

void CPanelWnd::UpdateMultiPlayBackBar()
{
    CProgressControl *progress = m_pPlayBar ? m_pPlayBar->Progress() : nullptr;
    if (!progress || progress->m_bDragging)
        return;
    progress->m_dPos = m_dPlayedTime;
    if (m_nMaxPlayBackTime >= 0)
        progress->m_nTotal = m_nMaxPlayBackTime;
    progress->update();
}

// Resets the timeline's records and timer; it stops no window.
void CPanelWnd::ClearMultiPlayBack()
{
    KillTimer(TIMER_MULTI_PLAYBACK);
    m_lstMultiPlayBack.clear();
    m_vecSubVideoIndex.clear();
    m_vecNotifyTick.clear();
    m_nMaxPlayBackTime = 0;
    m_dPlayedTime = 0;
    m_nLastNotifyTime = 0;
}

void CPanelWnd::StartMultiPlayBack(CMultiSyncPlackBackReq &request)
{
    // Works on the panel's own copy: the parsed segments and a shortened stop time below are
    // written there and not into the request.
    m_lstMultiPlayBack.assign(request.m_lstVideo.begin(), request.m_lstVideo.end());
    // The layout is changed only when it has fewer cells than there are videos; a larger one stays
    // as it is.
    if (CellCount() < static_cast<int>(m_lstMultiPlayBack.size())) {
        if (m_nMaximizeWndID >= 0) {
            PostToHost(WM_PANEL_MAXIMIZE_WND, static_cast<WPARAM>(m_nMaximizeWndID), 0);
            m_nMaximizeWndID = -1;
        }
        ResetLayout();
        SetLayout(static_cast<int>(m_lstMultiPlayBack.size()));
    }
    m_vecSubVideoIndex.clear();
    m_vecNotifyTick.clear();
    m_nMaxPlayBackTime = 0;
    m_dPlayedTime = 0;
    m_dwPlayBackStartTime = TuGetTickCount();
    m_nLastNotifyTime = 0;
    int minStart = MIN_START_NONE;
    for (size_t i = 0; i < m_lstMultiPlayBack.size(); ++i) {
        CMultiPlayBackVideo &video = m_lstMultiPlayBack[i];
        m_vecSubVideoIndex.push_back(-1);
        m_vecNotifyTick.push_back(0);
        if (video.m_lstSubVideo.empty())
            continue;
        // Read before the loop below can shorten a stop time, so an unreadable last sub video
        // still counts towards the timeline's length.
        const int lastStop = video.m_lstSubVideo.back().m_nStopTime;
        for (CMultiPlayBackSubVideo &sub : video.m_lstSubVideo) {
            ORX_LOG_INFO("##multiplayback winid[%d] record id[%d] start[%d] stop[%d] offset[%d] url[%s]", video.m_nWinID,
                         sub.m_nRecordID, sub.m_nStartTime, sub.m_nStopTime, sub.m_nOffset, LogMaskedUrl(sub.m_strUrl).c_str());
            std::vector<std::pair<std::string, std::string>> texts;
            for (const CMultiPlayBackSegment &seg : sub.m_lstSegment)
                texts.emplace_back(std::string(seg.m_strBeginTime.c_str(), seg.m_strBeginTime.length()),
                                   std::string(seg.m_strEndTime.c_str(), seg.m_strEndTime.length()));
            // A time that does not read leaves the sub video without segments and an empty span:
            // it never starts; the rest of the request plays.
            if (!multiplay::SegmentTimes(texts, sub.m_vecSegmentTime)) {
                ORX_LOG_ERROR("##multiplayback winid[%d] record id[%d]: a segment time is no date-time, not played",
                              video.m_nWinID, sub.m_nRecordID);
                sub.m_vecSegmentTime.clear();
                sub.m_nStopTime = sub.m_nStartTime;
            }
        }
        const CMultiPlayBackSubVideo &first = video.m_lstSubVideo.front();
        m_nMaxPlayBackTime = std::max(m_nMaxPlayBackTime, lastStop);
        minStart = std::min(minStart, first.m_nStartTime);
        // Starts at once what covers second 0. A sub video whose segments could not be read has
        // stop equal to start and fails the second condition.
        if (0 >= first.m_nStartTime && first.m_nStartTime < first.m_nStopTime) {
            m_vecSubVideoIndex[i] = 0;
            ORX_LOG_INFO("##multiplayback SyncPlayBackOneRecord winId %d, played time %d, recordId %d, start %d, stop %d, "
                         "offset %d, video index %d, sub video index %d",
                         video.m_nWinID, 0, first.m_nRecordID, first.m_nStartTime, first.m_nStopTime, first.m_nOffset,
                         static_cast<int>(i), 0);
            SyncPlayBackOneRecord(first, video.m_nWinID, 0);
        }
    }
    if (m_nMaxPlayBackTime <= 0) {
        ORX_LOG_ERROR("##multiplayback total time <= 0, not valid multiplayback");
        return;
    }
    ORX_LOG_INFO("##multiplayback timer started");
    SetTimer(TIMER_MULTI_PLAYBACK, MULTI_PLAYBACK_MS);
    // When nothing begins at second 0, the clock jumps to the earliest start, say 15, instead of
    // waiting through an empty lead-in. The seek counts the stopped windows and the first ticks
    // start them; the played second is reported by the tick, since it differs from
    // m_nLastNotifyTime.
    if (minStart >= 1)
        SetMultiPlayBackTime(minStart, false);
    else
        NotifyPlayedSecond(static_cast<int>(m_dPlayedTime));
    if (m_pPlayBar)
        m_pPlayBar->SetPauseState(false);
}

// The offset is in seconds from the sub video's start; its own m_nOffset into the recording is
// added here, so callers must not add it. The window is tied to the session only when the player
// accepts the start.
void CPanelWnd::SyncPlayBackOneRecord(const CMultiPlayBackSubVideo &sub, int id, int offset)
{
    const int session = m_KvPlayer.GetPlaySession();
    if (sub.m_strUrl.length() == 0) {
        ORX_LOG_ERROR("##multiplayback url is empty, record id[%d]", sub.m_nRecordID);
        return;
    }
    const std::string url(sub.m_strUrl.c_str(), sub.m_strUrl.length());
    if (m_KvPlayer.StartPlayBackByUrl(session, GetSafeHwnd(), GetPlayerWnd(id), url, sub.m_nOffset + offset,
                                      sub.m_nStopTime - sub.m_nStartTime, std::string(), sub.m_bVideo != 0,
                                      sub.m_bAudio != 0, sub.m_nTSType, static_cast<double>(sub.m_nScale)))
        SetWndSession(id, session);
}

void CPanelWnd::PauseMultiPlayBack(bool pause)
{
    // The tick reads this flag too, so that a pause is not taken for a stalled stream.
    m_bMultiPlayBackPaused = pause;
    for (size_t i = 0; i < m_lstMultiPlayBack.size(); ++i)
        m_KvPlayer.SetPause(GetSessionIDByWinID(static_cast<int>(i)), pause, false);
    if (m_pPlayBar)
        m_pPlayBar->SetPauseState(pause);
}

// Finds for each video the sub video that covers the second, then does one of three things: stops
// the window when there is none, seeks in place when it is the one playing, or stops the window
// and lets the next ticks start the right one.
void CPanelWnd::SetMultiPlayBackTime(int second, bool notifyHost)
{
    ORX_LOG_INFO("##multiplayback SetMultiPlayBackTime nPlayTime = %d, NotifyWeb = %d", second, notifyHost ? 1 : 0);
    // A seek ends a pause, even when no multi-playback is left to seek in.
    if (m_bMultiPlayBackPaused) {
        m_bMultiPlayBackPaused = false;
        for (size_t i = 0; i < m_lstMultiPlayBack.size(); ++i)
            m_KvPlayer.SetPause(GetSessionIDByWinID(static_cast<int>(i)), false, true);
        if (m_pPlayBar)
            m_pPlayBar->SetPauseState(false);
    }
    if (!MultiPlayBackRuns())
        return;
    // Counts the windows this seek stops for a restart; the tick uses it up. Left over from an
    // earlier seek, it would let a later tick start a sub video midway.
    m_nSeekStopCount = 0;
    for (size_t i = 0; i < m_lstMultiPlayBack.size(); ++i) {
        const CMultiPlayBackVideo &video = m_lstMultiPlayBack[i];
        const int w = video.m_nWinID;
        int target = -1, k = 0;
        for (const CMultiPlayBackSubVideo &sub : video.m_lstSubVideo) {
            if (sub.m_nStartTime <= second && second < sub.m_nStopTime) {
                // The first sub video of the time decides, its segments included.
                if (sub.m_vecSegmentTime.empty() || InSegment(sub, second))
                    target = k;
                // Leaves the loop even when the second falls into a gap between segments: target
                // stays -1 and the window is stopped.
                break;
            }
            ++k;
        }
        int &index = m_vecSubVideoIndex[i];
        if (target < 0) {
            if (index >= 0) {
                ORX_LOG_INFO("##multiplayback stop winId %d, played time %d, before seeking time %d for video index %d, "
                             "sub video index[%d->%d]",
                             w, static_cast<int>(m_dPlayedTime), second, static_cast<int>(i), index, -1);
                StopMultiPlayBackWnd(w);
                index = -1;
            }
            continue;
        }
        const CMultiPlayBackSubVideo &sub = *std::next(video.m_lstSubVideo.begin(), target);
        // The recording second to seek to: offset 20, start 100 and second 130 give 50.
        const int d = sub.m_nOffset - sub.m_nStartTime + second;
        if (target == index) {
            ORX_LOG_INFO("##multiplayback seek offset %d on winId %d, played time %d, video index %d, sub video "
                         "index[%d->%d] \n",
                         d, w, static_cast<int>(m_dPlayedTime), static_cast<int>(i), index, target);
            m_KvPlayer.SetPlayTime(PlayerOf(w) ? GetSessionIDByWinID(w) : -1, static_cast<unsigned>(d));
        } else {
            ORX_LOG_INFO("##multiplayback stop winId %d, played time %d, before seeking time %d for video index %d, "
                         "sub video index[%d->%d]",
                         w, static_cast<int>(m_dPlayedTime), second, static_cast<int>(i), index, target);
            StopMultiPlayBackWnd(w);
            // With the index at -1 and the count raised, the next tick sees an idle video and
            // starts it at the new time.
            index = -1;
            ++m_nSeekStopCount;
        }
    }
    if (second >= 0) {
        tbaisc_printf(TRACE_LEVEL, "set seek new time");
        ORX_LOG_INFO("##multiplayback set start time for seeking, new start time tick(m_dwPlayBackStartTime) = %d, new "
                     "played time = %d",
                     static_cast<int>(m_dwPlayBackStartTime), second);
        m_dPlayedTime = second;
        // Sets the start tick back so that the tick clock agrees with the new time: at tick 500000
        // a seek to second 130 gives 370000. Unsigned arithmetic wraps, so a result below zero
        // still yields the right difference.
        m_dwPlayBackStartTime = TuGetTickCount() - 1000u * static_cast<unsigned>(second);
        if (notifyHost)
            NotifyPlayedSecond(second);
        UpdateMultiPlayBackBar();
    }
}

// Only the window of the video at m_nPlayBackTimeIndex moves the clock; with several windows
// setting it, the time would jump between their slightly different positions. Notices of the
// others just refresh the bar.
void CPanelWnd::RetimeMultiPlayBack(int session, unsigned playTime)
{
    const int w = GetWinIDBySessionID(session);
    const size_t j = static_cast<size_t>(m_nPlayBackTimeIndex);
    if (j < m_lstMultiPlayBack.size() && m_lstMultiPlayBack[j].m_nWinID == w && m_vecSubVideoIndex[j] >= 0) {
        const CMultiPlayBackSubVideo &sub =
            *std::next(m_lstMultiPlayBack[j].m_lstSubVideo.begin(), m_vecSubVideoIndex[j]);
        // The reverse of the seek's sum: recording second 50 with start 100 and offset 20 is
        // timeline second 130.
        m_dPlayedTime = sub.m_nStartTime - sub.m_nOffset + static_cast<double>(playTime);
        // The tick clock is kept in step, so that it carries on from here when the window stops at
        // a gap. The cast goes through int because converting a negative double to unsigned is
        // undefined.
        m_dwPlayBackStartTime = TuGetTickCount() - static_cast<unsigned>(static_cast<int>(1000 * m_dPlayedTime));
        // The stall check in the tick measures from this stamp.
        m_vecNotifyTick[j] = TuGetTickCount();
    }
    UpdateMultiPlayBackBar();
}

void CPanelWnd::MultiPlayBackTick()
{
    if (!MultiPlayBackRuns())
        return;
    const size_t n = m_lstMultiPlayBack.size();
    // The first video with a sub video playing leads the clock; n means that none plays.
    size_t playing = n;
    for (size_t i = 0; i < n; ++i)
        if (m_vecSubVideoIndex[i] >= 0) {
            playing = i;
            break;
        }
    if (playing < n) {
        if (static_cast<int>(playing) != m_nPlayBackTimeIndex) {
            ORX_LOG_INFO("##multiplayback m_nPlayBackTimeIndex changed[%d->%d], played time=%d", m_nPlayBackTimeIndex,
                         static_cast<int>(playing), static_cast<int>(m_dPlayedTime));
            m_nPlayBackTimeIndex = static_cast<int>(playing);
        }
    } else {
        // In a gap no window sends its time, so the time since the start tick moves the timeline
        // on to the next start.
        m_dPlayedTime = TuTickDiff(TuGetTickCount(), m_dwPlayBackStartTime) / 1000.0;
    }

    // The whole walk uses one whole second, so all videos are judged by the same time even if a
    // call below moves the clock.
    int p = static_cast<int>(m_dPlayedTime);
    for (size_t i = 0; i < n; ++i) {
        const CMultiPlayBackVideo &video = m_lstMultiPlayBack[i];
        const int w = video.m_nWinID;
        int k = 0;
        for (const CMultiPlayBackSubVideo &sub : video.m_lstSubVideo) {
            int &index = m_vecSubVideoIndex[i];
            // The sub video that plays can only be stopped here, at its end or at the end of an
            // inner segment. The break that follows leaves this video for the tick, so its next
            // start comes at a later tick at the earliest.
            if (index == k) {
                if (p >= sub.m_nStopTime) {
                    ORX_LOG_INFO("##multiplayback in timer stop winId %d, played time %d, video index %d, sub video "
                                 "index %d",
                                 w, p, static_cast<int>(i), k);
                    StopMultiPlayBackWnd(w);
                    index = -1;
                } else if (sub.m_vecSegmentTime.size() >= 2) {
                    for (size_t s = 0; s + 1 < sub.m_vecSegmentTime.size(); ++s) {
                        // True in the second where a segment ends: with start 100, offset 20 and a
                        // segment end of 30, at timeline second 110. The test is for equality, so
                        // it relies on the timer running more than once a second.
                        if (sub.m_vecSegmentTime[s].second + sub.m_nStartTime == sub.m_nOffset + p) {
                            ORX_LOG_INFO("##multiplayback in timer\xA3\xAC"
                                         "inner end stop winId %d, played time %d, video index %d, sub video index %d",
                                         w, p, static_cast<int>(i), k);
                            StopMultiPlayBackWnd(w);
                            index = -1;
                            break;
                        }
                    }
                }
                break;
            }
            // An idle video may start this sub video in three ways: after a seek at any point
            // inside it, otherwise exactly at its start second, or at the start of a later
            // segment.
            if (index < 0 && sub.m_nStartTime <= p && p < sub.m_nStopTime) {
                const char *text = "##multiplayback in timer SyncPlayBackOneRecord winId %d, played time %d, recordId "
                                   "%d, start %d, stop %d, offset %d, video index %d, sub video index %d";
                if (m_nSeekStopCount != 0) {
                    // Used up even when too little is left to start, so that the count returns to
                    // zero and normal starts resume.
                    --m_nSeekStopCount;
                    // With 2 s or less left the sub video is not started.
                    if (sub.m_nStopTime - p > 2) {
                        index = k;
                        ORX_LOG_INFO(text, w, p, sub.m_nRecordID, sub.m_nStartTime, sub.m_nStopTime, sub.m_nOffset,
                                     static_cast<int>(i), k);
                        SyncPlayBackOneRecord(sub, w, p - sub.m_nStartTime);
                    }
                } else if (p == sub.m_nStartTime) {
                    index = k;
                    ORX_LOG_INFO(text, w, p, sub.m_nRecordID, sub.m_nStartTime, sub.m_nStopTime, sub.m_nOffset,
                                 static_cast<int>(i), k);
                    SyncPlayBackOneRecord(sub, w, 0);
                } else if (sub.m_vecSegmentTime.size() >= 2) {
                    const int r = p - sub.m_nStartTime + sub.m_nOffset;
                    // Begins at 1 because the first segment's start belongs to the start of the
                    // sub video, handled above.
                    for (size_t s = 1; s < sub.m_vecSegmentTime.size(); ++s) {
                        if (sub.m_vecSegmentTime[s].first == r) {
                            index = k;
                            ORX_LOG_INFO("##multiplayback in timer inner start SyncPlayBackOneRecord winId %d, played "
                                         "time %d, recordId %d, start %d, stop %d, offset %d, video index %d, sub "
                                         "video index %d",
                                         w, p, sub.m_nRecordID, sub.m_nStartTime, sub.m_nStopTime, sub.m_nOffset,
                                         static_cast<int>(i), k);
                            SyncPlayBackOneRecord(sub, w, p - sub.m_nStartTime);
                            break;
                        }
                    }
                }
            }
            ++k;
        }
    }

    // One video of one sub video: the gap skipped at once, and a stalled stream near a segment
    // end stopped so that the tick count runs the clock.
    if (n == 1 && m_lstMultiPlayBack[0].m_lstSubVideo.size() == 1) {
        const CMultiPlayBackSubVideo &sub = m_lstMultiPlayBack[0].m_lstSubVideo.front();
        const int w = m_lstMultiPlayBack[0].m_nWinID;
        if (m_bMultiPlayBackPaused) {
            // No time notices are expected during a pause; renewing the stamp keeps the paused
            // time from counting as a stall after resuming.
            m_vecNotifyTick[0] = TuGetTickCount();
        } else if (m_vecSubVideoIndex[0] == -1 && sub.m_vecSegmentTime.size() >= 2) {
            for (size_t s = 1; s < sub.m_vecSegmentTime.size(); ++s) {
                // With start and offset 0 and segments (0, 30) and (45, 60), the stop at second 30
                // finds t = 45, so playback goes on at recording second 45 without 15 idle
                // seconds. The window's next time notice then moves the clock.
                const int t = sub.m_vecSegmentTime[s].first + sub.m_nStartTime;
                if (t >= p) {
                    m_vecSubVideoIndex[0] = 0;
                    ORX_LOG_INFO("##multiplayback in timer inner start SyncPlayBackOneRecord winId %d, played time %d, "
                                 "recordId %d, start %d, stop %d, offset %d, video index %d, sub video index %d",
                                 w, p, sub.m_nRecordID, sub.m_nStartTime, sub.m_nStopTime, sub.m_nOffset, 0, 0);
                    SyncPlayBackOneRecord(sub, w, t - sub.m_nStartTime);
                    break;
                }
            }
        } else if (m_vecSubVideoIndex[0] >= 0 && m_vecNotifyTick[0] != 0 &&
                   TuTickDiff(TuGetTickCount(), m_vecNotifyTick[0]) > STALL_MS) {
            for (const auto &seg : sub.m_vecSegmentTime) {
                // A stream silent for over 4 seconds is stopped only close to a segment end: with
                // an end at 30, second 27 leaves 3 and stops it, while second 20 leaves 10 and it
                // plays on. A stamp of 0 means no notice has come yet and is not taken for a
                // stall.
                const int left = seg.second - p;
                if (left >= 0 && left <= 4) {
                    ORX_LOG_INFO("OnStopPlayByWinID %d because no play time notify for 4 seconds", w);
                    StopMultiPlayBackWnd(w);
                    m_vecSubVideoIndex[0] = -1;
                    break;
                }
            }
        }
    }

    p = static_cast<int>(m_dPlayedTime);
    // Several ticks fall into one second: clock values 10.0, 10.4, 10.8 and 11.2 report 10 and 11
    // once each.
    if (p != m_nLastNotifyTime) {
        m_nLastNotifyTime = p;
        NotifyPlayedSecond(p);
    }
    bool finished = false;
    if (p > m_nMaxPlayBackTime) {
        m_dPlayedTime = m_nMaxPlayBackTime;
        ORX_LOG_INFO("##multiplayback time = max playback time[%d], stop -1", m_nMaxPlayBackTime);
        // Stopping session -1 has to wait until the walks above are over, as it may end the
        // multi-playback and empty the lists they use.
        StopPlayBySessionID(-1);
        finished = true;
    }
    UpdateMultiPlayBackBar();
    if (finished) {
        // Posted and not sent, and as the last step, so the host acts on it after this tick has
        // finished with the panel's members.
        auto *note = new CStringNotify;
        note->m_nResult = 0;
        note->m_strText = kFinished;
        // The host deletes it; when its window is gone the event's release does.
        if (!wndmsg::PostMessage(m_hHostWnd, WM_PANEL_ORX_NOTIFY, CStringNotify::MULTI_PLAYBACK_FINISHED,
                                 reinterpret_cast<LPARAM>(note), &ReleaseFinished))
            delete note;
    }
}
