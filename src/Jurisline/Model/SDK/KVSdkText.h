// What every reader of an SDK notice or result shares: the text (capped) parsed into its top
// object, and the text as an ERROR line shows it. Each reader logs its own line, so the line
// carries the reader's file and line and its own wording. GUI thread only (no state).
#ifndef JURISLINE_MODEL_SDK_KVSDKTEXT_H_
#define JURISLINE_MODEL_SDK_KVSDKTEXT_H_

#include "Jurisline/KVLog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// An SDK message beyond this is refused as unreadable (a real one is a few kilobytes).
constexpr int kKVSdkTextMaxBytes = 4 * 1024 * 1024;
// Lists of QObject records (alarm linkages, extension parameters) stop after this many
// elements: a text within the cap could otherwise make hundreds of megabytes of objects.
constexpr int kKVSdkListMaxElements = 1024;

// The top object of json (an empty one for a top level that is not an object), or false with
// the reason: not JSON, or longer than the cap (the SDK's unless a reader names its own).
bool kvSdkTopObject(const QByteArray &json, QJsonObject &top, QString &reason, int maxBytes = kKVSdkTextMaxBytes);
// The head of json with its secrets masked, as it goes into a log line.
QByteArray kvSdkLoggedText(const QByteArray &json);
// A JSON number as a float field: the double narrowed; false (out untouched) for another kind.
bool kvReadFloat(const QJsonValue &v, float &out);
// A JSON true or false; false (out untouched) for another kind.
bool kvReadBool(const QJsonValue &v, bool &out);

// Declares top and parses json into it; on failure logs the reader's ERROR line
// ", <file>,<line>: <what>(<text>) error:<reason>" and returns from the calling reader.
#define KV_SDK_TOP_OR_RETURN(json, top, what) KV_TEXT_TOP_OR_RETURN(json, top, what, kKVSdkTextMaxBytes)
// The same with a reader's own length cap.
#define KV_TEXT_TOP_OR_RETURN(json, top, what, maxBytes)                                               \
    QJsonObject top;                                                                               \
    do {                                                                                           \
        QString kvReason_;                                                                         \
        if (!kvSdkTopObject((json), top, kvReason_, (maxBytes))) {                                 \
            KV_LOG(KV_LOG_ERROR, what "(%s) error:%s", kvSdkLoggedText(json).constData(),          \
                   kvReason_.toUtf8().constData());                                                \
            return;                                                                                \
        }                                                                                          \
    } while (0)

#endif // JURISLINE_MODEL_SDK_KVSDKTEXT_H_
