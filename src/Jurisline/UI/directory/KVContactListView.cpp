/*
 * Fills a flat list of users from one request to the server and keeps it current from status
 * notices. A load runs from reload through the pending-request map to finished, which swaps in all
 * rows at once; a notice later touches a single row. Rows and the key hash m_rowAt must change
 * together, since a notice finds its row only through the hash.
 */
#include "Jurisline/UI/directory/KVContactListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include <QNetworkReply>

// ---- KVContactListModel ----

KVContactListModel::KVContactListModel(QObject *parent)
    : KVCheckableListModel(recordType<KVUserInfo>(), parent)
{
}

// The partial state is refused with true, so the caller sees no failure: 1 (partially checked)
// stops here, while 0 and 2 go on to the base class, as does everything when the list is not
// checkable.
bool KVContactListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only on and off are states of a row; anything else (the partial state) changes nothing.
    if (role == Qt::CheckStateRole && isCheckable() && index.isValid() && value.toInt() != Qt::Checked &&
        value.toInt() != Qt::Unchecked)
        return true;
    return KVCheckableListModel::setData(index, value, role);
}

// Inserting overwrites the old row of a key but removes no key, so callers must first take out the
// keys of rows that are gone.
void KVContactListModel::reindexFrom(int from)
{
    for (int row = from; row < rowCount(); ++row)
        m_rowAt.insert(keyOf(index(row).data(KV_ROLE_RECORD)), row);
}

// Pending requests are forgotten first, so an answer still on its way finds no entry and is
// dropped. The count signal follows endResetModel, when receivers can read the new count.
void KVContactListModel::resetList()
{
    m_pendingRequests.clear();
    beginResetModel();
    dropRows();
    m_rowAt.clear();
    endResetModel();
    emit rowCountChanged();
}

void KVContactListModel::reload()
{
    // Calling resetList rather than clear keeps a replaced load from reporting KV_LOAD_DONE just
    // before the new KV_LOAD_SENT.
    resetList();
    const int session = currentPlaySession();
    KVUserListRequest &request = m_pendingRequests[session];
    request.nRequestSession = session;
    request.strDomainCode = KVMineInfo::instance()->userInfo().strDomainCode;
    request.strKeywords = keywords();
    request.nOrderByID = -1;
    request.nAscOrDesc = -1;
    request.nPage = -1;
    request.nSize = -1;
    request.nDepID = 0;
    request.nRoleID = 0;
    kvPostListRequest(m_network, request, KVRequestUrl::userList());
    emit loadStatusChanged(KV_LOAD_SENT);
}

void KVContactListModel::clear()
{
    // Forgetting a pending load ends it: the spinner must not wait for an answer never applied.
    const bool pending = !m_pendingRequests.isEmpty();
    resetList();
    if (pending)
        emit loadStatusChanged(KV_LOAD_DONE);
}

void KVContactListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    // An answer without a pending entry is freed without a status, because a newer load may still
    // be running and its spinner must stay.
    if (reply->request().url() != KVRequestUrl::userList() || !m_pendingRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    KVUserListResponse response;
    // After a failure the rows stay as they are: none from this load, only those that notices
    // appended since reload emptied the list.
    if (!kvReadListReply(reply, response, "User list")) {
        emit loadStatusChanged(KV_LOAD_FAILED);
    } else {
        emit loadStatusChanged(KV_LOAD_DONE);
        QList<QVariant> shown;
        shown.reserve(response.userList.size());
        for (const KVUserInfo &user : qAsConst(response.userList)) {
            // With the online filter on, a user of status 0 is left out and one of status 1 gets a
            // row.
            if (!filterOnline() || user.nStatus > 0)
                shown.append(QVariant::fromValue(user));
        }
        beginResetModel();
        dropRows();
        makeRows(shown);
        m_rowAt.clear();
        reindexFrom(0);
        endResetModel();
        emit rowCountChanged();
    }
    m_pendingRequests.remove(session);
    reply->deleteLater();
}

void KVContactListModel::userStatusChanged(const KVUserStatusNotify &notify)
{
    const KVKey key(notify.strUserDomainCode, notify.strUserID);
    const int at = m_rowAt.value(key, -1);
    // A row index of -1 means unlisted. For a listed user the payload goes back into the row
    // before the filter result is acted on, so no row stays with the empty variant.
    if (at >= 0) {
        KVDataNode *row = rowNode(key);
        // The row lets go of its record while it is written, so the record is written in place
        // rather than copied.
        QVariant record = row->payload();
        row->setPayload(QVariant());
        auto *user = static_cast<KVUserInfo *>(record.data());
        kvApplyUserStatus(*user, notify);
        const bool passes = kvUserPassesFilter(*user, filterOnline(), keywords());
        row->setPayload(record);
        if (!passes) {
            removeRowOf(key);
            m_rowAt.remove(key);
            // Rows below the removed one moved up by one: with row 2 of 0 to 4 gone, the former
            // rows 3 and 4 are entered again as 2 and 3.
            reindexFrom(at);
        } else {
            const QModelIndex changed = index(at);
            emit dataChanged(changed, changed);
        }
        return;
    }
    // The record for an unlisted user is built from the notice alone; nothing is requested to
    // complete it.
    KVUserInfo user;
    user.strDomainCode = notify.strUserDomainCode;
    user.strUserID = notify.strUserID;
    kvApplyUserStatus(user, notify);
    if (kvUserPassesFilter(user, filterOnline(), keywords())) {
        appendRow(QVariant::fromValue(user));
        m_rowAt.insert(user.key(), rowCount() - 1);
    }
}

// ---- KVContactListView ----

KVContactListView::KVContactListView(QWidget *parent) : KVCheckableUserListView(parent)
{
    m_model = new KVContactListModel(this);
    setListModel(m_model, KVDirectoryRecordDelegate::SearchResults);
    setMouseTracking(true);
}
