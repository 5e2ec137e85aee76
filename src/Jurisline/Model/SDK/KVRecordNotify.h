// KVDeviceRecordNotify: the SDK's notice (395) that a device stream started or stopped
// recording, read from its JSON text at construction (lenient: a key missing or of another kind
// leaves its field; text that is not JSON is logged once). GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVRECORDNOTIFY_H_
#define JURISLINE_MODEL_SDK_KVRECORDNOTIFY_H_

#include "Jurisline/Model/KVDeviceInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class KVDeviceRecordNotify : public QObject {
    Q_OBJECT
public:
    explicit KVDeviceRecordNotify(const QByteArray &json, QObject *parent = nullptr);

    // Read by KVServiceUrl's own reader ("strDomainCode", ...).
    KVServiceUrl serviceUrl;
    // 0 not recording, otherwise recording.
    int nIsRecording = 0;
    int unRecordID = 0;
    int nRecordType = 0;
    QString strUserID;

private:
    void parse(const QByteArray &json);
};

#endif // JURISLINE_MODEL_SDK_KVRECORDNOTIFY_H_
