/*
 * Holds the user list as a two-level tree, letter sections with users below them, and shows it
 * with a clickable letter bar at the right edge. A server answer is filed by letter into a store
 * that also keeps users without a row; buildTree and the single-row methods derive the visible
 * rows from it. Filter and status changes therefore add or remove rows without a new request once
 * a list is stored. Check marks are kept by user key apart from the rows, so a rebuilt row gets
 * its mark back. The view opens the sections and refills the letter bar when the row counts
 * change.
 */
#include "Jurisline/UI/directory/KVContactItemView.h"

#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"

#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// For section nodes only: their payload is the letter, while a user node carries a record.
QChar letterOf(const KVDataNode *node) { return node->payload().toChar(); }

} // namespace

// ---- KVContactItemModel ----

KVContactItemModel::KVContactItemModel(QObject *parent) : KVPickerTreeModel(parent) {}

KVContactItemModel::~KVContactItemModel() = default;

// Letters come first by code unit, then everything else, so A < Z < #. Two non-letters compare as
// equal in both directions, which keeps this a valid ordering for std::stable_sort.
bool KVContactItemModel::sectionLessThan(QChar a, QChar b)
{
    const bool la = a.isLetter();
    const bool lb = b.isLetter();
    if (la != lb)
        return la;
    return la && a.unicode() < b.unicode();
}

// The section is the upper-case first letter of the pinyin name: "zhang" goes under Z, while "3a"
// and an empty pinyin go under #.
QChar KVContactItemModel::sectionOf(const KVUserInfo &user)
{
    if (user.strUserNamePinYin.isEmpty())
        return QLatin1Char('#');
    const QChar first = user.strUserNamePinYin.at(0);
    return first.isLetter() ? first.toUpper() : QChar(QLatin1Char('#'));
}

// Changes to user rows pass through here. A check goes to the node and is reported by nodeChecked;
// an added mark is announced only if it really changed. An index without a user behind it, or a
// check while the list is not checkable, is left to the base class.
bool KVContactItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    KVDataNode *node = index.isValid() ? nodeOf(index) : nullptr;
    const KVUserInfo *user = userOf(node);
    if (!user)
        return KVPickerTreeModel::setData(index, value, role);
    if (role == Qt::CheckStateRole && m_marks.isCheckable()) {
        node->setCheckState(Qt::CheckState(value.toInt()), 0);
        return true;
    }
    if (role == KV_ROLE_ADDED && m_marks.setAdded(user->key(), value.toBool()))
        emit dataChanged(index, index);
    return KVPickerTreeModel::setData(index, value, role);
}

Qt::ItemFlags KVContactItemModel::flags(const QModelIndex &index) const
{
    // A section is a mere caption: without flags it can be neither selected nor checked.
    if (index.isValid() && nodeOf(index)->kind() == KindGroup)
        return Qt::NoItemFlags;
    return KVPickerTreeModel::flags(index);
}

// Finds a user's stored record whether or not it has a row. The pointer leads into
// m_usersByLetter, so it must not be kept across resetTree.
QVariant *KVContactItemModel::storedRecord(const KVKey &key)
{
    const auto it = m_filed.constFind(key);
    if (it == m_filed.constEnd())
        return nullptr;
    // The letter is sure to be found, as m_filed and m_usersByLetter are filled and cleared
    // together. Records are only appended until the next reset, so positions stay true: the third
    // user under L is at {L, 2}.
    return &(*m_usersByLetter.find(it->letter))[it->pos];
}

// The lookup yields null for a user without a row at present.
void KVContactItemModel::select(const KVKeyList &keys, bool checked)
{
    m_marks.select(keys, checked, [this](const KVKey &key) { return m_rows.value(key); });
}

void KVContactItemModel::setAdded(const KVKeyList &keys, bool added)
{
    // Goes through setData so that the view is told of the change; the returned bool says whether
    // the key has a row.
    m_marks.markAdded(keys, added, [this](const KVKey &key, bool on) {
        KVDataNode *row = m_rows.value(key);
        if (row)
            setData(indexOfNode(row), on, KV_ROLE_ADDED);
        return row != nullptr;
    });
}

