// CPanelWnd: the window the panel puts into its host's window. It holds the grid of player
// windows, the play and capture controller (CKvPlayer) and the bookkeeping of layouts and play
// sessions; it receives platform messages through its window task as WM_ORX_MSG and reports to
// the host window (m_hHostWnd) with window messages.
//
// Lifetime: constructed by CViewPanel (the process-wide drawing objects and the twelve title-bar
// icons are made then), its window made by CreatePanel, destroyed by DestroyPanel, then deleted.
// Its window task lives from the window's creation to the object's deletion: a reply that comes
// between the two fails to post and stays with the platform.
//
// Threads: the GUI thread; platform tasks reach it only through WM_ORX_MSG.
#ifndef QVF_WIN32_VIEW_PANEL_PANEL_WND_H_
#define QVF_WIN32_VIEW_PANEL_PANEL_WND_H_

#include "platform/wndmsg/wndmsg.h"
#include "qvf/win32/view_panel/kv_player.h"
#include "qvf/win32/view_panel/panel_route.h"
#include "qvf/win32/view_panel/stream_info_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel/volume_bar_wnd.h"

#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class COrxMsg;
class CPlayBarDlg;
class CPlayerWnd;
class QScreen;

class CPanelWnd : public CWndQ, private IPanelRouteSink {
public:
    // The title-bar icon pairs, in the order of m_hTitleIcon.
    enum { TITLE_ICON_COUNT = 12 };
    // From the camera source: its capture graph has events to read.
    enum : UINT { WM_CAPTURE_GRAPH_EVENT = 0x87E4 };
    static const int kTitleIconIds[TITLE_ICON_COUNT];

    CPanelWnd();
    ~CPanelWnd() override;

    // The router: decodes msg by its type and hands the record to a handler or to the host
    // (WM_PANEL_ORX_NOTIFY, sent). The handler's or the host's answer; -1 when the body does not
    // decode. The caller keeps msg.
    virtual int OnOrxMsg(COrxMsg *msg);

    // Layouts and windows. A code names a layout; ids are window ids, positions grid places.
    // The arrangement of a code: false (layout unchanged) for one that needs a square grid above
    // 16 x 16; codes below 1 give false too.
    static bool MakeLayoutInfo(int code, CLayoutInfo &layout);
    void SetLayout(int code);
    void SetLayoutInfo(const CLayoutInfo &layout);
    CLayoutInfo GetLayoutInfo() const { return m_LayoutInfo; }
    void ResetLayout();
    void SetActiveWndID(int id);
    void SetMaximizeWndID(int id, bool maximize);
    void SwapPlayerWndByScreenID(int posA, int posB);
    void SwapPlayerWndByWinID(int idA, int idB);
    void SetFullScreen(bool full, bool updatePlayBar);
    // The monitor nearest to a rectangle: the one it overlaps most, else the closest; -1 for none.
    // Monitors that tie (screens over the same area) give own when it is one of them.
    static int NearestMonitor(const QRect &rect, const QList<QRect> &monitors, int own = -1);
    // The screen nearest to a rectangle on the screen, ties going to the screen the panel's
    // top-level is on; null without screens.
    QScreen *NearestScreen(const QRect &rect) const;
    HWND GetPlayerWnd(int id) const;
    int GetSessionIDByWinID(int id) const;
    std::string GetServiceUrlByWinID(int id) const;
    int GetWinIDBySessionID(int session) const;
    int GetWinIDByScreenID(int pos) const;
    int GetScreenIDByWinID(long id) const;
    void SetWndSession(int id, int session);
    void SetServiceUrl(int id, const std::string &url);
    bool StopPlayByWinID(int id);
    int PlayerCount() const { return static_cast<int>(m_vecPlayerWnd.size()); }
    int CellCount() const { return static_cast<int>(m_LayoutInfo.m_listCells.size()); }
    bool IsFullScreen() const { return m_bFullScreen; }
    CPlayBarDlg *PlayBar() const { return m_pPlayBar.get(); }
    // The player window of an id, or null (id out of range).
    CPlayerWnd *PlayerOf(int id) const;

    // Appearance and the player windows' decorations.
    void SetWindowClickMode(int id, int mode);
    void ShowPlayerTitleBar(int id, bool show);
    void AddPlayerTitleButton(int pos, int button, int command, HICON normal, HICON pressed, bool toggle);
    void ShowPlayerTitleBarButton(int id, int button, bool show);
    void SetPlayerBackgroundColor(COLORREF colour);
    void SetPlayerBorderColor(COLORREF colour);
    void SetActivePlayerBorderColor(COLORREF colour);
    void RefreshBgPic();
    void SetWndOverlayText(int id, const char *text);
    void SetWndOverlayTextFont(int id, const char *face, int size, int colour);
    void SetWndTitleText(int id, const std::string &title);
    void SetWndMute(int id, bool muted);

