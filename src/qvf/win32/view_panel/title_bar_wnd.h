// CTitleBarWnd: the translucent bar of icon buttons over the top edge of a player window, shown
// only while the mouse is over that window. A top-level popup owned by the player window (it
// floats above the render window the drawer paints into) that never takes the focus; at most
// one title bar of the process is shown at a time. A click on a button posts
// WM_PLAYER_TITLE_CMD (0x87C4) to the player window: wParam the button's command (0x87C5 for a
// click outside every button), lParam its state | m_nIndex << 16.
//
// While shown, the bar follows its player window every 40 ms (timer 1000) and hides as soon as
// the mouse leaves the window or anything covers the window's top edge, another program's
// window included.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_TITLE_BAR_WND_H_
#define QVF_WIN32_VIEW_PANEL_TITLE_BAR_WND_H_

#include "platform/wndmsg/wndmsg.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <map>
#include <vector>

class CTitleBarWnd : public CWndQ {
public:
    enum : UINT { WM_PLAYER_TITLE_CMD = 0x87C4, TITLE_CMD_BAR_CLICK = 0x87C5, FOLLOW_TIMER = 1000 };
    enum { FOLLOW_MS = 40, BAR_HEIGHT = 24, ICON_SIZE = 20, VOLUME_BUTTON = 5 };

    CTitleBarWnd();
    ~CTitleBarWnd() override;

    // The popup, owned by owner (the player window, which gets the notifications).
    bool Create(CWndQ *owner);
    void AddButton(int id, int command, HICON icon1, HICON icon2, bool toggle);
    void Show(bool show);
    // Button 5's screen rectangle into rect; rect unchanged without a button 5.
    void GetVolumeButtonRect(QRect &rect) const;
    void SetVolumeButtonIcons(HICON icon1, HICON icon2);
    // The buttons' rectangles and the room left for the title, from the client area.
    void LayoutButtons();
    // The bar shown in the process, or null.
    static CTitleBarWnd *ShownBar();

    // Written by the owner; they take effect at the next layout or paint.
    int m_nIndex = -1;
    QString m_strTitle;
    std::map<int, bool> m_mapVisible;

    // Read by tests and the owner.
    int m_nPressedID = -1;
    HWND m_hParentWnd = 0;
    QRect m_rcParent;  // the player window's screen rectangle when the bar was last placed
    QRect m_rcText;    // client room for the title
    std::vector<int> m_vecButtonID;  // display order, left to right
    std::map<int, bool> m_mapToggle;
    std::map<int, bool> m_mapState;
    std::map<int, HICON> m_mapIcon1;
    std::map<int, HICON> m_mapIcon2;
    std::map<int, QRect> m_mapRect;  // client coordinates; empty: not shown
    std::map<int, int> m_mapCommand;

protected:
    void OnPaint(CPaintDCQ &dc) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
    void OnTimer(UINT id) override;
    void OnSize(int width, int height) override;

private:
    // The first button (vector order) whose rectangle holds point, or -1.
    int ButtonAt(const QPoint &point) const;
    HICON IconOf(int id, bool pressed) const;

    QPointer<CWndQ> m_pParent;
};

#endif  // QVF_WIN32_VIEW_PANEL_TITLE_BAR_WND_H_
