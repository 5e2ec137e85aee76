// KVDownloader: the recording download window. Stand-in of the download code: a hidden window
// that subscribes to the dispatch centre when it is made (the first user of the centre, so the
// centre chain is up before the main window's page loads), counts what it receives and lists the
// download tasks it is given (it starts no download). A recording already listed (same domain
// code and record id) is refused with a notice; tasks never share a file path. The end of a listed task's session (45011 for
// its nSessionID) marks it: finished when the download reached its end (code 0), failed for
// any other code (a full disk, a stop before the end). GUI thread.
#ifndef JURISLINE_UI_KVDOWNLOADER_H_
#define JURISLINE_UI_KVDOWNLOADER_H_

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

// One recording download task.
struct CDownloadInfo {
    // Target path and its folder as the caller gives them.
    QString strFilePath;
    QString strFolder;
    // The domain that holds the recording.
    QString strDomainCode;
    // Bytes: recordings reach past 2 GiB.
    qint64 nReceivedSize = 0;
    qint64 nTotalSize = 0;
    int nRecordID = 0;
    // Play speed factor of the download session.
    int nSpeed = 1024;
    int nSessionID = 0;
    int nProgress = 0;
    // A DownloadStatus.
    int nDownloadState = 0;
    int nSeqNo = 0;
};
Q_DECLARE_METATYPE(CDownloadInfo)

// The states of a download task.
enum DownloadStatus {
    DownloadWaiting = 0,
    DownloadStarting = 1,
    Downloading = 2,
    DownloadPaused = 3,
    DownloadFailed = 4,
    DownloadFinished = 5,
};

class KVDownloader : public QWidget {
    Q_OBJECT
public:
    explicit KVDownloader(QWidget *parent = nullptr);

    // Lists the task, or shows "download mession has exist." when its recording is listed. The
    // path is the task's identity (case-sensitive): a path another recording holds gets
    // "-<record id>" before ".mp4".
    void addDownload(const CDownloadInfo &info);

    int receivedCount() const { return m_nReceived; }
    QList<CDownloadInfo> tasks() const { return m_tasks; }

public slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    int m_nReceived = 0;
    QList<CDownloadInfo> m_tasks;
};

#endif // JURISLINE_UI_KVDOWNLOADER_H_
