// KVVideoCallTransparentWidget: the control surface of a video call window. A frameless,
// translucent top-level window that the call window keeps exactly over itself (the peer's video
// lies in a native window below, which no child widget could cover): title row, peer name,
// status line, duration and the call buttons. It holds no call logic; clicks become signals, and
// its only behaviour is the maximise/restore toggle of its title row.
//
// Owned by the call window as its child. GUI thread only.
#ifndef JURISLINE_UI_CALLS_KVVIDEOCALLTRANSPARENTWIDGET_H_
#define JURISLINE_UI_CALLS_KVVIDEOCALLTRANSPARENTWIDGET_H_

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
struct KVVideoCallTransparentWidget;
}

class KVVideoCallTransparentWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVVideoCallTransparentWidget(QWidget *parent = nullptr);
    ~KVVideoCallTransparentWidget() override;

    void setUserName(const QString &text);
    void setStatus(const QString &text);
    void setDuration(const QString &text);
    void setDurationVisible(bool visible);
    // Once the call is connected; nothing shows the two rows again.
    void hideNameAndStatus();

signals:
    void pushButtonMinClicked();
    void pushButtonNormalClicked(bool maximized);
    void pushButtonCloseClicked();
    void toolButtonHangUpClicked();
    void toolButtonBanMicClicked();
    void toolButtonMuteClicked();
    void toolButtonVoiceCallClicked();

private slots:
    void onPushButtonMinClicked();
    void onPushButtonNormalClicked();
    void onPushButtonCloseClicked();
    void onToolButtonHangUpClicked();
    void onToolButtonBanMicClicked();
    void onToolButtonMuteClicked();
    void onToolButtonVoiceCallClicked();

private:
    std::unique_ptr<Ui::KVVideoCallTransparentWidget> ui;
};

#endif // JURISLINE_UI_CALLS_KVVIDEOCALLTRANSPARENTWIDGET_H_
