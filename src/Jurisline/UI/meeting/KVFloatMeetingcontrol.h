// KVFloatMeetingcontrol: the half-transparent bar that floats over the meeting picture with the
// eight layout buttons (1, 2, 4, 9 panes, wide 6, 12, 16, 25), of which at most one is checked,
// and the full-screen button (the speaker-view button is in the form but never shown). It only
// turns clicks into signals; the meeting window keeps the layout, shows and places the bar.
//
// Modes: 0 and 1 show the full-screen button alone, any other mode the layout buttons alone.
// Owned by the meeting window (its parent). GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVFLOATMEETINGCONTROL_H_
#define JURISLINE_UI_MEETING_KVFLOATMEETINGCONTROL_H_

#include <QWidget>

#include <memory>

namespace Ui {
class KVFloatMeetingcontrol;
}
class QToolButton;

class KVFloatMeetingcontrol : public QWidget {
    Q_OBJECT
public:
    explicit KVFloatMeetingcontrol(QWidget *parent = nullptr);
    ~KVFloatMeetingcontrol() override;

    void setMode(int mode);
    // Checks the button of a grid layout code (0x101 one pane ... 0x108 25 panes, 0x207 wide 6)
    // and unchecks the others; a code without a button leaves all unchecked. Emits nothing.
    void setLayoutChecked(int layoutCode);
    void setFullScreenStyle(const QString &styleSheet, const QString &toolTip);
    void setViewSwitchStyle(const QString &styleSheet, const QString &toolTip);

signals:
    // A pane count, or 0 when the user unchecked the checked layout button.
    void setMainLayout(int count);
    void onMainSwitchSpeakerView();
    void onMainClickedFullscreen();
    void exitFullScreen();

public slots:
    void onSetLayout();
    void onClickedFullscree();
    void onSwitchSpeakerView();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct LayoutButton {
        QToolButton *button;
        int count;
        int code;
    };

    std::unique_ptr<Ui::KVFloatMeetingcontrol> ui;
    QList<LayoutButton> m_layoutButtons;
};

#endif // JURISLINE_UI_MEETING_KVFLOATMEETINGCONTROL_H_
