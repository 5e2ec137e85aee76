/*
 * Turns the JSON text of page messages into typed fields. Each constructor runs its class's parse,
 * which resets bValid, sends the text through kvParsePageText and, if that fails, logs a masked
 * line and returns with the fields untouched. Otherwise the typed readers fill the fields key by
 * key and bValid is set last, so it vouches for the document and not for the presence of a key.
 */
#include "Jurisline/Model/KVParseInterface.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVVersionCheck.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

bool kvReadJsonInt(const QJsonValue &v, int &out)
{
    // A missing key arrives here as an undefined value and fails this test, as does a number sent
    // as a string.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined. 8080.0 gives 8080; 1.5 and 3000000000 give 0 and still return true.
    if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
        d <= std::numeric_limits<int>::max())
        out = static_cast<int>(d);
    else
        out = 0;
    return true;
}

bool kvReadJsonString(const QJsonValue &v, QString &out)
{
    // Without this test toString would yield an empty string for a number or a missing key and
    // wipe what out held.
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool kvParsePageText(const QByteArray &text, QJsonObject &obj, QString &error)
{
    // Checked before parsing, so an oversized text costs no parse; one of exactly the limit still
    // passes. On either failure obj is left alone.
    if (text.size() > kKVPageTextMaxBytes) {
        error = QStringLiteral("text of %1 bytes is over the limit of %2").arg(text.size()).arg(kKVPageTextMaxBytes);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return false;
    }
    // A top-level array gives an empty object here, so such a text succeeds and the caller simply
    // finds no keys.
    obj = doc.object();
    return true;
}

namespace {

inline void readString(const QJsonObject &o, const char *key, QString &out)
{
    kvReadJsonString(o.value(QLatin1String(key)), out);
}

inline void readInt(const QJsonObject &o, const char *key, int &out)
{
    kvReadJsonInt(o.value(QLatin1String(key)), out);
}

// The received text goes to the log masked (a login carries the session id) and cut short.
QByteArray loggedText(const QByteArray &text)
{
    // A text refused for its size is logged too, so the cut comes first and the masking handles at
    // most 4096 bytes.
    return kvMaskSecrets(text.left(4096));
}

} // namespace

KVNetTestJsToCsParse::KVNetTestJsToCsParse(const QByteArray &text, QObject *parent) : KVParseInterface(parent)
{
    // Inside a constructor the virtual call resolves to this class's own parse; an override in a
    // derived class would not run.
    parse(text);
}

void KVNetTestJsToCsParse::parse(const QByteArray &text)
{
    bValid = false;
    QJsonObject o;
    QString error;
    if (!kvParsePageText(text, o, error)) {
        KV_LOG(KV_LOG_ERROR, "Parse NetTest JsToCs response(%s) error:%s", loggedText(text).constData(),
               error.toUtf8().constData());
        return;
    }
    QString s;
    // Read through a local string because the field is a QUrl; url changes only when the key holds
    // a string.
    if (kvReadJsonString(o.value(QLatin1String("url")), s))
        url = QUrl(s, QUrl::TolerantMode);
    bValid = true;
}

KVClientUpdateJsToCsParse::KVClientUpdateJsToCsParse(const QByteArray &text, QObject *parent)
    : KVParseInterface(parent)
{
    parse(text);
}

void KVClientUpdateJsToCsParse::parse(const QByteArray &text)
{
    bValid = false;
    QJsonObject o;
    QString error;
    if (!kvParsePageText(text, o, error)) {
        KV_LOG(KV_LOG_ERROR, "Parse ClientUpdate JsToCs response(%s) error:%s", loggedText(text).constData(),
               error.toUtf8().constData());
        return;
    }
    readString(o, "versionCode", strVersionCode);
    readString(o, "versionName", strVersionName);
    readString(o, "message", strMessage);
    readString(o, "path", strPath);
    int forced = 0;
    // Only a JSON number counts: 1 or 2 forces the update, 0 does not, and the literal true leaves
    // the flag as it was.
    if (kvReadJsonInt(o.value(QLatin1String("isForcedUpdate")), forced))
        bForcedUpdate = forced != 0;
    QString digest;
    readString(o, "sha256", digest);
    // Assigned on each successful parse, unlike the fields above: digest starts empty, so an
    // earlier digest does not outlive a text without one.
    strSha256 = kvNormalizedSha256(digest);
    bValid = true;
}

KVWndSizeJsToCsParse::KVWndSizeJsToCsParse(const QByteArray &text, QObject *parent) : KVParseInterface(parent)
{
    parse(text);
}

void KVWndSizeJsToCsParse::parse(const QByteArray &text)
{
    bValid = false;
    QJsonObject o;
    QString error;
    if (!kvParsePageText(text, o, error)) {
        KV_LOG(KV_LOG_ERROR, "Parse WndSize JsToCs response(%s) error:%s", loggedText(text).constData(),
               error.toUtf8().constData());
        return;
    }
    readInt(o, "winType", nWinType);
    readInt(o, "width", nWidth);
    readInt(o, "height", nHeight);
    bValid = true;
}

KVLoginJsToCsParse::KVLoginJsToCsParse(const QByteArray &text, QObject *parent) : KVParseInterface(parent)
{
    parse(text);
}

void KVLoginJsToCsParse::parse(const QByteArray &text)
{
    bValid = false;
    QJsonObject o;
    QString error;
    if (!kvParsePageText(text, o, error)) {
        KV_LOG(KV_LOG_ERROR, "Parse Login JsToCs response(%s) error:%s", loggedText(text).constData(),
               error.toUtf8().constData());
        return;
    }
    const QJsonValue user = o.value(QLatin1String("user"));
    // The two blocks are independent: without a user object the media server is still read, and
    // the record still becomes valid.
    if (user.isObject()) {
        const QJsonObject u = user.toObject();
        readString(u, "domainCode", strDomainCode);
        readString(u, "name", strName);
        readString(u, "phoneNum", strPhoneNum);
        readString(u, "imgUrl", strImgUrl);
        readInt(u, "isIpcPermission", nIpcPermission);
        readString(u, "userCode", strUserCode);
        readString(u, "sessionId", strSessionId);
    }
    const QJsonValue server = o.value(QLatin1String("mediaServer"));
    if (server.isObject()) {
        const QJsonObject m = server.toObject();
        readString(m, "ip", strQelIP);
        // Held as an int, while KVMineInfo::nQelPort is a quint16: a value outside 0..65535 would
        // wrap when copied there.
        readInt(m, "port", nQelPort);
        readString(m, "domainCode", strQELDomainCode);
        readString(m, "httpUrl", strQelHttpUrl);
    }
    bValid = true;
}