    // Play bookkeeping.
    bool StopPlayBySessionID(int session);
    bool SetPause(int session, bool pause);
    bool SetPlayBackTime(int session, unsigned second);
    int GetPlayBackTime(int session);
    void SetPlayBackEndTime(int session, int start, int end);
    void SetMultiFileUpdateProcess(bool on);

    // Title-bar commands (WM_PLAYER_TITLE_CMD from a player window: the command, lParam the
    // window id << 16 | the button's state) and the overlays they open.
    enum : UINT { WM_PLAYER_TITLE_CMD = 0x87C4, TIMER_STREAM_INFO = 1000 };
    void OnTitleCommand(UINT command, LPARAM lParam);
    int StreamInfoWndID() const { return m_nStreamInfoWndID; }
    int VolumeBarWndID() const { return m_nVolumeBarWndID; }
    CVolumeBarWnd *VolumeBar() const { return m_pVolumeBarWnd.get(); }
    // The file a window's snapshot goes to, from the local time.
    static std::string SnapShotPath(int id, int session);

    // Several recordings on one timeline.
    enum : UINT { TIMER_MULTI_PLAYBACK = 1003 };
    enum { MULTI_PLAYBACK_MS = 400 };
    void StartMultiPlayBack(CMultiSyncPlackBackReq &request);
    void SetMultiPlayBackTime(int second, bool notifyHost);
    int GetMultiPlayBackTime() const;
    // One step of the timeline (the 400 ms timer's; tests call it by hand).
    void MultiPlayBackTick();
    // The panel's timers (tests drive them by hand).
    void OnTimer(UINT id) override;
    bool MultiPlayBackPaused() const { return m_bMultiPlayBackPaused; }
    int MultiPlayBackTimeIndex() const { return m_nPlayBackTimeIndex; }

    // The player window the capture of captureId previews into (-1: none); the drawer can draw
    // into it only while it is in use.
    void SetCapturePreviewWndID(int id, int captureId);
    int CapturePreviewCaptureID() const { return m_nCapturePreviewCaptureID; }
    int CapturePreviewWndID() const { return m_nCapturePreviewWndID; }

    // Watch timers (panel_timers.cpp): Escape in full screen, and during a camera capture the
    // desktop lock and the microphone; ArmCaptureWatch at a camera capture's start,
    // StopCaptureWatch at StopCapture. Their ticks come through OnTimer.
    enum : UINT { TIMER_FULLSCREEN_ESC = 1001, TIMER_DESKTOP_LOCK = 1002, TIMER_AUDIO_DEVICE = 1004 };
    // From the microphone source: 500 ms without captured audio (wParam and lParam 0).
    enum : UINT { WM_AUDIO_CAPTURE_LOST = 0x87E5 };
    void ArmCaptureWatch();
    void StopCaptureWatch();
    bool DesktopLocked() const { return m_bDesktopLocked; }

    // Play bar.
    void ShowPlayBar(bool show);
    void ShowProgressBar(bool show);
    void ShowPlayBarBtn(int button, bool show);
    void UpdateMultiFileProcessBar(int position, int total);
    void SetPlayBarStretchType(int type);

    // The children's commands as they arrived, before the panel acted on each (with the four
    // values of a selection, read while the message is handled).
    struct CChildMsg {
        UINT m_nMsg;
        WPARAM m_wParam;
        LPARAM m_lParam;
        int32_t m_select[4];
    };
    std::vector<CChildMsg> m_vecChildMsgs;

    // Fields the exported class reads and writes.
    HWND m_hHostWnd = 0;
    int m_nMaximizeWndID = -1;
    int m_nActiveWndID = -1;
    int m_nAudioDeviceCount = 0;
    CKvPlayer m_KvPlayer;

protected:
    int OnCreate() override;
    void OnPaint(CPaintDCQ &dc) override;
    void OnSize(int width, int height) override;

private:
    // The host's rows and the handlers of the replies and notices.
    int ToHost(int msgType, void *record) override;
    int OnStartPlayRsp(CStartPlayRsp &rsp) override;
    int OnStopPlayRsp(CStopPlayRsp &rsp) override;
    int OnPlayBackRange(CPlayBackRange &range) override;
    int OnNotifyPlayTime(CNotifyPlayTimeMsg &notify) override;
    int OnGetMediaInfoRsp(CGetMediaInfoRsp &rsp) override;
    int OnFindCaptureDeviceRsp(CQvfFindCaptureDeviceRsp &rsp) override;
    int OnLanUDPStreamStopped(CQvfLanUDPStreamStopped &notify) override;
    int OnCaptureDeviceNotAliveNotify(CQvfCaptureDeviceNotAliveNotify &notify) override;
    int OnViewerNotAliveNotify(CQvfViewerNotAliveNotify &notify) override;
    int OnCommonUDPMsg(CQvfCommonUDPMsg &msg) override;
    int OnStreamStatNotify(CStreamStatNotify &notify) override;

