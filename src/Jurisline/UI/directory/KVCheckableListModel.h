// What the flat lists of the contact picker (terminals, frequent contacts) share: one row a
// record (a KVTerminalInfo or KVUserInfo in a variant), kept as the children of a root
// KVDataNode; check boxes and "Added" marks by key; a hash from the key to its row.
//
// KVCheckableListModel serves the roles (256 the record, 10 the check state while checkable,
// 257 whether the key is added), keeps the checked and added keys for as long as it lives and
// applies them to rows as they are made: a row is checked at creation when its key is checked;
// an added row is neither checked nor kept checked. select changes check marks without
// reporting them. It holds the filters (keywords, online only), the network access manager it
// hands its replies from (finished) and the subscription to status notices (userStatusChanged,
// followStatus unless a subclass says otherwise). A subclass names its record type, loads its
// records and reads its replies; one that keeps every record of its last load (keepRecord) lets
// followStatus write a status notice into the kept record and show, update or hide its row as
// passes() says.
//
// KVCheckableListView is the QListView the flat lists build on: the busy spinner, the check
// toggle on a click, the model's filters and loads, and the current row reported by row number
// (a subclass reports the row's record in its own type; KVCheckableUserListView does for the
// user lists). GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCHECKABLELISTMODEL_H_
#define JURISLINE_UI_DIRECTORY_KVCHECKABLELISTMODEL_H_

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QSet>

#include <functional>

class KVDataNode;
class KVUserStatusNotify;
class QNetworkAccessManager;
class QNetworkReply;
class UIActivityIndicator;

// The check and "Added" marks of a directory list by key, for as long as the list lives: rows
// made later take them. Every checkable list of the directory keeps its marks here.
class KVCheckMarks {
public:
    // The node showing a key, null when none.
    using RowOf = std::function<KVDataNode *(const KVKey &)>;
    // Applies an "Added" change to the key's row (which reports it); false when the key has none.
    using AddToRow = std::function<bool(const KVKey &, bool)>;

    bool isCheckable() const { return m_checkable; }
    // Whether that changed it.
    bool setCheckable(bool checkable);
    bool isChecked(const KVKey &key) const { return m_checked.contains(key); }
    bool isAdded(const KVKey &key) const { return m_added.contains(key); }
    // Puts the key in or out of the checked (added) keys; whether the keys changed.
    bool setChecked(const KVKey &key, bool checked);
    bool setAdded(const KVKey &key, bool added);
    // Checks or unchecks keys and the rows showing them; a row's own signal then finds the key
    // set already changed and reports nothing.
    void select(const KVKeyList &keys, bool checked, const RowOf &rowOf);
    // Marks keys added or not, through their rows where they have one.
    void markAdded(const KVKeyList &keys, bool added, const AddToRow &addToRow);
    // Sorted.
    KVKeyList checkedKeys() const;
    KVKeyList addedKeys() const;
    // What a row serves: its node's payload (role 256), its check state while checkable (10),
    // whether its key is added (257; only a row with a key, a user or terminal).
    QVariant rowData(const KVDataNode *node, int role, const KVKey *key) const;

private:
    bool m_checkable = false;
    QSet<KVKey> m_checked;
    QSet<KVKey> m_added;
};

class KVCheckableListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // How a list tells its records (of one type, in variants) and reads their keys.
    struct RecordType {
        bool (*holds)(const QVariant &record);
        KVKey (*keyOf)(const QVariant &record);
    };
    template <class T>
    static RecordType recordType()
    {
        return {&kvHoldsRecord<T>, [](const QVariant &record) {
                    const T *typed = kvRecordOf<T>(record);
                    return typed ? typed->key() : KVKey();
                }};
    }

    explicit KVCheckableListModel(RecordType type, QObject *parent = nullptr);
    ~KVCheckableListModel() override;

    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Checks or unchecks by key, rows present or not, without checkedStatusChanged.
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_marks.isCheckable(); }
    bool isChecked(const KVKey &key) const { return m_marks.isChecked(key); }
    bool isAdded(const KVKey &key) const { return m_marks.isAdded(key); }
    KVKeyList checkedKeys() const { return m_marks.checkedKeys(); }
    // The row of a key, invalid when absent.
    QModelIndex rowOfKey(const KVKey &key) const;
    QString keywords() const { return m_keywords; }
    bool filterOnline() const { return m_filterOnline; }

public slots:
    virtual void reload() = 0;
    // Empties the list and forgets the pending requests.
    virtual void clear() = 0;
    void setKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);

signals:
    void rowCountChanged();
    void loadStatusChanged(int status);
    // A row's key joined or left the checked keys through its row (clicks, setData).
    void checkedStatusChanged(QModelIndex index);

protected slots:
    void nodeCheckedStatusChanged(Qt::CheckState state);

