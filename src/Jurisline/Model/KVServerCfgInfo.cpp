/*
 * Posts a request for the file service's address and stores the reply's name and value pairs for
 * later lookup. The post returns nothing to its caller: the network manager's finished signal
 * leads to the slot below, which passes a good body to the parser, and the parser fills the map
 * and emits haveServerCfgInfo. Code that needs the values therefore waits for that signal. The
 * small notice parser at the end is independent of this store.
 */
#include "Jurisline/Model/KVServerCfgInfo.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMineInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>

namespace {

// The configuration request: the two names of the file service's address.
class ServerCfgRequest : public KVCommonRequest {
public:
    void toJson(QByteArray &json) override
    {
        QJsonObject obj;
        obj.insert(QStringLiteral("lstWmtConfigParaName"),
                   QJsonArray{QStringLiteral("FILE_SERVICE_IP"), QStringLiteral("FILE_SERVICE_PORT")});
        json.append(QJsonDocument(obj).toJson());
    }
};

} // namespace

KVServerCfgInfo::KVServerCfgInfo()
{
    // The manager's signal covers every request made through it, which is why the slot compares
    // addresses.
    connect(&m_manager, &QNetworkAccessManager::finished, this, &KVServerCfgInfo::finished);
}

KVServerCfgInfo *KVServerCfgInfo::instance()
{
    static KVServerCfgInfo info;
    return &info;
}

void KVServerCfgInfo::clear()
{
    m_params.clear();
    nResultCode = -1;
}

QUrl KVServerCfgInfo::configUrl()
{
    return QUrl(KVMineInfo::instance()->wmtHttpUrl() + QStringLiteral("/wmt/httpjson/get_wmt_config_para"));
}

void KVServerCfgInfo::GetFileServerCfgParams()
{
    ServerCfgRequest request;
    kvPostRequest(&m_manager, request, configUrl());
}

void KVServerCfgInfo::finished(QNetworkReply *reply)
{
    // The address is built again here, so a reply counts only while the server's base address is
    // still the one it was sent to.
    if (reply->request().url() == configUrl()) {
        if (reply->error() != QNetworkReply::NoError) {
            KV_LOG(KV_LOG_ERROR, "Server Config http error: %s", reply->errorString().toUtf8().constData());
        } else {
            parseReply(reply->readAll());
            if (nResultCode != 0)
                KV_LOG(KV_LOG_ERROR, "Server Config error: %s", strResultDescribe.toUtf8().constData());
        }
    }
    // Runs for every outcome, and deferred, because the reply must not be deleted inside a slot
    // connected to finished.
    reply->deleteLater();
}

void KVServerCfgInfo::parseReply(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        KV_LOG(KV_LOG_ERROR, "Parse file server config get response(%s) error:%s",
               kvMaskSecrets(json.left(1024)).constData(), error.errorString().toUtf8().constData());
        return;
    }
    const QJsonObject top = doc.object();
    // Without a readable code the result becomes -1, so finished cannot take the reply for a
    // success, which is 0.
    if (!kvReadInt(top, QLatin1String("nResultCode"), nResultCode))
        nResultCode = -1;
    if (!kvReadText(top, QLatin1String("strResultDescribe"), strResultDescribe))
        strResultDescribe.clear();
    const QJsonValue list = top.value(QLatin1String("lstWmtConfigParaInfo"));
    // A missing list ends here too: the map stays as it was and no signal goes out.
    if (!list.isArray())
        return;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonObject entry = v.toObject();
        QString name;
        QString value;
        kvReadText(entry, QLatin1String("strWmtConfigParaName"), name);
        kvReadText(entry, QLatin1String("strWmtConfigParaValue"), value);
        m_params.insert(name, value);
    }
    // Emitted once after the whole list, and also for an empty array.
    emit haveServerCfgInfo();
}

void KVCaptureQosNotify::parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        KV_LOG(KV_LOG_ERROR, "Parse sdk CaptureQos notify(%s) error:%s", json.left(1024).constData(),
               error.errorString().toUtf8().constData());
        return;
    }
    // Valid JSON that is not an object, such as [1], gives an empty object here.
    const QJsonObject top = doc.object();
    kvReadInt(top, QLatin1String("m_nCurQuality"), m_nCurQuality);
    kvReadInt(top, QLatin1String("m_nMaxQuality"), m_nMaxQuality);
}
