/*
 * Builds the addresses and JSON bodies for signing in to and out of the video service, and turns
 * the JSON replies into plain fields. Each reply's parse hands the bytes to the base class first
 * and then decodes the same bytes again for its own fields. Text that is not a JSON object ends
 * that second step early, so those fields keep the values they had.
 */
#include "Jurisline/Model/KVUserLoginRequest.h"

#include "Jurisline/Model/KVMineInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// A 16-bit port from a reply: anything outside 0..65535 reads as 0 rather than wrapping.
quint16 readPort(const QJsonObject &obj, const char *key)
{
    int value = 0;
    kvReadInt(obj, QLatin1String(key), value);
    // The range is tested before the cast because a bare cast would wrap: 70000 would come out as
    // port 4464, while here it gives 0.
    return (value >= 0 && value <= 65535) ? quint16(value) : quint16(0);
}

bool objectOf(const QByteArray &json, QJsonObject &obj)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Valid JSON may also be an array at the top level, so the type is checked as well; obj is
    // written only on success.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    obj = doc.object();
    return true;
}

} // namespace

QUrl KVRequestUrl::userLogin()
{
    return QUrl(KVMineInfo::instance()->wmtHttpUrl() + QStringLiteral("/wmt/httpjson/user_login"));
}

QUrl KVRequestUrl::userLogout()
{
    return QUrl(KVMineInfo::instance()->wmtHttpUrl() + QStringLiteral("/wmt/httpjson/user_login_out"));
}

void KVUserLoginRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strLoginName"), strLoginName);
    obj.insert(QStringLiteral("strPassword"), strPassword);
    obj.insert(QStringLiteral("strMAC"), strMAC);
    obj.insert(QStringLiteral("strIP"), strIP);
    obj.insert(QStringLiteral("nClientType"), nClientType);
    // The text is appended, so the caller should pass an empty array, or two JSON texts end up run
    // together.
    json.append(QJsonDocument(obj).toJson());
}

KVUserLoginResponse::KVUserLoginResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    // The qualified name makes plain that this class's parse runs: while a constructor is running,
    // a virtual call cannot reach an override in a class derived from this one.
    KVUserLoginResponse::parse(json);
}

void KVUserLoginResponse::parse(const QByteArray &json)
{
    KVCommonResponse::parse(json);
    QJsonObject obj;
    if (!objectOf(json, obj))
        return;
    kvReadId(obj, QLatin1String("strUserID"), strUserID);
    kvReadText(obj, QLatin1String("strUserName"), strUserName);
    kvReadText(obj, QLatin1String("strDomainCode"), strDomainCode);
    kvReadText(obj, QLatin1String("strToken"), strToken);
    kvReadText(obj, QLatin1String("strQelIP"), strQelIP);
    nQelPort = readPort(obj, "nQelPort");
    nQelHttpPort = readPort(obj, "nQelHttpPort");
    kvReadInt(obj, QLatin1String("nPriority"), nPriority);
    kvReadInt(obj, QLatin1String("nRoleType"), nRoleType);
    kvReadInt(obj, QLatin1String("nRoleID"), nRoleID);
}

void KVUserLogoutRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strUserID"), strUserID);
    json.append(QJsonDocument(obj).toJson());
}

KVUserRegisterResponse::KVUserRegisterResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVUserRegisterResponse::parse(json);
}

void KVUserRegisterResponse::parse(const QByteArray &json)
{
    KVCommonResponse::parse(json);
    QJsonObject obj;
    if (!objectOf(json, obj))
        return;
    kvReadText(obj, QLatin1String("strUserDomainCode"), strUserDomainCode);
    kvReadText(obj, QLatin1String("strUserDomainName"), strUserDomainName);
    kvReadText(obj, QLatin1String("strUserTokenID"), strUserTokenID);
}
