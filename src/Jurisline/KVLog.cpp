/*
 * Defines the client's logging categories and prepares text for log lines: a source path cut to
 * its file name, and JSON or a URL with its secrets masked by the SDK's helpers.
 */
#include "Jurisline/KVLog.h"

#include "orx/log/orx_log_mask.h"
#include "qvf/message/qvf_carrier_msg.h"

#include <limits>

Q_LOGGING_CATEGORY(lcJurislineApp, "jurisline.app")
Q_LOGGING_CATEGORY(lcJurislineWeb, "jurisline.web")
Q_LOGGING_CATEGORY(lcJurislineDevices, "jurisline.devices")
Q_LOGGING_CATEGORY(lcJurislineModel, "jurisline.model")

const char *kvNoPathFileName(const char *path)
{
    if (!path)
        return "";
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    // Points into the caller's string, so it lives only as long as path; a path ending in a
    // separator gives an empty name.
    return name;
}

QByteArray kvMaskSecrets(const QByteArray &json)
{
    // The SDK's masking, so that both log paths hide the same names and show them as
    // LogMaskedSecret (orx/log/orx_log_mask.h) does; callers cap the text.
    const COrxString shown = QVF_MSG::RedactJsonText(json.constData(), static_cast<unsigned>(json.size()),
                                                     std::numeric_limits<int>::max());
    // Copies the bytes, because shown is destroyed on return.
    return QByteArray(shown.c_str(), static_cast<int>(shown.length()));
}

QByteArray kvMaskedUrl(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is counted in UTF-8 bytes, which can exceed text.size().
    const COrxString shown = LogMaskedUrl(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return QByteArray(shown.c_str(), static_cast<int>(shown.length()));
}
