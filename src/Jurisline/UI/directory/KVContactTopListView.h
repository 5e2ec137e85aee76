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
#include <QStyledItemDelegate>

class QNetworkAccessManager;
class QNetworkReply;

class KVContactTopListModel : public KVCheckableListModel {
    Q_OBJECT
public:
    explicit KVContactTopListModel(QObject *parent = nullptr);

    QModelIndex indexOfUser(const KVUserInfo &user) const;
    QString keywords() const { return m_keywords; }
    bool filterOnline() const { return m_filterOnline; }

public slots:
    void reload();
    void setKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    // Empties the list and forgets the pending requests (a load in flight ends with status 4).
    void clear();

protected slots:
    void finished(QNetworkReply *reply);
    void userStatusChanged(const KVUserStatusNotify &notify);

protected:
    KVKey keyOf(const QVariant &record) const override;
    bool isRecord(const QVariant &record) const override;

private:
    bool passes(const KVUserInfo &user) const;
    void resetList();
    void userReplied(QNetworkReply *reply, const KVUserInfoRequest &request);

    QString m_keywords;
    bool m_filterOnline = false;
    // Every user answered since the last reload, in answer order, unfiltered; each a KVUserInfo
    // in a variant, shared with its row until a notice changes it.
    QList<QVariant> m_users;
    QHash<KVKey, int> m_userAt;
    QNetworkAccessManager *m_network;
    QMap<int, KVUserInfoRequest> m_pendingRequests;
};

class KVContactTopListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVContactTopListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class KVContactTopListView : public KVCheckableListView {
    Q_OBJECT
public:
    explicit KVContactTopListView(QWidget *parent = nullptr);

    KVContactTopListModel *topModel() const { return m_model; }
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCurrentUser(const KVUserInfo &user);
    KVUserInfo currentUser() const;
    KVUserInfo userAt(int row) const;
    // The number of rows.
    int rowCount() const;

signals:
    void rowCountChanged();
    void currentDataChanged(KVUserInfo currentUser);
    void currentItemChanged(KVUserInfo currentUser);
    void checkedStatusChanged(QModelIndex index);
    void currentRowChanged(int currentRow);

public slots:
    void scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    void setFilterKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    void reload();
    void clear();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private:
    KVContactTopListModel *m_model;
    KVContactTopListDelegate *m_delegate;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTTOPLISTVIEW_H_
