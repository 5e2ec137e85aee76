// The login and logout requests of the video-service server, their replies and the reply of the
// SDK's registration (54003). GUI thread only.
#ifndef JURISLINE_MODEL_KVUSERLOGINREQUEST_H_
#define JURISLINE_MODEL_KVUSERLOGINREQUEST_H_

#include "Jurisline/Model/KVCommon.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace KVRequestUrl {
// The video-service base address of the user context with the path, built anew on each call.
QUrl userLogin();
QUrl userLogout();
} // namespace KVRequestUrl

class KVUserLoginRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserLoginRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strLoginName;
    QString strPassword; // the MD5 digest, never the password typed
    QString strMAC;
    QString strIP;
    int nClientType = 1;
};

class KVUserLoginResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserLoginResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVUserLoginResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strUserID;
    QString strUserName;
    QString strDomainCode;
    QString strToken;
    QString strQelIP;
    quint16 nQelPort = 0;
    quint16 nQelHttpPort = 0;
    int nPriority = 0;
    int nRoleType = 0;
    int nRoleID = 0;
};

class KVUserLogoutRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserLogoutRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strUserID;
};

class KVUserRegisterResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserRegisterResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strUserDomainCode;
    QString strUserDomainName;
    QString strUserTokenID;
};

#endif // JURISLINE_MODEL_KVUSERLOGINREQUEST_H_
