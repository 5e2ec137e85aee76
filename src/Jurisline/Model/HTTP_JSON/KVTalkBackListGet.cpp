/*
 * Asks the integration server for the talk-back list of the logged-in user and turns the answer
 * into records. The request copies the user's identity when it is built, and the reply parses its
 * bytes in its constructor.
 */
#include "Jurisline/Model/HTTP_JSON/KVTalkBackListGet.h"

#include "Jurisline/Model/KVMineInfo.h"

#include <QJsonArray>
#include <QJsonDocument>

KVTalkBackListGetRequest::KVTalkBackListGetRequest(QObject *parent) : KVCommonRequest(parent)
{
    // Domain and user are copied here, so a request built before a change of login still names the
    // earlier user.
    KVUserInfo &user = KVMineInfo::instance()->userInfo();
    strDomainCode = user.strDomainCode;
    strUserID = user.strUserID;
}

QUrl KVTalkBackListGetRequest::listUrl()
{
    return QUrl(KVMineInfo::instance()->qelHttpUrl() + QStringLiteral("/qel/httpjson/get_talkback_list"),
                QUrl::TolerantMode);
}

void KVTalkBackListGetRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strDomainCode"), strDomainCode);
    obj.insert(QStringLiteral("strUserID"), strUserID);
    obj.insert(QStringLiteral("nPage"), nPage);
    obj.insert(QStringLiteral("nSize"), nSize);
    json.append(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

KVTalkBackListGetResponse::KVTalkBackListGetResponse(const QByteArray &json, QObject *parent)
    : KVCommonResponse(parent)
{
    KVTalkBackListGetResponse::parse(json);
}

void KVTalkBackListGetResponse::parse(const QByteArray &json)
{
    // Emptied before the text is checked, so a reply that cannot be read leaves no records of an
    // earlier parse.
    lstTalkbackInfo.clear();
    QJsonObject obj;
    if (!kvTalkBackReadTop(json, "Parse talk back list response", __LINE__, obj))
        return;
    parseResult(obj);
    strDomainCode.clear();
    kvReadText(obj, QLatin1String("strDomainCode"), strDomainCode);
    const QJsonValue total = obj.value(QLatin1String("nTotalSize"));
    // The cast wraps: 65537 from the server is kept as 1. A total that is missing or not a number
    // becomes 0.
    nTotalSize = total.isDouble() ? static_cast<quint16>(total.toInt()) : 0;
    const QJsonValue list = obj.value(QLatin1String("lstTalkbackInfo"));
    if (!list.isArray())
        return;
    const QJsonArray array = list.toArray();
    lstTalkbackInfo.reserve(array.size());
    for (const QJsonValue &element : array) {
        KVTalkBackInfo record;
        record.fromJson(element.toObject());
        // Set after fromJson so that the reply's domain code wins over whatever the record read,
        // which is why strDomainCode has to be read before this loop.
        record.strTalkbackDomainCode = strDomainCode;
        lstTalkbackInfo.append(record);
    }
}
