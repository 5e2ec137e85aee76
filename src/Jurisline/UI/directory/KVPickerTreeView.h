// What the two tree pages of the contact picker (Contacts, Organization) share.
//
// KVPickerTreeModel is a KVDataNodeTreeModel whose nodes are the root (kind 1), groups (kind 2:
// a letter's section or a department) and users (kind 3, payload a KVUserInfo in a variant). It
// serves the roles (256 the payload, 10 the check state while checkable, 257 whether a user is
// added), holds the filters (keywords, online only, showMe), the check and "Added" marks by key,
// the network access manager and the pending user-list requests, and reports rows, loads and
// checks by the same three signals. A subclass loads and files its users, builds its rows and
// says what a check change and a user status notice do to them (a user in several departments
// has several rows on the Organization page, one row a key on the Contacts page).
//
// KVPickerTreeView is the QTreeView both pages build on: the busy spinner, the record delegate,
// the model's filters and loads, the current user, and the check toggle a subclass calls from
// its own click handling. The view owns its model, delegate and spinner; the model owns its tree
// and its network access manager. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVPICKERTREEVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVPICKERTREEVIEW_H_

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVCheckableListModel.h"
#include "Jurisline/UI/directory/KVDataNodeTreeModel.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"

#include <QMap>
#include <QTreeView>

class KVDataNode;
class QNetworkAccessManager;
class QNetworkReply;
class UIActivityIndicator;

class KVPickerTreeModel : public KVDataNodeTreeModel {
    Q_OBJECT
public:
    enum NodeKind { KindRoot = 1, KindGroup = 2, KindUser = 3 };

    explicit KVPickerTreeModel(QObject *parent = nullptr);
    ~KVPickerTreeModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    virtual QModelIndex indexOfUser(const KVUserInfo &user) const = 0;
    virtual void select(const KVKeyList &keys, bool checked) = 0;
    virtual void setAdded(const KVKeyList &keys, bool added) = 0;
    virtual void setShowMe(bool show) = 0;
    bool showMe() const { return m_showMe; }
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_marks.isCheckable(); }

    QString keywords() const { return m_keywords; }
    bool filterOnline() const { return m_filterOnline; }
    bool isChecked(const KVKey &key) const { return m_marks.isChecked(key); }
    bool isAdded(const KVKey &key) const { return m_marks.isAdded(key); }
    KVKeyList checkedKeys() const { return m_marks.checkedKeys(); }
    KVKeyList addedKeys() const { return m_marks.addedKeys(); }

signals:
    // Rows were reset (invalid index) or inserted or removed under the index.
    void rowCountChanged(QModelIndex index = QModelIndex());
    void loadStatusChanged(int status);
    // A user's membership of the checked keys changed, or a department row's check state.
    void checkedStatusChanged(QModelIndex index);

public slots:
    virtual void reload() = 0;
    void setKeywords(QString keyWords, bool load = true);
    virtual void setFilterOnline(bool on) = 0;
    // Empties the tree and the lists and forgets every pending request (a load in flight ends
    // with status 3); the keys stay.
    virtual void clear() = 0;

protected slots:
    void nodeCheckedStatusChanged(Qt::CheckState state);

protected:
    // A reply of the model's network access manager, whichever request it answers.
    virtual void finished(QNetworkReply *reply) = 0;
    // A user status notice (54035), from the dispatch centre.
    virtual void userStatusChanged(const KVUserStatusNotify &notify) = 0;
    // The user a record or node holds, read in place (no copy); null for a group or the root.
    static const KVUserInfo *recordOf(const QVariant &record);
    static const KVUserInfo *userOf(const KVDataNode *node);

    // A row node's check change. Connections hand the node over: sender() walks every node
    // connected to the model.
    virtual void nodeChecked(KVDataNode *node, Qt::CheckState state) = 0;
    // From now on the node's check changes reach nodeChecked.
    void watchChecks(KVDataNode *node);
    // Whether a row shows the user: showMe (the logged-in user stays hidden with it off,
    // whatever a notice says of it), the online filter and the keywords.
    bool passes(const KVUserInfo &user) const;
    // Writes a status notice into a stored record in place: the row sharing the record lets go
    // of it meanwhile and takes it back written. Returns the written user.
    KVUserInfo *applyStatus(QVariant *record, KVDataNode *sharing, const KVUserStatusNotify &notify);
    // Asks for the users of the domain (of one department; 0: all) with the keywords, pending
    // under its session.
    void requestUsers(const QString &domainCode, int departmentId);

    QString m_keywords;
    bool m_filterOnline = false;
    bool m_showMe = true;
    KVCheckMarks m_marks;
    QNetworkAccessManager *const m_network;
    QMap<int, KVUserListRequest> m_pendingUserRequests;
};

class KVPickerTreeView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(bool showMe READ showMe WRITE setShowMe)
public:
    bool showMe() const;
    void setShowMe(bool show);
    void setCheckable(bool checkable);
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCurrentUser(const KVUserInfo &user);
    KVUserInfo currentUser() const;
    // The number of top-level rows (sections, top departments).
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
    virtual void rowCountChanged(QModelIndex index);
    void loadStatusChanged(int nStatus);

protected:
    explicit KVPickerTreeView(QWidget *parent = nullptr);

    // Makes the spinner, shows the model through the delegate's look and follows the model's
    // signals; once, from the subclass's constructor (the spinner stacks above what it made
    // before).
    void setPickerModel(KVPickerTreeModel *model, KVDirectoryRecordDelegate::Look look);
    // Connects or disconnects the page's click handling.
    virtual void checkableChanged(bool checkable) = 0;
    // Toggles the row's check, unless it is invalid or added.
    void toggleCheck(const QModelIndex &at);

    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void resizeEvent(QResizeEvent *event) override;

    KVPickerTreeModel *m_pickerModel = nullptr;

private:
    KVDirectoryRecordDelegate *m_delegate = nullptr;
    UIActivityIndicator *m_spinner = nullptr;
};

#endif // JURISLINE_UI_DIRECTORY_KVPICKERTREEVIEW_H_
