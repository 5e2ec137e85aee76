// The exported class: each export checks the panel object first and answers its "no panel"
// value without it; ids and positions are checked before any look-up.
#include "qvf/win32/view_panel/view_panel.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/play_app_manager.h"
#include "qvf/win32/view_panel/player_wnd.h"

#include <mutex>

// Shared by all panel objects of the process. InitOrx reads it once, at the boot, so
// SetAppServiceType has to be called before that to have an effect on the node.
int CViewPanel::m_nSerType = 1831;
bool CViewPanel::m_bInit = false;

namespace {

// BOOT_WAIT_MS is the time handed to PanelBootNode, in milliseconds. CAPTURE_CHAIN_TASK_TYPE is
// the task type IsCaptureStarted looks for, and TRACE_LEVEL the level given to tbaisc_printf for
// the session traces.
enum {
    BOOT_WAIT_MS = 30000,
    CAPTURE_CHAIN_TASK_TYPE = 15258,
    TRACE_LEVEL = 48,
};

// The common library's own output goes nowhere in a panel's host.
void SilentLog(int, const char *) {}

// The constructor of the one static object installs the callback during static initialisation, so
// no panel object has to exist first.
struct CInstallSilentLog {
    CInstallSilentLog() { tbasic_set_log_callback(&SilentLog); }
} g_installSilentLog;

// Also keeps InitOrx and StopOrx apart: a stop requested during a boot waits until the boot has
// answered.
std::mutex g_bootLock;
bool g_bBootTried = false;  // guarded by g_bootLock

} // namespace

// Makes the panel object but no window. Until CreatePanel succeeds, the exports find a panel whose
// IsWindow() is false, and the layout setters do nothing.
CViewPanel::CViewPanel() : m_pPanelWnd(new CPanelWnd), m_hOldResourceHandle(nullptr), m_bOwnsPanel(true) {}

// An object that only borrows its panel, after an assignment, just drops the pointer here.
CViewPanel::~CViewPanel() { DestroyPanel(); }

CViewPanel &CViewPanel::operator=(const CViewPanel &other)
{
    // Without this test, assigning an object to itself would delete the panel in DestroyPanel and
    // then copy the cleared pointer.
    if (this == &other)
        return *this;
    // Two objects now name one panel: only its first owner deletes it. What this one owned is
    // not forgotten: it goes as DestroyPanel would.
    DestroyPanel();
    m_pPanelWnd = other.m_pPanelWnd;
    m_hOldResourceHandle = other.m_hOldResourceHandle;
    // The left side becomes a borrower even when the right side is one too, so a chain of
    // assignments still leaves one owner. That owner has to outlive the use of the panel through
    // the others.
    m_bOwnsPanel = false;
    return *this;
}

void CViewPanel::SetAppServiceType(int nodeType) { m_nSerType = nodeType; }

int CViewPanel::GetAppServiceType() { return m_nSerType; }

void CViewPanel::InitOrx()
{
    // After a successful boot later calls end here without the lock; after a failed one they end
    // at g_bBootTried.
    if (m_bInit)
        return;
    std::lock_guard<std::mutex> g(g_bootLock);
    // One boot per process, whatever its answer: a node that failed is not booted twice.
    if (g_bBootTried)
        return;
    g_bBootTried = true;
    m_bInit = PanelBootNode(m_nSerType, BOOT_WAIT_MS) == 0;
}

bool CViewPanel::StopOrx(int waitMs)
{
    // Neither m_bInit nor g_bBootTried is reset, so an InitOrx after the stop does not boot the
    // node again.
    std::lock_guard<std::mutex> g(g_bootLock);
    return PanelStopNode(waitMs) == 0;
}

void CViewPanel::SetResourceHandle() {}

void CViewPanel::ResetResourceHandle() {}

// Answers 1 only when this call made the window. No panel, a window that already exists, an
// unknown host and a failed creation all give 0.
int CViewPanel::CreatePanel(HWND host)
{
    if (!m_pPanelWnd)
        return 0;
    // Stored before the window test, so a second call still changes the host that gets the panel's
    // messages, such as the one posted by ResetLayout, although it answers 0.
    m_pPanelWnd->m_hHostWnd = host;
    if (m_pPanelWnd->IsWindow())
        return 0;
    // The handle has to resolve to a window object, because that object becomes the Qt parent of
    // the panel window.
    CWndQ *hostWnd = wndmsg::FromHandle(host);
    if (!hostWnd) {
        ORX_LOG_ERROR("CreatePanel: host window %#lx is no live window of this process",
                      static_cast<unsigned long>(host));
        return 0;
    }
    return m_pPanelWnd->CreateEx(static_cast<QWidget *>(hostWnd), QStringLiteral("KVPanelWnd"), QRect(0, 0, 100, 100))
               ? 1
               : 0;
}

