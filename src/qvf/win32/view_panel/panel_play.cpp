// The panel's side of its play sessions: the handlers of the play-chain manager's replies and
// notices and of the LAN notices (each tells the host by a sent message, the record valid for
// the call), and the bookkeeping of recorded playback (end time, last play time, pause) behind
// the exported stop, pause and seek calls. A handler finishes its own bookkeeping before it
// tells the host, so a host that calls back into the panel from its handler finds it in step.
// Threads: the GUI thread (the window task posts every message there).
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/win32/view_panel/play_bar_dlg.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/progress_control.h"
#include "qvf/win32/view_panel/stream_info_wnd.h"

namespace {

enum { TRACE_LEVEL = 48 };

// Looks a key up without inserting it, which operator[] would do. A missing key gives the type's
// zero value, so a session with no stored end time reads as 0, and OnNotifyPlayTime takes that as
// no limit.
template <class Map>
typename Map::mapped_type ValueOf(const Map &map, int key)
{
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

} // namespace

// The result is whatever the host's handler returned; the On... handlers here pass it back as
// their own.
LRESULT CPanelWnd::SendToHost(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return wndmsg::SendMessage(m_hHostWnd, msg, wParam, lParam);
}

// Detaches a window from its session; the window itself stays. Once the session is -1,
// GetWinIDBySessionID no longer finds this window, so callers must take the id, and any session
// number they still need, beforehand.
void CPanelWnd::ReleasePlayerWnd(int id)
{
    if (id == m_nStreamInfoWndID)
        HideStreamInfo();
    SetWndSession(id, -1);
    SetServiceUrl(id, std::string());
}

// A true result also proves m_pPlayBar is set, so callers use the bar without a test of their own.
// The id >= 0 test keeps a failed look-up (-1) from matching a panel that has no active window.
bool CPanelWnd::IsActivePlayBar(int id) const { return id >= 0 && id == m_nActiveWndID && m_pPlayBar; }

int CPanelWnd::OnStartPlayRsp(CStartPlayRsp &rsp)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CStartPlayRsp SessionID[%d] code[%d] result: %s, tick[%u]",
                  rsp.m_nServiceSessionID, rsp.m_nCode, rsp.m_strResult.c_str(), TuGetTickCount());
    ORX_LOG_INFO("CPanelWnd receive CStartPlayRsp SessionID[%d] code[%d] result: %s, tick[%u]", rsp.m_nServiceSessionID,
                 rsp.m_nCode, rsp.m_strResult.c_str(), TuGetTickCount());
    if (rsp.m_nCode == 0) {
        // PlayerOf answers null for the -1 of an unknown session, so a reply that no window waits
        // for is only passed on to the host.
        if (CPlayerWnd *player = PlayerOf(GetWinIDBySessionID(rsp.m_nServiceSessionID))) {
            player->SetPlaying(true);
            if (player->m_bHasOverlayText)
                player->m_InfoBar.Show(true);
        }
    } else {
        ORX_LOG_ERROR("CStartPlayRsp SessionID[%d] code[%d] result: %s", rsp.m_nServiceSessionID, rsp.m_nCode,
                      rsp.m_strResult.c_str());
        // A repeated failure finds the window released already (its session is -1 by now).
        const int id = GetWinIDBySessionID(rsp.m_nServiceSessionID);
        if (PlayerOf(id))
            ReleasePlayerWnd(id);
    }
    return static_cast<int>(SendToHost(WM_PANEL_ORX_NOTIFY, CStartPlayRsp::kMsgType, reinterpret_cast<LPARAM>(&rsp)));
}

