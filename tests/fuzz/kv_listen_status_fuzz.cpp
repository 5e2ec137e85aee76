// The server's custom meeting information over arbitrary texts, through the two steps the
// meeting centre runs on it: setting or clearing a participant's listen status (what the
// centre sends) and reading every joined participant's status (what it keeps). Nothing
// crashes; a sent text is always an array in which the participant is listed as asked; a kept
// text holds only non-zero entries of joined participants.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/KVCustomMeetingInfo.h"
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

KVMeetingUserInfo joined(const char *id, const char *domain)
{
    KVMeetingUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strUserDomainCode = QString::fromLatin1(domain);
    return user;
}

// How many entries of the array name the user, and how many of those say listenStatus 1.
void countEntries(const QString &text, const QString &id, const QString &domain, int &named, int &listening)
{
    named = listening = 0;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        if (o.value("userId").toString() != id || o.value("domainCode").toString() != domain || !v.isObject())
            continue;
        ++named;
        if (o.value("information").toObject().value("listenStatus").toInt() == 1)
            ++listening;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const bool status = data[0] & 1;
    const QString stored = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QString id = QStringLiteral("u7"), domain = QStringLiteral("D1");

    const QString sent = kvListenStatusArray(stored, id, domain, status);
    const QJsonDocument doc = QJsonDocument::fromJson(sent.toUtf8());
    check(doc.isArray());
    int named = 0, listening = 0;
    countEntries(sent, id, domain, named, listening);
    if (status)
        check(named == 0);
    else
        check(named >= 1 && listening == named);

    KVMeetingUserList users{joined("u7", "D1"), joined("u8", "D1"), joined("u7", "D2")};
    QList<int> changed;
    QString kept;
    if (kvApplyListenStatus(stored, users, changed, kept)) {
        for (const QJsonValue &v : QJsonDocument::fromJson(kept.toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            check(o.value("information").toObject().value("listenStatus").toInt() != 0 ||
                  o.value("information").toObject().value("listenStatus").toDouble() != 0);
            bool member = false;
            for (const KVMeetingUserInfo &u : users)
                member = member || (o.value("userId").toString() == u.strUserID &&
                                    o.value("domainCode").toString() == u.strUserDomainCode);
            check(member);
        }
        for (int i : changed)
            check(i >= 0 && i < users.size() && users[i].nListenStatus != -1000000);
    }
    // What the centre sends, read back: the participant's status is as it was set.
    KVMeetingUserList again{joined("u7", "D1")};
    QList<int> changedAgain;
    check(kvApplyListenStatus(sent, again, changedAgain, kept));
    check(again[0].nListenStatus == (status ? 0 : 1));
    return 0;
}
