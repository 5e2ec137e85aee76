/*
 * Takes recordings from request to finished file, one at a time, and shows them in a list.
 * addDownload files a task in the model, asks for its size and starts its SDK session if the slot
 * is free. The SDK's messages come back through receiveSdkDatagram, which finds the task by
 * session id or by the size request's number and lets the model update the record and repaint the
 * row. When a status update frees the slot, the model picks the next waiting task and emits
 * StartDownload, which leads back into startTask. The model's list and its two hashes must agree,
 * so ids change only through setData and removeRows.
 */
#include "Jurisline/UI/playback/KVDownloader.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/UI/playback/KVDownloadItemDelegate.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <list>

namespace {

constexpr int kNoticeMs = 5000;
constexpr int kDownloadPlay = 6;
// Equal to kDownloadPlay by value only: this one is the first argument of SetPlayProperty, the
// other goes into CPlayParams::m_nPlayMode.
constexpr int kPropertyPause = 6;

// Moves what the ".part" folder holds (the file, its segments, a vendor stream and its index)
// beside it and removes it; false when something could not be moved.
bool movePartFolder(const QString &part, const QString &folder)
{
    QDir dir(part);
    // A missing folder counts as a failure, so finishTask marks the task failed even when the
    // stream ended with code 0.
    if (!dir.exists())
        return false;
    bool ok = true;
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QDir(folder).filePath(f.fileName());
        // QFile::rename does not overwrite, so a file of the same name left by an earlier download
        // has to go first.
        if (QFile::exists(target))
            QFile::remove(target);
        // The rename stands before "&& ok" so that the remaining files are still moved after one
        // has failed.
        ok = QFile::rename(f.absoluteFilePath(), target) && ok;
    }
    // The folder is deleted only after each rename worked; deleting it after a failure would
    // destroy the file that could not be moved.
    return ok && dir.removeRecursively();
}

} // namespace

// The suffix goes on the whole file name: "/v/a.mp4" gives "/v/a.mp4.part". As no two tasks share
// a file path, no two share a folder.
QString kvDownloadPartFolder(const QString &filePath) { return filePath + QStringLiteral(".part"); }

// ---- the model ----

KVDownloadModel::KVDownloadModel(QObject *parent) : QAbstractListModel(parent)
{
    // Q_DECLARE_METATYPE is enough for QVariant; registering the name also lets the type travel
    // through queued connections.
    qRegisterMetaType<CDownloadInfo>("CDownloadInfo");
}

// The list owns the records. The two hashes hold the same pointers and must not delete them again.
KVDownloadModel::~KVDownloadModel() { qDeleteAll(m_lstTasks); }

int KVDownloadModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_lstTasks.size(); }

QVariant KVDownloadModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lstTasks.size() || role != Qt::UserRole)
        return QVariant();
    // The variant holds a copy, so a view or delegate never keeps a pointer to a record that
    // removeRows may delete.
    return QVariant::fromValue(*m_lstTasks.at(index.row()));
}

// Takes the task out of both hashes, but only where the entry points to this very task, since
// another task may hold the same id. Call it while the record still has its old ids.
void KVDownloadModel::forget(const CDownloadInfo *task)
{
    if (m_bySession.value(task->nSessionID) == task)
        m_bySession.remove(task->nSessionID);
    if (m_bySeq.value(task->nSeqNo) == task)
        m_bySeq.remove(task->nSeqNo);
}

// Enters the task under its ids. An id of 0 means none yet and is left out; if two tasks carry the
// same id, the first one keeps the entry.
void KVDownloadModel::remember(CDownloadInfo *task)
{
    if (task->nSessionID != 0 && !m_bySession.contains(task->nSessionID))
        m_bySession.insert(task->nSessionID, task);
    if (task->nSeqNo != 0 && !m_bySeq.contains(task->nSeqNo))
        m_bySeq.insert(task->nSeqNo, task);
}

bool KVDownloadModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_lstTasks.size() || role != Qt::UserRole ||
        !value.canConvert<CDownloadInfo>())
        return false;
    CDownloadInfo *task = m_lstTasks.at(index.row());
    // Must come before the assignment. If the session changed from 7 to 9, the old key 7 could no
    // longer be found afterwards and would go on pointing to this task.
    forget(task);
    *task = value.value<CDownloadInfo>();
    remember(task);
    emit dataChanged(index, index);
    return true;
}