int CPanelWnd::OnStopPlayRsp(CStopPlayRsp &rsp)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CStopPlayRsp SessionID[%d] code[%d] result: %s, tick[%u]",
                  rsp.m_nServiceSessionID, rsp.m_nCode, rsp.m_strResult.c_str(), TuGetTickCount());
    ORX_LOG_INFO("CStopPlayRsp SessionID[%d] code[%d] result: %s", rsp.m_nServiceSessionID, rsp.m_nCode,
                 rsp.m_strResult.c_str());
    // The window id goes into the record before the release, as the session no longer leads to the
    // window afterwards. If StopPlayBySessionID released the window earlier, the id is -1 here and
    // the play bar is left alone.
    const int session = rsp.m_nServiceSessionID;
    rsp.m_nWinID = GetWinIDBySessionID(session);
    if (PlayerOf(rsp.m_nWinID))
        ReleasePlayerWnd(rsp.m_nWinID);
    // The session's bookkeeping goes with its stop answer, whatever kind of play it was.
    const bool playback = m_mapPlayBackPause.count(session) != 0;
    // An entry in m_mapPlayBackPause is what marks a session as recorded playback, so its presence
    // had to be read before the erase below. While a multi-playback runs the entries stay;
    // StopPlayBySessionID(-1) clears the two time maps when it ends one.
    if (!MultiPlayBackRuns()) {
        m_mapPlayBackTime.erase(session);
        m_mapPlayBackEndTime.erase(session);
        m_mapPlayBackPause.erase(session);
        if (playback && IsActivePlayBar(rsp.m_nWinID)) {
            m_pPlayBar->SetProgress(0, 0.0);
            m_pPlayBar->SetPauseState(true);
        }
    }
    return static_cast<int>(SendToHost(WM_PANEL_ORX_NOTIFY, CStopPlayRsp::kMsgType, reinterpret_cast<LPARAM>(&rsp)));
}

// Takes the start as the first play time and settles the end time, then opens the session to
// pausing and seeking and sets up the play bar.
int CPanelWnd::OnPlayBackRange(CPlayBackRange &range)
{
    const int s = range.m_nServiceSessionID;
    const int userEnd = ValueOf(m_mapPlayBackEndTime, s);
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CPlayBackRange SessionID[%d] start time %u end time %u, user set end %u",
                  s, range.m_nStartTime, range.m_nEndTime, static_cast<unsigned>(userEnd));
    m_mapPlayBackTime[s] = static_cast<int>(range.m_nStartTime);
    // The earlier of the two ends wins. With a range of 100 to 500, a user end of 300 is kept,
    // while 900 or 0 becomes 500. The test for <= 0 comes first because a negative end cast to
    // unsigned would look like a very late one.
    if (userEnd <= 0 || static_cast<uint32_t>(userEnd) > range.m_nEndTime)
        m_mapPlayBackEndTime[s] = static_cast<int>(range.m_nEndTime);
    // With a multi-playback or host control only the times are stored: no pause entry is made, the
    // bar is untouched and the host gets no message.
    if (MultiPlayBackRuns() || m_bHostPlayControl)
        return 0;
    // From this entry on, GetPlayBackTime, SetPause and SetPlayBackTime treat the session as
    // recorded playback.
    m_mapPlayBackPause[s] = false;
    if (IsActivePlayBar(GetWinIDBySessionID(s))) {
        // Uses the stored end and not the range's, so that an earlier end set by the user also
        // limits the bar.
        m_pPlayBar->SetProgress(m_mapPlayBackEndTime[s], range.m_nStartTime);
        m_pPlayBar->SetPauseState(false);
    }
    return static_cast<int>(
        SendToHost(WM_PANEL_ORX_NOTIFY, CPlayBackRange::kMsgType, reinterpret_cast<LPARAM>(&range)));
}

