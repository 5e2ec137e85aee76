// MirrorLayoutEx: the empty, black, frameless window that always stays on top, in which the
// meeting grid shows its players on a further screen. The window draws nothing but its black
// background; the grid parents its mirror players to it, gives it a screen's geometry and shows
// it while it holds players. It has no parent: the grid owns and deletes it. GUI thread only.
#ifndef JURISLINE_UI_MEETING_MIRRORLAYOUTEX_H_
#define JURISLINE_UI_MEETING_MIRRORLAYOUTEX_H_

#include <QWidget>

namespace Ui {
class MirrorLayoutEx;
} // namespace Ui

class MirrorLayoutEx : public QWidget {
    Q_OBJECT
public:
    // Sub-window, frameless and stays-on-top (0x40812); hidden until shown.
    explicit MirrorLayoutEx(QWidget *parent = nullptr);
    // The same, covering the screen of the given index of QGuiApplication::screens() (an index
    // without a screen leaves the form's size).
    explicit MirrorLayoutEx(int nScreen, QWidget *parent = nullptr);
    ~MirrorLayoutEx() override;

    // -1 when built without a screen.
    int screenIndex() const { return m_nScreen; }

private:
    Ui::MirrorLayoutEx *ui;
    int m_nScreen = -1;
};

#endif // JURISLINE_UI_MEETING_MIRRORLAYOUTEX_H_