bool KVDownloadModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || row > m_lstTasks.size() || count < 1)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    // The new records are blank, with ids of 0, so they enter the hashes only when setData fills
    // them.
    for (int i = 0; i < count; ++i)
        m_lstTasks.insert(row, new CDownloadInfo);
    endInsertRows();
    return true;
}

bool KVDownloadModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row >= m_lstTasks.size())
        return false;
    // Clamps a count that runs past the end: with 3 rows, row 1 and count 5 give qMin(6, 3) - 1 =
    // 2, so rows 1 and 2 go.
    const int last = qMin(row + count, m_lstTasks.size()) - 1;
    beginRemoveRows(QModelIndex(), row, last);
    for (int i = row; i <= last; ++i) {
        // The index stays at row because each takeAt moves the following records up by one.
        CDownloadInfo *task = m_lstTasks.takeAt(row);
        forget(task);
        delete task;
    }
    endRemoveRows();
    return true;
}

void KVDownloadModel::stopAllDownload()
{
    for (CDownloadInfo *task : qAsConst(m_lstTasks)) {
        // A waiting task has no session to stop. It stays waiting, so the caller has to drop the
        // rows before a stop answer arrives, or startWaitingDownload would start it.
        if (task->nDownloadState == DownloadWaiting)
            continue;
        // Marked before stopping: the stop's answer must not read as the server's end.
        const int state = task->nDownloadState;
        task->nDownloadState = DownloadFinished;
        if (state != DownloadFinished && state != DownloadFailed)
            CKvPlayerSdk::instance()->StopPlayBySessionID(task->nSessionID);
    }
}

// Only starting and downloading tasks take the slot. A paused task does not, which is why pausing
// one lets the next begin.
bool KVDownloadModel::freeDownloadSlots(int *free) const
{
    int active = 0;
    for (const CDownloadInfo *task : m_lstTasks)
        if (task->nDownloadState == DownloadStarting || task->nDownloadState == Downloading)
            ++active;
    // With kMaxActive at 1 the answer is all or nothing: one active task leaves no slot.
    const int n = active == 0 ? kMaxActive : 0;
    if (free)
        *free = n;
    return n > 0;
}

bool KVDownloadModel::isNewDownload(const CDownloadInfo &info) const
{
    for (const CDownloadInfo *task : m_lstTasks)
        if (task->strFilePath == info.strFilePath)
            return false;
    return true;
}

bool KVDownloadModel::hasRecording(const QString &domainCode, int recordId) const
{
    for (const CDownloadInfo *task : m_lstTasks)
        if (task->nRecordID == recordId && task->strDomainCode == domainCode)
            return true;
    return false;
}

void KVDownloadModel::startWaitingDownload()
{
    int n = 0;
    if (!freeDownloadSlots(&n))
        return;
    for (int row = 0; row < m_lstTasks.size() && n > 0; ++row) {
        CDownloadInfo *task = m_lstTasks.at(row);
        if (task->nDownloadState != DownloadWaiting)
            continue;
        --n;
        // Marked before the signal, because the slot runs inside the emit and can come back here.
        // With rows 0 to 2 waiting and row 0 refused, updateDownloadStatus marks it failed and
        // calls this method again, which starts row 1; the outer loop then ends because its n is
        // 0.
        task->nDownloadState = DownloadStarting;
        emit StartDownload(index(row));
    }
}

// The hash gives the record and the list its present row. The row is looked up each time because
// removals shift it.
int KVDownloadModel::rowOfSession(int session) const
{
    CDownloadInfo *task = m_bySession.value(session);
    return task ? m_lstTasks.indexOf(task) : -1;
}

// Adds bytes to what has arrived and recomputes the percentage; bytes is an increment, not a
// running total. updateTotalSize passes 0 just to recompute.
bool KVDownloadModel::updateDownloadProcess(int session, qint64 bytes)
{
    CDownloadInfo *task = m_bySession.value(session);
    if (!task)
        return false;
    task->nReceivedSize += bytes;
    // The total is 0 until the size answer arrives, and dividing by it would crash. Bytes are
    // still counted: 300 received before a size of 1200 arrives then show as 25 percent. The cap
    // of 99 leaves 100 to updateDownloadStatus, which sets it when the task is finished.
    if (task->nTotalSize <= 0)
        task->nProgress = 0;
    else
        task->nProgress = int(qMin<qint64>(99, task->nReceivedSize * 100 / task->nTotalSize));
    const QModelIndex at = index(m_lstTasks.indexOf(task));
    emit dataChanged(at, at);
    return true;
}

