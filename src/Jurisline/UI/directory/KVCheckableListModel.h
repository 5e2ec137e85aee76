// What the flat lists of the contact picker (terminals, frequent contacts) share: one row a
// record (a KVTerminalInfo or KVUserInfo in a variant), kept as the children of a root
// KVDataNode; check boxes and "Added" marks by key; a hash from the key to its row.
//
// KVCheckableListModel serves the roles (256 the record, 10 the check state while checkable,
// 257 whether the key is added), keeps the checked and added keys for as long as it lives and
// applies them to rows as they are made: a row is checked at creation when its key is checked;
// an added row is neither checked nor kept checked. select changes check marks without
// reporting them. A subclass loads its records and says how a record is keyed.
//
// KVCheckableListView is the QListView both lists build on: the busy spinner, the check toggle
// on a click, and the current row reported by row number. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCHECKABLELISTMODEL_H_
#define JURISLINE_UI_DIRECTORY_KVCHECKABLELISTMODEL_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QSet>

class KVDataNode;
class UIActivityIndicator;

class KVCheckableListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit KVCheckableListModel(QObject *parent = nullptr);
    ~KVCheckableListModel() override;

    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Checks or unchecks by key, rows present or not, without checkedStatusChanged.
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_checkable; }
    bool isChecked(const KVKey &key) const { return m_checkedKeys.contains(key); }
    bool isAdded(const KVKey &key) const { return m_addedKeys.contains(key); }
    KVKeyList checkedKeys() const;
    // The row of a key, invalid when absent.
    QModelIndex rowOfKey(const KVKey &key) const;

signals:
    void rowCountChanged();
    void loadStatusChanged(int status);
    // A row's key joined or left the checked keys through its row (clicks, setData).
    void checkedStatusChanged(QModelIndex index);

protected slots:
    void nodeCheckedStatusChanged(Qt::CheckState state);

protected:
    // The key of a record this list holds.
    virtual KVKey keyOf(const QVariant &record) const = 0;
    // Whether the variant holds a record of this list.
    virtual bool isRecord(const QVariant &record) const = 0;

    // Inside a reset: drops every row.
    void dropRows();
    // Inside a reset: a row a record, in order.
    void makeRows(const QList<QVariant> &records);
    // Announced: one row at the end.
    void appendRow(const QVariant &record);
    // Announced: removes the row of the key.
    void removeRowOf(const KVKey &key);
    // The node of a key's row, null when none.
    KVDataNode *rowNode(const KVKey &key) const { return m_rows.value(key); }

private:
    // A row node's check change. Connections hand the node over: sender() walks every node
    // connected to the model.
    void nodeChecked(KVDataNode *node, Qt::CheckState state);
    KVDataNode *makeRow(const QVariant &record);
    void adopt(KVDataNode *node);

    KVDataNode *m_root;
    bool m_checkable = false;
    QSet<KVKey> m_checkedKeys;
    QSet<KVKey> m_addedKeys;
    QHash<KVKey, KVDataNode *> m_rows;
};

class KVCheckableListView : public QListView {
    Q_OBJECT
public:
    explicit KVCheckableListView(QWidget *parent = nullptr);

    // Sets the list's model (owned by the caller) and connects its status to the spinner.
    void setListModel(KVCheckableListModel *model);
    void setCheckable(bool checkable);
    UIActivityIndicator *spinner() const { return m_spinner; }

protected slots:
    void loadStatusChanged(int nStatus);
    void clickedIndex(QModelIndex index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The row's record (an invalid variant when none).
    QVariant recordAt(int row) const;

private:
    KVCheckableListModel *m_listModel = nullptr;
    UIActivityIndicator *m_spinner;
};

#endif // JURISLINE_UI_DIRECTORY_KVCHECKABLELISTMODEL_H_
