// The panel library's face (libview_panel.so): CViewPanel puts a grid of video windows into a
// host window of a Qt Widgets program, boots the process's platform node, and plays, captures
// and searches the LAN through it; it reports to the host window with window messages of the
// wndmsg layer (platform/wndmsg/wndmsg.h).
//
// A host: makes its QApplication; constructs a CViewPanel; optionally SetAppServiceType;
// InitOrx (boots the node once per process, "demo -t <type> -n 1 -h <the parent of the
// program's folder>"); CreatePanel with its own CWndQ's handle; then any other export;
// DestroyPanel (or the destructor) at the end.
//
// Messages to the host window (m_hHostWnd): WM_PANEL_ORX_NOTIFY and the LAN notices are sent
// (the record behind the pointer lives during the call only; copy what you keep); the others
// are posted. A window task of another window (GetWinTaskByWindow) posts WM_ORX_MSG to it: its
// handler owns the COrxMsg and frees it with ORX::FreeOrxMsg.
//
// Ownership: the CViewPanel owns its panel object (constructor to DestroyPanel). After an
// assignment the target refers to the same panel without owning it: its DestroyPanel only
// forgets it. A host that deletes its window before DestroyPanel deletes the panel with it; the
// exports then answer as after DestroyPanel.
//
// Threads: every export on the GUI thread (the thread that runs the host's windows).
#ifndef QVF_WIN32_VIEW_PANEL_VIEW_PANEL_H_
#define QVF_WIN32_VIEW_PANEL_VIEW_PANEL_H_

#include "orx/base/orx_string.h"
#include "orx/db/db_datetime.h"
#include "platform/wndmsg/wndmsg.h"
#include "qvf/win32/view_panel/view_panel_export.h"
#include "qvf/win32/view_panel/win_task.h"

#include <QPointer>

#include <list>
#include <string>
#include <utility>
#include <vector>

// Window messages between the panel and its host window.
enum : UINT {
    WM_ORX_MSG = 0x3E00,                    // wParam COrxMsg* (the handler frees it), lParam 0
    WM_PANEL_LAN_DEVICE_FOUND = 0x87CD,     // sent: wParam CQvfFindCaptureDeviceRsp*
    WM_PANEL_LAN_DEVICE_NOT_ALIVE = 0x87CE, // sent: wParam the device's address text
    WM_PANEL_LAN_VIEWER_NOT_ALIVE = 0x87CF, // sent: wParam the viewer's address text
    WM_PANEL_LAN_STREAM_STOPPED = 0x87D0,   // sent: wParam the address text
    WM_PANEL_LAN_COMMON_UDP_MSG = 0x87D1,   // sent: wParam CQvfCommonUDPMsg*
    WM_PANEL_ORX_NOTIFY = 0x87E6,           // sent: wParam message type, lParam its record
    WM_PANEL_ACTIVE_WND = 0x87E7,           // posted: wParam position, lParam window id
    WM_PANEL_MAXIMIZE_WND = 0x87E8,         // posted: wParam window id, lParam 1 or 0
    WM_PANEL_SWAP_WND = 0x87E9,             // posted: wParam and lParam the two positions
    WM_PANEL_SEEK_REQUEST = 0x87F1,         // posted: wParam the second
    WM_PANEL_PAUSE_REQUEST = 0x87F2,        // posted: wParam the play bar's pause argument
};

// A layout: a grid of m_nColumns x m_nRows units and, per position, the cell (left, top,
// right, bottom in grid units; right and bottom exclusive) of the window shown there.
class VIEW_PANEL_API CLayoutInfo {
public:
    int32_t m_nColumns = 0;
    int32_t m_nRows = 0;
    std::list<OrxRect> m_listCells;
};

// A synchronised playback of several recordings on one timeline. Segment times are texts
// "%d-%d-%d %d:%d:%d" (local time).
class VIEW_PANEL_API CMultiPlayBackSegment {
public:
    COrxString m_strBeginTime;
    COrxString m_strEndTime;
};

class VIEW_PANEL_API CMultiPlayBackSubVideo {
public:
    int m_nRecordID = 0;
    int m_nStartTime = 0;  // timeline second it starts at
    int m_nStopTime = 0;   // timeline second it stops at (exclusive)
    int m_nScale = 1;
    int m_bVideo = 1;
    int m_bAudio = 1;
    int m_nTSType = 1;
    int m_nOffset = 0;     // recording second at m_nStartTime
    COrxString m_strUrl;
    std::list<CMultiPlayBackSegment> m_lstSegment;
    std::vector<std::pair<int, int>> m_vecSegmentTime;  // the panel's; the host leaves it empty
};

