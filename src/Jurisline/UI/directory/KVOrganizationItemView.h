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
// The view owns its click timer besides what KVPickerTreeView owns. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVORGANIZATIONITEMVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVORGANIZATIONITEMVIEW_H_

#include "Jurisline/UI/directory/KVPickerTreeView.h"

#include <QHash>
#include <QList>
#include <QMap>

class KVDataNode;
class QTimer;

class KVOrganizationItemModel : public KVPickerTreeModel {
    Q_OBJECT
public:
    explicit KVOrganizationItemModel(QObject *parent = nullptr);
    ~KVOrganizationItemModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The user's first row (departments in the order they were made), invalid when absent.
    QModelIndex indexOfUser(const KVUserInfo &user) const override;
    QModelIndex indexOfDepartment(const KVDepartmentInfo &department) const;
    // Checks or unchecks users by key, rows present or not; reports nothing, departments
    // included.
    void select(const KVKeyList &keys, bool checked) override;
    void setAdded(const KVKeyList &keys, bool added) override;
    // Hides every row of the logged-in user, or shows it in its first department.
    void setShowMe(bool show) override;
    // The department list first, then one user-list request a department.
    void reload() override;
    void setFilterOnline(bool on) override;
    void clear() override;

private:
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
    void finished(QNetworkReply *reply) override;
    void departmentsReplied(QNetworkReply *reply, int session);
    void usersReplied(QNetworkReply *reply, int session);
    void buildDepartments();
    // One user-list request a department.
    void requestDepartmentUsers();
    // Appends rows for the users (already filtered) at the end of the department: checked when
    // checked or added, connected after.
    void appendUserRows(KVDataNode *department, const QList<QVariant> &records);
    void removeUserRows(KVDataNode *department);
    void removeUserRow(KVDataNode *row);
    // The stored record a notice updates: the first department in key order holding the key.
    QVariant *storedRecord(const KVKey &key, KVKey *department = nullptr);
    // Writes the notice into the stored record; every row of the user follows it.
    void userStatusChanged(const KVUserStatusNotify &notify) override;
    // A department's check change is reported unless select caused it; an added user stays
    // checked.
    void nodeChecked(KVDataNode *node, Qt::CheckState state) override;

    QMap<KVKey, KVDepartmentInfo> m_departments;
    // Per department, its last user list; each record a KVUserInfo in a variant, shared with its
    // row's payload until a notice changes it.
    QMap<KVKey, QList<QVariant>> m_usersByDepartment;
    QMap<int, KVDepartmentListRequest> m_pendingDepartmentRequests;
    // Set while select works: department changes it causes are not reported.
    bool m_selecting = false;

    // Flat lookups beside the lists.
    QHash<KVKey, KVDataNode *> m_departmentNode;
    QMultiHash<KVKey, Filed> m_filed; // every stored entry of a user, with its row
};

class KVOrganizationItemView : public KVPickerTreeView {
    Q_OBJECT
public:
    explicit KVOrganizationItemView(QWidget *parent = nullptr);

    KVOrganizationItemModel *organizationModel() const { return m_model; }

protected slots:
    void pressedIndex(QModelIndex index);
    void doubleClickedIndex(QModelIndex index);
    void clickedTimeout();

protected:
    void checkableChanged(bool checkable) override;

private:
    KVOrganizationItemModel *m_model;
    QTimer *m_clickTimer;
};

#endif // JURISLINE_UI_DIRECTORY_KVORGANIZATIONITEMVIEW_H_