// Reaches only the users that have a row now; those hidden by a filter keep their marks.
void KVContactItemModel::setAllChecked(bool checked)
{
    // Checking changes no row's place: the tree can be walked as it stands.
    for (int s = 0; s < m_root->childCount(); ++s) {
        KVDataNode *section = m_root->child(s);
        for (int i = 0; i < section->childCount(); ++i)
            setData(createIndex(i, 0, section->child(i)), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

void KVContactItemModel::setShowMe(bool show)
{
    if (show == m_showMe)
        return;
    m_showMe = show;
    const KVKey own = KVMineInfo::instance()->userInfo().key();
    const QVariant *stored = storedRecord(own);
    // The own record was not filed with the current list, so only the flag changes, and the next
    // applyList reads it.
    if (!stored)
        return;
    if (show) {
        const KVUserInfo *user = recordOf(*stored);
        if (m_rows.contains(own) || !kvKeywordsMatch(m_keywords, user->strUserName, user->strUserNamePinYin))
            return;
        insertUserRow(*stored);
    } else if (KVDataNode *row = m_rows.value(own)) {
        removeUserRow(row);
    }
}

QModelIndex KVContactItemModel::indexOfUser(const KVUserInfo &user) const
{
    return indexOfNode(m_rows.value(user.key()));
}

QModelIndex KVContactItemModel::indexOfSection(QChar letter) const
{
    return indexOfNode(m_sections.value(letter));
}

QList<QChar> KVContactItemModel::sectionKeys() const
{
    QList<QChar> out;
    for (int i = 0; i < m_root->childCount(); ++i)
        out.append(letterOf(m_root->child(i)));
    return out;
}

// resetTree empties m_pendingUserRequests first, so answers to earlier requests are dropped by
// finished() from here on.
void KVContactItemModel::reload()
{
    resetTree();
    requestUsers(KVMineInfo::instance()->userInfo().strDomainCode, 0);
}

void KVContactItemModel::setFilterOnline(bool on)
{
    if (on == m_filterOnline)
        return;
    m_filterOnline = on;
    // With a stored list the filter is applied locally; only an empty store needs the server.
    if (!m_usersByLetter.isEmpty())
        buildTree();
    else
        reload();
}

void KVContactItemModel::clear()
{
    // Forgetting a pending load ends it: the spinner must not wait for an answer never applied.
    const bool pending = !m_pendingUserRequests.isEmpty();
    resetTree();
    if (pending)
        emit loadStatusChanged(KV_LOAD_DONE);
}

// Drops the rows and the store together, as the rows are derived from it. m_marks is left alone,
// so checked users are checked again when the next list brings them back.
void KVContactItemModel::resetTree()
{
    m_pendingUserRequests.clear();
    beginResetModel();
    deleteAllNodes();
    m_sectionLetters.clear();
    m_usersByLetter.clear();
    m_filed.clear();
    endResetModel();
    emit rowCountChanged(QModelIndex());
}

// m_rows and m_sections hold plain pointers into the tree and must be emptied with it. Call this
// only between beginResetModel and endResetModel.
void KVContactItemModel::deleteAllNodes()
{
    m_root->removeChildren(0);
    m_rows.clear();
    m_sections.clear();
}

// Takes only a user list answer whose session is still pending; other replies are dropped. Each
// path releases the reply with deleteLater. A failed read reports the failure and leaves the
// stored list as it is.
void KVContactItemModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() != KVRequestUrl::userList() || !m_pendingUserRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    KVUserListResponse response;
    if (kvReadListReply(reply, response, "User list"))
        applyList(response.userList);
    else
        emit loadStatusChanged(KV_LOAD_FAILED);
    m_pendingUserRequests.remove(session);
    reply->deleteLater();
}

// Replaces the store with a new list and builds the rows from it. The own entry first updates
// KVMineInfo, and is filed only if m_showMe is set.
void KVContactItemModel::applyList(const KVUserList &users)
{
    KVMineInfo *mine = KVMineInfo::instance();
    const KVKey own = mine->userInfo().key();
    const auto ownIt = std::find_if(users.cbegin(), users.cend(), [&](const KVUserInfo &u) { return u.key() == own; });
    const bool listed = ownIt != users.cend();
    if (listed)
        mine->setUserInfoFromList(*ownIt);

    resetTree();
    const auto file = [this](const KVUserInfo &user) {
        const KVKey key = user.key();
        // A user listed twice keeps its first entry: one record, one row a key.
        if (m_filed.contains(key))
            return;
        const QChar letter = sectionOf(user);
        QList<QVariant> &filed = m_usersByLetter[letter];
        // The size before the append is the position the record is about to get: the first user of
        // a letter is filed at 0.
        m_filed.insert(key, Filed{letter, filed.size()});
        filed.append(QVariant::fromValue(user));
    };
    for (const KVUserInfo &user : users) {
        if (m_showMe || user.key() != own)
            file(user);
    }
    // The server may leave the own user out. It is then added from KVMineInfo, last in its letter,
    // provided that both parts of its key are known.
    if (m_showMe && !listed && own.strDomainCode.size() && own.strID.size())
        file(mine->userInfo());
    m_sectionLetters = m_usersByLetter.keys();
    // buildTree relies on this order to place its sections, so it must run after the sort.
    std::stable_sort(m_sectionLetters.begin(), m_sectionLetters.end(), &KVContactItemModel::sectionLessThan);
    buildTree();
    emit loadStatusChanged(KV_LOAD_DONE);
}

// Decides which stored users buildTree gives a row. With the online filter on, a status of 0 or
// below hides the user, while 1 and 2 both stay.
bool KVContactItemModel::isBuilt(const KVUserInfo &user) const
{
    // The keywords were the server's to match.
    if (m_filterOnline && user.nStatus <= 0)
        return false;
    return m_showMe || user.key() != KVMineInfo::instance()->userInfo().key();
}

// Registers the node in m_rows at once, so the caller must put it into the tree. A key may have
// one node at a time, or the older one would be lost from the map.
KVDataNode *KVContactItemModel::makeUserNode(const QVariant &record)
{
    auto *node = new KVDataNode(KindUser, record);
    m_rows.insert(userOf(node)->key(), node);
    return node;
}

// Brings the tree in line with the store and the filter. For stored users A, B, C with B gone
// offline under the online filter, the rows become A, C: both keep their nodes and B's is deleted.
// It runs as a model reset, so the view must open the sections again afterwards.
void KVContactItemModel::buildTree()
{
    beginResetModel();
    // Rows that stay shown keep their nodes (and checks and connections); the others go, the
    // missing ones are made, each section in the order of the stored list.
    QList<KVDataNode *> made;
    int sectionRow = 0;
    for (const QChar letter : qAsConst(m_sectionLetters)) {
        KVDataNode *section = m_sections.value(letter);
        QList<KVDataNode *> rows;
        QSet<KVDataNode *> kept;
        for (const QVariant &record : m_usersByLetter.value(letter)) {
            const KVUserInfo *user = recordOf(record);
            if (!isBuilt(*user))
                continue;
            // A node found here belongs to this very section, since a key is filed under one
            // letter until the next reset.
            KVDataNode *node = m_rows.value(user->key());
            if (node) {
                kept.insert(node);
            } else {
                node = makeUserNode(record);
                made.append(node);
            }
            rows.append(node);
        }
        if (section) {
            while (section->childCount() > 0) {
                // All children are detached, from the end so that no rows shift, and kept ones are
                // put back below in stored order. A dropped node leaves m_rows before its
                // deletion, as its key is read from the node.
                KVDataNode *old = section->takeChild(section->childCount() - 1);
                if (!kept.contains(old)) {
                    m_rows.remove(userOf(old)->key());
                    delete old;
                }
            }
        }
        if (rows.isEmpty()) {
            if (section) {
                m_root->takeChild(section->row());
                m_sections.remove(letter);
                delete section;
            }
            continue;
        }
        if (!section) {
            section = new KVDataNode(KindGroup, letter);
            // sectionRow counts only sections that have rows, which makes it the right insert
            // position. With letters A, L, # and nobody shown under L, A stands at 0 and # at 1.
            m_root->insertChild(sectionRow, section);
            m_sections.insert(letter, section);
        }
        for (KVDataNode *node : qAsConst(rows))
            section->insertChild(section->childCount(), node);
        ++sectionRow;
    }
    // Checks first, connections after: building reports nothing.
    for (KVDataNode *node : qAsConst(made)) {
        if (m_marks.isChecked(userOf(node)->key()))
            node->setCheckState(Qt::Checked, 0);
        watchChecks(node);
    }
    endResetModel();
    emit rowCountChanged(QModelIndex());
}

// Adds one row for a stored user who has none; the key must be in m_filed, which supplies the
// letter. The row goes last in its section, and the next buildTree restores the stored order.
void KVContactItemModel::insertUserRow(const QVariant &record)
{
    const KVKey key = recordOf(record)->key();
    const QChar letter = m_filed.value(key).letter;
    KVDataNode *section = m_sections.value(letter);
    if (!section) {
        int pos = 0;
        // Stops at the first section that does not sort before the letter: with A, M, # present, C
        // gets position 1.
        while (pos < m_root->childCount() && sectionLessThan(letterOf(m_root->child(pos)), letter))
            ++pos;
        beginInsertRows(QModelIndex(), pos, pos);
        section = new KVDataNode(KindGroup, letter);
        m_root->insertChild(pos, section);
        m_sections.insert(letter, section);
        // The section's insertion is finished before its index is taken as the parent of the user
        // row, since two levels cannot share one begin/end pair.
        endInsertRows();
        emit rowCountChanged(QModelIndex());
    }
    const QModelIndex sectionIndex = indexOfNode(section);
    const int row = section->childCount();
    beginInsertRows(sectionIndex, row, row);
    KVDataNode *node = makeUserNode(record);
    section->insertChild(row, node);
    if (m_marks.isChecked(key))
        node->setCheckState(Qt::Checked, 0);
    watchChecks(node);
    endInsertRows();
    emit rowCountChanged(sectionIndex);
}

// Removes the row but not the stored record, so the user can come back later. An emptied section
// goes too, in a second removal of its own because its parent is the root.
void KVContactItemModel::removeUserRow(KVDataNode *node)
{
    KVDataNode *section = node->parentNode();
    const QModelIndex sectionIndex = indexOfNode(section);
    const int row = node->row();
    beginRemoveRows(sectionIndex, row, row);
    section->takeChild(row);
    m_rows.remove(userOf(node)->key());
    endRemoveRows();
    delete node;
    emit rowCountChanged(sectionIndex);
    if (section->childCount() > 0)
        return;
    const int sectionRow = section->row();
    beginRemoveRows(QModelIndex(), sectionRow, sectionRow);
    m_root->takeChild(sectionRow);
    // The letter is read from the node, so the map entry must go before the section is deleted.
    m_sections.remove(letterOf(section));
    endRemoveRows();
    delete section;
    emit rowCountChanged(QModelIndex());
}

void KVContactItemModel::userStatusChanged(const KVUserStatusNotify &notify)
{
    const KVKey key(notify.strUserDomainCode, notify.strUserID);
    QVariant *record = storedRecord(key);
    if (!record)
        return;
    KVDataNode *row = m_rows.value(key);
    // The new status is applied before the filter is asked. With the online filter on, a user
    // going from 0 to 1 gains a row and one going from 1 to 0 loses it; if the row stays, it is
    // just repainted.
    const bool shown = passes(*applyStatus(record, row, notify));
    if (!row && shown) {
        insertUserRow(*record);
    } else if (row && !shown) {
        removeUserRow(row);
    } else if (row) {
        const QModelIndex at = indexOfNode(row);
        emit dataChanged(at, at);
    }
}

// Copies a node's check into m_marks. checkedStatusChanged is sent only if the mark really
// changed, so checking a row that is already marked is not reported twice; the row is repainted
// either way.
void KVContactItemModel::nodeChecked(KVDataNode *node, Qt::CheckState state)
{
    const KVUserInfo *user = userOf(node);
    if (!user)
        return;
    const KVKey key = user->key();
    const QModelIndex at = indexOfNode(node);
    if (m_marks.setChecked(key, state == Qt::Checked))
        emit checkedStatusChanged(at);
    emit dataChanged(at, at);
}

// ---- KVContactItemView ----

KVContactItemView::KVContactItemView(QWidget *parent) : KVPickerTreeView(parent)
{
    setIndentation(-1);

    // The bar is a plain child laid over the list, not part of a layout; resizeEvent places it.
    // The expanding spacers above and below keep the letters centred vertically.
    m_indexPanel = new QWidget(this);
    m_indexPanel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(m_indexPanel);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_indexList = new QListWidget(m_indexPanel);
    m_indexList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_indexList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_indexList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_indexList->setCursor(Qt::PointingHandCursor);
    m_indexList->setStyleSheet(QStringLiteral(
        "QListWidget { border: none; background: transparent; font-family: \"Microsoft YaHei UI\";"
        " font-size: 12px; font-weight: 400; }"
        "QListWidget::item { color: rgb(51,51,51); height: 16px; background: transparent; }"
        "QListWidget::item:hover { color: rgb(67,134,250); }"));
    layout->addWidget(m_indexList, 0, Qt::AlignCenter);
    layout->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_model = new KVContactItemModel(this);
    setPickerModel(m_model, KVDirectoryRecordDelegate::PickerUsers);

    connect(m_indexList, &QListWidget::itemClicked, this, &KVContactItemView::indexItemClicked);
    // The index bar marks the section at the top while the list scrolls.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KVContactItemView::verticalScrollChanged);
}

void KVContactItemView::checkableChanged(bool checkable)
{
    // The unique connection makes repeated calls harmless: with two connections one click would
    // toggle the mark twice and seem to do nothing.
    if (checkable)
        connect(this, &QAbstractItemView::clicked, this, &KVContactItemView::clickedIndex, Qt::UniqueConnection);
    else
        disconnect(this, &QAbstractItemView::clicked, this, &KVContactItemView::clickedIndex);
}

void KVContactItemView::indexItemClicked(QListWidgetItem *item)
{
    if (!item || item->text().isEmpty())
        return;
    scrollTo(m_model->indexOfSection(item->text().at(0)), QAbstractItemView::PositionAtTop);
}

// Finds the row at the top edge, steps up from a user to its section, and marks that letter in the
// bar. Setting the current item does not emit itemClicked, so the list is not scrolled in return.
void KVContactItemView::verticalScrollChanged(int)
{
    QModelIndex at = indexAt(QPoint(0, 0));
    if (!at.isValid())
        return;
    if (at.parent().isValid())
        at = at.parent();
    const QVariant record = at.data(KV_ROLE_RECORD);
    if (!record.canConvert<QString>())
        return;
    const QList<QListWidgetItem *> items =
        m_indexList->findItems(record.toString(), Qt::MatchStartsWith | Qt::MatchWrap | Qt::MatchRecursive);
    if (!items.isEmpty())
        m_indexList->setCurrentItem(items.first());
}

void KVContactItemView::setAllChecked(bool checked) { m_model->setAllChecked(checked); }

// A valid index means that one section's rows changed; an invalid one means that the sections did,
// and the letter bar is then refilled from the model.
void KVContactItemView::rowCountChanged(QModelIndex index)
{
    if (index.isValid()) {
        // Only this section changed; the others are open already.
        expand(index);
        return;
    }
    m_indexList->clear();
    const QList<QChar> letters = m_model->sectionKeys();
    for (const QChar letter : letters) {
        auto *item = new QListWidgetItem(QString(letter), m_indexList);
        item->setTextAlignment(Qt::AlignCenter);
    }
    // 16 is the item height in the style sheet above, and the two must change together. Ten
    // letters give 160 pixels, and with the scroll bars off a lower height would cut letters off.
    m_indexList->setFixedHeight(16 * letters.size());
    // The sections only: expandAll() would keep a persistent index for every user row, which
    // every row removal then walks.
    for (int row = 0; row < m_model->rowCount(); ++row)
        expand(m_model->index(row, 0));
}

void KVContactItemView::clickedIndex(QModelIndex index) { toggleCheck(index); }

void KVContactItemView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A section neither folds nor opens.
    if (indexAt(event->pos()).data(KV_ROLE_RECORD).userType() == qMetaTypeId<KVUserInfo>())
        QTreeView::mouseDoubleClickEvent(event);
}

void KVContactItemView::resizeEvent(QResizeEvent *event)
{
    // Keeps the bar 30 pixels wide at the right edge over the full height: at a width of 300 it
    // starts at x = 270.
    m_indexPanel->setGeometry(width() - 30, 0, 30, height());
    KVPickerTreeView::resizeEvent(event);
}
