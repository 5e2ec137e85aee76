/*
 * Keeps the one login context of the process: a user record changed through setters, and server
 * addresses, token and flags as public fields. Both whole-record setters end in setUserInfo, the
 * one place here that emits mineUserInfoChanged, while the partial setters change the record
 * silently.
 */
#include "Jurisline/Model/KVMineInfo.h"

#include "Jurisline/KVLog.h"

KVMineInfo::KVMineInfo() : sessionCookie(QByteArray(), QByteArray()) {}

KVMineInfo *KVMineInfo::instance()
{
    // Built on the first call; the private constructor keeps other code from making a second one.
    static KVMineInfo mine;
    return &mine;
}

void KVMineInfo::setUserInfo(const KVUserInfo &info)
{
    m_userInfo = info;
    emit mineUserInfoChanged();
}

void KVMineInfo::setUserInfoFromList(const KVUserInfo &entry)
{
    KVUserInfo merged(entry);
    // These four come from the held record, so they must be copied before setUserInfo overwrites
    // it.
    merged.strUserTokenID = m_userInfo.strUserTokenID;
    merged.strLoginName = m_userInfo.strLoginName;
    merged.nPriority = m_userInfo.nPriority;
    merged.strHeaderImagePath = m_userInfo.strHeaderImagePath;
    setUserInfo(merged);
}

void KVMineInfo::setLoginUser(const QString &userId, const QString &userName, const QString &domainCode)
{
    m_userInfo.strUserID = userId;
    m_userInfo.strUserName = userName;
    m_userInfo.strDomainCode = domainCode;
}

void KVMineInfo::setLoginAccount(const QString &loginName, const QString &password)
{
    m_userInfo.strLoginName = loginName;
    m_userInfo.strPassword = password;
}

void KVMineInfo::setPriority(int priority)
{
    m_userInfo.nPriority = priority;
}

void KVMineInfo::setRoleType(int roleType)
{
    m_userInfo.nRoleType = roleType;
}

void KVMineInfo::setUserTokenId(const QString &tokenId)
{
    m_userInfo.strUserTokenID = tokenId;
}

void KVMineInfo::setHeaderImagePath(const QString &path)
{
    m_userInfo.strHeaderImagePath = path;
}

QString KVMineInfo::qelHttpUrl() const
{
    // A configured URL wins outright and address and port are then ignored. The fallback uses
    // nQelHttpPort, not nQelPort.
    if (!strQelHttpUrl.isEmpty())
        return strQelHttpUrl;
    return QStringLiteral("http://%1:%2").arg(strQelIP).arg(nQelHttpPort);
}

QString KVMineInfo::wmtHttpUrl() const
{
    return QStringLiteral("http://%1:%2").arg(strWmtIP).arg(nWmtPort);
}

void KVMineInfo::clear()
{
    strLocalMac.clear();
    strWmtIP.clear();
    nWmtPort = 0;
    strToken.clear();
    strQelIP.clear();
    nQelPort = 0;
    nQelHttpPort = 0;
    strQelHttpUrl.clear();
    // Cleared directly, because going through setUserInfo would emit mineUserInfoChanged.
    m_userInfo.clear();
    bGuestJoin = false;
    bRegistered = false;
    bIpcPermission = false;
}

bool KVMineInfo::isEmpty() const
{
    // strLocalMac, bGuestJoin and bIpcPermission are not tested: an object holding only those
    // still counts as empty.
    return strWmtIP.isEmpty() && nWmtPort == 0 && strToken.isEmpty() && strQelIP.isEmpty() && nQelPort == 0 &&
           nQelHttpPort == 0 && strQelHttpUrl.isEmpty() && !bRegistered && m_userInfo.strUserID.isEmpty() &&
           m_userInfo.strDomainCode.isEmpty() && m_userInfo.strUserName.isEmpty() &&
           m_userInfo.strUserTokenID.isEmpty();
}

void KVMineInfo::stopMineCapture()
{
    CKvPlayerSdk::instance()->QvfLog(0, KV_LOG_INFO, ", %s,%d: pcClient-Schedule-StopMineCapture-StopCapture",
                                     kvNoPathFileName(__FILE__), __LINE__);
}
