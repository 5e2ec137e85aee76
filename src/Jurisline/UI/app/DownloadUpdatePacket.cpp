#include "Jurisline/UI/app/DownloadUpdatePacket.h"

#include "Jurisline/KVDefine.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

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
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

QString DownloadUpdatePacket::statusText() const { return m_label->text(); }

void DownloadUpdatePacket::startDownload(const QString &url, const QString &filePath, const QString &sha256)
{
    if (m_reply)
        return;
    // A file fetched over plain HTTP is only trusted when the version file vouched for it.
    if (sha256.isEmpty()) {
        fail(tr("Download refused: the version file gives no digest."));
        return;
    }
    if (!m_file.begin(filePath, sha256)) {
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
    // Past the cap or a failed write: the file is gone and the transfer ends.
    if (!m_file.write(m_reply->readAll()))
        m_reply->abort();
}

void DownloadUpdatePacket::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->bytesAvailable() > 0 && m_file.isOpen())
        m_file.write(reply->readAll());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || !m_file.isOpen()) {
        m_file.discard();
        fail(tr("Download Fail."));
        return;
    }
    const KVVerifiedFile::Result result = m_file.finish(-1);
    if (result != KVVerifiedFile::Done) {
        KV_LOG(KV_LOG_ERROR, "Update download %s failed: %s", qPrintable(m_file.target()),
               KVVerifiedFile::describe(result));
        fail(result == KVVerifiedFile::DigestMismatch ? tr("Download Fail: the file does not match its digest.")
                                                      : tr("Download Fail."));
        return;
    }
    // Nothing is run here: the verified installer is shown in its folder for the user.
    m_label->setText(tr("Download Success."));
    KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Download Success."), 5000, KVMessageBox::BottomRight);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_file.target()).absolutePath()));
    emit downloadVerified(m_file.target());
    hide();
}

void DownloadUpdatePacket::fail(const QString &reason)
{
    m_label->setText(reason);
    KVMessageBox::showMessage(nullptr, tr("Tip"), reason, 5000, KVMessageBox::BottomRight);
    emit downloadFailed(reason);
}
