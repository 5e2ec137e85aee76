// Server-side recording of IP-camera streams on the integration server: start storage of a list
// of streams, stop one recording. The device manager builds both requests in place and posts
// them to the two builders here; the replies read the answer's bytes as they are constructed.
// A text that is not JSON (or beyond kKVIPCReplyMaxBytes) is logged once with the parser's
// reason only and leaves the result code -1. Plain values: GUI thread by convention.
#ifndef JURISLINE_MODEL_HTTP_JSON_KVIPCSTORAGE_H_
#define JURISLINE_MODEL_HTTP_JSON_KVIPCSTORAGE_H_

#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace KVIPCRequestUrl {
QUrl startStorage(); // start_storage
QUrl stopStorage();  // stop_storage
} // namespace KVIPCRequestUrl

class KVIPCStartStorageReq : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCStartStorageReq(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QList<KVServiceUrl> serviceUrlList;
    int nRecordType = 2;
    int nRecordDomainType = 1;
    int nRecordLocation = 1;
    QString strScheduleID;
    QString strFileName;
    int unDuration = 0;
    int nIsRepeat = 0;
};

class KVIPCStopStorageReq : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCStopStorageReq(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    KVServiceUrl serviceUrl;
    int nRecordLocation = 1;
    QString strDomainCode;
    // The record id as decimal text.
    QString strRecordID;
};

class KVIPCStartStorageRsp : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCStartStorageRsp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVIPCStartStorageRsp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strRecordID;
    QString strDomainCode;
    int nStartTimeOffset = 0;
};

class KVIPCStopStorageRsp : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCStopStorageRsp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVIPCStopStorageRsp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strStartTime;
    int nTimeDuration = 0;
};

#endif // JURISLINE_MODEL_HTTP_JSON_KVIPCSTORAGE_H_
