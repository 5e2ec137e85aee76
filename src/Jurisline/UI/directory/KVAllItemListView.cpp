/*
 * Searches meetings, users and terminals with one set of keywords and shows the hits as a single
 * flat list, each non-empty section under a title row. reload queues three requests and sends only
 * the first; finished matches each reply to its request, appends the section and sends the next,
 * so the sections keep the queue's order. Titles and records share m_rows and are told apart by
 * the type inside the QVariant. The view passes keywords and reloads down to the model, and feeds
 * the model's load status to its spinner.
 */
#include "Jurisline/UI/directory/KVAllItemListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVContactListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// A plain string marks a title, so a record must not be stored as a QString or it would turn into
// an unselectable title.
bool isTitle(const QVariant &value) { return value.userType() == QMetaType::QString; }

// Lists the record types finished puts into the rows. A further section type has to be added here
// too, or double clicks on its rows are swallowed.
bool isRecord(const QVariant &value)
{
    return kvRecordOf<KVMeetingInfo>(value) || kvRecordOf<KVUserInfo>(value) ||
           kvRecordOf<KVTerminalInfo>(value);
}

} // namespace

// ---- KVAllItemListModel ----

KVAllItemListModel::KVAllItemListModel(QObject *parent)
    : QAbstractListModel(parent), m_network(new QNetworkAccessManager(this))
{
    // The manager reports every reply to this one slot, late ones of earlier searches included;
    // finished sorts them by session.
    connect(m_network, &QNetworkAccessManager::finished, this, &KVAllItemListModel::finished);
}

// The queue holds plain pointers and owns its requests; the rows are values and need no cleanup.
KVAllItemListModel::~KVAllItemListModel() { qDeleteAll(m_queue); }

// A flat list: no row has children, so a valid parent counts 0.
int KVAllItemListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.size(); }

// Answers one role only, for titles and records alike. Qt::DisplayRole gets an empty QVariant, so
// a delegate has to draw from the record.
QVariant KVAllItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != KV_ROLE_RECORD)
        return QVariant();
    return m_rows.at(index.row());
}

// Without flags a title is neither enabled nor selectable, so clicks and arrow keys do not select
// it.
Qt::ItemFlags KVAllItemListModel::flags(const QModelIndex &index) const
{
    if (index.isValid() && index.row() < m_rows.size() && isTitle(m_rows.at(index.row())))
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

// Forgets the waiting requests and the rows, but does not abort a request on its way: its reply
// still arrives and finds no match in finished. No status is emitted here, since clear has to end
// the spinner while reload goes straight on to a new search.
void KVAllItemListModel::dropAll()
{
    qDeleteAll(m_queue);
    m_queue.clear();
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void KVAllItemListModel::clear()
{
    // Dropping the queue ends its search: the spinner must not wait for answers never applied.
    const bool pending = !m_queue.isEmpty();
    dropAll();
    if (pending)
        emit loadStatusChanged(KV_LOAD_QUEUE_DONE);
}

// With load false the new words wait for the next reload, and the rows shown still belong to the
// old ones.
void KVAllItemListModel::setKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    if (load)
        reload();
}

// Starts a new search in place of any running one. The user's domain and ID are read on each call,
// so the requests follow the user info as it is now.
void KVAllItemListModel::reload()
{
    dropAll();
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();

    auto *meetings = new KVMeetingListRequest;
    // finished finds the request again by this number, so it has to be set before the request is
    // sent.
    meetings->nRequestSession = currentPlaySession();
    meetings->strDomainCode = me.strDomainCode;
    meetings->strUserDomainCode = me.strDomainCode;
    meetings->strUserID = me.strUserID;
    meetings->strMeetingKeywords = m_keywords;
    meetings->nStatus = 15;
    meetings->nPage = 0;
    meetings->nSize = 0;
    // The place in the queue decides the place in the list: meetings, then users, then terminals.
    m_queue.append(meetings);

    auto *users = new KVUserListRequest;
    users->nRequestSession = currentPlaySession();
    users->strDomainCode = me.strDomainCode;
    users->strKeywords = m_keywords;
    users->nOrderByID = -1;
    users->nAscOrDesc = -1;
    users->nPage = -1;
    users->nSize = -1;
    users->nDepID = 0;
    users->nRoleID = 0;
    m_queue.append(users);

    auto *terminals = new KVTerminalListRequest;
    terminals->nRequestSession = currentPlaySession();
    terminals->strDomainCode = me.strDomainCode;
    terminals->strKeywords = m_keywords;
    terminals->nAscOrDesc = -1;
    m_queue.append(terminals);

    sendHead();
}

// The queue must not be empty, as first() has no element to give then. The request stays queued
// until its reply is handled, because finished needs its session. A search that runs to its end
// emits KV_LOAD_SENT three times, then KV_LOAD_QUEUE_DONE once.
void KVAllItemListModel::sendHead()
{
    KVCommonRequest *head = m_queue.first();
    kvPostListRequest(m_network, *head, head->url());
    emit loadStatusChanged(KV_LOAD_SENT);
}

// A section without hits gets no title either.
void KVAllItemListModel::appendSection(const QString &title, const QList<QVariant> &rows)
{
    if (rows.isEmpty())
        return;
    const int first = m_rows.size();
    // The last index is inclusive and the title takes a row of its own, so there is no - 1. Three
    // hits in an empty list announce rows 0 to 3; two more in the next section start at 4 and
    // announce 4 to 6.
    beginInsertRows(QModelIndex(), first, first + rows.size());
    m_rows.append(title);
    m_rows.append(rows);
    endInsertRows();
}

// One reply is handled per call, then the next request goes out. A network error or a refused
// request is logged and costs only its own section: if the user list fails, meetings and terminals
// can still appear.
void KVAllItemListModel::finished(QNetworkReply *reply)
{
    // The reply is still emitting its signal, so it cannot be deleted here directly; it stays
    // readable until control is back in the event loop.
    reply->deleteLater();
    const int session = kvReplySession(reply);
    int at = -1;
    for (int i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i)->nRequestSession == session) {
            at = i;
            break;
        }
    }
    // A reply of a search cleared or replaced since sends nothing: the current search's head is
    // already on its way.
    if (at < 0)
        return;
    // The address as requested picks the parser. It is taken from the request, since the reply's
    // own url() can differ after a redirect.
    const QUrl url = reply->request().url();
    const bool failed = reply->error() != QNetworkReply::NoError;
    const QByteArray errorText = reply->errorString().toUtf8();
    if (url == KVMeetingListRequest::listUrl()) {
        if (failed) {
            KV_LOG(KV_LOG_ERROR, "Meeting list get http error: %s", errorText.constData());
        } else {
            KVMeetingListResponse response;
            response.parse(reply->readAll());
            // The transfer can succeed and the server still refuse: any result code but 0 counts
            // as failure and its rows are not used.
            if (response.nResultCode != 0) {
                KV_LOG(KV_LOG_ERROR, "Meeting list get error: %s", response.strResultDescribe.toUtf8().constData());
            } else {
                QList<QVariant> rows;
                for (const KVMeetingInfo &meeting : qAsConst(response.lstMeetingInfo))
                    rows.append(QVariant::fromValue(meeting));
                appendSection(tr("Meeting"), rows);
            }
        }
    } else if (url == KVRequestUrl::userList()) {
        if (failed) {
            KV_LOG(KV_LOG_ERROR, "User list get http error: %s", errorText.constData());
        } else {
            KVUserListResponse response;
            response.parse(reply->readAll());
            if (response.nResultCode != 0) {
                KV_LOG(KV_LOG_ERROR, "User list get error: %s(%d)", response.strResultDescribe.toUtf8().constData(),
                       response.nResultCode);
            } else {
                QList<QVariant> rows;
                for (const KVUserInfo &user : qAsConst(response.userList))
                    rows.append(QVariant::fromValue(user));
                appendSection(tr("Contacts"), rows);
            }
        }
    } else if (url == KVRequestUrl::conferenceClientList()) {
        if (failed) {
            KV_LOG(KV_LOG_ERROR, "Terminal list get http error: %s", errorText.constData());
        } else {
            KVTerminalListResponse response;
            response.parse(reply->readAll());
            if (response.nResultCode != 0) {
                KV_LOG(KV_LOG_ERROR, "Terminal list get error: %s(%d)",
                       response.strResultDescribe.toUtf8().constData(), response.nResultCode);
            } else {
                QList<QVariant> rows;
                for (const KVTerminalInfo &terminal : qAsConst(response.clientList))
                    rows.append(QVariant::fromValue(terminal));
                appendSection(tr("Terminal"), rows);
            }
        }
    }
    // Outside the branches above, so a failed reply leaves the queue as well; otherwise the search
    // would stop at it with the spinner waiting. It must come before sendHead, which sends
    // whatever is first.
    delete m_queue.takeAt(at);
    if (m_queue.isEmpty())
        emit loadStatusChanged(KV_LOAD_QUEUE_DONE);
    else
        sendHead();
}

