// The chat's notice pop-up: a small frameless window at the bottom right of the screen that
// lists chat lines arriving for a receiver the chat panel is not showing, one KVChatNotifyItem
// row each (head picture, sender, text), under the title "receive message from <sender>".
//
// A new notice stops a fade under way and makes the pop-up fully opaque. The first shows the
// pop-up; later ones, while it is up, start the close countdown (ChatNotifyClose) unless the
// cursor is over it; the cursor leaving starts it, the cursor entering stops it. When it runs
// out the pop-up fades out (ChatNotifyFade) and hides. A click on a row is handed on with
// itemClicked; the row's Qt::UserRole data holds its KVChatContentInfo. Rows accumulate up to
// kKVChatNotifyMaxRows (the oldest go first).
//
// The chat panel owns the pop-up; GUI thread only.
#ifndef JURISLINE_UI_CHAT_KVNOTIFICATIONWIDGET_H_
#define JURISLINE_UI_CHAT_KVNOTIFICATIONWIDGET_H_

#include "Jurisline/Model/KVUserDataRecords.h"

#include <QWidget>

#include <memory>

class QListWidget;
class QListWidgetItem;
class QPropertyAnimation;

namespace Ui {
class KVChatNotifyItem;
class KVNotificationWidget;
}

// Rows the pop-up keeps at most: lines from peers must not grow it without end.
constexpr int kKVChatNotifyMaxRows = 100;

class KVChatNotifyItem : public QWidget {
    Q_OBJECT
public:
    explicit KVChatNotifyItem(QWidget *parent = nullptr);
    ~KVChatNotifyItem() override;

    void setName(const QString &name);
    void setContent(const QString &content);
    QString name() const;
    QString content() const;

private:
    std::unique_ptr<Ui::KVChatNotifyItem> ui;
};

class KVNotificationWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVNotificationWidget(QWidget *parent = nullptr);
    ~KVNotificationWidget() override;

    void showChatNotify(const KVChatContentInfo &content);

    QString title() const;
    QListWidget *list() const;
    // The close countdown's timer id, 0 when none runs.
    int closeTimerId() const { return m_nCloseTimerId; }
    bool isFading() const;

signals:
    void itemClicked(QListWidgetItem *item);

protected:
    void timerEvent(QTimerEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void startCloseCountdown();
    void stopCloseCountdown();
    void stopFade();

    std::unique_ptr<Ui::KVNotificationWidget> ui;
    int m_nCloseTimerId = 0;
    QPropertyAnimation *m_animation;
};

#endif // JURISLINE_UI_CHAT_KVNOTIFICATIONWIDGET_H_