int CPanelWnd::OnNotifyPlayTime(CNotifyPlayTimeMsg &notify)
{
    const int s = notify.m_nServiceSessionID;
    m_mapPlayBackTime[s] = static_cast<int>(notify.m_nPlayTime);
    if (MultiPlayBackRuns()) {
        RetimeMultiPlayBack(s, notify.m_nPlayTime);  // the multi-playback clock takes it over
        return 0;
    }
    if (!m_bHostPlayControl && IsActivePlayBar(GetWinIDBySessionID(s))) {
        CProgressControl *progress = m_pPlayBar->Progress();
        // While the user drags the slider, notices must not move it back to the play position.
        if (progress && !progress->m_bDragging) {
            progress->m_dPos = static_cast<double>(notify.m_nPlayTime);
            progress->update();
        }
    }
    // The host hears of the time before the end check, while the session still belongs to its
    // window. Its answer is kept because the stop below must not replace it.
    const int rc = static_cast<int>(
        SendToHost(WM_PANEL_ORX_NOTIFY, CNotifyPlayTimeMsg::kMsgType, reinterpret_cast<LPARAM>(&notify)));
    // Read after the host's handler has run, so an end time the host sets there already counts.
    // The limit itself still plays: with an end of 300, a notice of 300 goes on and 301 stops the
    // session. An end of 0 or less means no limit.
    const int end = ValueOf(m_mapPlayBackEndTime, s);
    if (end > 0 && notify.m_nPlayTime > static_cast<uint32_t>(end))
        StopPlayBySessionID(s);
    return rc;
}

// The test of m_nStreamInfoWndID for >= 0 matters: an unknown session gives window -1, which would
// otherwise equal the id of a stream information window that belongs to no player.
int CPanelWnd::OnGetMediaInfoRsp(CGetMediaInfoRsp &rsp)
{
    // The stream information window shows it when it belongs to the session's window; the host
    // gets it in every case.
    if (m_pStreamInfoWnd && m_nStreamInfoWndID >= 0 && GetWinIDBySessionID(rsp.m_nServiceSessionID) == m_nStreamInfoWndID)
        m_pStreamInfoWnd->SetMediaInfo(rsp);
    return static_cast<int>(SendToHost(WM_PANEL_ORX_NOTIFY, CGetMediaInfoRsp::kMsgType, reinterpret_cast<LPARAM>(&rsp)));
}

int CPanelWnd::OnStreamStatNotify(CStreamStatNotify &notify)
{
    if (CPlayerWnd *player = PlayerOf(GetWinIDBySessionID(notify.m_nSessionID))) {
        // Any value but 0 counts as video; the repaint lets the window show the change.
        player->m_bHasVideo = notify.m_nVideoStat != 0;
        player->update();
    }
    return static_cast<int>(
        SendToHost(WM_PANEL_ORX_NOTIFY, CStreamStatNotify::kMsgType, reinterpret_cast<LPARAM>(&notify)));
}

int CPanelWnd::OnFindCaptureDeviceRsp(CQvfFindCaptureDeviceRsp &rsp)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CQvfFindCaptureDeviceRsp from %s, name: %s, capture state: %d, tick[%u]",
                  rsp.m_strIP.c_str(), rsp.m_strName.c_str(), rsp.m_nCaptureState, TuGetTickCount());
    ORX_LOG_INFO("CPanelWnd receive CQvfFindCaptureDeviceRsp from %s, name: %s, capture state: %d, tick[%u]",
                 rsp.m_strIP.c_str(), rsp.m_strName.c_str(), rsp.m_nCaptureState, TuGetTickCount());
    // The LAN notices each have a message number of their own and carry their pointer in wParam,
    // unlike the play replies, which share WM_PANEL_ORX_NOTIFY with the type in wParam and the
    // record in lParam.
    return static_cast<int>(SendToHost(WM_PANEL_LAN_DEVICE_FOUND, reinterpret_cast<WPARAM>(&rsp), 0));
}