// ---- KVAllItemListView ----

KVAllItemListView::KVAllItemListView(QWidget *parent) : QListView(parent)
{
    m_spinner = kvMakeListSpinner(this);
    // setModel and setItemDelegate take no ownership; model and delegate are deleted with the view
    // because it is their parent.
    m_model = new KVAllItemListModel(this);
    setModel(m_model);
    m_delegate = new KVDirectoryRecordDelegate(KVDirectoryRecordDelegate::SearchResults, this);
    setItemDelegate(m_delegate);
    setMouseTracking(true);
    connect(m_model, &KVAllItemListModel::loadStatusChanged, this, &KVAllItemListView::loadStatusChanged);
}

// A row out of range, -1 included, gives an empty QVariant, and a title row gives its string.
QVariant KVAllItemListView::itemAt(int row) const { return m_model->index(row, 0).data(KV_ROLE_RECORD); }

// Compares row by row from the top and stops at the first equal value; without a match the view
// stays where it is.
void KVAllItemListView::scrollToItem(QVariant item, QAbstractItemView::ScrollHint hint)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (itemAt(row) == item) {
            scrollTo(m_model->index(row, 0), hint);
            return;
        }
    }
}

void KVAllItemListView::clear() { m_model->clear(); }

void KVAllItemListView::setFilterKeywords(QString keyWords, bool load) { m_model->setKeywords(keyWords, load); }

void KVAllItemListView::reload() { m_model->reload(); }

void KVAllItemListView::loadStatusChanged(int nStatus)
{
    kvShowLoadStatus(m_spinner, nStatus);
}

// Double clicks on a title or on empty space end here, so the base class emits no doubleClicked or
// activated for them. For empty space indexAt gives an invalid index, whose data is an empty
// QVariant.
void KVAllItemListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (isRecord(indexAt(event->pos()).data(KV_ROLE_RECORD)))
        QListView::mouseDoubleClickEvent(event);
}

void KVAllItemListView::resizeEvent(QResizeEvent *event)
{
    // The spinner has to be placed again whenever the size changes, or it would stay at the old
    // centre.
    moveToCenter(m_spinner);
    QListView::resizeEvent(event);
}

// Rows are counted with the titles, so the first record of a list is row 1, not 0. When nothing is
// current, receivers get -1 and an empty QVariant.
void KVAllItemListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    emit currentRowChanged(current.row());
    emit currentItemChanged(itemAt(current.row()));
}
