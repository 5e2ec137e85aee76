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
#include <QStyledItemDelegate>

class QNetworkAccessManager;
class QNetworkReply;

class KVContactListModel : public KVCheckableListModel {
    Q_OBJECT
public:
    explicit KVContactListModel(QObject *parent = nullptr);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // The row of the user (by key), -1 when absent.
    int indexOf(const KVUserInfo &user) const { return m_rowAt.value(user.key(), -1); }
    QString keywords() const { return m_keywords; }
    bool filterOnline() const { return m_filterOnline; }

public slots:
    void reload();
    void setKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    // Empties the list and forgets the pending request (a load in flight ends with status 3).
    void clear();

protected slots:
    void finished(QNetworkReply *reply);
    void userStatusChanged(const KVUserStatusNotify &notify);

protected:
    KVKey keyOf(const QVariant &record) const override;
    bool isRecord(const QVariant &record) const override;

private:
    void resetList();
    // The key hash anew from row `from` on.
    void reindexFrom(int from);

    QString m_keywords;
    bool m_filterOnline = false;
    // Beside the rows: a notice finds its row without a scan.
    QHash<KVKey, int> m_rowAt;
    QNetworkAccessManager *m_network;
    QMap<int, KVUserListRequest> m_pendingRequests;
};

class KVContactListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVContactListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The user row with its highlight and separator; a check box when checkState is valid.
    static void paintUser(QPainter *painter, const QStyleOptionViewItem &option, const KVUserInfo &user,
                          const QVariant &checkState = QVariant());
};

class KVContactListView : public KVCheckableListView {
    Q_OBJECT
public:
    explicit KVContactListView(QWidget *parent = nullptr);

    KVContactListModel *contactModel() const { return m_model; }
    KVUserInfo userAt(int row) const;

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
    KVContactListModel *m_model;
    KVContactListDelegate *m_delegate;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTLISTVIEW_H_
