#include "Jurisline/UI/directory/KVTerminalListView.h"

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

// ---- KVTerminalListModel ----

KVTerminalListModel::KVTerminalListModel(QObject *parent)
    : KVCheckableListModel(parent), m_network(new QNetworkAccessManager(this))
{
    connect(m_network, &QNetworkAccessManager::finished, this, &KVTerminalListModel::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::userStatusChanged, this,
            &KVTerminalListModel::userStatusChanged);
}

KVKey KVTerminalListModel::keyOf(const QVariant &record) const
{
    const KVTerminalInfo *terminal = kvRecordOf<KVTerminalInfo>(record);
    return terminal ? terminal->key() : KVKey();
}

bool KVTerminalListModel::isRecord(const QVariant &record) const
{
    return kvRecordOf<KVTerminalInfo>(record) != nullptr;
}

QModelIndex KVTerminalListModel::indexOfTerminal(const KVTerminalInfo &terminal) const
{
    return rowOfKey(terminal.key());
}

bool KVTerminalListModel::passes(const KVTerminalInfo &terminal) const
{
    if (m_filterOnline && terminal.nStatus <= 0)
        return false;
    return kvKeywordsMatch(m_keywords, terminal.strClientName, terminal.strClientNamePinYin);
}

void KVTerminalListModel::rebuild()
{
    beginResetModel();
    dropRows();
    QList<QVariant> shown;
    for (const QVariant &record : qAsConst(m_terminals)) {
        if (passes(*kvRecordOf<KVTerminalInfo>(record)))
            shown.append(record);
    }
    makeRows(shown);
    endResetModel();
    emit rowCountChanged();
}

void KVTerminalListModel::resetList()
{
    m_pendingRequests.clear();
    beginResetModel();
    m_terminals.clear();
    m_terminalAt.clear();
    dropRows();
    endResetModel();
    emit rowCountChanged();
}

void KVTerminalListModel::reload()
{
    resetList();
    const int session = currentPlaySession();
    KVTerminalListRequest &request = m_pendingRequests[session];
    request.nRequestSession = session;
    request.strDomainCode = KVMineInfo::instance()->userInfo().strDomainCode;
    request.strKeywords = m_keywords;
    request.nAscOrDesc = -1;
    kvPostListRequest(m_network, request, KVRequestUrl::conferenceClientList());
    emit loadStatusChanged(KV_LOAD_SENT);
}

void KVTerminalListModel::clear()
{
    // Forgetting a pending load ends it: the spinner must not wait for an answer never applied.
    const bool pending = !m_pendingRequests.isEmpty();
    resetList();
    if (pending)
        emit loadStatusChanged(KV_LOAD_DONE);
}

void KVTerminalListModel::setMeetingKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    if (load)
        reload();
}

void KVTerminalListModel::setFilterOnline(bool on)
{
    if (on == m_filterOnline)
        return;
    m_filterOnline = on;
    if (!m_terminals.isEmpty())
        rebuild();
    else
        reload();
}

void KVTerminalListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() != KVRequestUrl::conferenceClientList() || !m_pendingRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    KVTerminalListResponse response;
    if (!kvReadListReply(reply, response, "Terminal list")) {
        emit loadStatusChanged(KV_LOAD_FAILED);
    } else {
        emit loadStatusChanged(KV_LOAD_DONE);
        m_terminals.clear();
        m_terminalAt.clear();
        for (const KVTerminalInfo &terminal : qAsConst(response.clientList)) {
            if (m_terminalAt.contains(terminal.key()))
                continue;
            m_terminalAt.insert(terminal.key(), m_terminals.size());
            m_terminals.append(QVariant::fromValue(terminal));
        }
        rebuild();
    }
    m_pendingRequests.remove(session);
    reply->deleteLater();
}