HWND CViewPanel::GetPanelWnd() { return m_pPanelWnd ? m_pPanelWnd->GetSafeHwnd() : 0; }

void CViewPanel::DestroyPanel()
{
    ORX_LOG_INFO("DestroyPanel");
    if (!m_pPanelWnd)
        return;
    // A borrowed panel is only forgotten; its window and its capture stay with the owner.
    if (!m_bOwnsPanel) {
        m_pPanelWnd = nullptr;
        return;
    }
    // The window goes first, so StopCapture finds IsWindow() false and skips the capture watch.
    // The capture is stopped before the delete because it still needs the player inside the panel.
    // Afterwards m_pPanelWnd is null, so a second call does nothing more and CreatePanel answers
    // 0.
    if (m_pPanelWnd->IsWindow())
        m_pPanelWnd->DestroyWindow();
    StopCapture(1);
    delete m_pPanelWnd.data();
    m_pPanelWnd = nullptr;
}

CWinTask *CViewPanel::GetWinTaskByWindow(HWND hwnd)
{
    // Handle 0 is refused here, so the player is never asked about a window that does not exist.
    if (!m_pPanelWnd || hwnd == 0)
        return nullptr;
    return m_pPanelWnd->m_KvPlayer.GetWinTask(hwnd);
}

// ---- layouts and windows

void CViewPanel::SetLayout(int code)
{
    // The layout setters ask for a live window, whereas most other exports need only the panel
    // object.
    if (m_pPanelWnd && m_pPanelWnd->IsWindow())
        m_pPanelWnd->SetLayout(code);
}

void CViewPanel::ResetLayout()
{
    if (!m_pPanelWnd || !m_pPanelWnd->IsWindow())
        return;
    // A maximized window is reported to the host with lParam 0 before the layout is reset. The id
    // is then cleared, so a second reset posts nothing. With -1, no window maximized, only the
    // reset itself runs.
    if (m_pPanelWnd->m_nMaximizeWndID >= 0) {
        wndmsg::PostMessage(m_pPanelWnd->m_hHostWnd, WM_PANEL_MAXIMIZE_WND,
                            static_cast<WPARAM>(m_pPanelWnd->m_nMaximizeWndID), 0);
        m_pPanelWnd->m_nMaximizeWndID = -1;
    }
    m_pPanelWnd->ResetLayout();
}

int CViewPanel::GetLayout()
{
    // This is the number of cells in the current layout and not the code that SetLayout takes. The
    // two can differ, so the result cannot be passed back to SetLayout to restore a layout.
    return m_pPanelWnd ? static_cast<int>(m_pPanelWnd->GetLayoutInfo().m_listCells.size()) : -1;
}

void CViewPanel::SetLayoutInfo(const CLayoutInfo &layout)
{
    if (m_pPanelWnd && m_pPanelWnd->IsWindow())
        m_pPanelWnd->SetLayoutInfo(layout);
}

// Without a panel the caller gets a default-constructed layout.
CLayoutInfo CViewPanel::GetLayoutInfo() { return m_pPanelWnd ? m_pPanelWnd->GetLayoutInfo() : CLayoutInfo(); }

HWND CViewPanel::GetPlayerWnd(int winId) { return m_pPanelWnd ? m_pPanelWnd->GetPlayerWnd(winId) : 0; }

void CViewPanel::SetMaximizeWndID(int winId, bool maximize)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetMaximizeWndID(winId, maximize);
}

void CViewPanel::SetFullScreen(bool full)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetFullScreen(full, true);
}

void CViewPanel::SetActiveWndID(int winId)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetActiveWndID(winId);
}

int CViewPanel::GetActiveWndID() { return m_pPanelWnd ? m_pPanelWnd->m_nActiveWndID : -1; }

void CViewPanel::SwapPlayerWndByWinID(int winIdA, int winIdB)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SwapPlayerWndByWinID(winIdA, winIdB);
}

void CViewPanel::SwapPlayerWndByScreenID(int posA, int posB)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SwapPlayerWndByScreenID(posA, posB);
}

// ---- window queries and appearance

int CViewPanel::GetSessionIDByWinID(int winId) { return m_pPanelWnd ? m_pPanelWnd->GetSessionIDByWinID(winId) : -1; }

