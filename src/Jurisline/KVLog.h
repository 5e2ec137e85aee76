// The client's one logging statement, KV_LOG(where, format, ...), printf-style, on one of two
// channels by where:
//  - a level (KVLogLevel) makes a log line: it goes through the SDK's QvfLog (log type 1) into
//    its log file and starts with ", <file>,<line>: " (the file name cut at the last '/' or '\');
//  - an area's trace category (below, or one a file defines with Q_LOGGING_CATEGORY) makes a
//    trace: it goes to Qt's debug output under that category, so that a person turns one area's
//    on or off with QT_LOGGING_RULES, and never reaches the log file. While the category is off
//    its arguments are not evaluated.
// A trace that shows a value as Qt's debug stream writes it (a text or byte array in quotes, with
// its escapes; an enum by its name; a bool as true or false) passes kvDebugText(value).
#ifndef JURISLINE_KVLOG_H_
#define JURISLINE_KVLOG_H_

#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QByteArray>
#include <QDebug>
#include <QLoggingCategory>
#include <QString>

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

// Which channel a KV_LOG line takes: a trace category, or a level (no category).
using KVTraceCategory = const QLoggingCategory &(*)();
inline const QLoggingCategory *kvTraceOf(int) { return nullptr; }
inline const QLoggingCategory *kvTraceOf(KVTraceCategory category) { return &category(); }
inline int kvLevelOf(int level) { return level; }
inline int kvLevelOf(KVTraceCategory) { return KV_LOG_FINE; }

// Both branches are compiled for every line (and both check the format); the one the argument's
// type does not take is dropped by the compiler.
#define KV_LOG(where, fmt, ...)                                                                              \
    do {                                                                                                     \
        if (const QLoggingCategory *kvTrace_ = kvTraceOf(where)) {                                           \
            if (kvTrace_->isDebugEnabled())                                                                  \
                QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC,                   \
                               kvTrace_->categoryName())                                                     \
                    .debug(fmt, ##__VA_ARGS__);                                                              \
        } else {                                                                                             \
            CKvPlayerSdk::instance()->QvfLog(1, kvLevelOf(where), ", %s,%d: " fmt, kvNoPathFileName(__FILE__), \
                                             __LINE__, ##__VA_ARGS__);                                       \
        }                                                                                                    \
    } while (0)

// The value as Qt's debug stream writes it, in UTF-8.
template <class T>
QByteArray kvDebugText(const T &value)
{
    QString text;
    QDebug(&text) << value;
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text.toUtf8();
}

// Trace categories, on by default: start-up, the application and the main window; the embedded
// pages; the devices (checks, settings, capture devices); the Model's other services. A file may
// define a category of its own (the SDK's echo, the meeting window's and layout's diagnosis).
Q_DECLARE_LOGGING_CATEGORY(lcJurislineApp)
Q_DECLARE_LOGGING_CATEGORY(lcJurislineWeb)
Q_DECLARE_LOGGING_CATEGORY(lcJurislineDevices)
Q_DECLARE_LOGGING_CATEGORY(lcJurislineModel)

#endif // JURISLINE_KVLOG_H_