bool KVDownloadModel::updateDownloadStatus(int session, int status)
{
    CDownloadInfo *task = m_bySession.value(session);
    if (task) {
        if (status == DownloadFinished)
            task->nProgress = 100;
        task->nDownloadState = status;
        const QModelIndex at = index(m_lstTasks.indexOf(task));
        emit dataChanged(at, at);
    }
    // Runs even when no task matched, and after the new state is stored, since the free slots are
    // counted from the stored states.
    startWaitingDownload();
    return task != nullptr;
}

// The request number alone is not enough: the item must also name the task's recording and domain,
// or the size is ignored.
bool KVDownloadModel::updateTotalSize(int seqNo, const KVRecordSizeItem &item)
{
    CDownloadInfo *task = m_bySeq.value(seqNo);
    if (!task || task->nRecordID != item.unRecordID || task->strDomainCode != item.strDomainCode)
        return false;
    task->nTotalSize = item.unDataSize;
    return updateDownloadProcess(task->nSessionID, 0);
}

// Returns a copy, so changes to it must be written back with setData. A row out of range gives a
// blank record with an empty path and session 0.
CDownloadInfo KVDownloadModel::task(int row) const
{
    return row >= 0 && row < m_lstTasks.size() ? *m_lstTasks.at(row) : CDownloadInfo();
}

QList<CDownloadInfo> KVDownloadModel::tasks() const
{
    QList<CDownloadInfo> out;
    for (const CDownloadInfo *task : m_lstTasks)
        out << *task;
    return out;
}

// ---- the window ----

KVDownloader::KVDownloader(QWidget *parent) : QWidget(parent)
{
    // Must run first: it creates m_pList, which becomes the parent of the model and the delegate.
    buildForm();
    m_pModel = new KVDownloadModel(m_pList);
    m_pList->setModel(m_pModel);
    m_pDelegate = new KVDownloadDelegate(m_pList);
    m_pList->setItemDelegate(m_pDelegate);
    // Without tracking, the view gets mouse moves only while a button is held, and the delegate
    // could not show its hover cursor.
    m_pList->setMouseTracking(true);
    // Every row is as high and as wide as the next: a byte notice then does not measure all rows.
    m_pList->setUniformItemSizes(true);
    connect(m_pDelegate, &KVDownloadDelegate::PauseAndResume, this, &KVDownloader::PauseAndResume);
    connect(m_pDelegate, &KVDownloadDelegate::DeleteDownload, this, &KVDownloader::DeleteDownload);
    connect(m_pDelegate, &KVDownloadDelegate::OpenDownloadFolder, this, &KVDownloader::OpenDownloadFolder);
    // Both objects live in the same thread, so this is a direct call: startTask has run by the
    // time the model's emit returns.
    connect(m_pModel, &KVDownloadModel::StartDownload, this, &KVDownloader::StartDownloadPlay);
    // The main window's hidden instance is the dispatch centre's first user.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this, &KVDownloader::receiveSdkDatagram);
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
}

KVDownloader::~KVDownloader()
{
    // Sessions left running would go on writing after the window is gone.
    m_pModel->stopAllDownload();
}

