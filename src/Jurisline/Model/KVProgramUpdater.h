// KVProgramUpdater: the client's self-update. The facade (a process-wide object behind instance)
// creates the one worker KVUpdater under its mutex on first use. Each client-update page message
// (100004), or a version file fetched from the check URL, gives a version, a message, the package
// URL, a forced flag and the package's SHA-256; a version newer than the client's own
// (kvCompareVersion) is offered: a forced one downloads at once, an optional one after the user
// agrees. A package is downloaded only with a digest, only over http or https, and nothing
// downloaded is ever run: the verified file is shown in its folder. The windows (prompt, notice,
// download window) live in UI/, which fills the KVUpdateUi seam at start-up. GUI thread only.
#ifndef JURISLINE_MODEL_KVPROGRAMUPDATER_H_
#define JURISLINE_MODEL_KVPROGRAMUPDATER_H_

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// What the updater needs of the windows; UI implements it (the download window).
class KVUpdateUi {
public:
    virtual ~KVUpdateUi() = default;
    // The update prompt; true only for its OK answer.
    virtual bool askToDownload(const QString &title, const QString &text) = 0;
    // Starts (or restarts) the package's transfer into the Downloads folder.
    virtual void startUpdateDownload(const QString &urlId, const QString &fileName, const QUrl &url,
                                     const QString &sha256) = 0;
    // A short notice to the user.
    virtual void notifyUpdate(const QString &text) = 0;
};

class KVUpdater : public QObject {
    Q_OBJECT
public:
    KVUpdater();

    void setCheckUrl(const QUrl &url) { m_checkUrl = url; }
    bool isForced() const { return m_bForced; }
    bool isUpdateAvailable() const { return m_bUpdateAvailable; }
    QString downloadUrl() const { return m_downloadUrl; }
    QString latestVersion() const { return m_latestVersion; }
    QString message() const { return m_message; }

    // True when candidate is a newer version than current; empty texts are never newer.
    static bool isNewerVersion(const QString &candidate, const QString &current);
    // The file name a package URL is saved under: its last path segment without the query;
    // "KV_Update.bin" for an empty, dot or unsafe name.
    static QString packageFileName(const QUrl &url);

signals:
    void checkingFinished(QString url);
    void downloadFinished(QString url, QString filepath);

public slots:
    void checkForUpdates();
    void checkForUpdates(QString strVersionCode, QString strVersionName, QString strMessage, QString strDownloadUrl,
                         bool isForcedUpdate, QString strSha256 = QString());
    void onReply(QNetworkReply *reply);
    void setUpdateAvailable(bool available);

private:
    void readOwnVersion();

    QUrl m_checkUrl;
    QString m_appName;
    QString m_downloadUrl;
    QString m_moduleVersion;
    QString m_latestVersion;
    QString m_message;
    QString m_sha256;
    bool m_bForced = false;
    bool m_bUpdateAvailable = false;
    QNetworkAccessManager m_manager;
};

class KVProgramUpdater : public QObject {
    Q_OBJECT
public:
    static KVProgramUpdater *instance();

    void checkForUpdates(QString strVersionCode, QString strVersionName, QString strMessage, QString strDownloadUrl,
                         bool isForcedUpdate, QString strSha256 = QString());
    bool isForcedUpdate();
    KVUpdater *updater();

    // The windows; set once at start-up, kept for the process (not owned).
    static void setUi(KVUpdateUi *ui);
    static KVUpdateUi *ui();

signals:
    void checkingFinished(QString url);
    void appcastDownloaded(QString url, QByteArray data);
    void downloadFinished(QString url, QString filepath);

private:
    KVProgramUpdater() = default;
};

#endif // JURISLINE_MODEL_KVPROGRAMUPDATER_H_
