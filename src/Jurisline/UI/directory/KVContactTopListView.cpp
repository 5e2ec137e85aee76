/*
 * Lists the users found in the local frequency records, with their details fetched from the server
 * by one request per user. Answers may come in any order, and rows are appended as they arrive.
 * Each accepted record is kept even when the filters hide it, so kept records and shown rows can
 * differ. The load ends when the map of pending requests is empty.
 */
#include "Jurisline/UI/directory/KVContactTopListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include <QNetworkReply>

// ---- KVContactTopListModel ----

KVContactTopListModel::KVContactTopListModel(QObject *parent)
    : KVCheckableListModel(recordType<KVUserInfo>(), parent)
{
}

QModelIndex KVContactTopListModel::indexOfUser(const KVUserInfo &user) const { return rowOfKey(user.key()); }

// Both filters are judged here, keywords included, because the requests carry only a domain code
// and a user ID. The record must hold a KVUserInfo, as the pointer is used unchecked.
bool KVContactTopListModel::passes(const QVariant &record) const
{
    return kvUserPassesFilter(*kvRecordOf<KVUserInfo>(record), filterOnline(), keywords());
}

// The non-const data() detaches a shared variant, so the write reaches the caller's record and no
// other copy of it.
void KVContactTopListModel::writeStatus(QVariant &record, const KVUserStatusNotify &notify) const
{
    kvApplyUserStatus(*static_cast<KVUserInfo *>(record.data()), notify);
}

void KVContactTopListModel::resetList()
{
    // Emptying the map first makes finished drop the answers still under way.
    m_pendingRequests.clear();
    dropAll();
}

void KVContactTopListModel::reload()
{
    resetList();
    QList<KVUserFrequency> frequent;
    KVLocalDatabase::selectFrequentUsers(frequent);
    const KVUserInfo &mine = KVMineInfo::instance()->userInfo();
    for (const KVUserFrequency &record : qAsConst(frequent)) {
        // An empty ID cannot be asked for, and the logged-in user is left out. Comparing IDs is
        // enough, as every request uses that user's own domain.
        if (record.strUserID.isEmpty() || record.strUserID == mine.strUserID)
            continue;
        const int session = currentPlaySession();
        KVUserInfoRequest &request = m_pendingRequests[session];
        request.nRequestSession = session;
        request.strDomainCode = mine.strDomainCode;
        request.strUserID = record.strUserID;
        kvPostListRequest(m_network, request, KVRequestUrl::userInfo());
        // Sent once per request: three users give three KV_LOAD_SENT but a single
        // KV_LOAD_QUEUE_DONE. With nobody to ask for, no status is sent.
        emit loadStatusChanged(KV_LOAD_SENT);
    }
}

void KVContactTopListModel::clear()
{
    // Forgetting pending answers ends the load: the spinner must not wait for them.
    const bool pending = !m_pendingRequests.isEmpty();
    resetList();
    if (pending)
        emit loadStatusChanged(KV_LOAD_QUEUE_DONE);
}

void KVContactTopListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() != KVRequestUrl::userInfo() || !m_pendingRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    // take removes the entry before the emptiness test, so the last answer ends the load. Failed
    // answers count as well; otherwise one error would keep the spinner turning.
    userReplied(reply, m_pendingRequests.take(session));
    if (m_pendingRequests.isEmpty())
        emit loadStatusChanged(KV_LOAD_QUEUE_DONE);
    reply->deleteLater();
}

// A failed answer is logged and costs only its own row; the other requests go on.
void KVContactTopListModel::userReplied(QNetworkReply *reply, const KVUserInfoRequest &request)
{
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "User info get http error: %s", reply->errorString().toUtf8().constData());
        return;
    }
    KVUserInfoResponse response;
    response.parse(reply->readAll());
    const KVUserInfo &user = response.user;
    if (response.nResultCode != 0 || user.strUserID.isEmpty()) {
        KV_LOG(KV_LOG_ERROR, "User info get error: %s(%d)", response.strResultDescribe.toUtf8().constData(),
               response.nResultCode);
        return;
    }
    // Only the user asked for, and only once: a faulty answer lists no stranger and no double.
    const bool asked = user.key() == KVKey(request.strDomainCode, request.strUserID);
    if (!asked || isKept(user.key())) {
        KV_LOG(KV_LOG_ERROR, "User info get error: the answer for %s names %s, or one already listed",
               request.strUserID.toUtf8().constData(), user.strUserID.toUtf8().constData());
        return;
    }
    const QVariant record = QVariant::fromValue(user);
    // Kept before the filter is asked, so isKept recognises a second answer for a user who has no
    // row.
    keepRecord(record);
    if (passes(record))
        appendRow(record);
}

// ---- KVContactTopListView ----

KVContactTopListView::KVContactTopListView(QWidget *parent) : KVCheckableUserListView(parent)
{
    m_model = new KVContactTopListModel(this);
    setListModel(m_model, KVDirectoryRecordDelegate::PickerUsers);
}
