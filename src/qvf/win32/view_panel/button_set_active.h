// CButtonSetActive: a two-state icon button (1 normal, 0 active). A click on it in its normal
// state makes it active, repaints it and then posts WM_BUTTON_CLICKED (0x87D2, wParam 0,
// lParam the button object) to m_hOwner; in its active state a click posts nothing. The button
// never goes back to normal by itself: its owner sets m_nState to 1 and repaints it.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_BUTTON_SET_ACTIVE_H_
#define QVF_WIN32_VIEW_PANEL_BUTTON_SET_ACTIVE_H_

#include "platform/wndmsg/wndmsg.h"

#include <QBrush>

class CButtonSetActive : public CWndQ {
public:
    enum : UINT { WM_BUTTON_CLICKED = 0x87D2 };

    // The icons of the active and of the normal state, from the panel's resources by id; no
    // pair, no icons.
    CButtonSetActive();
    CButtonSetActive(int activeIconId, int normalIconId);
    ~CButtonSetActive() override;

    HWND m_hOwner = 0;
    HWND m_hOwnerParent = 0;
    QBrush m_hBkBrush;
    HICON m_hIcon[2] = {};  // [0] active, [1] normal
    bool m_bCaptured = false;
    int m_nState = 1;

protected:
    void OnPaint(CPaintDCQ &dc) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
};

#endif  // QVF_WIN32_VIEW_PANEL_BUTTON_SET_ACTIVE_H_
