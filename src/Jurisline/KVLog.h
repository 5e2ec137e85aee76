// The client's two channels. Log lines (KV_LOG) go through the SDK's QvfLog (log type 1) into
// its log file and start with ", <file>,<line>: " (the file name cut at the last '/' or '\').
// Traces go to Qt's debug output through a category of their area (qCDebug), so that a person
// turns one area's on or off with QT_LOGGING_RULES; they never reach the log file.
#ifndef JURISLINE_KVLOG_H_
#define JURISLINE_KVLOG_H_

#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QByteArray>
#include <QLoggingCategory>

// The part of path behind its last '/' or '\'.
const char *kvNoPathFileName(const char *path);

// The text of an SDK datagram or a page message as logged: the SDK's masking
// (QVF_MSG::RedactJsonText): the value of every member whose name, its escapes decoded, speaks
// of a password, pwd, token, secret, key or key id, cookie, session id or authorisation becomes
// "***" (a string or a bare value; a value cut short is masked to the end), also inside JSON
// texts carried as strings; control bytes become '?'.
QByteArray kvMaskSecrets(const QByteArray &json);

// text (an address, or a line naming addresses) as a log line shows it: every address keeps its
// scheme, host, port and first path segment, its user part and all behind that segment shown as
// "***" (LogMaskedUrl, orx/log/orx_log_mask.h): a play or download address names its key.
QByteArray kvMaskedUrl(const QString &text);

enum KVLogLevel { KV_LOG_FINE = 0, KV_LOG_INFO = 1, KV_LOG_WARNING = 2, KV_LOG_ERROR = 3 };

#define KV_LOG(level, fmt, ...)                                                                   \
    CKvPlayerSdk::instance()->QvfLog(1, (level), ", %s,%d: " fmt, kvNoPathFileName(__FILE__), __LINE__, \
                                     ##__VA_ARGS__)

// Trace categories, on by default: start-up, the application and the main window; the embedded
// pages; the devices (checks, settings, capture devices); the Model's other services.
Q_DECLARE_LOGGING_CATEGORY(lcJurislineApp)
Q_DECLARE_LOGGING_CATEGORY(lcJurislineWeb)
Q_DECLARE_LOGGING_CATEGORY(lcJurislineDevices)
Q_DECLARE_LOGGING_CATEGORY(lcJurislineModel)

#endif // JURISLINE_KVLOG_H_
