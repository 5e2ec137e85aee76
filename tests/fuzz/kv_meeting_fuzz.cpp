// Meeting answers, notifications and the meeting reader over arbitrary server texts: nothing
// crashes, and what the readers promise holds whatever the text (participants sorted into the
// right list, role bits only for named people, status entries in sequence order, every listed
// meeting under the list's domain code).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/KVMeetingInterface.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK here: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
int currentPlaySession()
{
    return 1;
}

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

void checkMeeting(const KVMeetingInfo &m)
{
    for (const KVMeetingUserInfo &u : m.lstJoinUser)
        check(u.nJoinStatus == 2);
    for (const KVMeetingUserInfo &u : m.lstUnjoinUser) {
        check(u.nJoinStatus != 2);
        if (u.strUserDomainCode.isEmpty() || u.strUserID.isEmpty())
            check(u.nRoleFlags == 0);
    }
    for (const KVMeetingUserInfo &u : m.lstJoinUser)
        if (u.strUserDomainCode.isEmpty() || u.strUserID.isEmpty())
            check(u.nRoleFlags == 0);
    check(m.nSelfCameraAuth == 1 && m.nListenStatus == 0);
}

void readAnswers(const QByteArray &text)
{
    KVMeetingStartResponse start(text);
    KVMeetingJoinResponse join(text);
    KVMeetingInviteResponse invite(text);
    KVMeetingLiveUrlResponse live(text);
    KVMeetingKickoutResponse kick(text);
    KVMeetingQuitResponse quit(text);
    KVMeetingStopResponse stop(text);
    KVMeetingInfoResponse info(text);
    checkMeeting(info.meetingInfo);
    KVMeetingDelResponse del(text);
    KVMeetingMuteSetResponse mute(text);
    KVReservedMeetingResponse reserved(text);
    KVMeetingRaiseHandResponse hand(text);
    KVMeetingBeginRecordResponse begin(text);
    KVMeetingCancelInviteResponse cancel(text);
    KVMeetingSpeakerSetResponse speaker(text);
    KVMeetingMicroUpdateResponse micro(text);
    KVGetMeetingDesktopShareAuthRsp share(text);
    MeetingKeepAliveResp alive(text);
    MeetingRecordResp record(text);
    KVMeetingEndRecordResponse end(text);
    // Every answer reads the common part alike.
    check(join.nResultCode == record.nResultCode && join.nMsgType == info.nMsgType);

    KVMeetingListResponse list;
    list.parse(text);
    for (const KVMeetingInfo &m : list.lstMeetingInfo) {
        check(m.strDomainCode == list.strDomainCode);
        checkMeeting(m);
    }
}

void readNotifications(const QByteArray &text)
{
    KVMeetingInviteNotify invite(text);
    KVMeetingInviteNotify kept(invite);
    kept.clear();
    check(kept.nMsgSessionID == -1 && !kept.nSynthesise);
    KVMeetingInviteReplyNotify reply(text);
    KVMeetingInviteCancelNotify cancel(text);
    KVMeetingKickoutNotify kick(text);
    KVMeetingHandRaiseNotify hand(text);
    TurnOnOffCameraNotify camera(text);
    MeetingMsgNotify msg(text);
    KVMeetingStatusNotify status(text);
    for (int i = 1; i < status.lstMeetingUser.size(); ++i)
        check(status.lstMeetingUser[i - 1].nSequence <= status.lstMeetingUser[i].nSequence);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));
    readAnswers(text);
    readNotifications(text);

    // The meeting reader over the object and over each object it lists, as the list answer and
    // the meeting centre hand them.
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (doc.isObject()) {
        KVMeetingInfo m;
        m.fromJson(doc.object());
        checkMeeting(m);
        KVMeetingInfo again(m);
        again = static_cast<const KVMeetingBaseInfo &>(m);
        check(again.lstJoinUser.size() == m.lstJoinUser.size());
        for (const QJsonValue &v : doc.object())
            if (v.isArray())
                for (const QJsonValue &e : v.toArray()) {
                    KVMeetingUserInfo u;
                    u.fromJson(e.toObject());
                    check(!(u == u) || u.isValid() || !u.strUserDomainCode.isEmpty());
                    KVMeetingUserInfoEx ex(u);
                    check(!(ex < ex));
                }
    }
    return 0;
}
