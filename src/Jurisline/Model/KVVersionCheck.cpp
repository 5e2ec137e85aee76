/*
 * Decides whether an announced client version should be offered as an update. kvParseVersionAnswer
 * turns the downloaded bytes into a KVVersionAnswer, passing the digest through
 * kvNormalizedSha256, and kvUpdateOffered then relies on kvCompareVersion for the order of two
 * version texts. That comparison works in layers: parts between dots, then runs of digits or other
 * characters within a part, then digits by value. No state is kept between calls.
 */
#include "Jurisline/Model/KVVersionCheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace {

// Accepts lower-case hex only, so kvNormalizedSha256 must lower the text before calling it.
bool isHexDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// Compares two runs of decimal digits by value, without converting (any length).
int compareDigits(const QStringRef &a, const QStringRef &b)
{
    // Leading zeros are skipped but the last digit stays, so "000" still compares as "0". After
    // that the longer run is the larger number, and runs of equal length order as text: "007"
    // against "12" is one digit against two, giving -1.
    int i = 0, j = 0;
    while (i < a.size() - 1 && a.at(i) == QLatin1Char('0'))
        ++i;
    while (j < b.size() - 1 && b.at(j) == QLatin1Char('0'))
        ++j;
    const int la = a.size() - i, lb = b.size() - j;
    if (la != lb)
        return la < lb ? -1 : 1;
    const int c = a.mid(i).compare(b.mid(j));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Walks both texts run by run, each run being all ASCII digits or free of them. For "B29" and "B3"
// the "B" runs tie, then 29 against 3 gives 1.
int comparePart(const QString &a, const QString &b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // QChar::isDigit also accepts digits of other scripts, whose zeros compareDigits would not
        // strip, hence the ASCII limit.
        const bool da = a.at(i).isDigit() && a.at(i).unicode() < 128;
        const bool db = b.at(j).isDigit() && b.at(j).unicode() < 128;
        int ei = i, ej = j;
        while (ei < a.size() && (a.at(ei).isDigit() && a.at(ei).unicode() < 128) == da)
            ++ei;
        while (ej < b.size() && (b.at(ej).isDigit() && b.at(ej).unicode() < 128) == db)
            ++ej;
        const QStringRef ra = a.midRef(i, ei - i), rb = b.midRef(j, ej - j);
        int c;
        if (da && db) {
            c = compareDigits(ra, rb);
        } else {
            // A version differing only in case is the same version.
            c = ra.compare(rb, Qt::CaseInsensitive);
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (c != 0)
            return c;
        i = ei;
        j = ej;
    }
    // One text ran out while the rest tied, so the one with something left is newer: "3b" comes
    // after "3".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

bool kvParseVersionAnswer(const QByteArray &body, KVVersionAnswer &out, QString *error)
{
    // Reset before any check, so a refused body leaves an empty answer instead of the caller's
    // earlier one.
    out = KVVersionAnswer();
    if (body.size() > KV_VERSION_ANSWER_MAX) {
        if (error)
            *error = QStringLiteral("version answer too long");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not an object");
        return false;
    }
    const QJsonObject obj = doc.object();
    const QJsonValue name = obj.value(QLatin1String("versionName"));
    if (name.isString())
        out.versionName = name.toString();
    const QJsonValue path = obj.value(QLatin1String("path"));
    if (path.isString())
        out.path = path.toString();
    out.sha256 = kvNormalizedSha256(obj.value(QLatin1String("sha256")).toString());
    const QJsonValue message = obj.value(QLatin1String("message"));
    if (message.isString())
        out.message = message.toString();
    const QJsonValue forced = obj.value(QLatin1String("isForcedUpdate"));
    if (forced.isDouble()) {
        out.hasForced = true;
        // Values of 1 and above force the update; 0, -1 and 0.5 set hasForced but leave forced
        // false.
        out.forced = forced.toDouble() >= 1;
    }
    return true;
}

int kvCompareVersion(const QString &a, const QString &b)
{
    if (a == b)
        return 0;
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    // Shared parts decide before the number of parts does: "1.3" beats "1.2.9" at the second part,
    // while "1.2" loses to "1.2.1" only because it is shorter.
    const int n = qMin(pa.size(), pb.size());
    for (int k = 0; k < n; ++k) {
        const int c = comparePart(pa.at(k), pb.at(k));
        if (c != 0)
            return c;
    }
    if (pa.size() != pb.size())
        return pa.size() > pb.size() ? 1 : -1;
    // Equal by value but different texts ("1.01" and "1.1"): neither is older.
    return 0;
}

QString kvNormalizedSha256(const QString &text)
{
    const QString digest = text.trimmed().toLower();
    return isHexDigest(digest) ? digest : QString();
}

bool kvUpdateOffered(const QString &running, const QString &announced, const QString &downloadUrl)
{
    if (running.isEmpty() || announced.isEmpty() || !downloadUrl.contains(QLatin1String(".exe")))
        return false;
    return kvCompareVersion(running, announced) < 0;
}

bool kvIsSafeVersionName(const QString &name)
{
    // Refusing a leading dot also rules out "." and "..", which name directories.
    if (name.isEmpty() || name.size() > 128 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        // Spelled-out ASCII ranges keep out path separators, colons, blanks and letters of other
        // scripts.
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
