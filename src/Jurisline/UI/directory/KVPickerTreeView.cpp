/*
 * Provides what the picker's tree pages have in common, leaving to subclasses how rows are built
 * and filed. The model connects network replies and status notices to virtual handlers, keeps
 * filters and marks, and decides through passes whether a user is shown. The view forwards its
 * calls to the model and turns the model's signals into a spinner and signals of its own. A
 * subclass has to call setPickerModel before anything else, because the forwarding methods use the
 * model without a null test.
 */
#include "Jurisline/UI/directory/KVPickerTreeView.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

// ---- KVPickerTreeModel ----

KVPickerTreeModel::KVPickerTreeModel(QObject *parent)
    : KVDataNodeTreeModel(KindRoot, parent), m_network(new QNetworkAccessManager(this))
{
    // Both slots are virtual, so connecting the base's members still runs the subclass's handlers.
    // Every model receives every notice and has to decide whether it holds the user.
    connect(m_network, &QNetworkAccessManager::finished, this, &KVPickerTreeModel::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::userStatusChanged, this,
            &KVPickerTreeModel::userStatusChanged);
}

KVPickerTreeModel::~KVPickerTreeModel() = default;

const KVUserInfo *KVPickerTreeModel::recordOf(const QVariant &record)
{
    // The cast does not check the type: the variant must hold a KVUserInfo. The pointer lasts only
    // until the variant is changed or destroyed.
    return static_cast<const KVUserInfo *>(record.constData());
}

const KVUserInfo *KVPickerTreeModel::userOf(const KVDataNode *node)
{
    // The node's kind alone decides, so a user node must carry its record whenever this is called.
    if (!node || node->kind() != KindUser)
        return nullptr;
    return recordOf(node->payload());
}

QVariant KVPickerTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Every row is a group or a user (the root has no index); a user's key marks it added.
    const KVDataNode *node = nodeOf(index);
    // Views ask for data very often, so the key is built only for the one role that needs it.
    const KVUserInfo *user = role == KV_ROLE_ADDED ? userOf(node) : nullptr;
    if (!user)
        return m_marks.rowData(node, role, nullptr);
    const KVKey key = user->key();
    return m_marks.rowData(node, role, &key);
}

void KVPickerTreeModel::setCheckable(bool checkable)
{
    // With three top rows the range is 0 to 2; an empty tree would give row -1, hence the count
    // test. Nested rows are not covered, and the view repaints its viewport for them.
    if (m_marks.setCheckable(checkable) && m_root->childCount() > 0)
        emit dataChanged(index(0, 0), index(m_root->childCount() - 1, 0), {Qt::CheckStateRole});
}

void KVPickerTreeModel::setKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    // With load false the words are only stored; they count from the next passes or request on.
    if (load)
        reload();
}

void KVPickerTreeModel::nodeCheckedStatusChanged(Qt::CheckState state)
{
    nodeChecked(qobject_cast<KVDataNode *>(sender()), state);
}

void KVPickerTreeModel::watchChecks(KVDataNode *node)
{
    // Call this once a node: a lambda cannot be connected uniquely, so a second call would report
    // each change twice. The connection ends with the node or the model, whichever goes first.
    connect(node, &KVDataNode::checkedStatusChanged, this,
            [this, node](Qt::CheckState state) { nodeChecked(node, state); });
}

bool KVPickerTreeModel::passes(const KVUserInfo &user) const
{
    // The own-user test comes first, so neither filter can bring a hidden user back.
    if (!m_showMe && user.key() == KVMineInfo::instance()->userInfo().key())
        return false;
    return kvUserPassesFilter(user, m_filterOnline, m_keywords);
}

KVUserInfo *KVPickerTreeModel::applyStatus(QVariant *record, KVDataNode *sharing, const KVUserStatusNotify &notify)
{
    // QVariant shares its data until written. While the row holds the same record, data() below
    // would copy the whole KVUserInfo first; letting go avoids that copy. Nothing may read the
    // row's user until the payload is back.
    if (sharing)
        sharing->setPayload(QVariant());
    auto *user = static_cast<KVUserInfo *>(record->data());
    kvApplyUserStatus(*user, notify);
    // The row and the stored record share one KVUserInfo again; the returned pointer leads into
    // it.
    if (sharing)
        sharing->setPayload(*record);
    return user;
}