std::string CViewPanel::GetServiceUrlByWinID(int winId)
{
    return m_pPanelWnd ? m_pPanelWnd->GetServiceUrlByWinID(winId) : std::string();
}

int CViewPanel::GetWinIDBySessionID(int session) { return m_pPanelWnd ? m_pPanelWnd->GetWinIDBySessionID(session) : -1; }

int CViewPanel::GetWinIDByScreenID(int pos) { return m_pPanelWnd ? m_pPanelWnd->GetWinIDByScreenID(pos) : -1; }

int CViewPanel::GetScreenIDByWinID(long winId) { return m_pPanelWnd ? m_pPanelWnd->GetScreenIDByWinID(winId) : -1; }

void CViewPanel::SetWindowClickMode(int winId, int mode)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetWindowClickMode(winId, mode);
}

bool CViewPanel::IsPlaying(int winId)
{
    if (!m_pPanelWnd)
        return false;
    // PlayerOf can answer null for an id, so the player is tested before its flag is read.
    CPlayerWnd *player = m_pPanelWnd->PlayerOf(winId);
    return player && player->m_bPlaying;
}

void CViewPanel::ShowPlayerTitleBar(int winId, bool show)
{
    if (m_pPanelWnd)
        m_pPanelWnd->ShowPlayerTitleBar(winId, show);
}

void CViewPanel::AddPlayerTitleButton(int pos, int button, int command, HICON normal, HICON pressed, bool toggle)
{
    // The first argument is a position from 0 to PlayerCount() - 1, while the two calls around
    // this one take a window id. The range is checked here: with 16 players, 15 passes and 16 is
    // ignored.
    if (m_pPanelWnd && pos >= 0 && pos < m_pPanelWnd->PlayerCount())
        m_pPanelWnd->AddPlayerTitleButton(pos, button, command, normal, pressed, toggle);
}

void CViewPanel::ShowPlayerTitleBarButton(int winId, int button, bool show)
{
    if (m_pPanelWnd)
        m_pPanelWnd->ShowPlayerTitleBarButton(winId, button, show);
}

void CViewPanel::SetPlayerBackgroundColor(COLORREF colour)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetPlayerBackgroundColor(colour);
}

void CViewPanel::SetPlayerBorderColor(COLORREF colour)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetPlayerBorderColor(colour);
}

void CViewPanel::SetActivePlayerBorderColor(COLORREF colour)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetActivePlayerBorderColor(colour);
}

void CViewPanel::RefreshBgPic()
{
    if (m_pPanelWnd)
        m_pPanelWnd->RefreshBgPic();
}

void CViewPanel::SetWndOverlayText(int winId, const char *text)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetWndOverlayText(winId, text);
}

void CViewPanel::SetWndOverlayTextFont(int winId, const char *face, int size, int colour)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetWndOverlayTextFont(winId, face, size, colour);
}

// ---- play

namespace {

// The first steps every play start shares: the player window of the id (null when the id is out
// of range or it has no window), its old session stopped, a new session id.
CPlayerWnd *BeginPlay(CPanelWnd *panel, int winId, int &session)
{
    // The window is checked before anything is stopped or numbered, so a bad id costs no session
    // number and leaves running plays alone.
    CPlayerWnd *player = panel->PlayerOf(winId);
    if (!player || player->GetSafeHwnd() == 0)
        return nullptr;
    // The old play ends before the new one is tried. When the start then fails, the window is left
    // without its former play.
    panel->StopPlayByWinID(winId);
    session = panel->m_KvPlayer.GetPlaySession();
    tbaisc_printf(TRACE_LEVEL, "GetPlaySession %d for WinID[%d]\n", session, winId);
    return player;
}

// The window's title and session once its play started.
void EndPlay(CPanelWnd *panel, int winId, int session, const std::string &title)
{
    // Reached only after the player accepted the start, so a refused start never ties its session
    // number to the window.
    panel->SetWndTitleText(winId, title);
    panel->SetWndSession(winId, session);
}

} // namespace

// Takes a number straight from the player without tying it to a window; the play starts fetch
// their own through BeginPlay.
int CViewPanel::GetPlaySession() { return m_pPanelWnd ? m_pPanelWnd->m_KvPlayer.GetPlaySession() : -1; }

