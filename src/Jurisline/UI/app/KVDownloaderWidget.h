// KVDownloaderWidget: the update download window. It fetches a new client's package over http or
// https into the user's Downloads folder as "<name>.part", hashed as it is written
// (KVVerifiedFile), and keeps it under its name only when the announced size and the digest
// match; it shows progress, size and remaining time. Redirects are followed only to the same
// host, at most 5. Nothing downloaded is run: a verified file is shown in its folder, and a forced
// update then quits the client after UpdateForcedQuit. The program updater's KVUpdateUi seam (the
// prompt and the notices go through KVMessageBox). One window for the process; GUI thread only.
#ifndef JURISLINE_UI_APP_KVDOWNLOADERWIDGET_H_
#define JURISLINE_UI_APP_KVDOWNLOADERWIDGET_H_

#include "Jurisline/Model/KVProgramUpdater.h"
#include "Jurisline/Model/KVVerifiedFile.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QNetworkReply;
class QProgressBar;
class QPushButton;

class KVDownloaderWidget : public QWidget, public KVUpdateUi {
    Q_OBJECT
public:
    explicit KVDownloaderWidget(QWidget *parent = nullptr);
    ~KVDownloaderWidget() override;

    // "1023 bytes", "1 KB", "20 MB": whole units, the rest dropped.
    static QString sizeText(qint64 bytes);
    // The remaining time for an average speed over elapsedSeconds; "Unknown" below 1 byte/s.
    static QString remainingText(qint64 received, qint64 total, qint64 elapsedSeconds);

    QString downloadFolder() const { return m_dir.path(); }
    QString fileName() const { return m_fileName; }
    bool isDownloading() const { return m_reply != nullptr; }

    // KVUpdateUi
    bool askToDownload(const QString &title, const QString &text) override;
    void startUpdateDownload(const QString &urlId, const QString &fileName, const QUrl &url,
                             const QString &sha256) override;
    void notifyUpdate(const QString &text) override;

signals:
    void downloadFinished(QString url, QString filepath);

public slots:
    void setUrlId(QString url);
    void startDownload(QUrl url);
    void setFileName(QString file);
    void setUserAgentString(QString agent);
    void setSha256(QString sha256);
    void finished();
    void installUpdate();
    void cancelDownload();
    void updateProgress(qint64 received, qint64 total);

private:
    void buildForm();
    void dropReply();
    void failed();
    void onReadyRead();
    // A redirect answer of the current reply: restarts at its target when allowed.
    bool followRedirect();

    QString m_urlId;
    quint32 m_nStartTime = 0;
    QDir m_dir;
    QString m_fileName;
    QString m_userAgent;
    QString m_sha256;
    QUrl m_firstUrl;
    int m_nRedirects = 0;
    int m_nShownPercent = -1; // the percent the texts show; -1 before the first sized report
    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    KVVerifiedFile m_file;
    bool m_bCancelled = false;
    QLabel *m_pTitle = nullptr;
    QLabel *m_pDownloadLabel = nullptr;
    QLabel *m_pTimeLabel = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QPushButton *m_pStop = nullptr;
    QPushButton *m_pOpen = nullptr;
};

#endif // JURISLINE_UI_APP_KVDOWNLOADERWIDGET_H_
