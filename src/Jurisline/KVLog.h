// The client's log lines: every line goes through the SDK's QvfLog (log type 1) and starts
// with ", <file>,<line>: ". The file name is cut at the last '/' or '\'.
#ifndef JURISLINE_KVLOG_H_
#define JURISLINE_KVLOG_H_

#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QByteArray>

// The part of path behind its last '/' or '\'.
const char *kvNoPathFileName(const char *path);

// The text of an SDK datagram or a page message as logged: the SDK's masking
// (QVF_MSG::RedactJsonText): the value of every member whose name, its escapes decoded, speaks
// of a password, pwd, token, secret, key or key id, cookie, session id or authorisation becomes
// "***" (a string or a bare value; a value cut short is masked to the end), also inside JSON
// texts carried as strings; control bytes become '?'.
QByteArray kvMaskSecrets(const QByteArray &json);

enum KVLogLevel { KV_LOG_FINE = 0, KV_LOG_INFO = 1, KV_LOG_WARNING = 2, KV_LOG_ERROR = 3 };

#define KV_LOG(level, fmt, ...)                                                                   \
    CKvPlayerSdk::instance()->QvfLog(1, (level), ", %s,%d: " fmt, kvNoPathFileName(__FILE__), __LINE__, \
                                     ##__VA_ARGS__)

#endif // JURISLINE_KVLOG_H_
