/*
 * Fetches pictures over http(s) into one local folder and passes picture records to and from the
 * local database. A request becomes a network reply with a pending entry keyed by that reply,
 * holding the image, its session and the body read so far. The entry gathers the body under a size
 * limit until the network manager's finished signal takes it out, saves the file and emits
 * downloadHeaderResult. An address refused before posting reaches the same signal through a queued
 * call. The database lookups and updates at the end do not touch the pending downloads.
 */
#include "Jurisline/Model/KVHeaderImageManager.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

// The request attribute that carries the session number.
const QNetworkRequest::Attribute kSessionAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

QString urlForLog(const QUrl &url)
{
    // A query or user part may carry a token: the log's address rule shows neither.
    return QString::fromUtf8(kvMaskedUrl(url.toString()));
}

// The byte length in front keeps neighbouring fields apart: "ab","c" feeds the hash "2:ab1:c",
// while "a","bc" feeds "1:a2:bc". Without it both pairs would hash alike and two users could share
// one file.
void addField(QCryptographicHash &hash, const QString &field)
{
    const QByteArray bytes = field.toUtf8();
    hash.addData(QByteArray::number(bytes.size()) + ':' + bytes);
}

} // namespace

KVHeaderImage::KVHeaderImage(QObject *parent) : QObject(parent) {}

KVHeaderImage::KVHeaderImage(const QString &imageUrl, QObject *parent) : QObject(parent), strImageUrl(imageUrl) {}

KVHeaderImage::KVHeaderImage(const KVUserInfo &user, QObject *parent)
    : QObject(parent), strDomainCode(user.strDomainCode), strID(user.strUserID), strImageUrl(user.strHeaderImageUrl)
{
}

// QObject itself cannot be copied, so a copy starts as a fresh object without parent and takes
// over the picture fields alone. This is what lets images travel by value through the pending
// entries, the queued lambda and the signals.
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

KVHeaderImageManager::KVHeaderImageManager()
    : m_network(new QNetworkAccessManager(this)), m_strFolder(documentsPath() + QStringLiteral("/headerImages"))
{
    // Registered by name so that a queued connection can carry the image as a signal argument.
    qRegisterMetaType<KVHeaderImage>("KVHeaderImage");
    QDir().mkpath(m_strFolder);
    connect(m_network, &QNetworkAccessManager::finished, this, &KVHeaderImageManager::downLoadFinished);
}

// With an id, the name depends on domain, id and type, not on the address: a user's new picture
// with the same suffix replaces the old file. Without an id the address itself is hashed, so
// different addresses get different files.
QString KVHeaderImageManager::localFileName(const KVHeaderImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (image.strID.isEmpty()) {
        addField(hash, image.strImageUrl);
    } else {
        addField(hash, image.strDomainCode);
        addField(hash, image.strID);
        addField(hash, QString::number(image.nType));
    }
    QString name = QString::fromLatin1(hash.result().toHex());
    static const QStringList pictures = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp")};
    // Taken from the path alone, so "/a/me.PNG?x=1" gives "png" and the query has no part in it. A
    // suffix outside the list is dropped and the name stays the bare 64 hex digits.
    const QString suffix = QFileInfo(QUrl(image.strImageUrl).path()).suffix().toLower();
    if (pictures.contains(suffix))
        name += QLatin1Char('.') + suffix;
    return name;
}

// An empty address ends here without a result signal. A refused address is still answered, but
// later, through fail().
void KVHeaderImageManager::requestDownLoadHeaderImage(KVHeaderImage image, int nSession)
{
    // Resolved now rather than at the answer: the result carries the session current at the time
    // of the request, not the negative number.
    if (nSession < 0)
        nSession = currentPlaySession();
    if (image.strImageUrl.isEmpty())
        return;
    const QUrl url(image.strImageUrl);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        KV_LOG(KV_LOG_ERROR, "DownLoad: not an http(s) address refused: %s", urlForLog(url).toUtf8().constData());
        fail(image, nSession, QNetworkReply::ProtocolUnknownError);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(kSessionAttribute, nSession);
    QNetworkReply *reply = m_network->get(request);
    Pending pending;
    pending.image = image;
    pending.nSession = nSession;
    m_pending.insert(reply, pending);
    // A declared length above the limit ends the download before its body is gathered. A reply
    // that declares no length passes here and is held to the limit by the count in readBody().
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxImageBytes)
            refuseTooLarge(reply);
    });
    connect(reply, &QIODevice::readyRead, this, [this, reply] { readBody(reply); });
}

// Moves the arrived bytes into the pending entry, so the limit is checked as the body grows. A
// body of exactly kMaxImageBytes is still accepted.
void KVHeaderImageManager::readBody(QNetworkReply *reply)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end() || it->tooLarge)
        return;
    it->body += reply->readAll();
    if (it->body.size() > kMaxImageBytes)
        refuseTooLarge(reply);
}

