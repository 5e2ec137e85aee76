// KVStatusWidget: the status bar over the meeting window's transcript: a 16-frame animation with
// the status text and 0 to 3 dots, stepped by a timer (KVInterval::TranscriptStatusStep), and,
// for a user who may control transcription, the "Open" switch (the transcription manager's audio
// gate) and the "Auto" switch (automatic hand-over, sigChecked). Made by the meeting window's
// form; the window sets the base text and the controllable flag. GUI thread.
#ifndef JURISLINE_UI_MEETING_KVSTATUSWIDGET_H_
#define JURISLINE_UI_MEETING_KVSTATUSWIDGET_H_

#include <QCheckBox>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>

class KVStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVStatusWidget(QWidget *parent = nullptr);
    ~KVStatusWidget() override;

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_bAnimating; }
    // The base text ("Voice transcribing", translated by the window).
    void setText(const QString &text) { m_strBaseText = text; }
    QString text() const { return m_strBaseText; }
    // Whether the local user may control transcription (the switches show).
    void setModerator(bool moderator) { m_bControllable = moderator; }
    bool isModerator() const { return m_bControllable; }

    // Observers for the window and its tests.
    QString shownText() const { return m_strShownText; }
    int frameIndex() const { return m_nFrameIndex; }
    int dotCount() const { return m_nDotCount; }
    void setDotCount(int dots) { m_nDotCount = dots; }
    QRect animationRect() const { return m_rcAnimation; }
    QCheckBox *openSwitch() const { return m_pOpenSwitch; }
    QCheckBox *autoSwitch() const { return m_pAutoSwitch; }

signals:
    void sigChecked(bool bCheck);

public slots:
    void timerDone();
    void openChecked(bool bChecked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLayout();

    int m_nInterval;
    bool m_bAnimating = false;
    QRect m_rcText;
    QString m_strBaseText;
    QString m_strShownText;
    QRect m_rcAnimation;
    QRect m_rcBackground;
    std::unique_ptr<QTimer> m_pTimer;
    int m_nDotCount = 0;
    QVector<QPixmap> m_frames;
    int m_nFrameIndex = 0;
    QCheckBox *m_pAutoSwitch = nullptr;
    QCheckBox *m_pOpenSwitch = nullptr;
    bool m_bControllable = true;
};

#endif // JURISLINE_UI_MEETING_KVSTATUSWIDGET_H_