void KVTerminalListModel::userStatusChanged(const KVUserStatusNotify &notify)
{
    const KVKey key(notify.strUserDomainCode, notify.strUserID);
    const auto at = m_terminalAt.constFind(key);
    if (at == m_terminalAt.cend())
        return;
    QVariant &record = m_terminals[*at];
    // The row lets go of the record while it is written, so the record is written in place.
    KVDataNode *row = rowNode(key);
    if (row)
        row->setPayload(QVariant());
    auto *terminal = static_cast<KVTerminalInfo *>(record.data());
    terminal->strClientName = notify.strUserName;
    terminal->nStatus = notify.nStatus;
    if (row)
        row->setPayload(record);

    const bool shown = passes(*terminal);
    if (row && !shown) {
        removeRowOf(key);
    } else if (row) {
        const QModelIndex index = rowOfKey(key);
        emit dataChanged(index, index);
    } else if (shown) {
        appendRow(record);
    }
}

// ---- KVTerminalListDelegate ----

KVTerminalListDelegate::KVTerminalListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize KVTerminalListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (kvHoldsRecord<KVTerminalInfo>(index.data(KV_ROLE_RECORD)))
        return QSize(option.rect.width(), 40);
    return option.rect.size();
}

void KVTerminalListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QVariant record = index.data(KV_ROLE_RECORD);
    const KVTerminalInfo *terminal = kvRecordOf<KVTerminalInfo>(record);
    if (!terminal)
        return;
    const QRect rect = option.rect;
    const bool online = terminal->nStatus > 0;
    painter->save();
    kvPaintListRowGround(painter, rect, option);
    kvPaintNameRow(painter, option, index, QPoint(rect.left() + 20, rect.top() + (rect.height() - 16) / 2),
                   online ? QStringLiteral(":/Image/tongxunlu_shebei.png")
                          : QStringLiteral(":/Image/tongxunlu_shebei_offline.png"),
                   terminal->strClientName, online, tr("Added"), 10, 56);
    painter->restore();
}

// ---- KVTerminalListView ----

KVTerminalListView::KVTerminalListView(QWidget *parent) : KVCheckableListView(parent)
{
    m_model = new KVTerminalListModel(this);
    setListModel(m_model);
    m_delegate = new KVTerminalListDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_model, &KVTerminalListModel::rowCountChanged, this, &KVTerminalListView::rowCountChanged);
    connect(m_model, &KVTerminalListModel::checkedStatusChanged, this, &KVTerminalListView::checkedStatusChanged);
}

void KVTerminalListView::select(const KVKeyList &keys, bool checked) { m_model->select(keys, checked); }

void KVTerminalListView::setAdded(const KVKeyList &keys, bool added) { m_model->setAdded(keys, added); }

void KVTerminalListView::setCurrentTerminal(const KVTerminalInfo &terminal)
{
    const QModelIndex at = m_model->indexOfTerminal(terminal);
    if (at.isValid())
        setCurrentIndex(at);
}

KVTerminalInfo KVTerminalListView::currentTerminal() const { return terminalAt(currentIndex().row()); }

KVTerminalInfo KVTerminalListView::terminalAt(int row) const
{
    const QVariant record = recordAt(row);
    const KVTerminalInfo *terminal = kvRecordOf<KVTerminalInfo>(record);
    return terminal ? *terminal : KVTerminalInfo();
}

int KVTerminalListView::rowCount() const { return m_model->rowCount(); }

void KVTerminalListView::scrollToItem(KVTerminalInfo item, QAbstractItemView::ScrollHint hint)
{
    scrollTo(m_model->indexOfTerminal(item), hint);
}

void KVTerminalListView::setFilterKeywords(QString keyWords, bool load) { m_model->setMeetingKeywords(keyWords, load); }

void KVTerminalListView::setFilterOnline(bool on) { m_model->setFilterOnline(on); }

void KVTerminalListView::reload() { m_model->reload(); }

void KVTerminalListView::clear() { m_model->clear(); }

void KVTerminalListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    KVCheckableListView::currentChanged(current, previous);
    emit currentRowChanged(current.row());
    emit currentItemChanged(terminalAt(current.row()));
}

void KVTerminalListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                     const QVector<int> &roles)
{
    KVCheckableListView::dataChanged(topLeft, bottomRight, roles);
    const int current = currentIndex().row();
    if (currentIndex().isValid() && current >= topLeft.row() && current <= bottomRight.row())
        emit currentDataChanged(terminalAt(current));
}
