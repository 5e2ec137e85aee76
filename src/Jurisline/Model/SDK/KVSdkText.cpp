#include "Jurisline/Model/SDK/KVSdkText.h"

#include "Jurisline/KVLog.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// A log line holds 1 KB: only the head of a refused text is shown, so the reason after it fits.
constexpr int kLoggedTextBytes = 512;

} // namespace

bool kvSdkTopObject(const QByteArray &json, QJsonObject &top, QString &reason, int maxBytes)
{
    if (json.size() > maxBytes) {
        reason = QStringLiteral("text of %1 bytes is too long").arg(json.size());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        reason = error.errorString();
        return false;
    }
    top = doc.object();
    return true;
}

QByteArray kvSdkLoggedText(const QByteArray &json)
{
    return kvMaskSecrets(json.left(kLoggedTextBytes));
}

bool kvReadFloat(const QJsonValue &v, float &out)
{
    if (!v.isDouble())
        return false;
    out = static_cast<float>(v.toDouble());
    return true;
}

bool kvReadBool(const QJsonValue &v, bool &out)
{
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}
