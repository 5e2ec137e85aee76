/*
 * Keeps a list of meetings in step with two sources: page answers that arrive over HTTP and
 * datagrams that the player SDK sends through the dispatch center. Page, record and delete
 * requests are filed under a session number before they are sent, and an answer whose number is no
 * longer on file is ignored. Both sources find a meeting's row through the m_rowOf hash, so each
 * change to m_rows has to update the hash as well. The view drives the model: scrolling and
 * resizing ask for pages, and selecting a row asks for that meeting's full record, which comes
 * back as a data change and is passed on as currentDataChanged.
 */
#include "Jurisline/UI/meetings/KVMeetingListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// The page size is worked out from this height, so it has to match the height at which the rows
// are really shown.
constexpr int kRowHeight = 90;
// Status bit 4: reserved.
constexpr int kStatusReserved = 4;

// The text id is read as a decimal number, so "1234" becomes 1234; text that does not parse as an
// int gives 0.
CMeetingBaseInfo sdkMeeting(const QString &domainCode, const QString &meetingId)
{
    CMeetingBaseInfo base;
    base.m_strDomainCode = domainCode.toUtf8().toStdString();
    base.m_nID = meetingId.toInt(nullptr, 10);
    return base;
}

} // namespace

// ---- KVMeetingListModel ----

KVMeetingListModel::KVMeetingListModel(QObject *parent)
    : QAbstractListModel(parent), m_network(new QNetworkAccessManager(this))
{
    // One slot serves every reply of this manager; finished() tells them apart by URL and session
    // number.
    connect(m_network, &QNetworkAccessManager::finished, this, &KVMeetingListModel::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMeetingListModel::receiveSdkDatagram);
}

// The rows are plain pointers that the list does not free itself.
KVMeetingListModel::~KVMeetingListModel() { qDeleteAll(m_rows); }

int KVMeetingListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.size(); }

// Only the record role is answered; display and other roles get an empty variant, so a delegate
// has to paint from the record. The variant holds a copy, which stays usable after the row is
// removed.
QVariant KVMeetingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != KV_ROLE_RECORD)
        return QVariant();
    return QVariant::fromValue(*m_rows.at(index.row()));
}

int KVMeetingListModel::rowOf(const KVMeetingBaseInfo &meeting) const { return m_rowOf.value(keyOf(meeting), -1); }

// Needed after rows shift: with row 2 of five removed, the former rows 3 and 4 are rewritten as 2
// and 3. It overwrites row numbers but drops no key, so the key of a removed meeting must be taken
// out by the caller.
void KVMeetingListModel::reindexFrom(int from)
{
    for (int row = from; row < m_rows.size(); ++row)
        m_rowOf.insert(keyOf(*m_rows.at(row)), row);
}

// Leaves requests in flight alone; callers that want their answers dropped clear m_pendingLists
// first.
void KVMeetingListModel::resetRows()
{
    beginResetModel();
    qDeleteAll(m_rows);
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
    emit rowCountChanged();
}

// With the pending pages forgotten, finished() discards late answers instead of filling the
// emptied list again. Filters and page size stay as they are.
void KVMeetingListModel::clear()
{
    m_pendingLists.clear();
    resetRows();
}

void KVMeetingListModel::reload() { reload(-1); }

// Adds to the rows that are there, since the answer is merged and nothing is cleared here. Any
// negative page is folded to -1, which the 16-bit cast below turns into 65535.
void KVMeetingListModel::reload(int nPage)
{
    if (nPage < 0)
        nPage = -1;
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    const int session = currentPlaySession();
    // Filed before sending, because finished() accepts an answer only while its session is in this
    // map.
    KVMeetingListRequest &request = m_pendingLists[session];
    request.nRequestSession = session;
    request.strDomainCode = me.strDomainCode;
    request.strUserDomainCode = me.strDomainCode;
    request.strUserID = me.strUserID;
    request.strQueryStartTime = m_begin;
    request.strQueryEndTime = m_end;
    request.nStatus = quint16(m_status);
    request.strMeetingKeywords = m_keywords;
    request.nPage = quint16(nPage);
    request.nSize = quint16(m_pageSize);
    kvPostListRequest(m_network, request, KVMeetingListRequest::listUrl());
    emit loadStatusChanged(KV_LOAD_SENT);
}