void KVHeaderImageManager::refuseTooLarge(QNetworkReply *reply)
{
    auto it = m_pending.find(reply);
    if (it == m_pending.end() || it->tooLarge)
        return;
    // Set before abort(), which can run downLoadFinished() inside the call: that method must
    // already find the mark to report the size refusal instead of the cancellation, and it erases
    // the entry.
    it->tooLarge = true;
    it->body.clear();
    // May finish the reply at once: nothing of the entry is touched afterwards.
    reply->abort();
}

void KVHeaderImageManager::fail(KVHeaderImage image, int nSession, int resultCode)
{
    // Later, as a network answer would come: the caller has returned before it hears of it.
    QMetaObject::invokeMethod(
        this, [this, image, nSession, resultCode] { emit downloadHeaderResult(resultCode, image, nSession); },
        Qt::QueuedConnection);
}

void KVHeaderImageManager::downLoadFinished(QNetworkReply *reply)
{
    // Deferred because the reply is still in use below and may be emitting its own signals further
    // up the stack.
    reply->deleteLater();
    auto it = m_pending.find(reply);
    if (it == m_pending.end()) {
        KV_LOG(KV_LOG_ERROR, "DownLoad header image failed: session %d",
               reply->request().attribute(kSessionAttribute).toInt());
        return;
    }
    // Copied out before the erase, which invalidates the iterator. The entry is gone before
    // listeners hear the result, so they may start new downloads from their slot.
    Pending pending = it.value();
    m_pending.erase(it);

    int resultCode = reply->error();
    // Asked before the network error, since an aborted reply carries an error of its own that
    // would hide the reason.
    if (pending.tooLarge) {
        resultCode = QNetworkReply::UnknownContentError;
        KV_LOG(KV_LOG_ERROR, "DownLoad: %s: body above %lld bytes refused",
               urlForLog(reply->url()).toUtf8().constData(), static_cast<long long>(kMaxImageBytes));
    } else if (resultCode != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "DownLoad: %s: network error %d", urlForLog(reply->url()).toUtf8().constData(),
               resultCode);
    } else {
        // Bytes may remain that no readyRead delivered to readBody(), so the rest is read here and
        // the limit checked once more on the whole body.
        pending.body += reply->readAll();
        if (pending.body.size() > kMaxImageBytes) {
            resultCode = QNetworkReply::UnknownContentError;
            KV_LOG(KV_LOG_ERROR, "DownLoad: %s: body above %lld bytes refused",
                   urlForLog(reply->url()).toUtf8().constData(), static_cast<long long>(kMaxImageBytes));
        } else {
            // Runs before the emission because it fills strLocalPath in the image that the
            // listeners receive.
            save(pending);
        }
    }
    emit downloadHeaderResult(resultCode, pending.image, pending.nSession);
}

void KVHeaderImageManager::save(Pending &pending)
{
    const QString path = m_strFolder + QLatin1Char('/') + localFileName(pending.image);
    // Written aside and renamed: a failed write leaves no partial picture.
    QSaveFile file(path);
    // The order matters: commit() is reached only after a complete write, and it alone puts the
    // new file in place of an older one. On failure strLocalPath keeps what the caller passed in.
    if (!file.open(QIODevice::WriteOnly) || file.write(pending.body) != pending.body.size() || !file.commit()) {
        KV_LOG(KV_LOG_ERROR, "Save header image failed: %s", path.toUtf8().constData());
        return;
    }
    pending.image.strLocalPath = path;
    // For the signed-in user's own picture of type 0 the path is also stored in KVMineInfo, ahead
    // of the result signal. Both domain and id must match, as the same id may occur in another
    // domain.
    const KVUserInfo &own = KVMineInfo::instance()->userInfo();
    // A picture without an id (a menu's) is nobody's head image.
    if (!pending.image.strID.isEmpty() && pending.image.strDomainCode == own.strDomainCode &&
        pending.image.strID == own.strUserID && pending.image.nType == 0)
        KVMineInfo::instance()->setHeaderImagePath(path);
    KV_LOG(lcJurislineModel, "image url: %s", kvDebugText(urlForLog(QUrl(pending.image.strImageUrl))).constData());
    KV_LOG(lcJurislineModel, "local image: %s", kvDebugText(path).constData());
}

// Returns the path of the first matching record, or an empty string when the id is empty, the
// query fails or nothing matches. Whether the file still exists on disk is not checked.
QString KVHeaderImageManager::getHeaderImage(QString strDomainCode, QString strID, int nType)
{
    if (strID.isEmpty())
        return QString();
    KVHeaderImageList list;
    if (!KVLocalDatabase::selectHeaderImages(list, strDomainCode, strID, nType) || list.isEmpty())
        return QString();
    return list.first().strLocalPath;
}

// save() does not call this: a caller passes the image here to have its record replaced in the
// database.
void KVHeaderImageManager::updateHeaderImage(KVHeaderImage image) { KVLocalDatabase::replaceHeaderImage(image); }

void KVHeaderImageManager::getLocalHeaderImage(KVHeaderImageList &list, int nType)
{
    KVLocalDatabase::selectHeaderImages(list, QString(), QString(), nType);
}