int CPanelWnd::OnLanUDPStreamStopped(CQvfLanUDPStreamStopped &notify)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CQvfLanUDPStreamStopped from udp source, %s's stream stopped, tick[%u]",
                  notify.m_strSessionID.c_str(), TuGetTickCount());
    ORX_LOG_INFO("CPanelWnd receive CQvfLanUDPStreamStopped from udp source, %s's stream stopped, tick[%u]",
                 notify.m_strSessionID.c_str(), TuGetTickCount());
    // The host gets the bare text, not the record. The pointer belongs to the string inside
    // notify, so a host that wants to keep the text must copy it.
    return static_cast<int>(
        SendToHost(WM_PANEL_LAN_STREAM_STOPPED, reinterpret_cast<WPARAM>(notify.m_strSessionID.c_str()), 0));
}

int CPanelWnd::OnCaptureDeviceNotAliveNotify(CQvfCaptureDeviceNotAliveNotify &notify)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CQvfCaptureDeviceNotAliveNotify IP %s, tick[%u]",
                  notify.m_strIP.c_str(), TuGetTickCount());
    ORX_LOG_INFO("CPanelWnd receive CQvfCaptureDeviceNotAliveNotify IP %s, tick[%u]", notify.m_strIP.c_str(),
                 TuGetTickCount());
    return static_cast<int>(
        SendToHost(WM_PANEL_LAN_DEVICE_NOT_ALIVE, reinterpret_cast<WPARAM>(notify.m_strIP.c_str()), 0));
}

int CPanelWnd::OnViewerNotAliveNotify(CQvfViewerNotAliveNotify &notify)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CQvfViewerNotAliveNotify IP %s, tick[%u]", notify.m_strIP.c_str(),
                  TuGetTickCount());
    ORX_LOG_INFO("CPanelWnd receive CQvfViewerNotAliveNotify IP %s, tick[%u]", notify.m_strIP.c_str(),
                 TuGetTickCount());
    return static_cast<int>(
        SendToHost(WM_PANEL_LAN_VIEWER_NOT_ALIVE, reinterpret_cast<WPARAM>(notify.m_strIP.c_str()), 0));
}

int CPanelWnd::OnCommonUDPMsg(CQvfCommonUDPMsg &msg)
{
    tbaisc_printf(TRACE_LEVEL, "CPanelWnd receive CQvfCommonUDPMsg IP %s, msgtype %u, seqno %u, content: %s, tick[%u]",
                  msg.m_strIP.c_str(), msg.m_nMsgType, msg.m_nSeqNo, msg.m_strContent.c_str(), TuGetTickCount());
    ORX_LOG_INFO("CPanelWnd receive CQvfCommonUDPMsg IP %s, msgtype %u, seqno %u, content: %s, tick[%u]",
                 msg.m_strIP.c_str(), msg.m_nMsgType, msg.m_nSeqNo, msg.m_strContent.c_str(), TuGetTickCount());
    // Here the whole record is passed, since the type, the sequence number and the content are
    // needed along with the IP.
    return static_cast<int>(SendToHost(WM_PANEL_LAN_COMMON_UDP_MSG, reinterpret_cast<WPARAM>(&msg), 0));
}

// ---- Bookkeeping behind the exports

bool CPanelWnd::StopPlayBySessionID(int session)
{
    // A session of -1 means all windows. For a single session the window is released at once,
    // without waiting for the stop answer; its map entries stay for OnStopPlayRsp to erase.
    if (session != -1) {
        const int id = GetWinIDBySessionID(session);
        if (id >= 0) {
            if (PlayerOf(id))
                ReleasePlayerWnd(id);
            if (!MultiPlayBackRuns() && !m_bHostPlayControl && IsActivePlayBar(id)) {
                m_pPlayBar->SetProgress(0, 0.0);
                m_pPlayBar->SetPauseState(true);
            }
        }
        // The parameter still holds the session number after the window has lost it. The player
        // reports success as 0.
        return m_KvPlayer.StopPlayBySessionID(session) == 0;
    }
    for (CPlayerWnd *player : m_vecPlayerWnd) {
        if (player->m_nSessionID <= 0)
            continue;
        // The player is asked before the release, because the release resets the m_nSessionID that
        // is passed here.
        m_KvPlayer.StopPlayBySessionID(player->m_nSessionID);
        ReleasePlayerWnd(player->m_nWinID);
    }
    // A multi-playback ends with its sessions' time maps; otherwise the maps of the sessions stay
    // until their stop answers.
    if (MultiPlayBackRuns()) {
        ClearMultiPlayBack();
        m_mapPlayBackTime.clear();
        m_mapPlayBackEndTime.clear();
    }
    // Every session has been stopped, so the bar is reset whichever window is active. Host control
    // ends with a full stop too.
    if (m_pPlayBar) {
        m_pPlayBar->SetProgress(0, 0.0);
        m_pPlayBar->SetPauseState(true);
    }
    m_bHostPlayControl = false;
    return true;
}