// The order matters: reload(1) files a new request, so clearing the pending pages after it would
// make the new answer be dropped too.
void KVMeetingListModel::restart()
{
    m_pendingLists.clear();
    resetRows();
    reload(1);
}

// Without load the present rows stay, and the new keywords first count with the next request.
void KVMeetingListModel::setMeetingKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    if (load)
        restart();
}

void KVMeetingListModel::setMeetingDatetime(QString strBeg, QString strEnd, bool load)
{
    m_begin = strBeg;
    m_end = strEnd;
    if (load)
        restart();
}

// The mask also decides which SDK notices are listed, so it takes effect there at once, even when
// nothing is loaded.
void KVMeetingListModel::setMeetingStatus(int nStatus, bool load)
{
    m_status = nStatus;
    if (load)
        restart();
}

void KVMeetingListModel::requestNextPage()
{
    // With 10 rows and a page size of 5 this is page 3. With 12 rows it is 12 / 5 + 1 = 3 as well:
    // the partly filled page is asked for again whole, and merge() replaces the two known rows and
    // appends the rest.
    const quint16 page = quint16(m_rows.size() / m_pageSize + 1);
    for (const KVMeetingListRequest &pending : qAsConst(m_pendingLists)) {
        // Scrolling on while the page is on its way asks nothing more.
        if (pending.nPage == page && pending.nSize == quint16(m_pageSize))
            return;
    }
    reload(page);
}

void KVMeetingListModel::setPageSize(int nSzie)
{
    // A view lower than one row still lists one meeting a page.
    nSzie = std::max(1, nSzie);
    // Resize events often leave the row count per page unchanged, and then nothing needs asking.
    if (nSzie == m_pageSize)
        return;
    m_pageSize = nSzie;
    // Rows loaded under the old size may end inside a page of the new one: 10 rows at size 4 leave
    // 2 over, so page 3 is asked for. An empty list leaves no remainder, so a resize alone does
    // not start the first load.
    if (m_rows.size() % m_pageSize != 0)
        requestNextPage();
}

// Works in two passes, since beginInsertRows needs the exact range before any row is added. If a
// page holds A, B and C and B is already one of 4 rows, B is replaced in place and A and C become
// rows 4 and 5. A new meeting that occurs twice in the page is added once, from its first entry.
// The collected pointers refer into the argument and are used only within this call.
void KVMeetingListModel::merge(const QList<KVMeetingInfo> &meetings)
{
    QList<const KVMeetingInfo *> appended;
    QSet<KVKey> appendedKeys;
    for (const KVMeetingInfo &meeting : meetings) {
        const KVKey key = keyOf(meeting);
        const int row = m_rowOf.value(key, -1);
        if (row >= 0) {
            // Wherever it stands, even before the page's first row: listed once only.
            *m_rows[row] = meeting;
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {});
        } else if (!appendedKeys.contains(key)) {
            appendedKeys.insert(key);
            appended.append(&meeting);
        }
    }
    if (appended.isEmpty())
        return;
    const int first = m_rows.size();
    beginInsertRows(QModelIndex(), first, first + appended.size() - 1);
    for (const KVMeetingInfo *meeting : qAsConst(appended)) {
        // The size before the append is the index the new row will get.
        m_rowOf.insert(keyOf(*meeting), m_rows.size());
        m_rows.append(new KVMeetingInfo(*meeting));
    }
    endInsertRows();
    emit rowCountChanged();
}

void KVMeetingListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() != KVMeetingListRequest::listUrl() || !m_pendingLists.contains(session)) {
        // Deleted later, not at once, because the reply is still in use by the signal that led
        // here.
        reply->deleteLater();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "Meeting list get http error: %s", reply->errorString().toUtf8().constData());
        emit loadStatusChanged(KV_LOAD_FAILED);
    } else {
        // A nonzero result code counts as a failed load just like an HTTP error: the status is
        // sent and the rows stay untouched.
        KVMeetingListResponse response;
        response.parse(reply->readAll());
        if (response.nResultCode != 0) {
            KV_LOG(KV_LOG_ERROR, "Meeting list get error: %s", response.strResultDescribe.toUtf8().constData());
            emit loadStatusChanged(KV_LOAD_FAILED);
        } else {
            emit loadStatusChanged(KV_LOAD_DONE);
            merge(response.lstMeetingInfo);
        }
    }
    // Removed only after the merge, so a next-page request made meanwhile still finds this page in
    // flight; if the last page came back short, it is not asked for twice. Failures are removed
    // too, which lets the page be requested again.
    m_pendingLists.remove(session);
    reply->deleteLater();
}

