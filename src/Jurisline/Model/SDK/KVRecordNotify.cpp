/*
 * Fills one recording notice in a single pass at construction, handing the nested stream address
 * to its own reader and taking the flat fields directly.
 */
#include "Jurisline/Model/SDK/KVRecordNotify.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

KVDeviceRecordNotify::KVDeviceRecordNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVDeviceRecordNotify::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse record notify");
    const QJsonValue url = top.value(QLatin1String("serviceUrl"));
    // Without an object here the address keeps its initial state, and the fields below are still
    // read.
    if (url.isObject())
        serviceUrl.parse(url.toObject());
    kvReadInt(top, QLatin1String("nIsRecording"), nIsRecording);
    kvReadInt(top, QLatin1String("unRecordID"), unRecordID);
    kvReadInt(top, QLatin1String("nRecordType"), nRecordType);
    kvReadText(top, QLatin1String("strUserID"), strUserID);
}
