/*
 * Turns the connection notice's text into one status number while the object is built; both a
 * failed parse and a missing number end at -2.
 */
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

KVConnectStatusNotify::KVConnectStatusNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVConnectStatusNotify::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse sdk connect notify");
    if (!kvReadInt(top, QLatin1String("m_nConnectStatus"), m_nConnectStatus))
        m_nConnectStatus = -2;
}
