// CProgressControl: the play bar's progress control for recorded playback: the played part over
// the track, the thumb while the mouse is over it, and "position / total" as %02d:%02d:%02d.
// A press on the track and a drag move the position (the time tip shows it); the release posts
// the seek (m_nNotifyMsg, wParam the second) to the notify window (the panel). No seek is
// posted before the panel first set the progress, or while the total is 0.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_PROGRESS_CONTROL_H_
#define QVF_WIN32_VIEW_PANEL_PROGRESS_CONTROL_H_

#include "platform/wndmsg/wndmsg.h"
#include "qvf/win32/view_panel/tip_tool_ctrl.h"

#include <QBrush>
#include <QFont>
#include <QRect>
#include <QString>

class CProgressControl : public CWndQ {
public:
    enum : UINT { WM_PROGRESS_SEEK = 0x87E3 };

    CProgressControl();
    ~CProgressControl() override;

    // The control inside owner (the play bar); the seeks go to notify.
    bool Create(CWndQ *owner, HWND notify);
    // The track in client coordinates (5, t, W - 101, H - t), t = (H - 5) / 2.
    QRect TrackRect() const;
    // The second under a client x, limited to 0 ... total.
    int PositionAt(int x) const;
    // "hh:mm:ss" of whole seconds.
    static QString TimeText(int seconds);

    HWND m_hOwner = 0;
    HWND m_hNotifyWnd = 0;
    double m_dPos = 0;
    int m_nTotal = 0;
    bool m_bDragging = false;
    bool m_bMouseOutside = true;
    bool m_bHover = false;
    int m_nNotifyMsg = -1;
    CTipToolCtrl m_Tip;

protected:
    void OnPaint(CPaintDCQ &dc) override;
    void OnSize(int width, int height) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnMouseMove(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
    void OnMouseLeave() override;

private:
    // The played part's right edge, in client x.
    int PlayedRight() const;
    QRect ThumbRect() const;

    QBrush m_background;
    QFont m_font;
    QImage m_thumb;
    QImage m_played;
    QImage m_track;
};

#endif  // QVF_WIN32_VIEW_PANEL_PROGRESS_CONTROL_H_