class VIEW_PANEL_API CMultiPlayBackVideo {
public:
    int m_nWinID = 0;
    std::list<CMultiPlayBackSubVideo> m_lstSubVideo;
};

class VIEW_PANEL_API CMultiSyncPlackBackReq {
public:
    CDBDateTime m_dtBaseTime;  // carried, not used
    std::list<CMultiPlayBackVideo> m_lstVideo;
};

// The record of the multi-playback's finished notice (WM_PANEL_ORX_NOTIFY posted with wParam
// MULTI_PLAYBACK_FINISHED): made with new by the panel, deleted by the host window. Not sent
// between nodes.
class VIEW_PANEL_API CStringNotify {
public:
    enum { MULTI_PLAYBACK_FINISHED = 45064 };
    int m_nResult = 0;
    std::string m_strText;
};

class CPanelWnd;

class VIEW_PANEL_API CViewPanel {
public:
    CViewPanel();
    ~CViewPanel();
    // Copies both members; the target then refers to this panel without owning it.
    CViewPanel &operator=(const CViewPanel &other);

    // The node type of the boot (1831 until set); only a call before the first InitOrx counts.
    static void SetAppServiceType(int nodeType);
    static int GetAppServiceType();
    // Boots the process's node once and waits for it (at most 30 s). m_bInit says whether it
    // runs; after a failed boot a later call returns at once and boots nothing.
    void InitOrx();
    // Stops the node InitOrx booted and waits at most waitMs for it to be down: true when it is
    // (or none ran). A host calls it last, before its main returns: the node's thread must not
    // be taking the node down while the process's static objects go.
    static bool StopOrx(int waitMs);
    // Kept for hosts written for a resource switch; they do nothing here.
    void SetResourceHandle();
    void ResetResourceHandle();
    // Makes the panel window inside the host window: non-zero on success; 0 without a panel,
    // when the window exists already (the host is stored all the same) or when host names no
    // live window of this process.
    int CreatePanel(HWND host);
    HWND GetPanelWnd();
    void DestroyPanel();
    // The window task of a window (made on first request); null without a panel or for 0.
    CWinTask *GetWinTaskByWindow(HWND hwnd);

    // Layouts and windows.
    void SetLayout(int code);
    void ResetLayout();
    int GetLayout();
    void SetLayoutInfo(const CLayoutInfo &layout);
    CLayoutInfo GetLayoutInfo();
    HWND GetPlayerWnd(int winId);
    void SetMaximizeWndID(int winId, bool maximize);
    void SetFullScreen(bool full);
    void SetActiveWndID(int winId);
    int GetActiveWndID();
    void SwapPlayerWndByWinID(int winIdA, int winIdB);
    void SwapPlayerWndByScreenID(int posA, int posB);

    // Window queries and appearance.
    int GetSessionIDByWinID(int winId);
    std::string GetServiceUrlByWinID(int winId);
    int GetWinIDBySessionID(int session);
    int GetWinIDByScreenID(int pos);
    int GetScreenIDByWinID(long winId);
    void SetWindowClickMode(int winId, int mode);
    bool IsPlaying(int winId);
    void ShowPlayerTitleBar(int winId, bool show);
    void AddPlayerTitleButton(int pos, int button, int command, HICON normal, HICON pressed, bool toggle);
    void ShowPlayerTitleBarButton(int winId, int button, bool show);
    void SetPlayerBackgroundColor(COLORREF colour);
    void SetPlayerBorderColor(COLORREF colour);
    void SetActivePlayerBorderColor(COLORREF colour);
    void RefreshBgPic();
    void SetWndOverlayText(int winId, const char *text);
    void SetWndOverlayTextFont(int winId, const char *face, int size, int colour);

