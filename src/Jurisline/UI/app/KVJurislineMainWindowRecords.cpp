// The main window's playback window and recording downloads: the record page and a meeting's
// recordings open in the playback window; its download request asks the SDK for the meeting's
// recordings, and the answer (423) becomes download tasks.
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/Model/SDK/KVSdkText.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

// Playback and downloads meet here: a request from the playback window or the start page becomes
// one SDK query for a meeting's recordings, and the answer becomes tasks for the downloader. The
// two halves are joined by the session number, under which m_mapSessionDownload keeps the request
// until its answer comes. The playback window is made on first use, reused while open and
// forgotten when it reports its closing, so code that needs it calls ensurePlaybackWidget first.
void KVJurislineMainWindow::ensurePlaybackWidget()
{
    if (m_pPlaybackWidget)
        return;
    // Without a parent it is a top-level window of its own, so it can stay on screen while
    // onStartPlaybackMeeting hides the main window.
    m_pPlaybackWidget = new KVPlaybackWidget(nullptr);
    // This window forgets it when it closes: it goes with its closing.
    m_pPlaybackWidget->setAttribute(Qt::WA_DeleteOnClose);
    m_pPlaybackWidget->hide();
    connect(m_pPlaybackWidget, &KVPlaybackWidget::playbackClosed, this, &KVJurislineMainWindow::onPlaybackClosed);
    connect(m_pPlaybackWidget, &KVPlaybackWidget::meetingRecordDownload, this,
            &KVJurislineMainWindow::downloadMeeting);
}

void KVJurislineMainWindow::onStartMeetingRecord(QString &strUrl, QString &strTitle)
{
    ensurePlaybackWidget();
    m_pPlaybackWidget->openRecordPage(strUrl, strTitle);
    m_pPlaybackWidget->setGeometry(geometry());
    m_pPlaybackWidget->show();
}

// Unlike the record page, playback of a meeting takes the main window's place: same geometry, then
// the main window hides until onPlaybackClosed shows it again.
void KVJurislineMainWindow::onStartPlaybackMeeting(KVMeetingInfo meetingInfo)
{
    ensurePlaybackWidget();
    m_pPlaybackWidget->setMeetingInfo(meetingInfo);
    m_pPlaybackWidget->setGeometry(geometry());
    m_pPlaybackWidget->show();
    hide();
}

void KVJurislineMainWindow::onPlaybackClosed()
{
    show();
    // Only the pointer is dropped, since WA_DeleteOnClose disposes of the widget; a kept pointer
    // would make ensurePlaybackWidget hand out a deleted window.
    m_pPlaybackWidget = nullptr;
}

void KVJurislineMainWindow::downloadMeeting(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectroy,
                                            QList<QString> &lstRecord)
{
    m_downloadRequest.strMeetingID = strMeetingID;
    m_downloadRequest.strDomainCode = strDomainCode;
    // The chosen file (or a folder) becomes one file path where the user may keep files.
    m_downloadRequest.strSaveDirectory =
        kvRecordingFilePath(strSaveDirectroy, strMeetingID, QDir::homePath(), kvClientDownloadDir());
    m_downloadRequest.lstRecord = lstRecord;

    const int session = currentPlaySession();
    CMeetingBaseInfo meeting;
    meeting.m_strDomainCode = strDomainCode.toStdString();
    meeting.m_nID = strMeetingID.toInt();
    const int rc = CKvPlayerSdk::instance()->GetMeetingRecord(session, meeting);
    // Only a query the SDK accepted is remembered, so a failed one leaves no entry waiting for an
    // answer.
    if (rc == 0)
        m_mapSessionDownload.insert(session, m_downloadRequest);
    else
        KV_LOG(KV_LOG_ERROR, "recording list of meeting %s not asked: %d", strMeetingID.toUtf8().constData(), rc);
}

void KVJurislineMainWindow::onPageRecordDownload(QString &strMeetingID, QString &strDomainCode,
                                                 QString &strSaveDirectory, QList<QString> &lstRecord)
{
    // The start page's own download asks for the file as the record window does.
    QString chosen = KVPlaybackWidget::chooseRecordingFile(strMeetingID, strSaveDirectory, lstRecord);
    // An empty path ends the request before the SDK is asked.
    if (!chosen.isEmpty())
        downloadMeeting(strMeetingID, strDomainCode, chosen, lstRecord);
}

void KVJurislineMainWindow::onMeetingRecordAnswer(int nSession, const QByteArray &datagram)
{
    KV_LOG(lcJurislineApp, "====nMsgType: %d  KVJurislineMainWindow data: %s", int(KVSdkMsg::kRecordListAnswer),
           kvDebugText(kvSdkLoggedText(datagram)).constData());
    const auto found = m_mapSessionDownload.constFind(nSession);
    if (found == m_mapSessionDownload.constEnd()) {
        KV_LOG(KV_LOG_INFO, "recording list for session %d: no download waits for it", nSession);
        return;
    }
    // Copied before the removal, which invalidates the iterator; taking the entry out also means a
    // second answer for this session finds nothing.
    const KVRecordDownloadRequest request = found.value();
    m_mapSessionDownload.remove(nSession);

    const KVMeetingRecordRsp reply(datagram);
    QList<int> ids;
    if (reply.nResultCode == 0) {
        QSet<int> asked;
        for (const QString &text : request.lstRecord) {
            bool ok = false;
            const int id = text.toInt(&ok);
            if (ok)
                asked.insert(id);
        }
        QSet<int> seen;
        for (const PlaybackMeetingUrlInfo &entry : reply.playbackUrlInfoList) {
            // An entry without time information is skipped before its id is marked as seen, so a
            // later complete entry with the same id still counts.
            if (entry.playbackTimeInfo.isEmpty() || seen.contains(entry.nRecordID))
                continue;
            // The test looks at the requested texts, not the parsed ids: if none of them is a
            // number, nothing matches, whereas an empty list takes every recording.
            if (!request.lstRecord.isEmpty() && !asked.contains(entry.nRecordID))
                continue;
            seen.insert(entry.nRecordID);
            ids.append(entry.nRecordID);
        }
        // Tasks are queued in ascending id order, whatever the answer's order: entries 7, 3, 7
        // with nothing specially requested give 3, 7.
        std::sort(ids.begin(), ids.end());
    } else {
        KV_LOG(KV_LOG_WARNING, "recording list for session %d refused: %d", nSession, reply.nResultCode);
    }

    for (int id : ids) {
        CDownloadInfo task;
        task.strFilePath = request.strSaveDirectory;
        // The folder is the file path without its last part: "/home/u/a.mp4" gives "/home/u".
        task.strFolder = QFileInfo(request.strSaveDirectory).path();
        task.strDomainCode = request.strDomainCode;
        task.nReceivedSize = 0;
        task.nTotalSize = 0;
        task.nRecordID = id;
        task.nSpeed = KVMineInfo::instance()->nDownloadSpeed;
        m_pDownloader->addDownload(task);
    }
    // Shown even when no task was added, as after a refused list.
    m_pDownloader->setVisible(true);
    m_pDownloader->activateWindow();
}

// Works as a toggle: a visible download window is hidden, a hidden one is shown and then centred.
void KVJurislineMainWindow::onShowDownload()
{
    if (m_pDownloader->isVisible()) {
        m_pDownloader->hide();
        return;
    }
    m_pDownloader->show();
    moveToCenter(m_pDownloader);
}
