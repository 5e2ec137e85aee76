/*
 * Keeps a list of recording downloads and marks their end from the dispatch centre's datagrams.
 * addDownload checks a new task against the list and appends it; receiveSdkDatagram later finds
 * the task by its session id and sets its final state. Both work on m_tasks.
 */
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
    CDownloadInfo task = info;
    bool pathTaken = false;
    for (const CDownloadInfo &listed : m_tasks) {
        if (listed.nRecordID == info.nRecordID && listed.strDomainCode == info.strDomainCode) {
            KVMessageBox::showMessage(this, tr("information"), tr("download mession has exist."), kNoticeMs,
                                      KVMessageBox::BottomRight);
            return;
        }
        // The search goes on after a path match, because a later entry may be the same recording,
        // which must be refused and not renamed.
        pathTaken = pathTaken || listed.strFilePath == info.strFilePath;
    }
    // The path is a task's identity: another recording of the same file name gets its id
    // ("_" is the writer's segment mark, so "-").
    if (pathTaken) {
        // For record 12, "rec.MP4" has its dot at 7 - 4 = 3 and becomes "rec-12.MP4"; a path
        // without that ending gets the id at its end.
        const int dot = task.strFilePath.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive)
                            ? task.strFilePath.size() - 4
                            : task.strFilePath.size();
        task.strFilePath.insert(dot, QStringLiteral("-%1").arg(info.nRecordID));
        // The new name can be taken as well: record 12 of two domains, both aimed at a listed
        // "rec.mp4", would each become "rec-12.mp4". The second is refused.
        for (const CDownloadInfo &listed : m_tasks) {
            if (listed.strFilePath == task.strFilePath) {
                KVMessageBox::showMessage(this, tr("information"), tr("download mession has exist."), kNoticeMs,
                                          KVMessageBox::BottomRight);
                return;
            }
        }
    }
    m_tasks.append(task);
}

void KVDownloader::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    Q_UNUSED(nSession);
    // Counted before the type is looked at, so ignored datagrams are included.
    ++m_nReceived;
    if (nMsgType != kStopPlayAnswer)
        return;
    KVStopPlayerPlayRsp rsp;
    rsp.parse(datagram);
    for (CDownloadInfo &task : m_tasks) {
        // 0 is the default of a task that was given no session; without this test an answer
        // carrying 0 would mark all such tasks.
        if (task.nSessionID == 0 || task.nSessionID != rsp.m_nServiceSessionID)
            continue;
        task.nDownloadState = rsp.nResultCode == 0 ? DownloadFinished : DownloadFailed;
        if (rsp.nResultCode != 0)
            KV_LOG(KV_LOG_WARNING, "download of record %d failed: %d %s", task.nRecordID, rsp.nResultCode,
                   rsp.strResultDescribe.toUtf8().constData());
    }
}