// The meeting must not be listed yet, or the hash would lose one of its two rows. The hash is
// rebuilt before endInsertRows, because views react to that call and may look up rows.
void KVMeetingListModel::insertAtTop(const KVMeetingInfo &meeting)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(new KVMeetingInfo(meeting));
    reindexFrom(0);
    endInsertRows();
    emit rowCountChanged();
}

// Needs a valid row. The key is read from the record, so it leaves the hash before the record is
// deleted; the rows below then move up by one.
void KVMeetingListModel::removeRowAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    KVMeetingInfo *gone = m_rows.takeAt(row);
    m_rowOf.remove(keyOf(*gone));
    delete gone;
    reindexFrom(row);
    endRemoveRows();
    emit rowCountChanged();
}

// The answer comes back through receiveSdkDatagram as kMeetingInfoAnswer under the same session
// number. Domain and id are kept so that an answer without them can still be matched to its row.
void KVMeetingListModel::requestMeetingInfo(KVMeetingInfo meetingInfo)
{
    const int session = currentPlaySession();
    KVMeetingInfoRequest &request = m_pendingInfos[session];
    request.nRequestSession = session;
    request.strMeetingDomainCode = meetingInfo.strDomainCode;
    request.strMeetingID = meetingInfo.strMeetingID;
    CKvPlayerSdk::instance()->GetMeetingInfo(session, sdkMeeting(meetingInfo.strDomainCode, meetingInfo.strMeetingID),
                                             1);
}

// Goes ahead only if the list's mask contains the reserved bit: 5 & 4 is 4 and passes, 10 & 4 is 0
// and returns. The row stays until the SDK's answer arrives.
void KVMeetingListModel::deleteMeeting(KVMeetingInfo meetingInfo)
{
    if (!(m_status & kStatusReserved))
        return;
    const int session = currentPlaySession();
    KVMeetingDelRequest &request = m_pendingDeletes[session];
    request.nRequestSession = session;
    request.strMeetingDomainCode = meetingInfo.strDomainCode;
    request.strMeetingID = meetingInfo.strMeetingID;
    CKvPlayerSdk::instance()->DelMeetingInfo(session, sdkMeeting(meetingInfo.strDomainCode, meetingInfo.strMeetingID));
}

