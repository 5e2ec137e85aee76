#include "Jurisline/Model/KVHeaderImageManager.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVUserInfo.h"

KVHeaderImage::KVHeaderImage(QObject *parent) : QObject(parent) {}

KVHeaderImage::KVHeaderImage(const QString &imageUrl, QObject *parent) : QObject(parent), strImageUrl(imageUrl) {}

KVHeaderImage::KVHeaderImage(const KVUserInfo &user, QObject *parent)
    : QObject(parent), strDomainCode(user.strDomainCode), strID(user.strUserID), strImageUrl(user.strHeaderImageUrl)
{
}

KVHeaderImage::KVHeaderImage(const KVHeaderImage &other) : QObject(nullptr) { *this = other; }

KVHeaderImage &KVHeaderImage::operator=(const KVHeaderImage &other)
{
    strDomainCode = other.strDomainCode;
    strID = other.strID;
    nType = other.nType;
    strImageUrl = other.strImageUrl;
    strLocalPath = other.strLocalPath;
    return *this;
}

KVHeaderImageManager *KVHeaderImageManager::instance()
{
    static KVHeaderImageManager manager;
    return &manager;
}

void KVHeaderImageManager::requestDownLoadHeaderImage(KVHeaderImage image, int nSession)
{
    KV_LOG(KV_LOG_INFO, "head image asked for: %s/%s", image.strDomainCode.toUtf8().constData(),
           image.strID.toUtf8().constData());
    m_requests.append(Request{image, nSession});
}
