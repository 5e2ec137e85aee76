// KVServerCfgInfo: the process-wide store of the configuration parameters the video-service
// server hands out (name to value), with the request that asks for the file service's address.
// The fetch runs only when the slot GetFileServerCfgParams is invoked; the run loop empties the
// store after every main window. Replies only add or replace names. GUI thread only.
#ifndef JURISLINE_MODEL_KVSERVERCFGINFO_H_
#define JURISLINE_MODEL_KVSERVERCFGINFO_H_

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

class KVServerCfgInfo : public QObject {
    Q_OBJECT
public:
    static KVServerCfgInfo *instance();

    // The values under "FILE_SERVICE_IP" and "FILE_SERVICE_PORT"; empty when not received.
    QString fileServiceIp() const { return param(QStringLiteral("FILE_SERVICE_IP")); }
    QString fileServicePort() const { return param(QStringLiteral("FILE_SERVICE_PORT")); }
    QString param(const QString &name) const { return m_params.value(name); }
    void setParam(const QString &name, const QString &value) { m_params.insert(name, value); }
    bool isEmpty() const { return m_params.isEmpty(); }
    // Empties the parameters and resets the result code (the description stays).
    void clear();
    // The video-service server's base address + "/wmt/httpjson/get_wmt_config_para".
    static QUrl configUrl();
    // Reads one reply body: result fields, then a parameter array into the map (signal).
    void parseReply(const QByteArray &json);

    int nResultCode = -1;
    QString strResultDescribe;

signals:
    void haveServerCfgInfo();

public slots:
    void GetFileServerCfgParams();
    void finished(QNetworkReply *reply);

private:
    KVServerCfgInfo();
    QMap<QString, QString> m_params;
    QNetworkAccessManager m_manager;
};

// The SDK's capture-quality notice: the current and the best quality level of the own upload.
struct KVCaptureQosNotify {
    // A key missing or of another type leaves its level; text that is not JSON logs one line.
    void parse(const QByteArray &json);

    int m_nCurQuality = 0;
    int m_nMaxQuality = 0;
};

#endif // JURISLINE_MODEL_KVSERVERCFGINFO_H_
