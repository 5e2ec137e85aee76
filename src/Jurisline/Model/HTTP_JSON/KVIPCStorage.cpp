/*
 * Writes the JSON bodies of the start and stop storage posts and reads the two replies. A request
 * gathers its public fields into one object, which KVIPCJson::appendBody adds to the caller's
 * buffer. A reply first gets its top object from kvSdkTopObject, then lets parseResult take the
 * result code and text, and last reads its own members from the same object.
 */
#include "Jurisline/Model/HTTP_JSON/KVIPCStorage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QJsonArray>
#include <QJsonObject>

QUrl KVIPCRequestUrl::startStorage() { return qelPath("start_storage"); }
QUrl KVIPCRequestUrl::stopStorage() { return qelPath("stop_storage"); }

namespace {

QJsonObject serviceUrlObject(const KVServiceUrl &url)
{
    QJsonObject obj;
    url.toJson(obj);
    return obj;
}

} // namespace

void KVIPCStartStorageReq::toJson(QByteArray &json)
{
    QJsonArray urls;
    // The streams keep the order of serviceUrlList, and an empty list still sends the member, as
    // an empty array.
    for (const KVServiceUrl &url : serviceUrlList)
        urls.append(serviceUrlObject(url));
    KVIPCJson::appendBody(json, {{QStringLiteral("serviceUrlList"), urls},
                                 {QStringLiteral("nRecordType"), nRecordType},
                                 {QStringLiteral("nRecordDomainType"), nRecordDomainType},
                                 {QStringLiteral("nRecordLocation"), nRecordLocation},
                                 {QStringLiteral("strScheduleID"), strScheduleID},
                                 {QStringLiteral("strFileName"), strFileName},
                                 {QStringLiteral("unDuration"), unDuration},
                                 {QStringLiteral("nIsRepeat"), nIsRepeat}});
}

void KVIPCStopStorageReq::toJson(QByteArray &json)
{
    KVIPCJson::appendBody(json, {{QStringLiteral("serviceUrl"), serviceUrlObject(serviceUrl)},
                                 {QStringLiteral("nRecordLocation"), nRecordLocation},
                                 {QStringLiteral("strDomainCode"), strDomainCode},
                                 {QStringLiteral("strRecordID"), strRecordID}});
}

KVIPCStartStorageRsp::KVIPCStartStorageRsp(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    // The qualified name binds to this class's parse. A virtual call from a constructor would not
    // reach a further derived class either.
    KVIPCStartStorageRsp::parse(json);
}

void KVIPCStartStorageRsp::parse(const QByteArray &json)
{
    QJsonObject top;
    QString reason;
    // A failed read returns before any field is touched, so a newly built reply keeps the values
    // its constructor gave it.
    if (!kvSdkTopObject(json, top, reason, kKVIPCReplyMaxBytes)) {
        KV_LOG(KV_LOG_ERROR, "Parse start ipc storage response error:%s", reason.toUtf8().constData());
        return;
    }
    parseResult(top);
    kvReadText(top, QLatin1String("strRecordID"), strRecordID);
    kvReadText(top, QLatin1String("strDomainCode"), strDomainCode);
    // Reset before the read, so an object parsed a second time does not carry over the offset of
    // the earlier reply when the new one brings none.
    nStartTimeOffset = 0;
    kvReadInt(top, QLatin1String("nStartTimeOffset"), nStartTimeOffset);
}

KVIPCStopStorageRsp::KVIPCStopStorageRsp(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVIPCStopStorageRsp::parse(json);
}

void KVIPCStopStorageRsp::parse(const QByteArray &json)
{
    QJsonObject top;
    QString reason;
    if (!kvSdkTopObject(json, top, reason, kKVIPCReplyMaxBytes)) {
        KV_LOG(KV_LOG_ERROR, "Parse stop ipc storage response error:%s", reason.toUtf8().constData());
        return;
    }
    parseResult(top);
    kvReadText(top, QLatin1String("strStartTime"), strStartTime);
    // Zeroed for the same reason as the start reply's offset: a missing duration must read as 0,
    // not as the last one.
    nTimeDuration = 0;
    kvReadInt(top, QLatin1String("nTimeDuration"), nTimeDuration);
}
