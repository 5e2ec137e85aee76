// The talk-back list over HTTP JSON: the request of the logged-in user's talk-backs and the
// server's reply (the list of talk-back records, each taking the reply's domain code). GUI
// thread only.
#ifndef JURISLINE_MODEL_HTTP_JSON_KVTALKBACKLISTGET_H_
#define JURISLINE_MODEL_HTTP_JSON_KVTALKBACKLISTGET_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include <QUrl>

class KVTalkBackListGetRequest : public KVCommonRequest {
    Q_OBJECT
public:
    // The logged-in user's first page of 100.
    explicit KVTalkBackListGetRequest(QObject *parent = nullptr);

    // The integration server's base address + "/qel/httpjson/get_talkback_list".
    static QUrl listUrl();
    QUrl url() const override { return listUrl(); }
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strUserID;
    int nPage = 0;
    int nSize = 100;
};

class KVTalkBackListGetResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVTalkBackListGetResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strDomainCode;
    // The server's total, kept modulo 65536; the list is never cut by it.
    quint16 nTotalSize = 0;
    KVTalkBackList lstTalkbackInfo;
};

#endif // JURISLINE_MODEL_HTTP_JSON_KVTALKBACKLISTGET_H_
