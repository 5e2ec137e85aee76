// ShareScreenControl: the bar that stays at the top of the screen while the user shares the own
// desktop. It carries the hearing's controls and, in a tab under them, the hearing's ID and the
// stop-share button. A second after the cursor has left it, the bar slides up until only the
// tab shows; it slides down again when the cursor comes over it. Escape never closes it.
//
// The bar is a view: the meeting window connects the buttons (the form's public widgets, by
// their object names) to its own handlers and decides when the bar is shown. GUI thread only.
#ifndef JURISLINE_UI_MEETING_SHARESCREENCONTROL_H_
#define JURISLINE_UI_MEETING_SHARESCREENCONTROL_H_

#include "ui_ShareScreenControl.h"

#include <QDialog>
#include <QRect>

class QTimer;

class ShareScreenControl : public QDialog, public Ui::ShareScreenControl {
    Q_OBJECT
public:
    explicit ShareScreenControl(QWidget *parent = nullptr);
    ~ShareScreenControl() override;

    // The bar's left edge on a screen: centred, truncated toward zero, overhanging a screen
    // narrower than the bar by half the difference on each side.
    static int barLeft(const QRect &screen);
    // Full view at the top of its screen, or parked with only the tab left on the screen.
    void slideDown();
    void slideUp();
    bool isParked() const { return m_bParked; }
    QTimer *hideTimer() const { return m_pHideTimer; }

public slots:
    void onTimeout();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The screen that holds the bar (its visible part decides).
    QRect screenRect() const;
    void slideTo(const QRect &target);

    QTimer *m_pHideTimer = nullptr;
    int m_nTimeoutCount = 0;
    bool m_bParked = false;
};

#endif // JURISLINE_UI_MEETING_SHARESCREENCONTROL_H_
