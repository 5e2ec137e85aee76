#include "Jurisline/UI/directory/KVContactTopListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

// ---- KVContactTopListModel ----

KVContactTopListModel::KVContactTopListModel(QObject *parent)
    : KVCheckableListModel(parent), m_network(new QNetworkAccessManager(this))
{
    connect(m_network, &QNetworkAccessManager::finished, this, &KVContactTopListModel::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::userStatusChanged, this,
            &KVContactTopListModel::userStatusChanged);
}

KVKey KVContactTopListModel::keyOf(const QVariant &record) const
{
    const KVUserInfo *user = kvRecordOf<KVUserInfo>(record);
    return user ? user->key() : KVKey();
}

bool KVContactTopListModel::isRecord(const QVariant &record) const { return kvRecordOf<KVUserInfo>(record) != nullptr; }

QModelIndex KVContactTopListModel::indexOfUser(const KVUserInfo &user) const { return rowOfKey(user.key()); }

bool KVContactTopListModel::passes(const KVUserInfo &user) const
{
    return kvUserPassesFilter(user, m_filterOnline, m_keywords);
}

void KVContactTopListModel::resetList()
{
    m_pendingRequests.clear();
    beginResetModel();
    m_users.clear();
    m_userAt.clear();
    dropRows();
    endResetModel();
    emit rowCountChanged();
}

void KVContactTopListModel::reload()
{
    resetList();
    QList<KVUserFrequency> frequent;
    KVLocalDatabase::selectFrequentUsers(frequent);
    const KVUserInfo &mine = KVMineInfo::instance()->userInfo();
    for (const KVUserFrequency &record : qAsConst(frequent)) {
        if (record.strUserID.isEmpty() || record.strUserID == mine.strUserID)
            continue;
        const int session = currentPlaySession();
        KVUserInfoRequest &request = m_pendingRequests[session];
        request.nRequestSession = session;
        request.strDomainCode = mine.strDomainCode;
        request.strUserID = record.strUserID;
        kvPostListRequest(m_network, request, KVRequestUrl::userInfo());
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

void KVContactTopListModel::setKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    if (load)
        reload();
}

void KVContactTopListModel::setFilterOnline(bool on)
{
    if (on == m_filterOnline)
        return;
    m_filterOnline = on;
    reload();
}

void KVContactTopListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() != KVRequestUrl::userInfo() || !m_pendingRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    userReplied(reply, m_pendingRequests.take(session));
    if (m_pendingRequests.isEmpty())
        emit loadStatusChanged(KV_LOAD_QUEUE_DONE);
    reply->deleteLater();
}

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
    if (!asked || m_userAt.contains(user.key())) {
        KV_LOG(KV_LOG_ERROR, "User info get error: the answer for %s names %s, or one already listed",
               request.strUserID.toUtf8().constData(), user.strUserID.toUtf8().constData());
        return;
    }
    m_userAt.insert(user.key(), m_users.size());
    m_users.append(QVariant::fromValue(user));
    if (passes(user))
        appendRow(m_users.last());
}

void KVContactTopListModel::userStatusChanged(const KVUserStatusNotify &notify)
{
    const KVKey key(notify.strUserDomainCode, notify.strUserID);
    const auto at = m_userAt.constFind(key);
    if (at == m_userAt.cend())
        return;
    QVariant &record = m_users[*at];
    // The row lets go of the record while it is written, so the record is written in place.
    KVDataNode *row = rowNode(key);
    if (row)
        row->setPayload(QVariant());
    auto *user = static_cast<KVUserInfo *>(record.data());
    kvApplyUserStatus(*user, notify);
    if (row)
        row->setPayload(record);

    const bool shown = passes(*user);
    if (row && !shown) {
        removeRowOf(key);
    } else if (row) {
        const QModelIndex index = rowOfKey(key);
        emit dataChanged(index, index);
    } else if (shown) {
        appendRow(record);
    }
}

// ---- KVContactTopListDelegate ----

KVContactTopListDelegate::KVContactTopListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize KVContactTopListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (kvHoldsRecord<KVUserInfo>(index.data(KV_ROLE_RECORD)))
        return QSize(option.rect.width(), 40);
    return option.rect.size();
}

void KVContactTopListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const QVariant record = index.data(KV_ROLE_RECORD);
    const KVUserInfo *user = kvRecordOf<KVUserInfo>(record);
    if (!user)
        return;
    const QRect rect = option.rect;
    const bool online = user->nStatus > 0;
    painter->save();
    kvPaintListRowGround(painter, rect, option);
    kvPaintNameRow(painter, option, index, QPoint(rect.left() + 20, rect.top() + (rect.height() - 16) / 2),
                   online ? QStringLiteral(":/Image/tongxunlu_user.png")
                          : QStringLiteral(":/Image/tongxunlu_user_offline.png"),
                   user->strUserName, online, tr("Added"), 20, 46);
    painter->restore();
}

// ---- KVContactTopListView ----

KVContactTopListView::KVContactTopListView(QWidget *parent) : KVCheckableListView(parent)
{
    m_model = new KVContactTopListModel(this);
    setListModel(m_model);
    m_delegate = new KVContactTopListDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_model, &KVContactTopListModel::rowCountChanged, this, &KVContactTopListView::rowCountChanged);
    connect(m_model, &KVContactTopListModel::checkedStatusChanged, this, &KVContactTopListView::checkedStatusChanged);
}

void KVContactTopListView::select(const KVKeyList &keys, bool checked) { m_model->select(keys, checked); }

void KVContactTopListView::setAdded(const KVKeyList &keys, bool added) { m_model->setAdded(keys, added); }

void KVContactTopListView::setCurrentUser(const KVUserInfo &user)
{
    const QModelIndex at = m_model->indexOfUser(user);
    if (at.isValid())
        setCurrentIndex(at);
}

KVUserInfo KVContactTopListView::currentUser() const { return userAt(currentIndex().row()); }

KVUserInfo KVContactTopListView::userAt(int row) const
{
    const QVariant record = recordAt(row);
    const KVUserInfo *user = kvRecordOf<KVUserInfo>(record);
    return user ? *user : KVUserInfo();
}

int KVContactTopListView::rowCount() const { return m_model->rowCount(); }

void KVContactTopListView::scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint)
{
    scrollTo(m_model->indexOfUser(item), hint);
}

void KVContactTopListView::setFilterKeywords(QString keyWords, bool load) { m_model->setKeywords(keyWords, load); }

void KVContactTopListView::setFilterOnline(bool on) { m_model->setFilterOnline(on); }

void KVContactTopListView::reload() { m_model->reload(); }

void KVContactTopListView::clear() { m_model->clear(); }

void KVContactTopListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    KVCheckableListView::currentChanged(current, previous);
    emit currentRowChanged(current.row());
    emit currentItemChanged(userAt(current.row()));
}

void KVContactTopListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QVector<int> &roles)
{
    KVCheckableListView::dataChanged(topLeft, bottomRight, roles);
    const int current = currentIndex().row();
    if (currentIndex().isValid() && current >= topLeft.row() && current <= bottomRight.row())
        emit currentDataChanged(userAt(current));
}
