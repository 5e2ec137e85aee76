/*
 * Handles the SDK messages that concern the login after the login window's work: registration
 * answers, connection changes and a logout forced by the server. receiveSdkDatagram() sorts them
 * to a handler, which updates KVMineInfo and informs the page, tray and window through m_host. A
 * lost connection and a forced logout both go through teardown(), which ends the meeting and
 * resets the login state to the degree the occasion requires.
 */
#include "Jurisline/UI/app/KVLoginSession.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPendingAnswers.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

// Stands in for QObject::tr and looks the texts up under the context "KVLoginSession", so
// translation files have to use that name.
QString tr(const char *text)
{
    return QCoreApplication::translate("KVLoginSession", text);
}

// The tray notices of the connection show this long.
constexpr int kTrayNoticeMs = 10000;
// The server's logout notice closes itself after this long.
constexpr int kKickedNoticeMs = 5000;

} // namespace

// Returns true when the message type belongs to this class, even if a registration answer was
// unmatched, and false to leave it to the caller.
bool KVLoginSession::receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kRegisterAnswer:
        // Only the answer to this client's own registration: any other changes nothing.
        if (KVPendingAnswers::instance()->take(KVSdkMsg::kRegisterAnswer, nSession))
            onRegisterAnswer(datagram);
        else
            kvUnmatchedAnswer(KVSdkMsg::kRegisterAnswer, nSession);
        return true;
    case KVSdkMsg::kConnectStatus:
        onConnectStatus(datagram);
        return true;
    case KVSdkMsg::kServerLogout:
        onServerLogout();
        return true;
    default:
        return false;
    }
}

void KVLoginSession::onRegisterAnswer(const QByteArray &datagram)
{
    const KVUserRegisterResponse reply(datagram);
    KVMineInfo *mine = KVMineInfo::instance();
    if (reply.nResultCode == 0) {
        m_host->emitLoginStatus(true);
        mine->bRegistered = true;
        mine->strQELDomainCode = reply.strUserDomainCode;
        mine->strQELDomainName = reply.strUserDomainName;
        mine->setUserTokenId(reply.strUserTokenID);
        // The page learns the outcome as code 0 for success; a final refusal below sends 1.
        m_host->sendToPage(KVPageMsg::kRegisterResult, QJsonObject{{QStringLiteral("code"), 0}});
        KVVideoSourceInfo::instance()->refreshCameraList();
        return;
    }
    mine->bRegistered = false;
    KV_LOG(KV_LOG_WARNING, "Register at the media server refused: %d", reply.nResultCode);
    if (reply.nResultCode == kAccountInUse) {
        const int answer = KVMessageBox::question(nullptr, tr("Question"), tr("Others has login. Do you want kick it out?"),
                                                  tr("Kick Out"), tr("No Kick"), 0, KVMessageBox::Centre);
        if (answer == QMessageBox::Ok) {
            registerAgainAfterKickOut(reply.strUserTokenID);
            // The page is told nothing yet, since the repeated registration will bring its own
            // answer. Clearing KVMineInfo here would remove the data that attempt needs.
            return;
        }
    }
    m_host->sendToPage(KVPageMsg::kRegisterResult, QJsonObject{{QStringLiteral("code"), 1}});
    KVMineInfo::instance()->clear();
    m_host->showWindow();
}

// Removes the other login by the token from the refused answer, then registers the same user again
// with the stored data.
void KVLoginSession::registerAgainAfterKickOut(const QString &kickTokenId)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    sdk->KickoutUser(currentPlaySession(), kickTokenId.toUtf8().constData(), kKickReason);
    // Read after the question: messages handled inside its loop may have changed the context.
    KVMineInfo *mine = KVMineInfo::instance();
    const KVUserInfo &user = mine->userInfo();
    const int session = currentPlaySession();
    // Has to come before Regist, or a fast answer would be treated as unmatched.
    KVPendingAnswers::instance()->expect(KVSdkMsg::kRegisterAnswer, session);
    sdk->Regist(session, user.strUserID.toUtf8().constData(), user.strUserName.toUtf8().constData(),
                mine->strQelIP.toUtf8().constData(), mine->nQelPort, kDeviceType, user.nPriority);
}

// Status 1 means reconnected, 0 reconnecting and -1 lost. Only -1 ends the session; other values
// are ignored.
void KVLoginSession::onConnectStatus(const QByteArray &datagram)
{
    const KVConnectStatusNotify notify(datagram);
    switch (notify.m_nConnectStatus) {
    case 1:
        m_host->showTrayMessage(tr("Information"), tr("Reconnect to server success."), kTrayNoticeMs);
        // The cast gives null if the application is of another class, and the signal is then
        // skipped.
        if (auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance()))
            emit app->qvfConnectStatusNotify(1);
        break;
    case 0:
        m_host->showTrayMessage(tr("Information"), tr("Reconnecting to server..."), kTrayNoticeMs);
        break;
    case -1:
        KV_LOG(KV_LOG_WARNING, "Connection to the server lost: the session ends");
        teardown(Lost);
        // Ends every loop, nested ones included; the run loop makes a new main window.
        QCoreApplication::exit(1);
        // Still runs, because exit() only tells the event loops to return and does not stop this
        // function.
        m_host->showTrayMessage(tr("Information"), tr("Disconnect, Please check netwrok or remote server close."),
                                kTrayNoticeMs);
        break;
    default:
        break;
    }
}

void KVLoginSession::onServerLogout()
{
    const KVUserInfo &user = KVMineInfo::instance()->userInfo();
    // Sent before teardown(), which clears KVMineInfo: user is a reference into it, so the codes
    // have to be read first.
    m_host->sendToPage(KVPageMsg::kKickedOut, QJsonObject{{QStringLiteral("domainCode"), user.strDomainCode},
                                                   {QStringLiteral("userCode"), user.strUserID}});
    teardown(Kicked);
    KVMessageBox::showMessage(nullptr, tr("Tip"), tr("You are kicked out, please login again."), kKickedNoticeMs,
                              KVMessageBox::BottomRight);
}

void KVLoginSession::teardown(Teardown occasion)
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // A kicked user who started the meeting stops it for good; in the other cases this client just
    // leaves it.
    if (occasion == Kicked && centre->isInitiater(centre->selfUser()))
        centre->stopMeeting(false);
    else
        centre->quitMeeting(false);
    m_host->closePlaybackWindow();
    KVSpeechTranscriberManager::instance()->stopChannel(nullptr);
    // After a lost connection the user data stays and UnRegist is not called. The logged-out
    // status goes out before stopMeetingReply, whereas on the other occasions it follows the
    // clearing of the user data.
    if (occasion == Lost)
        m_host->emitLoginStatus(false);
    emit centre->stopMeetingReply();
    if (occasion != Lost) {
        CKvPlayerSdk::instance()->UnRegist(currentPlaySession());
        KVMineInfo::instance()->clear();
        m_host->emitLoginStatus(false);
    }
    m_host->replaceDownloader();
}
