#include "Jurisline/KVLog.h"

#include <QRegularExpression>
#include <QString>

namespace {
const char *const kSecretKeys[] = {"sessionId", "strToken", "strUserTokenID", "tokenId", "strPassword",
                                   "strDevicePassword"};
} // namespace

const char *kvNoPathFileName(const char *path)
{
    if (!path)
        return "";
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

QByteArray kvMaskSecrets(const QByteArray &json)
{
    bool any = false;
    for (const char *key : kSecretKeys) {
        if (json.contains(key)) {
            any = true;
            break;
        }
    }
    if (!any)
        return json;
    // "key" : "text" (escapes kept inside) or "key" : bare value.
    static const QRegularExpression plain(
        QStringLiteral("(\"(?:sessionId|strToken|strUserTokenID|tokenId|strPassword|strDevicePassword)\"\\s*:\\s*)"
                       "(\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}\\]\\s]+)"));
    // The same inside a JSON text carried as a string value: \"key\" : \"text\".
    static const QRegularExpression quoted(
        QStringLiteral("(\\\\\"(?:sessionId|strToken|strUserTokenID|tokenId|strPassword|strDevicePassword)\\\\\"\\s*:\\s*)"
                       "(\\\\\"[^\"\\\\]*(?:\\\\\"|$)|[^,}\\]\\s\\\\\"]+)"));
    QString text = QString::fromUtf8(json);
    text.replace(plain, QStringLiteral("\\1\"***\""));
    text.replace(quoted, QStringLiteral("\\1\\\"***\\\""));
    return text.toUtf8();
}