// Notices are matched by status mask and meeting key, while record and delete answers are matched
// by session number, so a model ignores those that another model asked for.
void KVMeetingListModel::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kMeetingInviteNotify: {
        const KVMeetingInviteNotify invite(datagram);
        // Unlike a status notice, an invitation that does not fit the mask leaves a row already
        // listed in place.
        if (!(m_status & invite.nMeetingStatus))
            return;
        KVMeetingBaseInfo meeting;
        meeting.strDomainCode = invite.strMeetingDomainCode;
        meeting.strMeetingID = invite.strMeetingID;
        meeting.strMeetingName = invite.strMeetingName;
        meeting.strMeetingDesc = invite.strMeetingDesc;
        meeting.strStartTime = invite.strMeetingStartTime;
        meeting.nMeetingType = invite.nMeetingType;
        meeting.nStatus = invite.nMeetingStatus;
        meeting.nTimeDuration = invite.nMeetingDuration;
        meeting.strTrunkPara = invite.strTrunkPara;
        const int row = rowOf(meeting);
        if (row < 0) {
            const KVMeetingInfo inserted(meeting);
            insertAtTop(inserted);
            // An invitation carries only the base fields, so the rest of the record is fetched.
            requestMeetingInfo(inserted);
        } else {
            // The same meeting: the base fields anew, the participant lists kept.
            *m_rows[row] = meeting;
            emit dataChanged(index(row), index(row));
        }
        return;
    }
    case KVSdkMsg::kMeetingStatusNotify: {
        const KVMeetingStatusNotify notify(datagram);
        KVMeetingInfo meeting;
        meeting.strDomainCode = notify.strMeetingDomainCode;
        meeting.strMeetingID = notify.strMeetingID;
        const int row = rowOf(meeting);
        // This moves a meeting between lists: when its status becomes 2, a list with mask 5
        // removes it (5 & 2 is 0), while a list with mask 10 takes it in (10 & 2 is 2).
        if (!(m_status & notify.nMeetingStatus)) {
            if (row >= 0)
                removeRowAt(row);
            return;
        }
        // Refers to the listed record or to the new local one, so a single block of assignments
        // fills either. Fields the notice lacks keep their value in a listed record. The new one
        // must be filled before insertAtTop, which copies it.
        KVMeetingInfo &target = row >= 0 ? *m_rows[row] : meeting;
        target.strMeetingName = notify.strMeetingName;
        target.strMeetingDesc = notify.strMeetingDesc;
        target.strTrunkPara = notify.strTrunkPara;
        target.strKeynoteSpeakerDomainCode = notify.strKeynoteSpeakerDomainCode;
        target.strKeynoteSpeakerTokenID = notify.strKeynoteSpeakerTokenID;
        target.strKeynoteSpeakerUserID = notify.strKeynoteSpeakerUserID;
        target.nStatus = notify.nMeetingStatus;
        target.nMuteStatus = notify.nMeetingMuteStatus;
        target.strDesktopSharerDomainCode = notify.strDesktopSharerDomainCode;
        target.strDesktopSharerTokenID = notify.strDesktopSharerTokenID;
        target.strDesktopSharerUserID = notify.strDesktopSharerUserID;
        if (row < 0) {
            insertAtTop(meeting);
            requestMeetingInfo(meeting);
        } else {
            emit dataChanged(index(row), index(row));
        }
        return;
    }
    case KVSdkMsg::kMeetingInfoAnswer: {
        const auto pending = m_pendingInfos.constFind(nSession);
        if (pending == m_pendingInfos.cend())
            return;
        const KVMeetingInfoResponse response(datagram);
        if (response.nResultCode == 0) {
            KVMeetingInfo meeting = response.meetingInfo;
            // Without both parts of the key the lookup below would miss the row.
            if (meeting.strDomainCode.isEmpty())
                meeting.strDomainCode = pending->strMeetingDomainCode;
            if (meeting.strMeetingID.isEmpty())
                meeting.strMeetingID = pending->strMeetingID;
            // A record is only updated, never added, so a meeting removed while its request was
            // under way does not come back.
            const int row = rowOf(meeting);
            if (row >= 0) {
                *m_rows[row] = meeting;
                emit dataChanged(index(row), index(row));
            }
        } else {
            KV_LOG(KV_LOG_ERROR, "Get meeting info error: %s", response.strResultDescribe.toUtf8().constData());
        }
        m_pendingInfos.remove(nSession);
        return;
    }
    case KVSdkMsg::kMeetingDelAnswer: {
        const auto pending = m_pendingDeletes.constFind(nSession);
        if (pending == m_pendingDeletes.cend())
            return;
        const KVMeetingDelResponse response(datagram);
        if (response.nResultCode != 0)
            KV_LOG(KV_LOG_ERROR, "Del meeting info error: %s", response.strResultDescribe.toUtf8().constData());
        KVMeetingBaseInfo meeting;
        meeting.strDomainCode = pending->strMeetingDomainCode;
        meeting.strMeetingID = pending->strMeetingID;
        // Comes after the key has been copied, because removing the entry invalidates the iterator
        // pending.
        m_pendingDeletes.remove(nSession);
        const int row = rowOf(meeting);
        if (row >= 0)
            removeRowAt(row);
        return;
    }
    case KVSdkMsg::kReservedMeetingAnswer: {
        const KVReservedMeetingResponse response(datagram);
        if (response.nResultCode != 0 || !(m_status & kStatusReserved))
            return;
        KVMeetingInfo meeting;
        meeting.strDomainCode = response.strMeetingDomainCode;
        meeting.strMeetingID = response.strMeetingID;
        // At first the row holds only domain and id; the record requested next fills it in.
        if (rowOf(meeting) < 0)
            insertAtTop(meeting);
        requestMeetingInfo(meeting);
        return;
    }
    default:
        return;
    }
}

