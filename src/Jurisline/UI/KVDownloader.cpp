#include "Jurisline/UI/KVDownloader.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/UI/KVMessageBox.h"

namespace {

constexpr int kNoticeMs = 5000;
// The end of a play session (a download's among them).
constexpr int kStopPlayAnswer = 45011;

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
    Q_UNUSED(nSession);
    ++m_nReceived;
    if (nMsgType != kStopPlayAnswer)
        return;
    KVStopPlayerPlayRsp rsp;
    rsp.parse(datagram);
    for (CDownloadInfo &task : m_tasks) {
        if (task.nSessionID == 0 || task.nSessionID != rsp.m_nServiceSessionID)
            continue;
        task.nDownloadState = rsp.nResultCode == 0 ? DownloadFinished : DownloadFailed;
        if (rsp.nResultCode != 0)
            KV_LOG(KV_LOG_WARNING, "download of record %d failed: %d %s", task.nRecordID, rsp.nResultCode,
                   rsp.strResultDescribe.toUtf8().constData());
    }
}
