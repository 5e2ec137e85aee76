// PlayOrderControl: the narrow strip of four buttons with which the meeting window pages through
// its video layout: auto patrol (code 0), one page up (1), back to the first page (2), one page
// down (3), each reported as OnControlType. The window owns the patrol timer and the page
// position; it tells the strip whether paging is possible (setControlEnabled) and whether the
// patrol runs (setOrderType). Owned by the meeting window. GUI thread only.
#ifndef JURISLINE_UI_MEETING_PLAYORDERCONTROL_H_
#define JURISLINE_UI_MEETING_PLAYORDERCONTROL_H_

#include <QWidget>

#include <memory>

namespace Ui {
class PlayOrderControl;
}

class PlayOrderControl : public QWidget {
    Q_OBJECT
public:
    explicit PlayOrderControl(QWidget *parent = nullptr);
    ~PlayOrderControl() override;

    // Disabled, the buttons take no clicks and the strip turns grey.
    void setControlEnabled(bool enabled);
    // The auto-patrol button's picture: running or idle; its hover picture stays.
    void setOrderType(bool running);

signals:
    void OnControlType(int type);

public slots:
    void onClickOrderAuto();
    void onClickOrderUp();
    void onClickOrderOrignal();
    void onClickOrderDown();

protected:
    // Draws the style sheet's background over the whole strip, not only under its buttons.
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::PlayOrderControl> ui;
};

#endif // JURISLINE_UI_MEETING_PLAYORDERCONTROL_H_
