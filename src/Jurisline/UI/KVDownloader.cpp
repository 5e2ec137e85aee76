#include "Jurisline/UI/KVDownloader.h"

#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/KVMessageBox.h"

namespace {

constexpr int kNoticeMs = 5000;

} // namespace

KVDownloader::KVDownloader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVDownloader"));
    setWindowTitle(tr("download"));
    resize(720, 480);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this, &KVDownloader::receiveSdkDatagram);
}

void KVDownloader::addDownload(const CDownloadInfo &info)
{
    for (const CDownloadInfo &task : m_tasks) {
        if (task.nRecordID == info.nRecordID && task.strDomainCode == info.strDomainCode) {
            KVMessageBox::showMessage(this, tr("information"), tr("download mession has exist."), kNoticeMs,
                                      KVMessageBox::BottomRight);
            return;
        }
    }
    m_tasks.append(info);
}

void KVDownloader::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    Q_UNUSED(nMsgType);
    Q_UNUSED(nSession);
    Q_UNUSED(datagram);
    ++m_nReceived;
}
