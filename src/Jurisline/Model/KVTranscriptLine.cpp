/*
 * Reads a broadcast transcript line from JSON and decides whether it belongs in the current
 * hearing. The reader fills a local line and hands it over only when the content is accepted; the
 * filter then works on that line, its sender and the joined participants.
 */
#include "Jurisline/Model/KVTranscriptLine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Leaves out and present alone unless the value is a text. An empty text counts as present, so an
// empty "meetingId" must still equal the current id.
void readText(const QJsonObject &o, const char *key, QString &out, bool *present = nullptr)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return;
    out = v.toString().left(kMaxLineChars);
    if (present)
        *present = true;
}

} // namespace

bool kvReadTranscriptContent(const QByteArray &content, KVTranscriptLine &line)
{
    if (content.size() > kMaxTranscriptContentBytes)
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue type = o.value(QLatin1String("nType"));
    if (!type.isDouble())
        return false; // "nType" as text or absent: not a line
    KVTranscriptLine read;
    // toInt gives -1 for a number that is no whole int, so 2.5 is refused just like a sent -1.
    read.nType = type.toInt(-1);
    if (read.nType == -1)
        return false;
    const QJsonValue index = o.value(QLatin1String("index"));
    if (index.isDouble())
        read.nIndex = index.toInt();
    readText(o, "taskId", read.strTaskId);
    readText(o, "msg", read.strMsg);
    readText(o, "userId", read.strUserId);
    readText(o, "meetingId", read.strMeetingId, &read.bHasMeetingId);
    line = read;
    return true;
}

bool kvTranscriptLineShown(const KVTranscriptLine &line, const QString &currentMeetingId, const KVKey &sender,
                           const KVMeetingUserList &joined)
{
    // Equal, not contained: a line of hearing 12 does not belong in hearing 112.
    if (line.bHasMeetingId && line.strMeetingId != currentMeetingId)
        return false;
    if (sender.strID.isEmpty())
        return false;
    // Both parts must match, since the same user id can occur in two domains.
    for (const KVMeetingUserInfo &user : joined) {
        if (user.strUserID == sender.strID && user.strUserDomainCode == sender.strDomainCode)
            return true;
    }
    return false;
}
