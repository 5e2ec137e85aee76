// KVVoiceCallWidget: the small frameless window of a one-to-one voice call: the peer's name, a
// status line, the duration, Ban Mic, Mute and hang-up, and a title row of its own. The call's
// life is KVCallWindowBase's. Made without parent by the contact book, deleted when its call
// ends. GUI thread only.
#ifndef JURISLINE_UI_CALLS_KVVOICECALLWIDGET_H_
#define JURISLINE_UI_CALLS_KVVOICECALLWIDGET_H_

#include "Jurisline/UI/calls/KVCallWindowBase.h"

#include <memory>

namespace Ui {
struct KVVoiceCallWidget;
}

class KVVoiceCallWidget : public KVCallWindowBase {
    Q_OBJECT
public:
    explicit KVVoiceCallWidget(QWidget *parent = nullptr);
    ~KVVoiceCallWidget() override;

public slots:
    void showNormalSize();

protected:
    QString text(Text which, int n) const override;
    void showStatus(const QString &text) override;
    void showPeerName(const QString &name) override;
    void showDuration(const QString &text) override;
    void durationStarted() override;
    int voiceIntercom() const override { return 1; }

private:
    std::unique_ptr<Ui::KVVoiceCallWidget> ui;
};

#endif // JURISLINE_UI_CALLS_KVVOICECALLWIDGET_H_
