/*
 * Turns an alarm notification's JSON into a KVAlarmNotify with its linkage records and extension
 * parameters. The constructor goes straight to parse, which reads the plain fields itself and
 * leaves the two arrays to readLinkages and readExtensions. Both empty their container first and
 * stop at the same element limit, logging a warning when entries are left out.
 */
#include "Jurisline/Model/SDK/KVAlarmNotify.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QJsonArray>

// QObject cannot be copied, so the copy starts with a fresh base and no parent and takes only the
// data through the assignment below. This is what lets readLinkages append a local record to the
// list.
KVAlarmLinkage::KVAlarmLinkage(const KVAlarmLinkage &other) : QObject(nullptr)
{
    *this = other;
}

// Only the data members are copied; parent, object name and signal connections stay with each
// object. A new field has to be added here too, or copies silently lose it.
KVAlarmLinkage &KVAlarmLinkage::operator=(const KVAlarmLinkage &other)
{
    m_nLinkActionType = other.m_nLinkActionType;
    m_strActionParam = other.m_strActionParam;
    m_amcFiveMetaCode = other.m_amcFiveMetaCode;
    return *this;
}

void KVAlarmLinkage::parse(const QJsonObject &obj)
{
    kvReadInt(obj, QLatin1String("m_nLinkActionType"), m_nLinkActionType);
    kvReadText(obj, QLatin1String("m_strActionParam"), m_strActionParam);
    const QJsonValue address = obj.value(QLatin1String("m_amcFiveMetaCode"));
    // Without an address object the action type and parameter just read still stand, and the four
    // codes are left alone.
    if (!address.isObject())
        return;
    const QJsonObject codes = address.toObject();
    kvReadText(codes, QLatin1String("m_strDomainCode"), m_amcFiveMetaCode.strDomainCode);
    kvReadText(codes, QLatin1String("m_strDeviceCode"), m_amcFiveMetaCode.strDeviceCode);
    kvReadText(codes, QLatin1String("m_strChannelCode"), m_amcFiveMetaCode.strChannelCode);
    kvReadText(codes, QLatin1String("m_strStreamCode"), m_amcFiveMetaCode.strStreamCode);
}

KVAlarmNotify::KVAlarmNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVAlarmNotify::parse(const QByteArray &json)
{
    // The macro also introduces top, which the reads below depend on, so it has to come first.
    KV_SDK_TOP_OR_RETURN(json, top, "Parse alarm notify");
    // Read ahead of the arrays because their warnings print nAlarmID.
    kvReadInt(top, QLatin1String("nAlarmID"), nAlarmID);
    kvReadInt(top, QLatin1String("nAlarmLevelID"), nAlarmLevelID);
    kvReadInt(top, QLatin1String("nAlarmType"), nAlarmType);
    kvReadText(top, QLatin1String("strAlarmTypeName"), strAlarmTypeName);
    kvReadText(top, QLatin1String("strDeviceCode"), strDeviceCode);
    kvReadText(top, QLatin1String("strDeviceName"), strDeviceName);
    kvReadText(top, QLatin1String("strAlarmStartTime"), strAlarmStartTime);
    kvReadText(top, QLatin1String("strAlarmDescribe"), strAlarmDescribe);
    readLinkages(top);
    kvReadText(top, QLatin1String("strUserID"), strUserID);
    kvReadText(top, QLatin1String("strUserDomainCode"), strUserDomainCode);
    kvReadText(top, QLatin1String("strChannelCode"), strChannelCode);
    kvReadText(top, QLatin1String("strChannelToken"), strChannelToken);
    kvReadText(top, QLatin1String("strAlarmSource"), strAlarmSource);
    readExtensions(top);
}

void KVAlarmNotify::readLinkages(const QJsonObject &top)
{
    // Emptied before the type check, so parsing a notification without linkages does not leave
    // those of an earlier one.
    alarmParamLinkageList.clear();
    const QJsonValue v = top.value(QLatin1String("alarmParamLinkageList"));
    if (!v.isArray())
        return;
    const QJsonArray array = v.toArray();
    // The cap bounds the work and memory that one oversized notification can cause; the elements
    // past it are ignored.
    const int count = qMin(array.size(), kKVSdkListMaxElements);
    if (count < array.size())
        KV_LOG(KV_LOG_WARNING, "Alarm %d: %d linkages, only the first %d read", nAlarmID, array.size(), count);
    alarmParamLinkageList.reserve(count);
    for (int i = 0; i < count; ++i) {
        KVAlarmLinkage linkage;
        // An element that is not an object reads as an empty one: an empty record.
        linkage.parse(array.at(i).toObject());
        alarmParamLinkageList.append(linkage);
    }
}

void KVAlarmNotify::readExtensions(const QJsonObject &top)
{
    alarmParamExtList.clear();
    // No type check is needed: toArray gives an empty array for a missing or different value, and
    // the loop then does not run.
    const QJsonArray array = top.value(QLatin1String("alarmParamExtList")).toArray();
    const int count = qMin(array.size(), kKVSdkListMaxElements);
    if (count < array.size())
        KV_LOG(KV_LOG_WARNING, "Alarm %d: %d extension parameters, only the first %d read", nAlarmID, array.size(),
               count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject element = array.at(i).toObject();
        // Declared inside the loop, so no text carries over from one element to the next.
        QString key;
        QString value;
        // A pair is stored only when both halves were read, so an incomplete element is skipped,
        // whereas readLinkages keeps an empty record for a bad one.
        if (kvReadText(element, QLatin1String("strAlarmExtKey"), key) &&
            kvReadText(element, QLatin1String("strAlarmExtValue"), value))
            alarmParamExtList.insert(key, value);
    }
}
