// The SDK's answers to starting (45427, KVCmInitResponse) and stopping (45429,
// KVCmUnInitResponse) the crypto module, read from their JSON text at construction: the common
// result fields by the base reader, then the device type and the user id (text, or a non-zero
// number as its decimal text). Text that is not JSON is logged once and leaves the initial
// values. Built on the stack of a datagram handler. GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVENCRYPTINFO_H_
#define JURISLINE_MODEL_SDK_KVENCRYPTINFO_H_

#include "Jurisline/Model/KVCommon.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class KVCmInitResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVCmInitResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    int m_nDevType = 0;
    QString m_strUserId;
};

class KVCmUnInitResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVCmUnInitResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    int m_nDevType = 0;
    QString m_strUserId;
};

#endif // JURISLINE_MODEL_SDK_KVENCRYPTINFO_H_