// The second string has no name and is ignored. The result is the session number for the later
// calls on this play, or -1 when there is no panel, no player window or the start is refused.
int CViewPanel::StartRealPlayByUrl(int winId, std::string url, std::string, std::string natServer, int natPort,
                                   int transcodingScale, int transcodingOption, int decryptSessionId,
                                   std::string title, bool video, bool audio, bool aecm, int tsType, int boxblur)
{
    int session = -1;
    // A missing panel gives a null player too, so the one test below covers both cases.
    CPlayerWnd *player = m_pPanelWnd ? BeginPlay(m_pPanelWnd, winId, session) : nullptr;
    if (!player)
        return -1;
    // The URL goes through LogMaskedUrl because stream URLs can carry a user name and password.
    ORX_LOG_INFO("StartRealPlayByUrl WinID[%d] SessionID[%d], rtspUrl %s, bEnableAudio %d, nTSType %d", winId,
                 session, LogMaskedUrl(url.c_str()).c_str(), audio, tsType);
    // Two windows are handed over: the panel's own and that of the chosen player. The session
    // number is passed in and not returned, since BeginPlay has already drawn it.
    if (!m_pPanelWnd->m_KvPlayer.StartRealPlayByUrl(session, m_pPanelWnd->GetSafeHwnd(), player->GetSafeHwnd(), url,
                                                    natServer, natPort, transcodingScale, transcodingOption,
                                                    decryptSessionId, title, video, audio, aecm, tsType, boxblur))
        return -1;
    EndPlay(m_pPanelWnd, winId, session, title);
    // The flag is turned round: audio says whether sound is wanted, mute whether it is off.
    m_pPanelWnd->SetWndMute(winId, !audio);
    return session;
}

int CViewPanel::StartRealPlayByServiceUrl(int winId, std::string server, unsigned port, std::string serviceUrl,
                                          std::string uuid, std::string natServer, int natPort, int transcodingScale,
                                          int transcodingOption, int decryptSessionId, std::string title, bool video,
                                          bool audio, bool aecm, int tsType, int boxblur)
{
    int session = -1;
    CPlayerWnd *player = m_pPanelWnd ? BeginPlay(m_pPanelWnd, winId, session) : nullptr;
    if (!player)
        return -1;
    ORX_LOG_INFO("StartRealPlayByServiceUrl WinID[%d] SessionID[%d] %s:%d ServiceUrl[%s] bEnableVideo[%d] "
                 "bEnableAudio[%d] nTSType[%d]",
                 winId, session, server.c_str(), static_cast<int>(port), LogMaskedUrl(serviceUrl.c_str()).c_str(), video,
                 audio, tsType);
    // Takes the same path as StartRealPlayByUrl, with the server, port, service URL and uuid in
    // place of the single stream URL.
    if (!m_pPanelWnd->m_KvPlayer.StartRealPlayByServiceUrl(
            session, m_pPanelWnd->GetSafeHwnd(), player->GetSafeHwnd(), server, port, serviceUrl, uuid, natServer,
            natPort, transcodingScale, transcodingOption, decryptSessionId, title, video, audio, aecm, tsType, boxblur))
        return -1;
    EndPlay(m_pPanelWnd, winId, session, title);
    // Among the play starts here, this is the one that records the service URL for the window. It
    // is set after the start succeeded, so a refused start does not record its URL.
    m_pPanelWnd->SetServiceUrl(winId, serviceUrl);
    m_pPanelWnd->SetWndMute(winId, !audio);
    return session;
}

int CViewPanel::StartPlayBackByUrl(int winId, std::string url, int start, int end, double scale, std::string title,
                                   bool video, bool audio, int tsType)
{
    int session = -1;
    CPlayerWnd *player = m_pPanelWnd ? BeginPlay(m_pPanelWnd, winId, session) : nullptr;
    if (!player)
        return -1;
    ORX_LOG_INFO("StartPlayBackByUrl WinID[%d] SessionID[%d] url %s StartTime[%d] TSType[%d]", winId, session,
                 LogMaskedUrl(url.c_str()).c_str(), start, tsType);
    // The player takes scale as the last argument, while this export has it before the title; keep
    // the order in mind when adding a parameter.
    if (!m_pPanelWnd->m_KvPlayer.StartPlayBackByUrl(session, m_pPanelWnd->GetSafeHwnd(), player->GetSafeHwnd(), url,
                                                    start, end, title, video, audio, tsType, scale))
        return -1;
    EndPlay(m_pPanelWnd, winId, session, title);
    m_pPanelWnd->SetWndMute(winId, !audio);
    // The player gets end in any case, but the panel is told of the range only for a positive one.
    // With start 100 and end 400 it gets both values; with end 0 it gets none.
    if (end > 0)
        m_pPanelWnd->SetPlayBackEndTime(session, start, end);
    return session;
}

