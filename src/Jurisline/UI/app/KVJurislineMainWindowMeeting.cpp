// The main window's side of starting and joining a hearing from the page: the device check, the
// page's permission, the meeting window's layout, the participants and the hand-over to the
// meeting centre; and the join of an accepted invitation. The window keeps no meeting state: the
// page's kept requests and the pending operation live in the meeting centre.
#include "Jurisline/UI/app/KVJurislineMainWindow.h"

#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QJsonArray>
#include <QPoint>

namespace {

// The pending page operations of the meeting centre.
enum PageOperation { StartOperation = 1, JoinOperation = 2 };

// Media selections of a join: microphone and camera, or the microphone only.
enum JoinMedia { MicrophoneAndCamera = 3, MicrophoneOnly = 1 };

QJsonObject participants(const QString &serviceCode, const KVUserList &users)
{
    QJsonArray list;
    for (const KVUserInfo &user : users)
        list.append(QJsonObject{{QStringLiteral("userCode"), user.strUserID},
                                {QStringLiteral("domainCode"), user.strDomainCode}});
    return QJsonObject{{QStringLiteral("serviceCode"), serviceCode}, {QStringLiteral("userList"), list}};
}

void requestImage(const KVHeaderImage &image)
{
    KVHeaderImageManager::instance()->requestDownLoadHeaderImage(image, -1);
}

} // namespace

// ---- device check ----

void KVJurislineMainWindow::onStartMeeting()
{
    if (KVVideoSourceInfo::instance()->isAutoMeetingCheck()) {
        startMeetingPer();
        return;
    }
    openMeetingCheck(true);
}

void KVJurislineMainWindow::autoCheck()
{
    openMeetingCheck(false);
}

void KVJurislineMainWindow::openMeetingCheck(bool startMode)
{
    if (m_pMeetingCheck) {
        // A check under way is left as it is.
        if (m_pMeetingCheck->isVisible())
            return;
        m_pMeetingCheck->restartCheck(startMode);
    } else {
        m_pMeetingCheck = new KVMeetingCheck(this, startMode);
        connect(m_pMeetingCheck, &KVMeetingCheck::startMeeting, this, &KVJurislineMainWindow::startMeetingPer);
    }
    const QPoint centre = mapToGlobal(rect().center());
    m_pMeetingCheck->move(centre.x() - m_pMeetingCheck->width() / 2, centre.y() - m_pMeetingCheck->height() / 2);
}

// ---- the page's permission and layout ----

void KVJurislineMainWindow::startMeetingPer()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    centre->setJoinMode(StartOperation);
    KVVideoSourceInfo::instance()->setSessionSourceFlag(centre->webStartMeeting().nIsLocalShow != 0);
    sendToPage(KVPageMsg::kStartPermission,
               QJsonObject{{QStringLiteral("serviceCode"), centre->webStartMeeting().strServiceCode}});
}

void KVJurislineMainWindow::onStartMeetingPer(QString strServiceCode, int nPer)
{
    Q_UNUSED(strServiceCode)
    // Anything but 1 is the page's refusal.
    if (nPer == 1)
        startMeeting();
}

void KVJurislineMainWindow::startMeeting()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    centre->setJoinMode(StartOperation);
    KVVideoSourceInfo::instance()->setSessionSourceFlag(centre->webStartMeeting().nIsLocalShow != 0);
    const KVUserInfo &own = KVMineInfo::instance()->userInfo();
    sendToPage(KVPageMsg::kEnterMeeting,
               QJsonObject{{QStringLiteral("serviceCode"), centre->webStartMeeting().strServiceCode},
                           {QStringLiteral("userDomainCode"), own.strDomainCode},
                           {QStringLiteral("userCode"), own.strUserID}});
}

void KVJurislineMainWindow::onJoinMeeting()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    centre->setJoinMode(JoinOperation);
    const KVUserInfo &own = KVMineInfo::instance()->userInfo();
    sendToPage(KVPageMsg::kEnterMeeting,
               QJsonObject{{QStringLiteral("serviceCode"), centre->webJoinMeeting().strServiceCode},
                           {QStringLiteral("userDomainCode"), own.strDomainCode},
                           {QStringLiteral("userCode"), own.strUserID}});
}

// ---- the hand-over ----

void KVJurislineMainWindow::onMeetingWindowInfoRsp()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // A copy: a finished download writes its file into the centre's menu entries.
    const QList<KVMenuInfo> menus = centre->meetingWindowInfo().lstMenu;
    for (const KVMenuInfo &menu : menus) {
        requestImage(KVHeaderImage(menu.strImgDefault));
        requestImage(KVHeaderImage(menu.strImgHover));
    }
    // An invitation waiting for its meeting's information goes first.
    if (centre->fetchInvitedMeetingInfo())
        return;

    KVMineInfo *mine = KVMineInfo::instance();
    if ((mine->userInfo().strUserTokenID.isEmpty() && mine->strQelIP.isEmpty()) || !mine->bRegistered) {
        KVMessageBox::showMessage(nullptr, tr("Information"), tr("Streaming media service connection failed!"),
                                  5000, 1);
        return;
    }

    switch (centre->joinMode()) {
    case JoinOperation: {
        const KVWebJoinMeeting &join = centre->webJoinMeeting();
        if (join.strServiceCode.isEmpty())
            return;
        const QString serviceCode = join.strServiceCode;
        const QString meetingId = join.strMeetingID;
        const QString domainCode = join.strMeetingDomainCode;
        const int media = join.nMediaMode != 0 ? MicrophoneOnly : MicrophoneAndCamera;
        sendToPage(KVPageMsg::kServiceUsers, participants(serviceCode, join.lstUser));
        centre->setServiceCode(serviceCode);
        centre->joinMeeting(meetingId, domainCode, media, true);
        break;
    }
    case StartOperation: {
        centre->startWebMeeting();
        // Still in a meeting: the user kept the current one.
        if (centre->isInMeeting())
            return;
        sendToPage(KVPageMsg::kServiceUsers, participants(centre->serviceCode(), centre->webStartMeeting().lstUser));
        break;
    }
    default:
        break;
    }
}

void KVJurislineMainWindow::onGetUserInfoRsp(QString strServiceCode, KVUserList userList)
{
    KVMeetingCenter::instance()->updateMeetUserInfo(strServiceCode, userList);
    for (const KVUserInfo &user : userList)
        requestImage(KVHeaderImage(user));
}

void KVJurislineMainWindow::onGetServiceUserInfo(QString strServiceCode, KVUserList userList)
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const KVMeetingInviteNotify invite = centre->inviteNotify();
    // An invitation without a trunk is not joined from here.
    if (invite.strTrunkPara.isEmpty())
        return;
    sendToPage(KVPageMsg::kServiceUsers, participants(strServiceCode, userList));
    centre->joinMeeting(invite.strMeetingID, invite.strMeetingDomainCode,
                        invite.nVoiceIntercom == 0 ? MicrophoneAndCamera : MicrophoneOnly, true);
    centre->setInviteTitle(invite.strInviteUserName);
    centre->clearInviteNotify();
}