void KVDownloader::buildForm()
{
    setObjectName(QStringLiteral("KVDownloader"));
    setWindowTitle(tr("KVDownloader"));
    resize(411, 311);
    setMouseTracking(true);
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QWidget#KVDownloader{background:rgb(67,134,250);}"
        "QLabel{background:transparent;color:rgba(255,255,255,205);font-family:\"微软雅黑\";font-size:12px;}"
        "QPushButton{background:transparent;}"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    // These two pixels let the window's blue background show as a border around the content.
    outer->setContentsMargins(2, 2, 2, 2);
    auto *inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("widgetTitleBar"));
    title->setFixedHeight(30);
    title->setAttribute(Qt::WA_StyledBackground);
    title->setStyleSheet(QStringLiteral("#widgetTitleBar{background:rgb(21,54,100);border-bottom:1px solid "
                                        "rgb(21,54,100);border-top-left-radius:6px;border-top-right-radius:6px;}"));
    auto *row = new QHBoxLayout(title);
    row->setSpacing(0);
    row->setContentsMargins(8, 0, 8, 0);
    auto *label = new QLabel(tr("download manager"), title);
    label->setObjectName(QStringLiteral("labelTitle"));
    row->addWidget(label);
    row->addStretch();
    auto *line = new QLabel(title);
    line->setObjectName(QStringLiteral("label_4"));
    line->setFixedWidth(2);
    line->setPixmap(QPixmap(QStringLiteral(":/Resources/Images/top_line.png")));
    row->addWidget(line);
    auto *close = new QToolButton(title);
    close->setObjectName(QStringLiteral("toolButtonClose"));
    close->setFixedSize(30, 30);
    close->setIcon(QIcon(QStringLiteral(":/Image/close_2_hover.png")));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton{background:transparent;border:none;}"));
    row->addWidget(close);
    inner->addWidget(title);
    auto *gradient = new QLabel(this);
    gradient->setObjectName(QStringLiteral("label"));
    gradient->setFixedHeight(2);
    gradient->setStyleSheet(QStringLiteral(
        "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 rgba(34,40,45,255),stop:1 rgba(80,87,92,255));"));
    inner->addWidget(gradient);
    m_pList = new QListView(this);
    m_pList->setObjectName(QStringLiteral("lsDownloader"));
    m_pList->setStyleSheet(QStringLiteral(
        "QListView{background:rgb(230,240,255);border-bottom-left-radius:6px;border-bottom-right-radius:6px;"
        "color:rgba(0,0,0,205);}"
        "QListView::item:selected{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #B8D5F3,stop:1 #82B5E8);}"
        "QProgressBar{min-height:4px;border-radius:1px;background:rgb(67,134,250);text-align:center;border:none;}"
        "QProgressBar::chunk{background:rgb(43,87,232);border-radius:1px;}"));
    inner->addWidget(m_pList);
    outer->addLayout(inner);
    connect(close, &QToolButton::clicked, this, &KVDownloader::OnClickedClose);
}

QList<CDownloadInfo> KVDownloader::tasks() const { return m_pModel->tasks(); }

void KVDownloader::notice(const QString &text)
{
    // A hidden window's notice would never show: downloads go on while it is hidden.
    KVMessageBox::showMessage(isVisible() ? this : nullptr, tr("information"), text, kNoticeMs,
                              KVMessageBox::BottomRight);
}

void KVDownloader::addDownload(const CDownloadInfo &info)
{
    // The recording is checked before the path, so asking for it again is refused even under
    // another file name.
    if (m_pModel->hasRecording(info.strDomainCode, info.nRecordID)) {
        notice(tr("download mession has exist."));
        return;
    }
    CDownloadInfo task = info;
    if (!m_pModel->isNewDownload(task)) {
        // Another recording of the same name: its id ("_" is the writer's segment mark, so "-").
        const int dot = task.strFilePath.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive)
                            ? task.strFilePath.size() - 4
                            : task.strFilePath.size();
        // For "/v/a.mp4" and record 42, dot is 8 - 4 = 4 and the path becomes "/v/a-42.mp4". A
        // name without that ending gets the suffix at its end.
        task.strFilePath.insert(dot, QStringLiteral("-%1").arg(info.nRecordID));
        // The new name may be taken as well, so it is checked once more; a second clash refuses
        // the task.
        if (!m_pModel->isNewDownload(task)) {
            notice(tr("download mession has exist."));
            return;
        }
    }
    const int seq = currentPlaySession();
    CRecordInfo record;
    record.m_strDomainCode = task.strDomainCode.toStdString();
    record.m_nRecordID = task.nRecordID;
    // The answer carries seq, and updateTotalSize finds the task by it once setData below has
    // entered nSeqNo in the hash.
    CKvPlayerSdk::instance()->GetRecordInfo(seq, std::list<CRecordInfo>{record});
    task.nSessionID = currentPlaySession();
    task.nSeqNo = seq;
    task.strFolder = QFileInfo(task.strFilePath).path();
    // Asked before the row is inserted, so that the new record does not count itself as active.
    const bool start = m_pModel->freeDownloadSlots(nullptr);
    if (start)
        task.nDownloadState = DownloadStarting;
    const int row = m_pModel->rowCount();
    // A blank row is added first and then filled through setData, which enters the session and
    // request numbers in the hashes.
    m_pModel->insertRows(row, 1);
    m_pModel->setData(m_pModel->index(row), QVariant::fromValue(task), Qt::UserRole);
    if (start)
        startTask(row);
}

