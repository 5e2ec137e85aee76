// KVContactBookWidget: the contact book page of the TQ window. The contact picker's four lists
// (Contacts 0, Organization 1, Terminal 2, TopContact 3) beside a card of the selected user or
// conference terminal (picture, kind, name, department, sex, status) with "Audio Call" and
// "Video Call". From the card the user starts a one-to-one voice or video call after the checks
// (a microphone, no call running, no hearing, a video source for video); a terminal is called as
// a user. The book also answers talk-back invitations: every one rings through an invitation
// notice and waits for the user's answer.
//
// Owns at most one voice call window (top-level, deleted by itself) and one video call window
// (its child); both are tracked by guarded pointers, as nested loops (the notice's question, a
// blocking leave of the hearing) may end them. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCONTACTBOOKWIDGET_H_
#define JURISLINE_UI_DIRECTORY_KVCONTACTBOOKWIDGET_H_

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include <QByteArray>
#include <QModelIndex>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class KVContactManagerWidget;
class KVVideoCallWidget;
class KVVoiceCallWidget;
class QLabel;
class QPushButton;

class KVContactBookWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVContactBookWidget(QWidget *parent = nullptr);
    ~KVContactBookWidget() override;

    // The picker's page.
    int currentTab() const;
    // The user or terminal on the card (empty before any valid one).
    QVariant currentItem() const { return m_currentItem; }
    KVContactManagerWidget *picker() const { return m_picker; }
    KVVoiceCallWidget *voiceCallWidget() const;
    KVVideoCallWidget *videoCallWidget() const;

public slots:
    void setCurrentItem(QVariant item);
    void setCurrentTab(int index);

private slots:
    void onAudioButtonClicked();
    void onVideoButtonClicked();
    void onClickedIndex(QModelIndex index);
    void currentTabChanged(int index);
    void checkAndStartVideoCall();
    void checkAnsStartVoiceCall();
    void checkAndNewVideoCallWidget();
    void checkAndNewVoiceCallWidget();
    void turnToVoiceCall(KVUserInfo userInfo, int nInviteStyle);
    void closeCallWidget(QWidget *item);
    void talkbackInviteNotify(KVTalkBackInfo talkBackInfo);
    void talkbackInviteAcceptNotify(KVTalkBackInfo talkBackInfo);
    void talkbackInviteHangupNotify(KVTalkBackInfo talkBackInfo);
    void terminalTalking();
    void userStatusChanged(const KVUserStatusNotify &notify);

private:
    void showTip(const QString &text);
    // The user the current item calls (a terminal as a user).
    KVUserInfo currentUser() const;
    void closeCallWidgets();
    void setButtonsEnabled(bool enabled);
    void setValues(const QString &name, const QString &department, const QString &sex, const QString &status);

    KVContactManagerWidget *m_picker = nullptr;
    QLabel *m_labelPicture = nullptr;
    QLabel *m_labelKind = nullptr;
    QLabel *m_labelName = nullptr;
    QLabel *m_labelDepartment = nullptr;
    QLabel *m_labelSex = nullptr;
    QLabel *m_labelStatus = nullptr;
    QPushButton *m_buttonVideo = nullptr;
    QPushButton *m_buttonAudio = nullptr;
    QVariant m_currentItem;
    QPointer<KVVideoCallWidget> m_pVideoCallWidget;
    QPointer<KVVoiceCallWidget> m_pVoiceCallWidget;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTBOOKWIDGET_H_
