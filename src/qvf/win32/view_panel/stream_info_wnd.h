// CStreamInfoWnd: a small translucent popup (150 x 220) with the media information of one play
// session: frame rate, bit rate, codecs, caches, losses. It never takes the focus; a click on
// its close mark (the 20 x 20 square at the top right) hides it and gives the focus back to
// m_hFocusWnd; a drag anywhere else moves it.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_STREAM_INFO_WND_H_
#define QVF_WIN32_VIEW_PANEL_STREAM_INFO_WND_H_

#include "platform/wndmsg/wndmsg.h"

#include <QBrush>
#include <QPen>
#include <QString>

struct CGetMediaInfoRsp;

class CStreamInfoWnd : public CWndQ {
public:
    enum { WIDTH = 150, HEIGHT = 220, CLOSE_SIZE = 20 };

    CStreamInfoWnd();
    ~CStreamInfoWnd() override;

    // The popup, owned by owner, which gets the focus back when it closes.
    bool Create(CWndQ *owner);
    // The text of a media-information record (all zero clears it).
    void SetMediaInfo(const CGetMediaInfoRsp &info);

    HWND m_hFocusWnd = 0;
    QBrush m_hBkBrush;
    QPen m_hBorderPen;
    QString m_strText;

protected:
    void OnPaint(CPaintDCQ &dc) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
    void OnMouseMove(const QPoint &point) override;

private:
    QRect CloseMark() const;

    bool m_bDragging = false;
    QPoint m_dragOffset;  // the pointer's place inside the window when the drag began
};

#endif  // QVF_WIN32_VIEW_PANEL_STREAM_INFO_WND_H_