void KVDownloader::startTask(int row)
{
    const CDownloadInfo task = m_pModel->task(row);
    const QString part = kvDownloadPartFolder(task.strFilePath);
    QDir().mkpath(part);
    CPlayParams p;
    p.m_nSessionID = task.nSessionID;
    p.m_nPlayMode = kDownloadPlay;
    p.m_nRecordID = task.nRecordID;
    p.m_strDomainCode = task.strDomainCode.toStdString();
    p.m_fScale = static_cast<float>(task.nSpeed);
    // The file keeps its final name inside the folder, as in "/v/a.mp4.part/a.mp4", so
    // movePartFolder only has to change the directory.
    p.m_strDownloadName = QDir(part).filePath(QFileInfo(task.strFilePath).fileName()).toStdString();
    if (CKvPlayerSdk::instance()->StartPlayMedia(&p))
        return;
    // A refused start gives no answer: the task fails now and frees the slot.
    KV_LOG(KV_LOG_ERROR, "download of record %d not started", task.nRecordID);
    // This may start the next waiting task before it returns. The values used here come from the
    // copy taken at the top.
    m_pModel->updateDownloadStatus(task.nSessionID, DownloadFailed);
    notice(tr("download failed."));
}

void KVDownloader::StartDownloadPlay(const QModelIndex &index)
{
    const CDownloadInfo task = m_pModel->task(index.row());
    // The slot is public, so the state is checked: a row that is downloading, paused or ended must
    // not start a second session.
    if (task.nDownloadState == DownloadWaiting || task.nDownloadState == DownloadStarting)
        startTask(index.row());
}

void KVDownloader::finishTask(int row, int code)
{
    const CDownloadInfo task = m_pModel->task(row);
    // Files move only on code 0. If the move fails, the task takes the failure branch although the
    // stream ended well.
    const bool whole = code == 0 && movePartFolder(kvDownloadPartFolder(task.strFilePath), task.strFolder);
    if (whole) {
        // The state changes after the move, so a row shown as finished already has its file in
        // place. This call also starts the next waiting task.
        m_pModel->updateDownloadStatus(task.nSessionID, DownloadFinished);
        notice(tr("download finished."));
    } else {
        // What arrived stays in the ".part" folder, never under the final name.
        KV_LOG(KV_LOG_WARNING, "download of record %d ended early: %d", task.nRecordID, code);
        m_pModel->updateDownloadStatus(task.nSessionID, DownloadFailed);
        notice(tr("download incomplete."));
    }
}

void KVDownloader::PauseAndResume(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_pModel->rowCount())
        return;
    CDownloadInfo task = m_pModel->task(index.row());
    bool paused = false;
    if (task.nDownloadState == Downloading) {
        CKvPlayerSdk::instance()->SetPlayProperty(kPropertyPause, task.nSessionID, 1, 0);
        task.nDownloadState = DownloadPaused;
        paused = true;
    } else if (task.nDownloadState == DownloadPaused) {
        // Pausing gave the slot away, so resuming has to win it back. If A was paused and B
        // started in its place, A is refused with a notice until B pauses or ends. Nothing resumes
        // A by itself, since startWaitingDownload looks only at waiting tasks.
        if (m_pModel->freeDownloadSlots(nullptr)) {
            CKvPlayerSdk::instance()->SetPlayProperty(kPropertyPause, task.nSessionID, 0, 0);
            task.nDownloadState = Downloading;
        } else {
            notice(tr("Maximum support for %1 task at a time.").arg(KVDownloadModel::kMaxActive));
        }
    }
    m_pModel->setData(index, QVariant::fromValue(task), Qt::UserRole);
    // Must follow setData: until the paused state is stored, the task still counts as active and
    // no slot would be free.
    if (paused)
        m_pModel->startWaitingDownload();
}

void KVDownloader::DeleteDownload(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_pModel->rowCount())
        return;
    // Copied first, because removeRows deletes the record and the session id is still needed
    // below.
    const CDownloadInfo task = m_pModel->task(index.row());
    // Removed first: the stop's answer then finds no task.
    m_pModel->removeRows(index.row(), 1);
    // Waiting and ended tasks have no running session. For the others the stop's answer finds no
    // row and makes receiveSdkDatagram start the next waiting task. The files on disk are not
    // touched here.
    if (task.nDownloadState != DownloadWaiting && task.nDownloadState != DownloadFinished &&
        task.nDownloadState != DownloadFailed)
        CKvPlayerSdk::instance()->StopPlayBySessionID(task.nSessionID);
}