int CViewPanel::StartPlayBackByRecordID(int winId, std::string server, int port, std::string serviceUrl, int recordId,
                                        int start, double scale, std::string title, bool video, bool audio, int tsType)
{
    int session = -1;
    CPlayerWnd *player = m_pPanelWnd ? BeginPlay(m_pPanelWnd, winId, session) : nullptr;
    if (!player)
        return -1;
    ORX_LOG_INFO("StartPlayBackByRecordID WinID[%d] SessionID[%d] %s:%d RecordID[%d] StartTime[%d] TSType[%d]", winId,
                 session, server.c_str(), port, recordId, start, tsType);
    // There is no end time in this variant, so SetPlayBackEndTime is not called. The record is
    // named by server, port, service URL and record id together.
    if (!m_pPanelWnd->m_KvPlayer.StartPlayBackByRecordID(session, m_pPanelWnd->GetSafeHwnd(), player->GetSafeHwnd(),
                                                         server, port, serviceUrl, recordId, start, title, video,
                                                         audio, tsType, scale))
        return -1;
    EndPlay(m_pPanelWnd, winId, session, title);
    m_pPanelWnd->SetWndMute(winId, !audio);
    return session;
}

int CViewPanel::StartPlayFile(int winId, std::string path, std::string title, bool video, bool audio, int start)
{
    int session = -1;
    CPlayerWnd *player = m_pPanelWnd ? BeginPlay(m_pPanelWnd, winId, session) : nullptr;
    if (!player)
        return -1;
    ORX_LOG_INFO("StartPlayFile WinID[%d] SessionID[%d] url %s", winId, session, path.c_str());
    // The start position moves to the end of the player's argument list. The path takes the place
    // of a URL, and no scale is passed.
    if (!m_pPanelWnd->m_KvPlayer.StartPlayFile(session, m_pPanelWnd->GetSafeHwnd(), player->GetSafeHwnd(), path, title,
                                               video, audio, start))
        return -1;
    EndPlay(m_pPanelWnd, winId, session, title);
    m_pPanelWnd->SetWndMute(winId, !audio);
    return session;
}

// The last int has no name and does not influence the play. The device is given by its address
// alone, without a port.
int CViewPanel::StartLanRealPlay(int winId, std::string deviceIp, std::string title, bool video, bool audio, bool aecm,
                                 int)
{
    int session = -1;
    CPlayerWnd *player = m_pPanelWnd ? BeginPlay(m_pPanelWnd, winId, session) : nullptr;
    if (!player)
        return -1;
    ORX_LOG_INFO("StartLanRealPlay WinID[%d] SessionID[%d], ip %s, bEnableAudio %d", winId, session, deviceIp.c_str(),
                 audio);
    if (!m_pPanelWnd->m_KvPlayer.StartLanRealPlay(session, m_pPanelWnd->GetSafeHwnd(), player->GetSafeHwnd(),
                                                  deviceIp, title, video, audio, aecm))
        return -1;
    EndPlay(m_pPanelWnd, winId, session, title);
    m_pPanelWnd->SetWndMute(winId, !audio);
    return session;
}

int CViewPanel::StartDownloadByRecordID(std::string server, int port, std::string serviceUrl, int recordId, int start,
                                        int end, double scale, std::string fileName)
{
    if (!m_pPanelWnd)
        return -1;
    // A download has no player window, so BeginPlay and EndPlay are left out: no running play is
    // stopped and no title or session is set on a window. The number is drawn here instead.
    const int session = m_pPanelWnd->m_KvPlayer.GetPlaySession();
    tbaisc_printf(TRACE_LEVEL, "GetPlaySession %d for Download\n", session);
    ORX_LOG_INFO("StartDownloadByRecordID SessionID[%d] %s:%d RecordID[%d] StartTime[%d] DownloadName[%s]", session,
                 server.c_str(), port, recordId, start, fileName.c_str());
    // The player answers only yes or no, so the session number drawn above is returned on success.
    // The panel's window is the only one handed over.
    return m_pPanelWnd->m_KvPlayer.StartDownloadByRecordID(session, m_pPanelWnd->GetSafeHwnd(), server, port,
                                                           serviceUrl, recordId, start, end, fileName, scale)
               ? session
               : -1;
}

