// The update download panel of the TQ window: downloads the announced installer into a file
// (written under the name with ".part" while it runs), checks its SHA-256 against the digest the
// version file gave, and only then gives it its final name. Nothing is executed here: a verified
// installer is shown in its folder. Without a digest nothing is downloaded. GUI thread only.
#ifndef JURISLINE_UI_APP_DOWNLOADUPDATEPACKET_H_
#define JURISLINE_UI_APP_DOWNLOADUPDATEPACKET_H_

#include "Jurisline/Model/KVVerifiedFile.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QWidget>

class QLabel;
class QNetworkReply;

class DownloadUpdatePacket : public QWidget {
    Q_OBJECT
public:
    // The largest installer accepted.
    static constexpr qint64 kMaxInstallerBytes = KVVerifiedFile::kMaxBytes;

    explicit DownloadUpdatePacket(QWidget *parent = nullptr);
    ~DownloadUpdatePacket() override;

    // sha256: lower-case hex digest the file must have; empty refuses the download.
    void startDownload(const QString &url, const QString &filePath, const QString &sha256);
    QString statusText() const;

signals:
    // The file is complete, verified and under its final name.
    void downloadVerified(const QString &filePath);
    // The download failed, was refused or did not match; nothing is kept.
    void downloadFailed(const QString &reason);

private slots:
    void onReadyRead();
    void onFinished();

private:
    void fail(const QString &reason);

    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    KVVerifiedFile m_file;
    QLabel *m_label = nullptr;
};

#endif // JURISLINE_UI_APP_DOWNLOADUPDATEPACKET_H_
