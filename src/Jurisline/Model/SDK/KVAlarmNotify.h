// KVAlarmNotify: the SDK's notice (54909) of an alarm raised by a device, with the actions
// linked to it (KVAlarmLinkage, held by value) and its extension parameters. Read from the JSON
// text at construction: a key missing or of another kind leaves its field as it was; text that
// is not JSON is logged once and leaves every field at its initial value. Both lists stop after
// kKVSdkListMaxElements elements. Built on the stack of a datagram handler. GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVALARMNOTIFY_H_
#define JURISLINE_MODEL_SDK_KVALARMNOTIFY_H_

#include "Jurisline/Model/KVDeviceInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// One action linked to an alarm. Copies carry the three fields, never the parent.
class KVAlarmLinkage : public QObject {
    Q_OBJECT
public:
    explicit KVAlarmLinkage(QObject *parent = nullptr) : QObject(parent) {}
    KVAlarmLinkage(const KVAlarmLinkage &other);
    KVAlarmLinkage &operator=(const KVAlarmLinkage &other);

    // The stream address is read from the alarm's own key names ("m_strDomainCode", ...).
    void parse(const QJsonObject &obj);

    int m_nLinkActionType = 0;
    QString m_strActionParam;
    KVServiceUrl m_amcFiveMetaCode;
};

class KVAlarmNotify : public QObject {
    Q_OBJECT
public:
    explicit KVAlarmNotify(const QByteArray &json, QObject *parent = nullptr);

    int nAlarmID = -1;
    int nAlarmLevelID = -1;
    int nAlarmType = -1;
    QString strAlarmTypeName;
    QString strDeviceCode;
    QString strDeviceName;
    // As the sender wrote it.
    QString strAlarmStartTime;
    QString strAlarmDescribe;
    QList<KVAlarmLinkage> alarmParamLinkageList;
    QString strUserID;
    QString strUserDomainCode;
    QString strChannelCode;
    QString strChannelToken;
    QString strAlarmSource;
    // Extension key to value; a later element with the same key wins.
    QMap<QString, QString> alarmParamExtList;

private:
    void parse(const QByteArray &json);
    void readLinkages(const QJsonObject &top);
    void readExtensions(const QJsonObject &top);
};

#endif // JURISLINE_MODEL_SDK_KVALARMNOTIFY_H_
