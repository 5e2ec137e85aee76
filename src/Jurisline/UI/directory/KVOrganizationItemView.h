// The Organization page of the contact picker: the departments the user service returns, nested
// by their parent links, each with its users below its sub-departments; tri-state check boxes
// on departments, "Added" users kept checked, a click told apart from a double click.
//
// KVOrganizationItemModel loads the department list, then every department's users with one
// user-list request each (all at once, answered in any order: each reply fills its own
// department). It keeps the departments and every department's last user list (what status
// notices 54035 update) and a tree of KVDataNode: root (kind 1), departments (kind 2, payload
// KVDepartmentInfo), users (kind 3, payload KVUserInfo). The online-only filter and the keywords
// are applied locally too. Departments whose parent links form a cycle (a server fault) are
// filed at the top level. Checked and added keys live as long as the model. Beside the lists,
// hashes from user and department keys to their rows keep notices and lookups from scanning.
// Replies to requests no longer pending (after clear or a newer reload) are dropped.
//
// The view owns its model, delegate, spinner and click timer; the model owns its tree and its
// network access manager. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVORGANIZATIONITEMVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVORGANIZATIONITEMVIEW_H_

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVCheckableListModel.h"
#include "Jurisline/UI/directory/KVDataNodeTreeModel.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QTreeView>

class KVDataNode;
class KVDirectoryRecordDelegate;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class UIActivityIndicator;

class KVOrganizationItemModel : public KVDataNodeTreeModel {
    Q_OBJECT
public:
    explicit KVOrganizationItemModel(QObject *parent = nullptr);
    ~KVOrganizationItemModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The user's first row (departments in the order they were made), invalid when absent.
    QModelIndex indexOfUser(const KVUserInfo &user) const;
    QModelIndex indexOfDepartment(const KVDepartmentInfo &department) const;
    // Checks or unchecks users by key, rows present or not; reports nothing, departments
    // included.
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setShowMe(bool show);
    bool showMe() const { return m_showMe; }
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_marks.isCheckable(); }

    QString keywords() const { return m_keywords; }
    bool filterOnline() const { return m_filterOnline; }
    bool isChecked(const KVKey &key) const { return m_marks.isChecked(key); }
    bool isAdded(const KVKey &key) const { return m_marks.isAdded(key); }
    KVKeyList checkedKeys() const { return m_marks.checkedKeys(); }

signals:
    // Rows under the index were added or removed (invalid: the top level or a reset).
    void rowCountChanged(QModelIndex index = QModelIndex());
    void loadStatusChanged(int status);
    // A user's membership of the checked keys changed, or a department row's check state.
    void checkedStatusChanged(QModelIndex index);

public slots:
    void reload();
    void setKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    // Empties the tree and the lists and forgets every pending request (a load in flight ends
    // with status 3); the keys stay.
    void clear();

protected slots:
    void finished(QNetworkReply *reply);
    void userStatusChanged(const KVUserStatusNotify &notify);
    void nodeCheckedStatusChanged(Qt::CheckState state);

private:
    // A row node's check change. Connections hand the node over: sender() walks every node
    // connected to the model.
    void nodeChecked(KVDataNode *node, Qt::CheckState state);
    // One stored entry of a user: its department's key, its place in that list and its row
    // there while it has one.
    struct Filed {
        KVKey department;
        int pos;
        KVDataNode *row;
    };

    QModelIndex rowOf(const KVKey &key) const;
    Filed *entryOf(const KVKey &user, const KVKey &department);
    // Every row of a user.
    QList<KVDataNode *> rowsOf(const KVKey &key) const;
    // clear without a status.
    void resetTree();
    bool passes(const KVUserInfo &user) const;
    void departmentsReplied(QNetworkReply *reply, int session);
    void usersReplied(QNetworkReply *reply, int session);
    void buildDepartments();
    void requestUsers();
    // Appends rows for the users (already filtered) at the end of the department: checked when
    // checked or added, connected after.
    void appendUserRows(KVDataNode *department, const QList<QVariant> &records);
    void removeUserRows(KVDataNode *department);
    void removeUserRow(KVDataNode *row);
    // The stored record a notice updates: the first department in key order holding the key.
    QVariant *storedRecord(const KVKey &key, KVKey *department = nullptr);

    QString m_keywords;
    bool m_filterOnline = false;
    bool m_showMe = true;
    QMap<KVKey, KVDepartmentInfo> m_departments;
    // Per department, its last user list; each record a KVUserInfo in a variant, shared with its
    // row's payload until a notice changes it.
    QMap<KVKey, QList<QVariant>> m_usersByDepartment;
    KVCheckMarks m_marks;
    QNetworkAccessManager *m_network;
    QMap<int, KVDepartmentListRequest> m_pendingDepartmentRequests;
    QMap<int, KVUserListRequest> m_pendingUserRequests;
    // Set while select works: department changes it causes are not reported.
    bool m_selecting = false;

    // Flat lookups beside the lists.
    QHash<KVKey, KVDataNode *> m_departmentNode;
    QMultiHash<KVKey, Filed> m_filed; // every stored entry of a user, with its row
};

class KVOrganizationItemView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(bool showMe READ showMe WRITE setShowMe)
public:
    explicit KVOrganizationItemView(QWidget *parent = nullptr);

    KVOrganizationItemModel *organizationModel() const { return m_model; }
    bool showMe() const;
    void setShowMe(bool show);
    void setCheckable(bool checkable);
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCurrentUser(const KVUserInfo &user);
    KVUserInfo currentUser() const;
    // The number of top-level rows.
    int rowCount() const;
    UIActivityIndicator *spinner() const { return m_spinner; }

signals:
    void currentDataChanged(KVUserInfo currentUser);
    void currentItemChanged(KVUserInfo currentUser);
    void checkedStatusChanged(QModelIndex index);

public slots:
    void scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    void setFilterKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    void reload();
    void clear();

protected slots:
    void rowCountChanged(QModelIndex index);
    void loadStatusChanged(int nStatus);
    void pressedIndex(QModelIndex index);
    void doubleClickedIndex(QModelIndex index);
    void clickedTimeout();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    KVOrganizationItemModel *m_model;
    KVDirectoryRecordDelegate *m_delegate;
    UIActivityIndicator *m_spinner;
    QTimer *m_clickTimer;
};

#endif // JURISLINE_UI_DIRECTORY_KVORGANIZATIONITEMVIEW_H_
