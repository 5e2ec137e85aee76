// KVDownloader: the recording download window. Each task is an SDK play session in recording-
// download mode (type 6) that writes one recording into a "<name>.part" folder beside the chosen
// file; the recording's size is asked once (4632 → 4634), 45005, 45052 and 45011 move the task
// through its states, and only a 45011 with code 0 (the server ended the stream) moves the
// folder's files beside it and finishes the task. One task downloads at a time; the others start
// in row order when the slot frees. KVDownloadModel owns the task records and the queue rules,
// the window owns the SDK calls and the notices, KVDownloadDelegate (UI/KVDownloadItemDelegate)
// paints the rows. The main window owns the window (no Qt parent) and deletes it; closing it and
// deleting it stop every session it started. GUI thread.
#ifndef JURISLINE_UI_PLAYBACK_KVDOWNLOADER_H_
#define JURISLINE_UI_PLAYBACK_KVDOWNLOADER_H_

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QString>
#include <QWidget>

class KVDownloadDelegate;
class QListView;
struct KVRecordSizeItem;

// One recording download task.
struct CDownloadInfo {
    // The file the recording becomes ("/" separators); no two tasks share it.
    QString strFilePath;
    // Its folder, set by addDownload.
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
    // The size request's sequence number.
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

// The folder a task writes into until it finishes: "<file>.part".
QString kvDownloadPartFolder(const QString &filePath);

class KVDownloadModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxActive = 1;

    explicit KVDownloadModel(QObject *parent = nullptr);
    ~KVDownloadModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The row's CDownloadInfo under Qt::UserRole, nothing else.
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Stops the session of every task that is not waiting; they become finished.
    void stopAllDownload();
    // Whether a slot is free; *free gets the number of free slots.
    bool freeDownloadSlots(int *free) const;
    // No task writes this path (case-sensitive).
    bool isNewDownload(const CDownloadInfo &info) const;
    // A task downloads this recording already.
    bool hasRecording(const QString &domainCode, int recordId) const;
    // Marks waiting tasks starting, in row order, while slots are free, emitting StartDownload.
    void startWaitingDownload();
    // Each returns whether a task matched.
    bool updateDownloadProcess(int session, qint64 bytes);
    bool updateDownloadStatus(int session, int status);
    bool updateTotalSize(int seqNo, const KVRecordSizeItem &item);
    // The row of the task of that session, or -1.
    int rowOfSession(int session) const;
    CDownloadInfo task(int row) const;
    QList<CDownloadInfo> tasks() const;

signals:
    void StartDownload(const QModelIndex &index);

private:
    void forget(const CDownloadInfo *task);
    void remember(CDownloadInfo *task);

    QList<CDownloadInfo *> m_lstTasks;
    // The tasks by session and by size request: notices find their task at once.
    QHash<int, CDownloadInfo *> m_bySession;
    QHash<int, CDownloadInfo *> m_bySeq;
};

class KVDownloader : public QWidget {
    Q_OBJECT
public:
    explicit KVDownloader(QWidget *parent = nullptr);
    ~KVDownloader() override;

    // Adds a task and starts it when the slot is free. The same recording again is refused with
    // "download mession has exist."; a path another recording holds gets "-<record id>" before
    // ".mp4".
    void addDownload(const CDownloadInfo &info);

    QList<CDownloadInfo> tasks() const;
    KVDownloadModel *model() const { return m_pModel; }
    QListView *listView() const { return m_pList; }
    KVDownloadDelegate *delegate() const { return m_pDelegate; }

public slots:
    void OnClickedClose();
    void StartDownloadPlay(const QModelIndex &index);
    void PauseAndResume(const QModelIndex &index);
    void DeleteDownload(const QModelIndex &index);
    void OpenDownloadFolder(const QModelIndex &index);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void startTask(int row);
    void finishTask(int row, int code);
    void notice(const QString &text);

    KVDownloadModel *m_pModel = nullptr;
    KVDownloadDelegate *m_pDelegate = nullptr;
    QListView *m_pList = nullptr;
    bool m_bDrag = false;
    QPoint m_ptPress;
};

#endif // JURISLINE_UI_PLAYBACK_KVDOWNLOADER_H_
