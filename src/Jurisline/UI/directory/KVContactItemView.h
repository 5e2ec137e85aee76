// The Contacts page of the contact picker: every user of the logged-in user's domain in sections
// by the initial of the name's pinyin ("#" for the rest, last), with a letter index bar, a busy
// spinner, check boxes and "Added" marks.
//
// KVContactItemModel loads the whole list with one user-list request (keywords matched by the
// server), keeps every user of the last load by letter (usersByLetter, which status notices
// 54035 update) and builds a tree of KVDataNode: the root, one section node a letter (payload
// QChar), one user node a shown user (payload KVUserInfo). The online-only filter is applied
// locally. Checked and added keys live as long as the model and apply to rows as they are made.
// Beside the lists, hashes from the user key to its record and its row keep a notice, select and
// indexOfUser from scanning. A reply that is not the newest request's is dropped.
//
// The view owns its model, delegate, spinner and index panel; the model owns its tree and its
// network access manager. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCONTACTITEMVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVCONTACTITEMVIEW_H_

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
class QListWidget;
class QListWidgetItem;
class QNetworkAccessManager;
class QNetworkReply;
class UIActivityIndicator;

class KVContactItemModel : public KVDataNodeTreeModel {
    Q_OBJECT
public:
    explicit KVContactItemModel(QObject *parent = nullptr);
    ~KVContactItemModel() override;

    // A letter sorts before anything else; letters by code; two non-letters are equal.
    static bool sectionLessThan(QChar a, QChar b);
    // The section a user is filed under: the upper-cased first letter of the pinyin, else "#".
    static QChar sectionOf(const KVUserInfo &user);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Checks or unchecks users by key, rows present or not, without checkedStatusChanged.
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    // Every user row present (the hidden ones are not touched); each change is reported.
    void setAllChecked(bool checked);
    void setShowMe(bool show);
    bool showMe() const { return m_showMe; }
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_marks.isCheckable(); }
    QModelIndex indexOfUser(const KVUserInfo &user) const;
    QModelIndex indexOfSection(QChar letter) const;
    // The letters of the section rows in tree order.
    QList<QChar> sectionKeys() const;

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
    // A user row's check state changed through its node (clicks, setData, setAllChecked).
    void checkedStatusChanged(QModelIndex index);

public slots:
    void reload();
    void setKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    // Empties the tree and the lists and forgets the pending request (a load in flight ends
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
    // Where a user of the last load is kept: its letter and place in usersByLetter.
    struct Filed {
        QChar letter;
        int pos;
    };

    // The stored record of a user (a KVUserInfo in a variant its row shares), null when none.
    QVariant *storedRecord(const KVKey &key);
    // Whether a notice shows the user: the filters and showMe.
    bool isShown(const KVUserInfo &user) const;
    // Whether a build shows the user: the online filter and showMe (the server matched the
    // keywords).
    bool isBuilt(const KVUserInfo &user) const;
    void applyList(const KVUserList &users);
    // clear without a status.
    void resetTree();
    void deleteAllNodes();
    void buildTree();
    KVDataNode *makeUserNode(const QVariant &record);
    // A row for a stored user, its section made at its sorted place when missing.
    void insertUserRow(const QVariant &record);
    // Removes the user's row, and its section when that becomes empty.
    void removeUserRow(KVDataNode *node);

    QString m_keywords;
    bool m_filterOnline = false;
    bool m_showMe = true;
    QList<QChar> m_sectionLetters;
    // Every user of the last load by letter; each record a KVUserInfo in a variant, shared with
    // its row's payload until a notice changes it.
    QMap<QChar, QList<QVariant>> m_usersByLetter;
    KVCheckMarks m_marks;
    QNetworkAccessManager *m_network;
    QMap<int, KVUserListRequest> m_pendingRequests;
    // Flat lookups beside the lists: every stored user, every row.
    QHash<KVKey, Filed> m_filed;
    QHash<KVKey, KVDataNode *> m_rows;
    QHash<QChar, KVDataNode *> m_sections;
};

class KVContactItemView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(bool showMe READ showMe WRITE setShowMe)
public:
    explicit KVContactItemView(QWidget *parent = nullptr);

    KVContactItemModel *contactModel() const { return m_model; }
    bool showMe() const;
    void setShowMe(bool show);
    void setCheckable(bool checkable);
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCurrentUser(const KVUserInfo &user);
    KVUserInfo currentUser() const;
    // The number of sections.
    int rowCount() const;
    QListWidget *indexList() const { return m_indexList; }
    UIActivityIndicator *spinner() const { return m_spinner; }

signals:
    void currentDataChanged(KVUserInfo currentUser);
    void currentItemChanged(KVUserInfo currentUser);
    void checkedStatusChanged(QModelIndex index);

public slots:
    void indexItemClicked(QListWidgetItem *item);
    void verticalScrollChanged(int value);
    void scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    void setFilterKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    void setAllChecked(bool checked);
    void reload();
    void clear();

protected slots:
    void rowCountChanged(QModelIndex index);
    void loadStatusChanged(int nStatus);
    void clickedIndex(QModelIndex index);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    KVContactItemModel *m_model;
    KVDirectoryRecordDelegate *m_delegate;
    UIActivityIndicator *m_spinner;
    QWidget *m_indexPanel;
    QListWidget *m_indexList;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTITEMVIEW_H_
