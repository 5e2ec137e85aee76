// CInfoBarWnd: the host's overlay text at the bottom-left corner of a player window. A
// top-level popup owned by the player window that never takes the focus and lets the mouse
// through; only the painted text shows (white is its colour key, here a mask of the text) and
// the rest of it is translucent.
//
// While shown it follows its player window every 40 ms (timer 1000); it hides with the window,
// and while anything covers its corner, coming back when the cover goes.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_INFO_BAR_WND_H_
#define QVF_WIN32_VIEW_PANEL_INFO_BAR_WND_H_

#include "platform/wndmsg/wndmsg.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

class CInfoBarWnd : public CWndQ {
public:
    enum : UINT { FOLLOW_TIMER = 1000 };
    enum { FOLLOW_MS = 40 };

    CInfoBarWnd();
    ~CInfoBarWnd() override;

    bool Create(CWndQ *owner);
    // m_rcText = the word-wrapped extent of the text in a w wide box, at most w x h.
    void MeasureText(int w, int h);
    void Show(bool show);
    // The font the text is measured and drawn with.
    QFont Font() const;

    // Written by the owner (then it clears m_rcParent and repaints the bar).
    int m_nIndex = -1;
    QString m_strText;
    QString m_strFontName;
    int m_nFontHeight = 12;
    COLORREF m_clrText = 0x80;
    bool m_bTopMost = false;

    HWND m_hParentWnd = 0;
    QRect m_rcParent;  // the player window's screen rectangle when the bar was last placed
    QRect m_rcText;    // (0, 0, width, height) of the measured text

protected:
    void OnPaint(CPaintDCQ &dc) override;
    void OnTimer(UINT id) override;

private:
    // Only the text's pixels show.
    void UpdateMask();

    QPointer<CWndQ> m_pParent;
};

#endif  // QVF_WIN32_VIEW_PANEL_INFO_BAR_WND_H_
