#include "Jurisline/Model/KVMeetingInterfaceReading.h"

#include "Jurisline/KVLog.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// A meeting text beyond this is refused as unreadable (a list of 1,000 meetings of 50
// participants is about 15 MB).
constexpr int kMaxMeetingTextBytes = 64 * 1024 * 1024;
// Only the head of a refused text is logged; the log line holds 1 KB.
constexpr int kLoggedTextBytes = 1024;

} // namespace

namespace kvmeeting {

bool readTop(const QByteArray &json, const char *what, const char *file, int line, QJsonObject &top)
{
    QString reason;
    if (json.size() > kMaxMeetingTextBytes) {
        reason = QStringLiteral("text of %1 bytes is too long").arg(json.size());
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        if (error.error == QJsonParseError::NoError) {
            top = doc.object();
            return true;
        }
        reason = error.errorString();
    }
    CKvPlayerSdk::instance()->QvfLog(1, KV_LOG_ERROR, ", %s,%d: %s(%s) error:%s", kvNoPathFileName(file), line,
                                     what, kvMaskSecrets(json.left(kLoggedTextBytes)).constData(),
                                     reason.toUtf8().constData());
    return false;
}

} // namespace kvmeeting