void KVDownloader::OpenDownloadFolder(const QModelIndex &index)
{
    const CDownloadInfo task = m_pModel->task(index.row());
    // An invalid index gives a blank record with an empty folder, so it also ends here.
    if (task.strFolder.isEmpty() || !QDir(task.strFolder).exists())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(task.strFolder));
}

void KVDownloader::OnClickedClose()
{
    // Stopping needs the session ids in the records, so it comes before the rows are removed.
    m_pModel->stopAllDownload();
    m_pModel->removeRows(0, m_pModel->rowCount());
    hide();
}

void KVDownloader::closeEvent(QCloseEvent *event)
{
    // The main window keeps this window: a close hides it as the close button does.
    OnClickedClose();
    event->ignore();
}

// The dispatch centre's signal also brings messages about sessions and requests that are not
// downloads. The lookups in the model sort them out: an unknown id gives row -1 or false.
void KVDownloader::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kPlayStartAnswer: {
        const KVPlayerPlayRsp rsp(datagram);
        const int row = m_pModel->rowOfSession(rsp.m_nServiceSessionID);
        const int state = rsp.nResultCode != 0 ? DownloadFailed : Downloading;
        // A late answer does not wake a task that already ended.
        if (row >= 0) {
            const int now = m_pModel->task(row).nDownloadState;
            if (now == DownloadFinished || now == DownloadFailed) {
                m_pModel->startWaitingDownload();
                return;
            }
        }
        // The update returns false for a session that is no download, so a failed playback start
        // raises no notice here.
        if (m_pModel->updateDownloadStatus(rsp.m_nServiceSessionID, state) && state == DownloadFailed)
            notice(tr("download failed."));
        return;
    }
    case KVSdkMsg::kPlayStopAnswer: {
        KVStopPlayerPlayRsp rsp;
        rsp.parse(datagram);
        const int row = m_pModel->rowOfSession(rsp.m_nServiceSessionID);
        const int now = row >= 0 ? m_pModel->task(row).nDownloadState : -1;
        // No row means a deleted task or a session from elsewhere. Ended tasks keep the state they
        // have. In each case the only work left is to offer the slot to a waiting task.
        if (row < 0 || now == DownloadFinished || now == DownloadFailed || now == DownloadWaiting) {
            m_pModel->startWaitingDownload();
            return;
        }
        // Only starting, downloading and paused tasks get here; the code decides between finished
        // and failed.
        finishTask(row, rsp.nResultCode);
        return;
    }
    case KVSdkMsg::kDownloadBytes: {
        const KVDownloadSizeNotify notify(datagram);
        m_pModel->updateDownloadProcess(notify.m_nSessionID, notify.m_receivedByte);
        return;
    }
    case KVSdkMsg::kRecordSizeAnswer: {
        const KVGetRecordTotalSizeRsp rsp(datagram);
        // For this message nSession is the number of the size request, not a play session.
        for (const KVRecordSizeItem &item : rsp.lstRecordSize)
            m_pModel->updateTotalSize(nSession, item);
        return;
    }
    default:
        return;
    }
}

void KVDownloader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mask is cut to a fixed size, so it is rebuilt on each resize; otherwise a larger window
    // would be clipped to the old outline.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void KVDownloader::mousePressEvent(QMouseEvent *event)
{
    // The press point is kept in window coordinates, which kvDragWindow gets together with the
    // global mouse position.
    if (event->button() == Qt::LeftButton && !isMaximized()) {
        m_bDrag = true;
        m_ptPress = event->pos();
    }
    QWidget::mousePressEvent(event);
}

void KVDownloader::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked as well as the flag, so a release that went to another widget does not
    // leave the window stuck to the mouse.
    if (m_bDrag && (event->buttons() & Qt::LeftButton))
        kvDragWindow(this, m_ptPress, event->globalPos());
    QWidget::mouseMoveEvent(event);
}

void KVDownloader::mouseReleaseEvent(QMouseEvent *event)
{
    m_bDrag = false;
    QWidget::mouseReleaseEvent(event);
}