int CViewPanel::StartDownloadByUrl(std::string url, int start, int end, double scale, std::string fileName)
{
    if (!m_pPanelWnd)
        return -1;
    const int session = m_pPanelWnd->m_KvPlayer.GetPlaySession();
    tbaisc_printf(TRACE_LEVEL, "GetPlaySession %d for Download\n", session);
    ORX_LOG_INFO("StartDownloadByUrl SessionID[%d] URL:[%s] StartTime[%d] nEndTime[%d] DownloadName[%s]", session,
                 LogMaskedUrl(url.c_str()).c_str(), start, end, fileName.c_str());
    // Follows the same pattern as the download by record id, with the URL in place of the server
    // data. On a refusal the drawn number is given up and -1 returned.
    return m_pPanelWnd->m_KvPlayer.StartDownloadByUrl(session, m_pPanelWnd->GetSafeHwnd(), url, start, end, fileName,
                                                      scale)
               ? session
               : -1;
}

int CViewPanel::StartDownload(int a, std::string b, int c, std::string d, std::string e, int f)
{
    if (!m_pPanelWnd)
        return -1;
    // Unlike the two downloads above, a success gives 1 and not a session number, and a refusal
    // gives 0. The value -1 is left for the missing panel.
    return m_pPanelWnd->m_KvPlayer.StartDownload(m_pPanelWnd->GetSafeHwnd(), a, b, c, d, e, f) ? 1 : 0;
}

// Goes through the panel and not straight to m_KvPlayer, as do the stop by window id, the playback
// time and the pause. Volume, mute and scale go directly to the player.
bool CViewPanel::StopPlayBySessionID(int session) { return m_pPanelWnd && m_pPanelWnd->StopPlayBySessionID(session); }

bool CViewPanel::StopPlayByWinID(int winId) { return m_pPanelWnd && m_pPanelWnd->StopPlayByWinID(winId); }

bool CViewPanel::SetPlayDebugFlag(int session, int flagA, int flagB, int flagC)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetPlayDebugFlag(session, flagA, flagB, flagC);
}

bool CViewPanel::SetPlayBackTime(int session, unsigned second)
{
    return m_pPanelWnd && m_pPanelWnd->SetPlayBackTime(session, second);
}

// Without a panel the answer is 0, which the caller cannot tell from a time of 0.
int CViewPanel::GetPlayBackTime(int session) { return m_pPanelWnd ? m_pPanelWnd->GetPlayBackTime(session) : 0; }

bool CViewPanel::SetPlayScale(int session, double scale)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetPlayScale(session, scale);
}

bool CViewPanel::SetPlayBoxblur(int session, int level)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetPlayBoxblur(session, level);
}

bool CViewPanel::SetVolume(int session, int volume)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetVolume(session, volume);
}

bool CViewPanel::SetMute(int session, bool mute) { return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetMute(session, mute); }

bool CViewPanel::SnapShot(int session, std::string path)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SnapShot(session, path);
}

bool CViewPanel::SetStretchType(int session, int type)
{
    if (!m_pPanelWnd)
        return false;
    // Session -1 also updates the play bar's own stretch setting. The call does not end there: the
    // player still gets the same -1 and type, and its answer is returned.
    if (session == -1)
        m_pPanelWnd->SetPlayBarStretchType(type);
    return m_pPanelWnd->m_KvPlayer.SetStretchType(session, type);
}

bool CViewPanel::SetBrightness(int session, int brightness)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetBrightness(session, brightness);
}

bool CViewPanel::SetPause(int session, bool pause) { return m_pPanelWnd && m_pPanelWnd->SetPause(session, pause); }

int CViewPanel::FixRecordFile(std::string path)
{
    // The repair is a static function that uses nothing of the panel. The test only keeps to the
    // rule that an export without a panel gives its fixed answer, here -1.
    return m_pPanelWnd ? CPublicFunction::FixRecordFile(path.c_str()) : -1;
}

// ---- several recordings on one timeline

void CViewPanel::StartMultiPlayBack(CMultiSyncPlackBackReq &request)
{
    if (m_pPanelWnd)
        m_pPanelWnd->StartMultiPlayBack(request);
}

void CViewPanel::SetMultiPlayBackTime(int second)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetMultiPlayBackTime(second, false);
}

// As with GetPlayBackTime, 0 stands both for no panel and for a time of 0.
int CViewPanel::GetMultiPlayBackTime() { return m_pPanelWnd ? m_pPanelWnd->GetMultiPlayBackTime() : 0; }

void CViewPanel::UpdateMultiFileProcessBar(int position, int total)
{
    if (m_pPanelWnd)
        m_pPanelWnd->UpdateMultiFileProcessBar(position, total);
}

