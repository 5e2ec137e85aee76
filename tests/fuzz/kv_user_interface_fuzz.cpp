// The user service's readers over arbitrary texts, the first byte choosing the class: the four
// directory replies, the one-user and multi-user messages, the content envelope, the force
// capture answer, the user status notice, the recording replies 423 and 419, and the login,
// password change and registration answers. Nothing crashes; lists and the envelope's content
// stay within their caps; a copy of a message leaves its batch behind; what a message or an
// envelope writes reads back to the same fields; the status is the one its flags give.
#include <QByteArray>
#include <QJsonDocument>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVSdkText.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK: a sink that formats and drops the line, so
// every format is checked against its values.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
}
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

// Qt writes a lone surrogate as a replacement character: such texts do not read back equal.
bool writable(std::initializer_list<QString> texts)
{
    for (const QString &t : texts)
        if (!t.isValidUtf16())
            return false;
    return true;
}

void messageToUser(const QByteArray &text)
{
    const KVSendMsgToUser read(text);
    check(read.listMsg.size() <= kKVUserListMaxElements);
    const KVSendMsgToUser copy(read);
    check(copy.listMsg.isEmpty() && copy.strMsg == read.strMsg && copy.strUserID == read.strUserID);
    QByteArray body;
    copy.toJson(body);
    check(QJsonDocument::fromJson(body).object().size() == 6);
    const KVSendMsgToUser back(body);
    check(!writable({read.strMsg, read.strUserDomainCode, read.strUserID}) || back.nMsgSessionID == read.nMsgSessionID && back.strMsg == read.strMsg &&
          back.nImportant == read.nImportant && back.strUserDomainCode == read.strUserDomainCode &&
          back.strUserID == read.strUserID && back.nGroupType == read.nGroupType);
}

void messageToUsers(const QByteArray &text)
{
    const KVSendMsgToMutilUsers read(text);
    check(read.listUser.size() <= kKVUserListMaxElements);
    QByteArray body;
    read.toJson(body);
    const KVSendMsgToMutilUsers back(body);
    bool plain = writable({read.strMsg});
    for (const KVKey &key : read.listUser)
        plain = plain && writable({key.strDomainCode, key.strID});
    check(!plain || back.strMsg == read.strMsg && back.nImportant == read.nImportant && back.listUser == read.listUser);
}

void envelope(const QByteArray &text)
{
    const KVUserCommonMsgReq read(text);
    check(read.content.size() <= kKVEnvelopeContentMaxChars);
    check(read.sessionUserList.size() <= kKVUserListMaxElements);
    QByteArray body("kept");
    read.toJson(body);
    const KVUserCommonMsgReq back(body);
    const bool plain = writable({read.content, read.sessionID, read.fromUserId});
    check(!plain || back.type == read.type && back.content == read.content && back.sessionID == read.sessionID &&
          back.fromUserId == read.fromUserId && back.groupType == read.groupType &&
          back.sessionUserList.size() == read.sessionUserList.size());
    check(read.time.isValid() ? back.time == read.time : back.time.toSecsSinceEpoch() == 0);
}

void status(const QByteArray &text)
{
    const KVUserStatusNotify n(text);
    const int expected = n.bMeeting ? 4 : n.bTalkback ? 3 : n.bCapture ? 2 : n.bOnline ? 1 : 0;
    check(n.nStatus == expected);
}

void records(const QByteArray &text)
{
    const KVMeetingRecordRsp reply(text);
    check(reply.playbackUrlInfoList.size() <= kKVSdkListMaxElements);
    int spans = 0;
    for (const PlaybackMeetingUrlInfo &entry : reply.playbackUrlInfoList)
        spans += entry.playbackTimeInfo.size();
    check(spans <= kKVMeetingRecordMaxSpans);
    const KVMeetingRecordInfoRsp info(text);
    check(info.playbackUrlInfo.nRecordID == 0 && info.playbackUrlInfo.playbackTimeInfo.isEmpty());
}

void directory(int which, const QByteArray &text)
{
    switch (which) {
    case 0: {
        KVDepartmentListResponse r;
        r.strDomainCode = QStringLiteral("court");
        r.parse(text);
        check(r.departments.size() <= kKVUserListMaxElements);
        for (auto it = r.departments.cbegin(); it != r.departments.cend(); ++it)
            check(it.key() == it->key() && it->strDomainCode == QStringLiteral("court"));
        break;
    }
    case 1: {
        KVUserListResponse r;
        r.parse(text);
        check(r.userList.size() <= kKVUserListMaxElements);
        break;
    }
    case 2: {
        KVUserInfoResponse r;
        r.parse(text);
        break;
    }
    default: {
        KVTerminalListResponse r;
        r.parse(text);
        check(r.clientList.size() <= kKVUserListMaxElements);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));
    switch (data[0] % 12) {
    case 0:
    case 1:
    case 2:
    case 3:
        directory(data[0] % 12, text);
        break;
    case 4:
        messageToUser(text);
        break;
    case 5:
        messageToUsers(text);
        break;
    case 6:
        envelope(text);
        break;
    case 7: {
        const KVForceCaptureResponse r(text);
        (void)r.nMsgSessionID;
        break;
    }
    case 8:
        status(text);
        break;
    case 9:
        records(text);
        break;
    case 10: {
        const KVUserLoginResponse login(text);
        (void)login.nQelPort;
        const KVUserPasswordModResponse mod(text);
        (void)mod.nResultCode;
        break;
    }
    default: {
        const KVUserRegisterResponse reg(text);
        (void)reg.strUserTokenID;
        break;
    }
    }
    return 0;
}
