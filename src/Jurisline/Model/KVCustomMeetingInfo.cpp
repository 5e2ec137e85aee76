/*
 * Keeps each participant's listen status inside the meeting's custom information text. Both public
 * functions turn the stored text into an array through readArray, match entries by user and domain
 * code together, and write compact JSON back. kvListenStatusArray edits one participant's entry
 * and tolerates unreadable text, while kvApplyListenStatus gives up on it before touching its
 * outputs. No state is kept between calls.
 */
#include "Jurisline/Model/KVCustomMeetingInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString text(const QJsonObject &obj, const char *key)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The size limit is checked on the UTF-8 bytes, before the parser runs. Valid JSON that is not an
// array sets parsed to true and still gives an empty array.
QJsonArray readArray(const QString &stored, bool *parsed)
{
    const QByteArray bytes = stored.toUtf8();
    if (bytes.size() > kMaxCustomMeetingInfoBytes) {
        *parsed = false;
        return QJsonArray();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    *parsed = error.error == QJsonParseError::NoError;
    return doc.array();
}

} // namespace

QString kvListenStatusArray(const QString &stored, const QString &userId, const QString &domainCode, bool status)
{
    bool parsed = false;
    QJsonArray entries = readArray(stored, &parsed);
    const QJsonObject listening{{QStringLiteral("listenStatus"), 1}};
    bool matched = false;
    // The index advances only when an entry stays, because removeAt moves the next one into
    // position i. Duplicates are therefore all handled.
    for (int i = 0; i < entries.size();) {
        const QJsonObject entry = entries.at(i).toObject();
        if (!entries.at(i).isObject() || text(entry, "domainCode") != domainCode || text(entry, "userId") != userId) {
            ++i;
            continue;
        }
        matched = true;
        if (status) {
            entries.removeAt(i);
            continue;
        }
        QJsonObject updated = entry;
        // Replaces the whole information object, while the entry's other keys survive.
        updated.insert(QStringLiteral("information"), listening);
        entries.replace(i, updated);
        ++i;
    }
    if (!matched && !status) {
        entries.append(QJsonObject{{QStringLiteral("information"), listening},
                                   {QStringLiteral("userId"), userId},
                                   {QStringLiteral("domainCode"), domainCode}});
    }
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

bool kvApplyListenStatus(const QString &stored, KVMeetingUserList &joined, QList<int> &changed, QString &kept)
{
    bool parsed = false;
    const QJsonArray entries = readArray(stored, &parsed);
    if (!parsed)
        return false;
    QList<QJsonObject> objects;
    for (const QJsonValue &v : entries) {
        if (v.isObject())
            objects.append(v.toObject());
    }
    QJsonArray keep;
    for (int i = 0; i < joined.size(); ++i) {
        KVMeetingUserInfo &user = joined[i];
        int status = 0;
        for (const QJsonObject &o : objects) {
            if (text(o, "userId") != user.strUserID || text(o, "domainCode") != user.strUserDomainCode)
                continue;
            const QJsonValue info = o.value(QLatin1String("information"));
            const QJsonValue listen = info.toObject().value(QLatin1String("listenStatus"));
            if (!info.isObject() || !listen.isDouble())
                continue;
            // With several usable entries for one user the last decides: 0 followed by 1 gives 1.
            status = listen.toInt();
            if (status != 0)
                keep.append(o);
        }
        if (user.nListenStatus != status) {
            user.nListenStatus = status;
            changed.append(i);
        }
    }
    kept = QString::fromUtf8(QJsonDocument(keep).toJson(QJsonDocument::Compact));
    return true;
}
