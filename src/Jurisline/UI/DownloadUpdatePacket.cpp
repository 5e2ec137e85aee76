/*
 * Fetches an update over HTTP into a part file beside its target, hashing the bytes as they
 * arrive, and gives it the target's name only after the digest matches. startDownload opens the
 * part file and sends the request; onReadyRead and onFinished then feed the same hash, byte count
 * and file. A non-null m_reply marks a running download, so one object handles one at a time.
 */
#include "Jurisline/UI/DownloadUpdatePacket.h"

#include "Jurisline/KVDefine.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/UI/KVMessageBox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkReply>
#include <QUrl>
#include <QVBoxLayout>

DownloadUpdatePacket::DownloadUpdatePacket(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadUpdatePacket"));
    resize(300, 60);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("labelStatus"));
    layout->addWidget(m_label);
}

DownloadUpdatePacket::~DownloadUpdatePacket()
{
    if (m_reply) {
        // abort() emits finished at once; if still connected, onFinished would run and null
        // m_reply before the next line uses it.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_part.isOpen()) {
        m_part.close();
        m_part.remove();
    }
}

QString DownloadUpdatePacket::statusText() const { return m_label->text(); }

void DownloadUpdatePacket::startDownload(const QString &url, const QString &filePath, const QString &sha256)
{
    // A call during a running download is dropped without a signal or a change to the label.
    if (m_reply)
        return;
    // A file fetched over plain HTTP is only trusted when the version file vouched for it.
    if (sha256.isEmpty()) {
        fail(tr("Download refused: the version file gives no digest."));
        return;
    }
    m_target = filePath;
    m_sha256 = sha256;
    // The object can be used again, so hash and count start anew together with the truncated part
    // file; leftovers would spoil the digest.
    m_hash.reset();
    m_received = 0;
    m_part.setFileName(filePath + QLatin1String(KV_DOWNLOAD_PART_SUFFIX));
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(tr("Download Fail."));
        return;
    }
    m_label->setText(tr("Downloading..."));
    m_reply = m_manager.get(QNetworkRequest(QUrl(url)));
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadUpdatePacket::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadUpdatePacket::onFinished);
}

void DownloadUpdatePacket::onReadyRead()
{
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // Tested before the write, so the chunk that crosses the limit is neither hashed nor stored.
    // The count stays above the limit, which makes onFinished fail the download.
    if (m_received > kMaxInstallerBytes) {
        m_reply->abort();
        return;
    }
    m_hash.addData(chunk);
    m_part.write(chunk);
}

void DownloadUpdatePacket::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Cleared before any signal goes out, so a slot connected to downloadFailed or
    // downloadVerified can start another download.
    m_reply = nullptr;
    reply->deleteLater();
    // Bytes that no readyRead took are still part of the file and of its digest.
    if (reply->bytesAvailable() > 0 && m_received <= kMaxInstallerBytes) {
        const QByteArray rest = reply->readAll();
        m_received += rest.size();
        m_hash.addData(rest);
        m_part.write(rest);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_part.close();
    // A reply without an HTTP status gives 0 here and so fails too.
    if (reply->error() != QNetworkReply::NoError || status != 200 || m_received > kMaxInstallerBytes) {
        m_part.remove();
        fail(tr("Download Fail."));
        return;
    }
    // toHex() writes lower-case digits and the comparison is case-sensitive, so the given digest
    // must be lower-case hex.
    if (QString::fromLatin1(m_hash.result().toHex()) != m_sha256) {
        m_part.remove();
        KV_LOG(KV_LOG_ERROR, "Update download %s does not match its digest", qPrintable(m_target));
        fail(tr("Download Fail: the file does not match its digest."));
        return;
    }
    // QFile's rename does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(m_target);
    if (!m_part.rename(m_target)) {
        m_part.remove();
        fail(tr("Download Fail."));
        return;
    }
    // Nothing is run here: the verified installer is shown in its folder for the user.
    m_label->setText(tr("Download Success."));
    KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Download Success."), 5000, KVMessageBox::BottomRight);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_target).absolutePath()));
    emit downloadVerified(m_target);
    hide();
}

// Only reports: callers close and remove the part file themselves before they come here.
void DownloadUpdatePacket::fail(const QString &reason)
{
    m_label->setText(reason);
    KVMessageBox::showMessage(nullptr, tr("Tip"), reason, 5000, KVMessageBox::BottomRight);
    emit downloadFailed(reason);
}
