// The meeting centre's notices and the pass-through pipe over arbitrary server texts. The first
// byte picks the path: 0 a status notice (54447) walked over a meeting with joined and invited
// participants, 1 an invitation (54405) and its receipt, 2 to 4 the pipe's message, stored batch
// and answer through the pipe manager. Nothing crashes, and what the walk promises holds: the
// joined list holds only participants in the meeting, in role and sequence order, and every
// record is reported.
#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenterStatus.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// What the paths need of the SDK: the log and the network sends, all dropped (the receipts are
// checked to be JSON).
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
long CKvPlayerSdk::SendNetworkMessage(long, long, const char *json)
{
    if (QJsonDocument::fromJson(QByteArray(json)).isNull())
        std::abort();
    return 0;
}
long CKvPlayerSdk::SendNetworkMessageWithNoReply(long, long, const char *json)
{
    if (QJsonDocument::fromJson(QByteArray(json)).isNull())
        std::abort();
    return 0;
}
int currentPlaySession()
{
    static int session = 0;
    return ++session;
}
// No dispatch centre: the manager's connection fails and the target calls its slot itself. The
// centre's meta-object (its header is moc'ed into the target) names the signal the manager
// connects to.
KVDispatchCenter *KVDispatchCenter::instance() { return nullptr; }
bool KVDispatchCenter::event(QEvent *e) { return QObject::event(e); }
void KVDispatchCenter::deliverQueued() {}

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts (see kv_reply_fuzz).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct CountingSink : KVMeetingStatusSink {
    int changes = 0;
    int left = 0;
    void participantChanged(const KVMeetingUserInfo &) override { ++changes; }
    void selfLeft() override { ++left; }
};

KVMeetingUserInfo person(const char *id, const char *token, int sequence)
{
    KVMeetingUserInfo user;
    user.strUserDomainCode = QStringLiteral("d");
    user.strUserID = QString::fromLatin1(id);
    user.strUserTokenID = QString::fromLatin1(token);
    user.nSequence = sequence;
    user.nJoinStatus = 2;
    return user;
}

void walkStatus(const QByteArray &text)
{
    const KVMeetingStatusNotify status(text);
    KVMeetingInfo meeting;
    meeting.strDomainCode = QStringLiteral("md");
    meeting.strMeetingID = QStringLiteral("3");
    meeting.strMainUserDomainCode = QStringLiteral("d");
    meeting.strMainUserID = QStringLiteral("u1");
    meeting.strKeynoteSpeakerDomainCode = status.strKeynoteSpeakerDomainCode;
    meeting.strKeynoteSpeakerUserID = status.strKeynoteSpeakerUserID;
    meeting.lstJoinUser = {person("me", "t0", 1), person("u1", "t1", 2), person("u2", "t2", 3)};
    KVMeetingUserInfo invited = person("u3", "t3", 4);
    invited.nJoinStatus = 4;
    meeting.lstUnjoinUser = {invited};
    const KVMeetingUserInfo self = person("me", "t0", 0);
    CountingSink sink;
    kvWalkMeetingStatus(meeting, status.lstMeetingUser, self, sink);
    KVMeetingUserInfo speaker;
    speaker.strUserDomainCode = QStringLiteral("d");
    speaker.strUserID = QStringLiteral("u2");
    kvMoveParticipantRole(meeting, speaker, person("u1", "", 0), KV_ROLE_KEYNOTE_SPEAKER, sink);
    KVUserList calling;
    KVUserInfo clerk;
    clerk.strDomainCode = QStringLiteral("d");
    clerk.strUserID = QStringLiteral("u1");
    clerk.nServiceRoleType = 2;
    calling.append(clerk);
    kvApplyCallingRoles(meeting, calling);
    kvSortParticipants(meeting.lstJoinUser);
    kvSortParticipants(meeting.lstUnjoinUser);

    // Every record but the own departures is told.
    check(sink.changes >= status.lstMeetingUser.size() - sink.left);
    for (const KVMeetingUserInfo &user : meeting.lstJoinUser)
        check(user.nJoinStatus == 2);
    for (int i = 1; i < meeting.lstJoinUser.size(); ++i) {
        const KVMeetingUserInfo &a = meeting.lstJoinUser[i - 1];
        const KVMeetingUserInfo &b = meeting.lstJoinUser[i];
        check(a.nRoleType < b.nRoleType || (a.nRoleType == b.nRoleType && a.nSequence <= b.nSequence));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static int argc = 1;
    static char name[] = "kv_meeting_notice_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static KVTransPipeMsgManager *pipe = new KVTransPipeMsgManager;
    const QByteArray text(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));
    switch (data[0] % 5) {
    case 0:
        walkStatus(text);
        break;
    case 1: {
        const KVMeetingInviteNotify invite(text);
        check(QJsonDocument::fromJson(kvReceiptJson(invite.nMsgSessionID)).object().value("nMsgSessionID").toInt() ==
              invite.nMsgSessionID);
        break;
    }
    case 2:
        pipe->receiveSdkDatagram(54501, 1, text);
        break;
    case 3:
        pipe->receiveSdkDatagram(54515, 1, text);
        break;
    default: {
        KVSendMsgToUser msg(text);
        pipe->requestSendMsgToUser(msg, msg.nMsgSessionID);
        pipe->receiveSdkDatagram(54504, msg.nMsgSessionID, text);
        pipe->receiveSdkDatagram(54521, msg.nMsgSessionID, text);
        break;
    }
    }
    return 0;
}
