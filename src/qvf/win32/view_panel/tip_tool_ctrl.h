// CTipToolCtrl: the time tip above the play bar's progress control: a small topmost tool window
// (53 x 16) centred over a screen point and kept on the screen that holds it. Its window is made
// on first use and then only shown and hidden.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_TIP_TOOL_CTRL_H_
#define QVF_WIN32_VIEW_PANEL_TIP_TOOL_CTRL_H_

#include "platform/wndmsg/wndmsg.h"

#include <QPoint>
#include <QString>

class CTipToolCtrl : public CWndQ {
public:
    enum { WIDTH = 53, HEIGHT = 16 };

    CTipToolCtrl();
    ~CTipToolCtrl() override;

    // Shows text above point (screen coordinates): 0, or -1 for an empty text (nothing shown).
    int ShowTip(const QString &text, const QPoint &point);
    void HideTip();

    QString m_strText;
    QPoint m_ptAnchor;

protected:
    void OnPaint(CPaintDCQ &dc) override;
};

#endif  // QVF_WIN32_VIEW_PANEL_TIP_TOOL_CTRL_H_
