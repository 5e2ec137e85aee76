#include "Jurisline/Model/KVProgramUpdater.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVVersionCheck.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>

namespace {

std::atomic<KVUpdater *> g_updater{nullptr};
QMutex g_updaterMutex;
KVUpdateUi *g_ui = nullptr;

const char kDefaultPackageName[] = "KV_Update.bin";

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

// ---- the worker ----

KVUpdater::KVUpdater() : m_appName(QCoreApplication::applicationName())
{
    readOwnVersion();
    connect(&m_manager, &QNetworkAccessManager::finished, this, &KVUpdater::onReply);
}

void KVUpdater::readOwnVersion()
{
    m_moduleVersion = QCoreApplication::applicationVersion();
    KV_LOG(KV_LOG_INFO, "KVUpdater m_moduleVersion:%s", qPrintable(m_moduleVersion));
}

bool KVUpdater::isNewerVersion(const QString &candidate, const QString &current)
{
    if (candidate.isEmpty() || current.isEmpty() || candidate == current)
        return false;
    return kvCompareVersion(candidate, current) > 0;
}

QString KVUpdater::packageFileName(const QUrl &url)
{
    const QString name = url.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || !kvIsSafeVersionName(name))
        return QString::fromLatin1(kDefaultPackageName);
    return name;
}

void KVUpdater::checkForUpdates()
{
    if (!isFetchable(m_checkUrl)) {
        setUpdateAvailable(false);
        emit checkingFinished(m_checkUrl.toString());
        return;
    }
    m_manager.get(QNetworkRequest(m_checkUrl));
}

void KVUpdater::checkForUpdates(QString, QString strVersionName, QString strMessage, QString strDownloadUrl,
                                bool isForcedUpdate, QString strSha256)
{
    m_latestVersion = strVersionName;
    m_message = strMessage;
    m_downloadUrl = strDownloadUrl;
    m_bForced = isForcedUpdate;
    m_sha256 = kvNormalizedSha256(strSha256);
    readOwnVersion();
    setUpdateAvailable(isNewerVersion(m_latestVersion, m_moduleVersion));
}

void KVUpdater::onReply(QNetworkReply *reply)
{
    reply->deleteLater();
    const QString url = reply->url().toString();
    KVVersionAnswer answer;
    // One byte past the cap so that a longer file is refused rather than cut.
    if (reply->error() != QNetworkReply::NoError ||
        !kvParseVersionAnswer(reply->read(KV_VERSION_ANSWER_MAX + 1), answer)) {
        setUpdateAvailable(false);
        emit checkingFinished(url);
        return;
    }
    if (!answer.versionName.isEmpty())
        m_latestVersion = answer.versionName;
    if (!answer.message.isEmpty())
        m_message = answer.message;
    if (!answer.path.isEmpty()) {
        const QUrl from = reply->url();
        // A URL without a port takes its scheme's default.
        const int port = from.port(from.scheme() == QLatin1String("https") ? 443 : 80);
        m_downloadUrl = QStringLiteral("%1://%2:%3%4")
                            .arg(from.scheme(), from.host(QUrl::FullyDecoded))
                            .arg(port)
                            .arg(answer.path);
    }
    m_sha256 = answer.sha256;
    if (answer.hasForced)
        m_bForced = answer.forced;
    if (m_downloadUrl.isEmpty()) {
        setUpdateAvailable(false);
        emit checkingFinished(url);
        return;
    }
    readOwnVersion();
    setUpdateAvailable(isNewerVersion(m_latestVersion, m_moduleVersion));
    emit checkingFinished(url);
}

void KVUpdater::setUpdateAvailable(bool available)
{
    m_bUpdateAvailable = available;
    if (!available)
        return;
    KVUpdateUi *ui = KVProgramUpdater::ui();
    const QUrl url = QUrl::fromUserInput(m_downloadUrl);
    // Nothing unverifiable is fetched: without a digest, or from anything but http(s), the
    // offer is only named.
    if (m_sha256.isEmpty() || !isFetchable(url)) {
        KV_LOG(KV_LOG_WARNING, "update %s offered without %s; not downloaded", qPrintable(m_latestVersion),
               m_sha256.isEmpty() ? "a digest" : "an http(s) address");
        if (ui)
            ui->notifyUpdate(tr("A new version %1 is available.").arg(m_latestVersion));
        return;
    }
    if (!ui)
        return;
    if (!m_bForced &&
        !ui->askToDownload(QStringLiteral("<h3>") + tr("%1").arg(m_appName) + QStringLiteral("</h3>"),
                           tr("Would you like to download the update now?")))
        return;
    ui->startUpdateDownload(m_checkUrl.toString(), packageFileName(url), url, m_sha256);
}

// ---- the facade ----

KVProgramUpdater *KVProgramUpdater::instance()
{
    static KVProgramUpdater updater;
    return &updater;
}

KVUpdater *KVProgramUpdater::updater()
{
    KVUpdater *u = g_updater.load();
    if (u)
        return u;
    QMutexLocker lock(&g_updaterMutex);
    u = g_updater.load();
    if (!u) {
        // Kept to the end of the process.
        u = new KVUpdater();
        connect(u, &KVUpdater::checkingFinished, this, &KVProgramUpdater::checkingFinished);
        connect(u, &KVUpdater::downloadFinished, this, &KVProgramUpdater::downloadFinished);
        g_updater.store(u);
    }
    return u;
}

void KVProgramUpdater::checkForUpdates(QString strVersionCode, QString strVersionName, QString strMessage,
                                       QString strDownloadUrl, bool isForcedUpdate, QString strSha256)
{
    updater()->checkForUpdates(strVersionCode, strVersionName, strMessage, strDownloadUrl, isForcedUpdate, strSha256);
}

bool KVProgramUpdater::isForcedUpdate() { return updater()->isForced(); }

void KVProgramUpdater::setUi(KVUpdateUi *ui) { g_ui = ui; }

KVUpdateUi *KVProgramUpdater::ui() { return g_ui; }
