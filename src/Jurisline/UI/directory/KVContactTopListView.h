// The TopContact page of the contact picker: the logged-in user's most frequent contacts as a
// flat list, with check boxes and "Added" marks, filtered locally and following status notices
// 54035.
//
// KVContactTopListModel reads up to 20 user ids from the per-user store (most frequent first),
// asks the user service for each user with one request each, all at once, and adds a row as each
// answer arrives (rows in answer order). An answer naming another user than the one asked, or one
// already listed, adds nothing; a reload forgets the answers still pending. The view owns its
// model and delegate; the model owns its network access manager. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCONTACTTOPLISTVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVCONTACTTOPLISTVIEW_H_

#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVCheckableListModel.h"

#include <QMap>

class KVContactTopListModel : public KVCheckableListModel {
    Q_OBJECT
public:
    explicit KVContactTopListModel(QObject *parent = nullptr);

    QModelIndex indexOfUser(const KVUserInfo &user) const;

public slots:
    // One user-info request a frequent contact.
    void reload() override;
    // Empties the list and forgets the pending requests (a load in flight ends with status 4).
    void clear() override;

protected:
    // Kept: every user answered since the last reload, in answer order.
    bool passes(const QVariant &record) const override;
    void writeStatus(QVariant &record, const KVUserStatusNotify &notify) const override;

private:
    void resetList();
    void finished(QNetworkReply *reply) override;
    void userReplied(QNetworkReply *reply, const KVUserInfoRequest &request);

    QMap<int, KVUserInfoRequest> m_pendingRequests;
};

class KVContactTopListView : public KVCheckableUserListView {
    Q_OBJECT
public:
    explicit KVContactTopListView(QWidget *parent = nullptr);

    KVContactTopListModel *topModel() const { return m_model; }

private:
    KVContactTopListModel *m_model;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTTOPLISTVIEW_H_
