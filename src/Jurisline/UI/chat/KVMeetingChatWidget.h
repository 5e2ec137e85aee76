// KVMeetingChatWidget: the chat panel of a hearing. A list of bubbles (KVChatBullble) under time
// rows, a receiver choice ("All", or one participant other than the user and the hearing's
// terminals), the input ("Press Ctrl+Enter Send") and "Send" (Ctrl+Return).
//
// It keeps one conversation per receiver ("all" for the hearing's group, a participant's user id
// for a one-to-one one), read from the user's store once per hearing (the last ten lines each)
// and kept up to date by what the chat manager reports as received; it sends through the
// manager, which stores the conversation first. Lines of other hearings are not shown here (the
// manager stores them). A text line for the receiver on screen becomes a bubble, under a new time
// row when more than 60 seconds passed since the last; a line for another receiver, or any while
// the panel is hidden, from someone else raises a notice in the pop-up (KVNotificationWidget),
// whose click selects that receiver and emits toggled(true) for the host to show the panel.
//
// The host makes it (it follows the meeting centre by itself) and shows it; no window hosts it
// yet. GUI thread only.
#ifndef JURISLINE_UI_CHAT_KVMEETINGCHATWIDGET_H_
#define JURISLINE_UI_CHAT_KVMEETINGCHATWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserDataRecords.h"

#include <QDateTime>
#include <QFont>
#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

class KVChatBullble;
class KVNotificationWidget;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextEdit;

namespace Ui {
class KVMeetingChatWidget;
}

// Lines shown when a receiver is chosen, and kept in memory per conversation.
constexpr int kKVChatHistoryShown = 10;

class KVMeetingChatWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingChatWidget(QWidget *parent = nullptr);
    ~KVMeetingChatWidget() override;

    QListWidget *messageList() const;
    QComboBox *receiverBox() const;
    QTextEdit *input() const;
    QPushButton *sendButton() const;
    KVNotificationWidget *notificationWidget() const { return m_notify.get(); }
    // Conversations by receiver key ("all" or a participant's user id).
    const QMap<QString, KVChatSessionInfo> &sessions() const { return m_mapSessions; }
    QFont messageFont() const { return m_messageFont; }

signals:
    void toggled(bool checked);

public slots:
    void sendClicked();
    void meetingInfoChanged();
    void meetingUserInfoChanged(KVMeetingUserInfo who);
    void receiveMessage(KVChatSessionInfo session, KVChatContentInfo content);
    void onScrollChange(int value);
    void onReceiverChanged(int index);
    void onNotifyItemClicked(QListWidgetItem *item);

private:
    QString wireSessionId() const;
    QString currentKey() const;
    KVChatSessionInfo newSession(int groupType) const;
    void createGroupSession();
    void createPrivateSession(const KVMeetingUserInfo &user);
    void loadSessions();
    void loadPrivateSessions();
    void refreshPrivateSessionMembers(const KVMeetingUserInfo &user);
    // The first entry whose participant has that user id, -1 when none.
    int receiverIndex(const KVMeetingUserInfo &user);
    void showCurrentHistory();
    void clearMessageList();
    void showContents(const KVChatContentList &contents);
    void addTimeStamp(const QDateTime &time);
    void addTimeItem(const QString &text, const QFont &font);
    void addBubble(const QFont &font, const KVChatContentInfo &content);
    void addBubbleItem(KVChatBullble *bubble, int height);

    std::unique_ptr<Ui::KVMeetingChatWidget> ui;
    QMap<QString, KVChatSessionInfo> m_mapSessions;
    KVMeetingBaseInfo m_meeting;
    // The hearing and user whose conversations were read from the store.
    QString m_strLoadedFor;
    QDateTime m_lastStamp;
    QFont m_messageFont;
    std::unique_ptr<KVNotificationWidget> m_notify;
    bool m_bScrolledToTop = false;
};

#endif // JURISLINE_UI_CHAT_KVMEETINGCHATWIDGET_H_