bool CPanelWnd::SetPause(int session, bool pause)
{
    // A multi-playback pauses as a whole, so the session number plays no part.
    if (MultiPlayBackRuns()) {
        PauseMultiPlayBack(pause);
        return true;
    }
    if (session == -1) {
        for (CPlayerWnd *player : m_vecPlayerWnd)
            m_KvPlayer.SetPause(player->m_nSessionID, pause, false);
        if (m_pPlayBar)
            m_pPlayBar->SetPauseState(pause);
        return false;
    }
    // The player goes first: if it refuses, the stored pause state and the bar keep their old
    // values.
    if (!m_KvPlayer.SetPause(session, pause, false))
        return false;
    // Uses find and not operator[], since a new entry would turn a live session into recorded
    // playback for the other methods.
    auto it = m_mapPlayBackPause.find(session);
    if (it != m_mapPlayBackPause.end()) {
        it->second = pause;
        if (IsActivePlayBar(GetWinIDBySessionID(session)))
            m_pPlayBar->SetPauseState(pause);
    }
    return true;
}

bool CPanelWnd::SetPlayBackTime(int session, unsigned second)
{
    // Under host control the seek goes straight to the player, with no look at the panel's pause
    // bookkeeping.
    if (m_bHostPlayControl)
        return m_KvPlayer.SetPlayTime(session, second);
    auto it = m_mapPlayBackPause.find(session);
    if (it == m_mapPlayBackPause.end())
        return false;
    // A paused session is resumed before it seeks. The flag and the bar change only if the player
    // agrees to resume; the seek is tried either way.
    if (it->second && m_KvPlayer.SetPause(session, false, true)) {
        it->second = false;
        if (IsActivePlayBar(GetWinIDBySessionID(session)))
            m_pPlayBar->SetPauseState(false);
    }
    return m_KvPlayer.SetPlayTime(session, second);
}

// Answers 0 for a session without a pause entry even if a time is stored, as happens when
// OnPlayBackRange returns early.
int CPanelWnd::GetPlayBackTime(int session)
{
    return m_mapPlayBackPause.count(session) ? ValueOf(m_mapPlayBackTime, session) : 0;
}

void CPanelWnd::SetPlayBackEndTime(int session, int start, int end)
{
    // Stored whichever window is active, so that a later OnPlayBackRange can weigh it against the
    // recording's own end.
    m_mapPlayBackEndTime[session] = end;
    if (!IsActivePlayBar(GetWinIDBySessionID(session)))
        return;
    CProgressControl *progress = m_pPlayBar->Progress();
    if (progress && !progress->m_bDragging) {
        progress->m_dPos = start;
        // A negative end leaves the bar's length as it was. In the map it counts as no limit, and
        // the next range replaces it.
        if (end >= 0)
            progress->m_nTotal = end;
        progress->update();
    }
}

void CPanelWnd::SetMultiFileUpdateProcess(bool on)
{
    // While this is set, range and time notices leave the play bar alone and seeks bypass the
    // pause map. StopPlayBySessionID(-1) clears it as well.
    m_bHostPlayControl = on;
    if (on && m_pPlayBar)
        m_pPlayBar->SetPauseState(false);
}