// ---- KVMeetingListView ----

KVMeetingListView::KVMeetingListView(QWidget *parent) : QListView(parent)
{
    m_spinner = kvMakeListSpinner(this);
    m_model = new KVMeetingListModel(this);
    setModel(m_model);
    m_delegate = new KVDirectoryRecordDelegate(KVDirectoryRecordDelegate::MeetingList, this);
    setItemDelegate(m_delegate);
    setMouseTracking(true);
    connect(m_model, &KVMeetingListModel::rowCountChanged, this, &KVMeetingListView::rowCountChanged);
    connect(m_model, &KVMeetingListModel::loadStatusChanged, this, &KVMeetingListView::loadStatusChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KVMeetingListView::verticalScrollChanged);
}

// A row out of range, such as -1 when nothing is selected, yields a default-constructed meeting.
KVMeetingInfo KVMeetingListView::meetingAt(int row) const
{
    const QVariant record = m_model->index(row, 0).data(KV_ROLE_RECORD);
    const KVMeetingInfo *meeting = kvRecordOf<KVMeetingInfo>(record);
    return meeting ? *meeting : KVMeetingInfo();
}

KVMeetingInfo KVMeetingListView::currentMeetingInfo() const { return meetingAt(currentIndex().row()); }

void KVMeetingListView::setCurrentRow(int row) { setCurrentIndex(m_model->index(row, 0)); }

// A meeting that is not listed has row -1 and thus an invalid index, for which the view does not
// scroll.
void KVMeetingListView::scrollToItem(KVMeetingInfo item, QAbstractItemView::ScrollHint hint)
{
    scrollTo(m_model->index(m_model->rowOf(item), 0), hint);
}

void KVMeetingListView::clear() { m_model->clear(); }

void KVMeetingListView::setFilterKeywords(QString keyWords, bool load) { m_model->setMeetingKeywords(keyWords, load); }

void KVMeetingListView::setFilterDatetime(QString strBeg, QString strEnd, bool load)
{
    m_model->setMeetingDatetime(strBeg, strEnd, load);
}

void KVMeetingListView::setFilterStatus(int nStatus, bool load)
{
    if (load)
        m_model->setMeetingStatus(nStatus, true);
    else
        m_model->storeStatus(nStatus);
}

// Unlike the model's own reload(), this starts over: rows and pending pages go first, and with
// them the selection.
void KVMeetingListView::reload()
{
    m_model->clear();
    m_model->reload(1);
}

void KVMeetingListView::loadStatusChanged(int nStatus)
{
    kvShowLoadStatus(m_spinner, nStatus);
}

void KVMeetingListView::verticalScrollChanged(int value)
{
    if (value == verticalScrollBar()->maximum())
        m_model->requestNextPage();
}

void KVMeetingListView::resizeEvent(QResizeEvent *event)
{
    moveToCenter(m_spinner);
    // The viewport's resizes come here too: the rows fill the view's own height.
    const int height = this->height();
    // Rounded up so that a full page covers the view: 450 px give 5 rows, 460 px give 5 and a rest
    // of 10, hence 6.
    m_model->setPageSize(height / kRowHeight + (height % kRowHeight ? 1 : 0));
    QListView::resizeEvent(event);
}

// Lets whoever shows the selected meeting follow notices and record answers: if rows 2 to 4 change
// and row 3 is current, its new content is sent out.
void KVMeetingListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QVector<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    const int current = currentIndex().row();
    if (currentIndex().isValid() && current >= topLeft.row() && current <= bottomRight.row())
        emit currentDataChanged(meetingAt(current));
}

// When the selection is cleared, this reports row -1 and an empty meeting. Otherwise listeners
// first get the record as listed; the full one follows through dataChanged, which does not lead
// back here, so no loop arises.
void KVMeetingListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    const KVMeetingInfo meeting = meetingAt(current.row());
    emit currentRowChanged(current.row());
    emit currentItemChanged(meeting);
    if (meeting.isValid())
        m_model->requestMeetingInfo(meeting);
}