void CViewPanel::SetMultiFileUpdateProcess(bool on)
{
    if (m_pPanelWnd)
        m_pPanelWnd->SetMultiFileUpdateProcess(on);
}

// ---- capture

bool CViewPanel::StartCaptureCamera(std::string session, int previewWnd, int cameraId, int camW, int camH,
                                    int camFps, int micId, std::string aType, int aSample, int aChannel, int aBitrate,
                                    int fec, std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW,
                                    int pubH, int pubFps, int pubBitrate, int encryptSessionId,
                                    std::string recordPath, int recordWidth, int recordHeight, int recordBitrate,
                                    int captureType, std::string osd, int flag, int captureId)
{
    // Logged before the panel test, so a call that is then refused still leaves its parameters in
    // the log.
    ORX_LOG_INFO("CapturePara:[Session:%s],[previewWnd:%d],[cameraid:%d],[camW:%d],[camH:%d],[camFps:%d],"
                 "[micID:%d],[AType:%s],[ASample:%d],[AChannel:%d],[ABitrate:%d],[fec:%d],[pubIP:%s],[pubPort:%d],"
                 "[natIP:%s],[natPort:%d],[pubW:%d],[pubH:%d],[pubFPS:%d],[pubBitrate:%d],[capType:%d],[osd:%s],"
                 "[flag:%d]",
                 session.c_str(), previewWnd, cameraId, camW, camH, camFps, micId, aType.c_str(), aSample, aChannel,
                 aBitrate, fec, pubIp.c_str(), pubPort, natIp.c_str(), natPort, pubW, pubH, pubFps, pubBitrate,
                 captureType, osd.c_str(), flag);
    if (!m_pPanelWnd)
        return false;
    // A negative previewWnd asks for a capture without preview, and the player then gets handle 0.
    // An id for which the panel has no window can end the same way, and the capture is started all
    // the same.
    const HWND preview = previewWnd >= 0 ? m_pPanelWnd->GetPlayerWnd(previewWnd) : 0;
    // The watch is armed before the start and whatever the start answers; StopCapture ends it
    // while the panel window exists. StartCaptureScreen does not arm it.
    m_pPanelWnd->ArmCaptureWatch();
    const HWND panel = m_pPanelWnd->GetSafeHwnd();
    const bool ok = m_pPanelWnd->m_KvPlayer.StartCaptureCamera(
        panel, session, preview, panel, cameraId, camW, camH, camFps, micId, aType, aSample, aChannel, aBitrate, fec,
        pubIp, pubPort, natIp, natPort, pubW, pubH, pubFps, pubBitrate, encryptSessionId, recordPath, recordWidth,
        recordHeight, recordBitrate, captureType, osd, flag, captureId);
    // The window is tied to the capture id only when the capture runs and has a preview.
    // StopCapture compares against this id to decide whether to release the preview.
    if (ok && preview)
        m_pPanelWnd->SetCapturePreviewWndID(previewWnd, captureId);
    return ok;
}

bool CViewPanel::StartCaptureScreen(std::string session, int previewWnd, int left, int top, int width, int height,
                                    int fps, int micId, std::string aType, int aSample, int aChannel, int aBitrate,
                                    int fec, std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW,
                                    int pubH, int pubFps, int pubBitrate, int encryptSessionId,
                                    std::string recordPath, int recordWidth, int recordHeight, int recordBitrate,
                                    int captureType, std::string osd, int flag, int captureId)
{
    if (!m_pPanelWnd)
        return false;
    const HWND preview = previewWnd >= 0 ? m_pPanelWnd->GetPlayerWnd(previewWnd) : 0;
    // The source is a rectangle given by left, top, width and height instead of a camera. The
    // panel's window is passed once here, whereas the camera start passes it a second time after
    // the preview.
    const bool ok = m_pPanelWnd->m_KvPlayer.StartCaptureScreen(
        m_pPanelWnd->GetSafeHwnd(), session, preview, left, top, width, height, fps, micId, aType, aSample, aChannel,
        aBitrate, fec, pubIp, pubPort, natIp, natPort, pubW, pubH, pubFps, pubBitrate, encryptSessionId, recordPath,
        recordWidth, recordHeight, recordBitrate, captureType, osd, flag, captureId);
    if (ok && preview)
        m_pPanelWnd->SetCapturePreviewWndID(previewWnd, captureId);
    return ok;
}

