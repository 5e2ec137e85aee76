// KVVideoCallWidget: the window of a one-to-one video call. Its one area, videoRightWidget, is
// the native window the peer's video is drawn into; two top-level windows of its own lie over
// it and move with it: the control overlay (KVVideoCallTransparentWidget) and the own preview
// (mineVideoWidget, 250 px right and 50 px down of its corner, or at 90 % / 10 % of the window
// when maximised). The call's life is KVCallWindowBase's, plus the join result of an answered
// call and the turn into a voice call, which ends this window and hands the peer on through
// turnToVoiceCall.
//
// Made by the contact book with the book as parent; deleted when its call ends or with the book
// (then leaving a talk-back it still owns). GUI thread only.
#ifndef JURISLINE_UI_CALLS_KVVIDEOCALLWIDGET_H_
#define JURISLINE_UI_CALLS_KVVIDEOCALLWIDGET_H_

#include "Jurisline/UI/calls/KVCallWindowBase.h"

class KVVideoCallTransparentWidget;

class KVVideoCallWidget : public KVCallWindowBase {
    Q_OBJECT
public:
    explicit KVVideoCallWidget(QWidget *parent = nullptr);
    ~KVVideoCallWidget() override;

    KVVideoCallTransparentWidget *overlay() const { return m_pTransparentWidget; }
    QWidget *previewWidget() const { return m_pMineVideoWidget; }
    QWidget *videoArea() const { return m_pVideoRightWidget; }

signals:
    void turnToVoiceCall(KVUserInfo userInfo, int nInviteStyle);

public slots:
    void onToVoiceCallClicked();
    void talkbackJoinResult(int resultCode, KVTalkBackInfo talkBackInfo);
    void showMinSize();
    void showNormalAndMaxSize(bool isMaximize);

protected:
    QString text(Text which, int n) const override;
    void showStatus(const QString &text) override;
    void showPeerName(const QString &name) override;
    void showDuration(const QString &text) override;
    void durationStarted() override;
    int voiceIntercom() const override { return 0; }
    int previewWindow() override;
    void setRenderWindows(KVTalkBackSession *session, bool caller) override;
    bool ringsWhileStarting() const override { return true; }
    void moveEvent(QMoveEvent *event) override;

private:
    QWidget *m_pVideoRightWidget = nullptr;
    KVVideoCallTransparentWidget *m_pTransparentWidget = nullptr;
    QWidget *m_pMineVideoWidget = nullptr;
};

#endif // JURISLINE_UI_CALLS_KVVIDEOCALLWIDGET_H_