    // Play.
    int GetPlaySession();
    int StartRealPlayByUrl(int winId, std::string url, std::string unused, std::string natServer, int natPort,
                           int transcodingScale, int transcodingOption, int decryptSessionId, std::string title,
                           bool video, bool audio, bool aecm, int tsType, int boxblur);
    int StartRealPlayByServiceUrl(int winId, std::string server, unsigned port, std::string serviceUrl,
                                  std::string uuid, std::string natServer, int natPort, int transcodingScale,
                                  int transcodingOption, int decryptSessionId, std::string title, bool video,
                                  bool audio, bool aecm, int tsType, int boxblur);
    int StartPlayBackByUrl(int winId, std::string url, int start, int end, double scale, std::string title,
                           bool video, bool audio, int tsType);
    int StartPlayBackByRecordID(int winId, std::string server, int port, std::string serviceUrl, int recordId,
                                int start, double scale, std::string title, bool video, bool audio, int tsType);
    int StartPlayFile(int winId, std::string path, std::string title, bool video, bool audio, int start);
    int StartLanRealPlay(int winId, std::string deviceIp, std::string title, bool video, bool audio, bool aecm,
                         int tsType);
    int StartDownloadByRecordID(std::string server, int port, std::string serviceUrl, int recordId, int start,
                                int end, double scale, std::string fileName);
    int StartDownloadByUrl(std::string url, int start, int end, double scale, std::string fileName);
    int StartDownload(int a, std::string b, int c, std::string d, std::string e, int f);
    bool StopPlayBySessionID(int session);
    bool StopPlayByWinID(int winId);
    bool SetPlayDebugFlag(int session, int flagA, int flagB, int flagC);
    bool SetPlayBackTime(int session, unsigned second);
    int GetPlayBackTime(int session);
    bool SetPlayScale(int session, double scale);
    bool SetPlayBoxblur(int session, int level);
    bool SetVolume(int session, int volume);
    bool SetMute(int session, bool mute);
    bool SnapShot(int session, std::string path);
    bool SetStretchType(int session, int type);
    bool SetBrightness(int session, int brightness);
    bool SetPause(int session, bool pause);
    int FixRecordFile(std::string path);

    // Several recordings on one timeline.
    void StartMultiPlayBack(CMultiSyncPlackBackReq &request);
    void SetMultiPlayBackTime(int second);
    int GetMultiPlayBackTime();
    void UpdateMultiFileProcessBar(int position, int total);
    void SetMultiFileUpdateProcess(bool on);

    // Capture.
    bool StartCaptureCamera(std::string session, int previewWnd, int cameraId, int camW, int camH, int camFps,
                            int micId, std::string aType, int aSample, int aChannel, int aBitrate, int fec,
                            std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW, int pubH,
                            int pubFps, int pubBitrate, int encryptSessionId, std::string recordPath,
                            int recordWidth, int recordHeight, int recordBitrate, int captureType, std::string osd,
                            int flag, int captureId);
    bool StartCaptureScreen(std::string session, int previewWnd, int left, int top, int width, int height, int fps,
                            int micId, std::string aType, int aSample, int aChannel, int aBitrate, int fec,
                            std::string pubIp, int pubPort, std::string natIp, int natPort, int pubW, int pubH,
                            int pubFps, int pubBitrate, int encryptSessionId, std::string recordPath,
                            int recordWidth, int recordHeight, int recordBitrate, int captureType, std::string osd,
                            int flag, int captureId);
    bool ChangeCapturePara(int width, int height, int fps, int bitrate);
    bool StopCapture(int captureId);
    // A capture chain (task 15258, 1) runs in this process.
    static bool IsCaptureStarted();
    bool SetCaptureProperty(int property, int value, int parameter);
    bool ChangeCameraDeviceID(int cameraId);
    bool CaptureSnapShot(std::string path);
    bool SetCapPublishAddr(std::string address, int port);

    // LAN discovery.
    bool SetMyCaptureName(std::string name);
    bool StartSearchLanCaptureDevice();
    bool StopSearchLanCaptureDevice();
    bool SendCommonUDPMsg(std::string peer, unsigned type, unsigned sequence, std::string text);

    // Play bar.
    void ShowPlayBar(bool show);
    void ShowProgressBar(bool show);
    void ShowPlayBarBtn(int button, bool show);

    static int m_nSerType;  // node type of the boot
    static bool m_bInit;    // the node runs

private:
    friend class CViewPanelInternals;

    // Null after DestroyPanel, and also when the host destroyed its window (with the panel in
    // it) first.
    QPointer<CPanelWnd> m_pPanelWnd;
    void *m_hOldResourceHandle;
    bool m_bOwnsPanel;
};

#endif  // QVF_WIN32_VIEW_PANEL_VIEW_PANEL_H_
