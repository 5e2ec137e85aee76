// Random SDK datagrams through the client's log masking: it never crashes, and in a well-formed
// JSON text no plain value of a member whose name holds "password" (any case) survives.
#include <QByteArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/KVLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QByteArray masked = kvMaskSecrets(json);
    if (QJsonDocument::fromJson(json).isNull())
        return 0;
    static const QRegularExpression leaked(QStringLiteral("\"[A-Za-z_]*[Pp][Aa][Ss][Ss][Ww][Oo][Rr][Dd][A-Za-z_]*\"\\s*:\\s*\"(?!\\*\\*\\*\")[A-Za-z0-9]+\""));
    if (QString::fromUtf8(masked).contains(leaked))
        std::abort();
    return 0;
}
