#include "Jurisline/UI/directory/KVContactListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QStyle>

// ---- KVContactListModel ----

KVContactListModel::KVContactListModel(QObject *parent)
    : KVCheckableListModel(parent), m_network(new QNetworkAccessManager(this))
{
    connect(m_network, &QNetworkAccessManager::finished, this, &KVContactListModel::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::userStatusChanged, this,
            &KVContactListModel::userStatusChanged);
}

KVKey KVContactListModel::keyOf(const QVariant &record) const
{
    const KVUserInfo *user = kvRecordOf<KVUserInfo>(record);
    return user ? user->key() : KVKey();
}

bool KVContactListModel::isRecord(const QVariant &record) const
{
    return kvRecordOf<KVUserInfo>(record) != nullptr;
}

bool KVContactListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only on and off are states of a row; anything else (the partial state) changes nothing.
    if (role == Qt::CheckStateRole && isCheckable() && index.isValid() && value.toInt() != Qt::Checked &&
        value.toInt() != Qt::Unchecked)
        return true;
    return KVCheckableListModel::setData(index, value, role);
}

void KVContactListModel::reindexFrom(int from)
{
    for (int row = from; row < rowCount(); ++row)
        m_rowAt.insert(keyOf(index(row).data(KV_ROLE_RECORD)), row);
}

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
    resetList();
    const int session = currentPlaySession();
    KVUserListRequest &request = m_pendingRequests[session];
    request.nRequestSession = session;
    request.strDomainCode = KVMineInfo::instance()->userInfo().strDomainCode;
    request.strKeywords = m_keywords;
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

void KVContactListModel::setKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    if (load)
        reload();
}

void KVContactListModel::setFilterOnline(bool on)
{
    if (on == m_filterOnline)
        return;
    m_filterOnline = on;
    reload();
}

void KVContactListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() != KVRequestUrl::userList() || !m_pendingRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    KVUserListResponse response;
    if (!kvReadListReply(reply, response, "User list")) {
        emit loadStatusChanged(KV_LOAD_FAILED);
    } else {
        emit loadStatusChanged(KV_LOAD_DONE);
        QList<QVariant> shown;
        shown.reserve(response.userList.size());
        for (const KVUserInfo &user : qAsConst(response.userList)) {
            if (!m_filterOnline || user.nStatus > 0)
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
    if (at >= 0) {
        KVDataNode *row = rowNode(key);
        // The row lets go of its record while it is written, so the record is written in place
        // rather than copied.
        QVariant record = row->payload();
        row->setPayload(QVariant());
        auto *user = static_cast<KVUserInfo *>(record.data());
        kvApplyUserStatus(*user, notify);
        const bool passes = kvUserPassesFilter(*user, m_filterOnline, m_keywords);
        row->setPayload(record);
        if (!passes) {
            removeRowOf(key);
            m_rowAt.remove(key);
            reindexFrom(at);
        } else {
            const QModelIndex changed = index(at);
            emit dataChanged(changed, changed);
        }
        return;
    }
    KVUserInfo user;
    user.strDomainCode = notify.strUserDomainCode;
    user.strUserID = notify.strUserID;
    kvApplyUserStatus(user, notify);
    if (kvUserPassesFilter(user, m_filterOnline, m_keywords)) {
        appendRow(QVariant::fromValue(user));
        m_rowAt.insert(user.key(), rowCount() - 1);
    }
}

// ---- KVContactListDelegate ----

KVContactListDelegate::KVContactListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize KVContactListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (kvHoldsRecord<KVUserInfo>(index.data(KV_ROLE_RECORD)))
        return QSize(option.rect.width(), 70);
    return option.rect.size();
}

void KVContactListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(KV_ROLE_RECORD);
    if (const KVUserInfo *user = kvRecordOf<KVUserInfo>(value))
        paintUser(painter, option, *user, index.data(Qt::CheckStateRole));
}

void KVContactListDelegate::paintUser(QPainter *painter, const QStyleOptionViewItem &option, const KVUserInfo &user,
                                      const QVariant &checkState)
{
    const QRect r = option.rect;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    painter->save();
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(r, QColor(231, 240, 254));
    const QRect avatar(r.left() + 20, r.top() + (r.height() - 60) / 2, 60, 60);
    style->drawItemPixmap(painter, avatar, Qt::AlignCenter, QPixmap(QStringLiteral(":/Image/tongxunlu_touxiang60.png")));
    QRect name(avatar.right() + 10, r.top(), r.width() - 10 - avatar.right(), r.height() / 2 - 4);
    QRect department(name.left(), name.bottom() + 8, name.width(), name.height());
    if (checkState.isValid()) {
        name.setRight(r.right() - 56);
        department.setRight(r.right() - 56);
        kvPaintListCheckBox(painter, option, r, r.right() - 46, checkState.toInt());
    }
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(50);
    painter->setFont(font);
    painter->setPen(QColor(51, 51, 51));
    painter->drawText(name, Qt::AlignLeft | Qt::AlignBottom, user.strUserName);
    painter->setPen(QColor(152, 153, 153));
    painter->drawText(department, Qt::AlignLeft | Qt::AlignTop, user.strDepName);
    painter->setPen(QPen(QBrush(QColor(228, 228, 228)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

// ---- KVContactListView ----

KVContactListView::KVContactListView(QWidget *parent) : KVCheckableListView(parent)
{
    m_model = new KVContactListModel(this);
    setListModel(m_model);
    m_delegate = new KVContactListDelegate(this);
    setItemDelegate(m_delegate);
    setMouseTracking(true);
    connect(m_model, &KVContactListModel::rowCountChanged, this, &KVContactListView::rowCountChanged);
    connect(m_model, &KVContactListModel::checkedStatusChanged, this, &KVContactListView::checkedStatusChanged);
}

KVUserInfo KVContactListView::userAt(int row) const
{
    const QVariant record = recordAt(row);
    const KVUserInfo *user = kvRecordOf<KVUserInfo>(record);
    return user ? *user : KVUserInfo();
}

void KVContactListView::scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint)
{
    scrollTo(m_model->rowOfKey(item.key()), hint);
}

void KVContactListView::setFilterKeywords(QString keyWords, bool load) { m_model->setKeywords(keyWords, load); }

void KVContactListView::setFilterOnline(bool on) { m_model->setFilterOnline(on); }

void KVContactListView::reload() { m_model->reload(); }

void KVContactListView::clear() { m_model->clear(); }

void KVContactListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    KVCheckableListView::currentChanged(current, previous);
    emit currentRowChanged(current.row());
    emit currentItemChanged(userAt(current.row()));
}

void KVContactListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QVector<int> &roles)
{
    KVCheckableListView::dataChanged(topLeft, bottomRight, roles);
    const int current = currentIndex().row();
    if (currentIndex().isValid() && current >= topLeft.row() && current <= bottomRight.row())
        emit currentDataChanged(userAt(current));
}