bool CViewPanel::ChangeCapturePara(int width, int height, int fps, int bitrate)
{
    return m_pPanelWnd &&
           m_pPanelWnd->m_KvPlayer.ChangeCapturePara(m_pPanelWnd->GetSafeHwnd(), width, height, fps, bitrate);
}

bool CViewPanel::StopCapture(int captureId)
{
    if (!m_pPanelWnd)
        return false;
    // DestroyPanel calls this after the window is gone, so the watch is touched only while there
    // still is one. The rest of the stop runs in both cases.
    if (m_pPanelWnd->IsWindow())
        m_pPanelWnd->StopCaptureWatch();
    m_pPanelWnd->m_nAudioDeviceCount = 0;
    const bool stopped = m_pPanelWnd->m_KvPlayer.StopCapture(captureId);
    // Asked after the stop: the preview is released only if it belongs to this capture and the
    // player no longer reports the capture as started. Stopping capture 2 leaves the preview of
    // capture 1 alone, and a capture that is still running keeps its window.
    if (captureId == m_pPanelWnd->CapturePreviewCaptureID() && !m_pPanelWnd->m_KvPlayer.IsCaptureStarted(captureId))
        m_pPanelWnd->SetCapturePreviewWndID(-1, 0);
    // The player's answer to the stop is returned as it came, whether or not the preview was
    // released.
    return stopped;
}

bool CViewPanel::IsCaptureStarted()
{
    // Asks the dispatcher and not the panel, so the answer does not depend on this object and
    // needs no panel. The lookup uses the fixed number 1, the same value DestroyPanel passes to
    // StopCapture.
    return CDispatcherCenter::LazyInstance()->GetOrxTask(CAPTURE_CHAIN_TASK_TYPE, 1) != nullptr;
}

bool CViewPanel::SetCaptureProperty(int property, int value, int parameter)
{
    // The signed values are converted because the player takes unsigned ones; a negative value
    // arrives as a large number, -1 as 4294967295 with 32-bit integers.
    return m_pPanelWnd &&
           m_pPanelWnd->m_KvPlayer.SetCaptureProperty(static_cast<unsigned>(property), static_cast<unsigned>(value),
                                                      static_cast<unsigned>(parameter));
}

bool CViewPanel::ChangeCameraDeviceID(int cameraId)
{
    // The panel's window goes along as the first argument, as in the other capture changes. While
    // the window is missing this is whatever GetSafeHwnd() gives; only the panel object is checked
    // here.
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.ChangeCameraID(m_pPanelWnd->GetSafeHwnd(), cameraId);
}

bool CViewPanel::CaptureSnapShot(std::string path)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.CaptureSnapShot(m_pPanelWnd->GetSafeHwnd(), path);
}

bool CViewPanel::SetCapPublishAddr(std::string address, int port)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetCapPublishAddr(m_pPanelWnd->GetSafeHwnd(), address, port);
}

// ---- LAN discovery

bool CViewPanel::SetMyCaptureName(std::string name)
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.SetMyCaptureName(m_pPanelWnd->GetSafeHwnd(), name);
}

bool CViewPanel::StartSearchLanCaptureDevice()
{
    // Like the other discovery calls, this hands the panel's window to the player, so it makes
    // sense only after CreatePanel.
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.StartSearchLanCaptureDevice(m_pPanelWnd->GetSafeHwnd());
}

bool CViewPanel::StopSearchLanCaptureDevice()
{
    return m_pPanelWnd && m_pPanelWnd->m_KvPlayer.StopSearchLanCaptureDevice(m_pPanelWnd->GetSafeHwnd());
}

bool CViewPanel::SendCommonUDPMsg(std::string peer, unsigned type, unsigned sequence, std::string text)
{
    // The peer, both numbers and the text are passed on unchecked; false means no panel or a
    // refusal by the player.
    return m_pPanelWnd &&
           m_pPanelWnd->m_KvPlayer.SendCommonUDPMsg(m_pPanelWnd->GetSafeHwnd(), peer, type, sequence, text);
}

// ---- play bar

void CViewPanel::ShowPlayBar(bool show)
{
    // The play bar calls have no result, so without a panel they are dropped silently.
    if (m_pPanelWnd)
        m_pPanelWnd->ShowPlayBar(show);
}

void CViewPanel::ShowProgressBar(bool show)
{
    if (m_pPanelWnd)
        m_pPanelWnd->ShowProgressBar(show);
}

void CViewPanel::ShowPlayBarBtn(int button, bool show)
{
    if (m_pPanelWnd)
        m_pPanelWnd->ShowPlayBarBtn(button, show);
}