    // A new player window with the next id, its title-bar buttons and its place in the maps.
    CPlayerWnd *NewPlayerWnd();
    // Repaints the windows of the current layout.
    void RepaintLayoutWindows();
    // The window at position 0 less the placed windows that lie inside it.
    void UpdateFirstWindowRegion();
    bool MultiPlayBackRuns() const;
    // The player windows' commands.
    LRESULT OnChildMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    // The watch timers' ticks and the microphone source's notice.
    void OnWatchTimer(UINT id);
    void OnEscapeInFullScreen();
    void WatchDesktopLock();
    void WatchAudioDevice();
    void OnAudioCaptureLost();
    // WM_ORX_MSG: runs the router and frees the message.
    LRESULT OnWinTaskMsg(WPARAM wParam, LPARAM lParam);
    // Posts to the host window (a host that is gone gets nothing).
    void PostToHost(UINT msg, WPARAM wParam, LPARAM lParam);
    // Sends to the host window: its answer (0 when it is gone).
    LRESULT SendToHost(UINT msg, WPARAM wParam, LPARAM lParam);
    // No session and no service URL for the window any more.
    void ReleasePlayerWnd(int id);
    // The window is the active one and the panel has a play bar.
    bool IsActivePlayBar(int id) const;

    std::vector<CPlayerWnd *> m_vecPlayerWnd;  // by position; owned
    std::vector<QRect> m_vecWndRect;           // per position, the rectangle last given
    std::map<int, int> m_mapWndPos;            // window id -> position
    CLayoutInfo m_LayoutInfo;
    QRect m_rcVideoArea;
    bool m_bShowPlayBar = false;
    HICON m_hTitleIcon[TITLE_ICON_COUNT] = {};
    int m_nStreamInfoWndID = -1;
    int m_nVolumeBarWndID = -1;
    bool m_bFullScreen = false;
    std::map<int, int> m_mapPlayBackEndTime;
    std::map<int, int> m_mapPlayBackTime;
    std::map<int, bool> m_mapPlayBackPause;
    bool m_bDesktopLocked = false;
    QRect m_rcRestore;                   // in the host's coordinates
    QPointer<QWidget> m_pFullScreenHost;  // the host, while the panel is full screen
    std::unique_ptr<CPlayBarDlg> m_pPlayBar;
    bool m_bHostPlayControl = false;
    bool m_bShowVolumeButton = true;
    int m_nCapturePreviewWndID = -1;
    void HideStreamInfo();
    void HideVolumeBar();
    std::unique_ptr<CStreamInfoWnd> m_pStreamInfoWnd;
    std::unique_ptr<CVolumeBarWnd> m_pVolumeBarWnd;
    // Multi-playback (runs while m_lstMultiPlayBack is not empty).
    void SyncPlayBackOneRecord(const CMultiPlayBackSubVideo &sub, int id, int offset);
    void ClearMultiPlayBack();
    void StopMultiPlayBackWnd(int id);
    void RetimeMultiPlayBack(int session, unsigned playTime);
    void PauseMultiPlayBack(bool pause);
    void NotifyPlayedSecond(int second);
    void UpdateMultiPlayBackBar();
    std::vector<CMultiPlayBackVideo> m_lstMultiPlayBack;
    std::vector<int> m_vecSubVideoIndex;
    std::vector<unsigned> m_vecNotifyTick;
    int m_nMaxPlayBackTime = 0;
    unsigned m_dwPlayBackStartTime = 0;
    double m_dPlayedTime = 0;
    int m_nPlayBackTimeIndex = 0;
    int m_nSeekStopCount = 0;
    int m_nLastNotifyTime = 0;
    bool m_bMultiPlayBackPaused = false;
    int m_nCapturePreviewCaptureID = 0;
};

#endif  // QVF_WIN32_VIEW_PANEL_PANEL_WND_H_
