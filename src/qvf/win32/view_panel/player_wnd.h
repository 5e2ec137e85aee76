// CPlayerWnd: one video cell of the panel's grid. Two things, as the client's tiles are: this
// widget, which Qt paints (the audio-only picture, the background picture or the background
// brush, and always the one-pixel border in the active or the normal colour) and which takes
// the mouse; and its render window, a child window of the window layer inside the X window of
// the panel's top-level (a memory window without an X server) that a drawer plug-in draws into.
// The render window covers the cell less its border; it is mapped while a session is set (a
// drawer draws only into a viewable window) and its picture shows only while the drawer reports
// drawing (0x87F0 with 1, until 0 or a reset), so the painted pictures show whenever no video
// is. The window's handle (HWND) is the render window's id, so the drawer's posts (0x87F0
// drawing state, 0x87E2 frame size, 0x87E1 video rectangle) arrive here on the GUI thread.
//
// Each player window owns a title bar and an information bar. Mouse actions are posted to the
// parent (the panel window): 0x87E7 activate, 0x87E8 maximise, 0x87C2 button released (wParam
// the handle of the player window under the pointer, 0 for anything else), 0x87EA rectangle and
// 0x87EB point selections in video pixels (lParam the address of four int32 that the posted
// event owns: valid while the receiver handles the message), 0x87F3 right click on the active
// window. Title-bar commands (0x87C4) are posted on unchanged.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_PLAYER_WND_H_
#define QVF_WIN32_VIEW_PANEL_PLAYER_WND_H_

#include "platform/wndmsg/wndmsg.h"
#include "qvf/win32/view_panel/info_bar_wnd.h"
#include "qvf/win32/view_panel/title_bar_wnd.h"

#include <cstdint>
#include <string>
#include <vector>

class CPlayerWnd : public CWndQ {
public:
    enum : UINT {
        WM_PLAYER_BUTTON_UP = 0x87C2,
        WM_PLAYER_TITLE_CMD = 0x87C4,
        WM_VIDEO_RECT_CHANGED = 0x87E1,
        WM_VIDEO_FRAME_SIZE_CHANGED = 0x87E2,
        WM_PLAYER_ACTIVATE = 0x87E7,
        WM_PLAYER_MAXIMIZE = 0x87E8,
        WM_PLAYER_SELECT_RECT = 0x87EA,
        WM_PLAYER_SELECT_POINT = 0x87EB,
        WM_VIDEO_DRAW_STATE = 0x87F0,
        WM_PLAYER_RIGHT_CLICK = 0x87F3,
    };
    enum { BORDER = 1 };

    CPlayerWnd();
    ~CPlayerWnd() override;

    // Makes the render window and then the window itself as a child of panel, named and placed;
    // the title bar and the information bar come with it.
    bool Create(CWndQ *panel, const QString &name, const QRect &rect);

    // -1 resets the window (not playing, click mode 0, volume 100, unmuted, bars hidden, render
    // window unmapped); any other session names the window "KVPlayerWnd%02d-%d".
    void SetSessionID(int session);
    // A capture previews into the window (its drawer draws there) or no longer does; a play
    // session of the window keeps it in use.
    void SetCapturePreview(bool on);
    void SetActive(bool active);
    std::string GetServiceUrl() const { return m_strServiceUrl; }
    void SetOverlayText(const char *text);
    // colour is 0xRRGGBB; pure white (the bar's colour key) is kept as 0xFEFEFE.
    void SetOverlayTextFont(const char *face, int size, int colour);
    // The window less these rectangles (client coordinates) shows; nothing for an empty list.
    void SetCutOutRegion(const std::vector<QRect> &rects);
    // The whole window shows again.
    void RemoveCutOutRegion();
    // The session's start was confirmed (or not any more).
    void SetPlaying(bool playing);
    // The render window, for tests and the layouts.
    CRenderWindow &Render() { return m_render; }

    int m_nSessionID = -1;
    int m_nWinID = -1;
    std::string m_strServiceUrl;
    bool m_bShowTitleBar = true;
    bool m_bHasOverlayText = false;
    bool m_bActive = false;
    bool m_bPlaying = false;
    bool m_bHasVideo = false;
    bool m_bLButtonDown = false;
    CTitleBarWnd m_TitleBar;
    CInfoBarWnd m_InfoBar;
    int m_nClickMode = 0;  // 0 nothing, 1 a rectangle, 2 one point
    int m_nVideoWidth = 0;
    int m_nVideoHeight = 0;
    OrxRect m_rcVideo;      // render-window coordinates, as the drawer reports it
    int32_t m_rcSelect[4] = {};  // start x, y, end x, y
    int m_nVolume = 100;
    bool m_bMute = false;

protected:
    int OnCreate() override;
    void OnDestroy() override;
    void OnPaint(CPaintDCQ &dc) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
    void OnLButtonDblClk(const QPoint &point) override;
    void OnRButtonDown(const QPoint &point) override;
    void OnMouseMove(const QPoint &point) override;

private:
    // The selection's points into video pixels; false (all four 0) when one lies outside.
    bool MapSelection();
    void PostToParent(UINT msg, WPARAM wParam, LPARAM lParam);
    // A selection posted with a copy of its four values.
    void PostSelection(UINT msg);
    // A point of this window in the render window's coordinates.
    static QPoint InRender(const QPoint &point) { return point - QPoint(BORDER, BORDER); }

    CRenderWindow m_render;
};

#endif  // QVF_WIN32_VIEW_PANEL_PLAYER_WND_H_