void KVPickerTreeModel::requestUsers(const QString &domainCode, int departmentId)
{
    const int session = currentPlaySession();
    // Filed before posting so that the reply finds it. Each pending request needs its own session
    // number, as a repeated one would overwrite the earlier entry.
    KVUserListRequest &request = m_pendingUserRequests[session];
    request.nRequestSession = session;
    request.strDomainCode = domainCode;
    request.nDepID = departmentId;
    request.strKeywords = m_keywords;
    request.nOrderByID = -1;
    request.nAscOrDesc = -1;
    request.nPage = -1;
    request.nSize = -1;
    request.nRoleID = 0;
    kvPostListRequest(m_network, request, KVRequestUrl::userList());
    // Sent once for each request, so a load over several departments announces itself several
    // times.
    emit loadStatusChanged(KV_LOAD_SENT);
}

// ---- KVPickerTreeView ----

KVPickerTreeView::KVPickerTreeView(QWidget *parent) : QTreeView(parent) {}

void KVPickerTreeView::setPickerModel(KVPickerTreeModel *model, KVDirectoryRecordDelegate::Look look)
{
    // The spinner and m_pickerModel are set before the signals are connected, since the connected
    // slots and the forwarding methods use them unchecked.
    m_spinner = kvMakeListSpinner(this);
    m_pickerModel = model;
    setModel(model);
    // A view does not take ownership of its delegate, so the parent given here is what frees it.
    m_delegate = new KVDirectoryRecordDelegate(look, this);
    setItemDelegate(m_delegate);

    connect(model, &KVPickerTreeModel::rowCountChanged, this, &KVPickerTreeView::rowCountChanged);
    connect(model, &KVPickerTreeModel::loadStatusChanged, this, &KVPickerTreeView::loadStatusChanged);
    connect(model, &KVPickerTreeModel::checkedStatusChanged, this, &KVPickerTreeView::checkedStatusChanged);
}

bool KVPickerTreeView::showMe() const { return m_pickerModel->showMe(); }

void KVPickerTreeView::setShowMe(bool show) { m_pickerModel->setShowMe(show); }

void KVPickerTreeView::setCheckable(bool checkable)
{
    // The model changes first, so the subclass connects its click handling to a tree already in
    // the new mode. The full repaint reaches the nested rows that the model's dataChanged leaves
    // out.
    m_pickerModel->setCheckable(checkable);
    checkableChanged(checkable);
    viewport()->update();
}

void KVPickerTreeView::select(const KVKeyList &keys, bool checked) { m_pickerModel->select(keys, checked); }

void KVPickerTreeView::setAdded(const KVKeyList &keys, bool added) { m_pickerModel->setAdded(keys, added); }

void KVPickerTreeView::setCurrentUser(const KVUserInfo &user)
{
    const QModelIndex at = m_pickerModel->indexOfUser(user);
    // A user without a row leaves the current row as it was.
    if (at.isValid())
        setCurrentIndex(at);
}

KVUserInfo KVPickerTreeView::currentUser() const
{
    const QVariant record = currentIndex().data(KV_ROLE_RECORD);
    // The type test covers both a missing current row, whose data is an invalid variant, and a
    // group row, whose payload is no user; either gives a default KVUserInfo.
    return record.userType() == qMetaTypeId<KVUserInfo>() ? record.value<KVUserInfo>() : KVUserInfo();
}

int KVPickerTreeView::rowCount() const { return m_pickerModel->rowCount(); }

void KVPickerTreeView::scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint)
{
    // A user without a row gives an invalid index, for which QTreeView does not scroll.
    scrollTo(m_pickerModel->indexOfUser(item), hint);
}

void KVPickerTreeView::setFilterKeywords(QString keyWords, bool load) { m_pickerModel->setKeywords(keyWords, load); }

void KVPickerTreeView::setFilterOnline(bool on) { m_pickerModel->setFilterOnline(on); }

void KVPickerTreeView::reload() { m_pickerModel->reload(); }

void KVPickerTreeView::clear() { m_pickerModel->clear(); }

void KVPickerTreeView::rowCountChanged(QModelIndex) {}

void KVPickerTreeView::loadStatusChanged(int nStatus) { kvShowLoadStatus(m_spinner, nStatus); }

void KVPickerTreeView::toggleCheck(const QModelIndex &at)
{
    if (!at.isValid() || at.data(KV_ROLE_ADDED).toBool())
        return;
    // Only a full check counts as checked: a partly checked department reads 1, not 2, so a click
    // checks all of it first and the next one clears it.
    const bool checked = at.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_pickerModel->setData(at, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void KVPickerTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    const QVariant record = current.data(KV_ROLE_RECORD);
    // Moving to a group row emits nothing, so listeners keep the last user they were told of.
    if (record.userType() == qMetaTypeId<KVUserInfo>())
        emit currentItemChanged(record.value<KVUserInfo>());
}

void KVPickerTreeView::resizeEvent(QResizeEvent *event)
{
    // The spinner floats over the view and has to be centred anew for each size.
    moveToCenter(m_spinner);
    QTreeView::resizeEvent(event);
}
