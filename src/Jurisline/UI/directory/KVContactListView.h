// The users of the logged-in user's domain as a flat list (avatar, name, department), as the
// search panel shows the users a search found.
//
// KVContactListModel loads the list with one user-list request (keywords matched by the
// server), keeps only online users of the answer while the online filter is on (applied as the
// answer arrives) and follows the status notices 54035: a listed user is updated or, no longer
// passing the filters, removed; an unlisted one that passes is appended (a hash from the user
// key to its row finds the row). Only the newest request's answer is applied. Check boxes
// (role 10) serve while setCheckable is on; nothing in the client turns it on.
//
// The view owns its model, delegate and spinner; the model owns its network access manager.
// GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCONTACTLISTVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVCONTACTLISTVIEW_H_

#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVCheckableListModel.h"

#include <QMap>

class KVContactListModel : public KVCheckableListModel {
    Q_OBJECT
public:
    explicit KVContactListModel(QObject *parent = nullptr);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // The row of the user (by key), -1 when absent.
    int indexOf(const KVUserInfo &user) const { return m_rowAt.value(user.key(), -1); }

public slots:
    void reload() override;
    // Empties the list and forgets the pending request (a load in flight ends with status 3).
    void clear() override;

private:
    void resetList();
    void finished(QNetworkReply *reply) override;
    // A listed user is updated or, no longer passing the filters, removed; an unlisted one that
    // passes is appended.
    void userStatusChanged(const KVUserStatusNotify &notify) override;
    // The key hash anew from row `from` on.
    void reindexFrom(int from);

    // Beside the rows: a notice finds its row without a scan.
    QHash<KVKey, int> m_rowAt;
    QMap<int, KVUserListRequest> m_pendingRequests;
};

class KVContactListView : public KVCheckableUserListView {
    Q_OBJECT
public:
    explicit KVContactListView(QWidget *parent = nullptr);

    KVContactListModel *contactModel() const { return m_model; }

private:
    KVContactListModel *m_model;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTLISTVIEW_H_