protected:
    // The key of a record this list holds.
    KVKey keyOf(const QVariant &record) const { return m_recordType.keyOf(record); }
    // Whether the variant holds a record of this list.
    bool isRecord(const QVariant &record) const { return m_recordType.holds(record); }
    // A reply of the list's network access manager, whichever request it answers.
    virtual void finished(QNetworkReply *reply) = 0;
    // A user status notice (54035), from the dispatch centre: followStatus unless a subclass
    // says otherwise.
    virtual void userStatusChanged(const KVUserStatusNotify &notify);

    // Inside a reset: drops every row.
    void dropRows();
    // A reset of its own: drops every row and kept record, then says the row count changed.
    void dropAll();
    // Inside a reset: a row a record, in order.
    void makeRows(const QList<QVariant> &records);
    // Announced: one row at the end.
    void appendRow(const QVariant &record);
    // Announced: removes the row of the key.
    void removeRowOf(const KVKey &key);
    // The node of a key's row, null when none.
    KVDataNode *rowNode(const KVKey &key) const { return m_rows.value(key); }

    // The online filter changed; the list loads anew unless a subclass filters what it keeps.
    virtual void filterOnlineChanged() { reload(); }

    // The records of the last load, unfiltered, in order: each shared with its row until a
    // notice writes it. keepRecord keeps a record once a key and says whether it did.
    bool keepRecord(const QVariant &record);
    bool isKept(const KVKey &key) const { return m_keptAt.contains(key); }
    const QList<QVariant> &keptRecords() const { return m_kept; }
    void dropKept();
    // A status notice for a kept record: written into it, then its row shown, updated or
    // removed as passes() says.
    void followStatus(const KVUserStatusNotify &notify);
    // Whether a kept record passes the filters.
    virtual bool passes(const QVariant &record) const;

    QNetworkAccessManager *const m_network;
    // Writes what a status notice tells into a record of this list (held by no row).
    virtual void writeStatus(QVariant &record, const KVUserStatusNotify &notify) const;

private:
    // A row node's check change. Connections hand the node over: sender() walks every node
    // connected to the model.
    void nodeChecked(KVDataNode *node, Qt::CheckState state);
    KVDataNode *makeRow(const QVariant &record);
    void adopt(KVDataNode *node);

    const RecordType m_recordType;
    KVDataNode *m_root;
    QString m_keywords;
    bool m_filterOnline = false;
    QList<QVariant> m_kept;
    QHash<KVKey, int> m_keptAt;
    KVCheckMarks m_marks;
    QHash<KVKey, KVDataNode *> m_rows;
};

class KVCheckableListView : public QListView {
    Q_OBJECT
public:
    explicit KVCheckableListView(QWidget *parent = nullptr);

    // Sets the list's model (owned by the caller) and a record delegate of the look, and connects
    // the model's status to the spinner and its row count and check changes to this view's
    // signals.
    void setListModel(KVCheckableListModel *model, KVDirectoryRecordDelegate::Look look);
    void setCheckable(bool checkable);
    UIActivityIndicator *spinner() const { return m_spinner; }
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    // The number of rows.
    int rowCount() const;

signals:
    void rowCountChanged();
    void checkedStatusChanged(QModelIndex index);
    void currentRowChanged(int currentRow);

public slots:
    void setFilterKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    void reload();
    void clear();

protected slots:
    void loadStatusChanged(int nStatus);
    void clickedIndex(QModelIndex index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;
    // The row's record (an invalid variant when none).
    QVariant recordAt(int row) const;
    // The row's record of type T, a default T when none.
    template <class T>
    T recordAt(int row) const
    {
        const QVariant record = recordAt(row);
        const T *typed = kvRecordOf<T>(record);
        return typed ? *typed : T();
    }
    void setCurrentKey(const KVKey &key);
    void scrollToKey(const KVKey &key, ScrollHint hint);
    // The current row became row (currentItemChanged), or its record changed (currentDataChanged).
    virtual void currentRecordChanged(int row) = 0;
    virtual void currentRecordUpdated(int row) = 0;

private:
    KVCheckableListModel *m_listModel = nullptr;
    UIActivityIndicator *m_spinner;
};

// A flat list of users (KVUserInfo records): the current row and its changes reported as users.
class KVCheckableUserListView : public KVCheckableListView {
    Q_OBJECT
public:
    explicit KVCheckableUserListView(QWidget *parent = nullptr);

    void setCurrentUser(const KVUserInfo &user);
    KVUserInfo currentUser() const;
    KVUserInfo userAt(int row) const;

signals:
    void currentDataChanged(KVUserInfo currentUser);
    void currentItemChanged(KVUserInfo currentUser);

public slots:
    void scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);

protected:
    void currentRecordChanged(int row) override;
    void currentRecordUpdated(int row) override;
};

#endif // JURISLINE_UI_DIRECTORY_KVCHECKABLELISTMODEL_H_
