#include "Jurisline/Model/SDK/KVEncryptInfo.h"

#include "Jurisline/Model/SDK/KVSdkText.h"

#include <cmath>

namespace {

// Text is taken as it is; a number other than 0 becomes the decimal text of its whole part; 0,
// another kind, or a number beyond 64 bits leaves the id as it was.
void readUserId(const QJsonValue &v, QString &id)
{
    if (v.isString()) {
        id = v.toString();
        return;
    }
    const double number = std::trunc(v.toDouble(0));
    if (number == 0 || !(std::fabs(number) < 9223372036854775808.0))
        return;
    id = QString::number(static_cast<qint64>(number));
}

void readModuleAnswer(const QJsonObject &top, int &devType, QString &userId)
{
    kvReadInt(top, QLatin1String("m_nDevType"), devType);
    const QJsonValue id = top.value(QLatin1String("m_strUserId"));
    if (!id.isUndefined())
        readUserId(id, userId);
}

} // namespace

KVCmInitResponse::KVCmInitResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVCmInitResponse::parse(json);
}

void KVCmInitResponse::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse SDK InitCm");
    parseResult(top);
    readModuleAnswer(top, m_nDevType, m_strUserId);
}

KVCmUnInitResponse::KVCmUnInitResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVCmUnInitResponse::parse(json);
}

void KVCmUnInitResponse::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse SDK UnInitCm");
    parseResult(top);
    readModuleAnswer(top, m_nDevType, m_strUserId);
}
