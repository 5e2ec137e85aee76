// KVMeetingWidget's participant actions: the menu of a participant row (keynote speaker,
// listening, microphone, camera, removal, by the own role), calling an invited participant again,
// withdrawing a ringing invitation, and the add-participant dialog with its invitations. Part of
// KVMeetingWidget (its header says what the window owns). The menu and the dialog run nested
// loops in which the window may be closed and deleted: both check a guard of the window before
// acting. GUI thread only.
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/meeting/KVMeetingAddUserWidget.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "ui_KVMeetingWidget.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QHash>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

namespace {

// The centre's capture source carries the screen: windows that open then stay out of the share.
constexpr int kScreenSource = 4;

const char kMenuSheet[] =
    "QMenu{background:rgba(19,42,74,229);border:0px solid #B6B6B6;border-radius:4px;"
    "padding:10px 8px 10px 8px;font-family:\"Microsoft YaHei UI\";font-size:12px;}"
    "QMenu::item{color:#FFFFFF;background:transparent;}"
    "QMenu::item:hover,QMenu::item:selected{color:#2BC1FF;}"
    "QMenu::item:disabled{color:gray;}"
    "QMenu::separator{height:1px;background:#46566E;margin:10px 0px;}";

bool sharingScreen() { return (KVMeetingCenter::instance()->captureSource() & kScreenSource) != 0; }

// The participant of a list row; false for a row without one (the separator).
bool participantOf(const QModelIndex &index, KVMeetingUserInfo *who)
{
    const QVariant value = index.data(Qt::UserRole);
    if (value.userType() != qMetaTypeId<KVMeetingUserInfo>())
        return false;
    *who = value.value<KVMeetingUserInfo>();
    return true;
}

} // namespace

void KVMeetingWidget::makeActionConnections()
{
    connect(m_pCurrentUserWidget, &KVMeetingCurrentUserWidget::moreClicked, this, &KVMeetingWidget::moreClicked);
    connect(m_pCurrentUserWidget, &KVMeetingCurrentUserWidget::callClicked, this, &KVMeetingWidget::callClicked);
    connect(m_pCurrentUserWidget, &KVMeetingCurrentUserWidget::handUpClicked, this,
            &KVMeetingWidget::handUpClicked);
    for (QToolButton *b : {ui->toolAddUser, m_pShareScreenControl->toolAddUser})
        connect(b, &QToolButton::clicked, this, &KVMeetingWidget::onClickedAddUser);
}

void KVMeetingWidget::moreClicked(QModelIndex index)
{
    // The record as the menu opens: list updates while it is open do not change what it acts on.
    KVMeetingUserInfo who;
    if (!participantOf(index, &who))
        return;
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const KVMeetingUserInfo me = centre->selfUser();
    const bool manager = centre->isInitiater(me) || centre->isUserCalling(me);
    const bool mainUser = centre->isMainUser(me);
    const bool isMe = who == me;

    QList<QPair<QString, std::function<void()>>> entries;
    if (manager && !(who.nRoleFlags & KVMeetingUserItemModel::KeynoteSpeakerFlag))
        entries.append({tr("speaker set"), [centre, who] { centre->setSpeaker(who, true); }});
    if (manager && !isMe && !centre->isUserCalling(who) && who.nDevType != 3) {
        const bool deaf = who.nListenStatus != 0;
        entries.append({deaf ? tr("listen") : tr("no listen"),
                        [centre, who, deaf] { centre->setListenStatus(who, deaf); }});
        const bool micOn = who.nMicStatus != 0;
        entries.append({micOn ? tr("close mute") : tr("open mute"),
                        [centre, who, micOn] { centre->setUserMute(who, !micOn); }});
        const bool cameraOn = who.nCameraStatus != 0;
        entries.append({cameraOn ? tr("close camera") : tr("open camera"),
                        [centre, who, cameraOn] { centre->setMeetingUserCameraStat(who, !cameraOn); }});
    }
    if (!isMe && (manager || mainUser))
        entries.append({tr("kick out"), [centre, who] { centre->kickoutUser(who); }});
    // A menu without entries (a manager on the own row as keynote speaker) is not shown.
    if (entries.isEmpty())
        return;

    std::unique_ptr<QMenu> menu(new QMenu);
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(QLatin1String(kMenuSheet));
    QHash<QAction *, std::function<void()>> calls;
    for (const auto &entry : entries)
        calls.insert(menu->addAction(entry.first), entry.second);

    const bool hidden = sharingScreen();
    if (hidden)
        centre->addScreenCaptureFilterWindow(quint32(menu->winId()));
    const QPointer<KVMeetingWidget> self(this);
    QAction *chosen = menu->exec(QCursor::pos());
    if (hidden)
        centre->removeScreenCaptureFilterWindow(quint32(menu->winId()));
    // A window closed while the menu was open takes its menu's choice with it.
    if (!self || !chosen)
        return;
    const auto call = calls.constFind(chosen);
    if (call != calls.constEnd())
        call.value()();
}

void KVMeetingWidget::callClicked(QModelIndex index)
{
    KVMeetingUserInfo who;
    if (participantOf(index, &who))
        KVMeetingCenter::instance()->inviteUserJoin(who);
}

void KVMeetingWidget::handUpClicked(QModelIndex index)
{
    KVMeetingUserInfo who;
    if (participantOf(index, &who))
        KVMeetingCenter::instance()->cancelInviteJoin(who);
}

void KVMeetingWidget::onClickedAddUser()
{
    // One loop for the program: while it runs a dialog is open, and a second click does nothing.
    static QEventLoop *loop = nullptr;
    if (!loop)
        loop = new QEventLoop(QCoreApplication::instance());
    if (loop->isRunning())
        return;

    KVMeetingCenter *centre = KVMeetingCenter::instance();
    KVKeyList added;
    for (const KVMeetingUserInfo &user : centre->meetingUsers())
        added.append(KVKey(user.strUserDomainCode, user.strUserID));
    std::unique_ptr<KVMeetingAddUserWidget> dialog(new KVMeetingAddUserWidget(added, nullptr));
    connect(dialog.get(), &QDialog::finished, loop, &QEventLoop::quit);
    // The window going away (deleted without a close) ends the dialog, and so the wait.
    connect(this, &QObject::destroyed, dialog.get(), &QDialog::reject);
    dialog->show();
    const bool hidden = sharingScreen();
    if (hidden)
        centre->addScreenCaptureFilterWindow(quint32(dialog->winId()));

    const QPointer<KVMeetingWidget> self(this);
    loop->exec();

    const bool accepted = dialog->result() == QDialog::Accepted;
    const KVUserList picked = dialog->m_lstSelectedUsers;
    if (hidden)
        centre->removeScreenCaptureFilterWindow(quint32(dialog->winId()));
    dialog.reset();
    // A window closed meanwhile (the connection lost, the centre's quit answer, its own close)
    // invites nobody and is not touched again.
    if (!self || !accepted)
        return;
    for (const KVUserInfo &user : picked)
        centre->inviteUserJoin(KVMeetingUserInfo(user));
}
