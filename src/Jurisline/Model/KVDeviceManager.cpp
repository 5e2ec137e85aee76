#include "Jurisline/Model/KVDeviceManager.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"

#include <QCoreApplication>
#include <QNetworkReply>

KVDeviceManager *KVDeviceManager::instance()
{
    static KVDeviceManager manager;
    return &manager;
}

KVDeviceManager::KVDeviceManager()
{
    connect(&m_networkManager, &QNetworkAccessManager::finished, this, &KVDeviceManager::finished);
    // Replies still running at the end belong to the network manager; forget their requests.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_mapDeviceListReq.clear(); });
}

void KVDeviceManager::requestDeviceList(KVIPCDeviceListRequest &request)
{
    KVIPCDeviceListRequest wire(request);
    if (wire.nRequestSession < 0)
        wire.nRequestSession = currentPlaySession();
    // Kept under the session it goes out with; the answer carries that session back.
    m_mapDeviceListReq[wire.nRequestSession] = wire;
    kvPostRequest(&m_networkManager, wire, KVIPCRequestUrl::domainDeviceList());
}

void KVDeviceManager::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->request().url() != KVIPCRequestUrl::domainDeviceList())
        return;
    const int n = kvReplySession(reply);
    const auto pending = m_mapDeviceListReq.find(n);
    if (pending == m_mapDeviceListReq.end())
        return;
    KVIPCDeviceListResponse response;
    response.nSession = pending->nRequestSession;
    response.strDomainCode = pending->strDomainCode;
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "domain device list get http error: %s", reply->errorString().toUtf8().constData());
        response.nResultCode = int(reply->error());
        response.strResultDescribe = reply->errorString();
    } else {
        response.parse(reply->read(kKVIPCReplyMaxBytes + 1));
        if (response.nResultCode != 0)
            KV_LOG(KV_LOG_ERROR, "domain device list get error: %s", response.strResultDescribe.toUtf8().constData());
    }
    emit deviceListResult(response);
    m_mapDeviceListReq.remove(n);
}
