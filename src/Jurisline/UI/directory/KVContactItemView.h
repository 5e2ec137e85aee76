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
// The view owns its index panel besides what KVPickerTreeView owns. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCONTACTITEMVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVCONTACTITEMVIEW_H_

#include "Jurisline/UI/directory/KVPickerTreeView.h"

#include <QHash>
#include <QList>
#include <QMap>

class KVDataNode;
class QListWidget;
class QListWidgetItem;

class KVContactItemModel : public KVPickerTreeModel {
    Q_OBJECT
public:
    explicit KVContactItemModel(QObject *parent = nullptr);
    ~KVContactItemModel() override;

    // A letter sorts before anything else; letters by code; two non-letters are equal.
    static bool sectionLessThan(QChar a, QChar b);
    // The section a user is filed under: the upper-cased first letter of the pinyin, else "#".
    static QChar sectionOf(const KVUserInfo &user);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Checks or unchecks users by key, rows present or not, without checkedStatusChanged.
    void select(const KVKeyList &keys, bool checked) override;
    void setAdded(const KVKeyList &keys, bool added) override;
    // Every user row present (the hidden ones are not touched); each change is reported.
    void setAllChecked(bool checked);
    void setShowMe(bool show) override;
    QModelIndex indexOfUser(const KVUserInfo &user) const override;
    QModelIndex indexOfSection(QChar letter) const;
    // The letters of the section rows in tree order.
    QList<QChar> sectionKeys() const;

    // One user-list request for the whole domain.
    void reload() override;
    void setFilterOnline(bool on) override;
    void clear() override;

private:
    // Where a user of the last load is kept: its letter and place in usersByLetter.
    struct Filed {
        QChar letter;
        int pos;
    };

    // The stored record of a user (a KVUserInfo in a variant its row shares), null when none.
    QVariant *storedRecord(const KVKey &key);
    // Whether a build shows the user: the online filter and showMe (the server matched the
    // keywords).
    bool isBuilt(const KVUserInfo &user) const;
    void finished(QNetworkReply *reply) override;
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
    // Writes the notice into the stored record and shows, updates or hides the user's row.
    void userStatusChanged(const KVUserStatusNotify &notify) override;
    // Reports a user's check change; a section's changes nothing.
    void nodeChecked(KVDataNode *node, Qt::CheckState state) override;

    QList<QChar> m_sectionLetters;
    // Every user of the last load by letter; each record a KVUserInfo in a variant, shared with
    // its row's payload until a notice changes it.
    QMap<QChar, QList<QVariant>> m_usersByLetter;
    // Flat lookups beside the lists: every stored user, every row.
    QHash<KVKey, Filed> m_filed;
    QHash<KVKey, KVDataNode *> m_rows;
    QHash<QChar, KVDataNode *> m_sections;
};

class KVContactItemView : public KVPickerTreeView {
    Q_OBJECT
public:
    explicit KVContactItemView(QWidget *parent = nullptr);

    KVContactItemModel *contactModel() const { return m_model; }
    QListWidget *indexList() const { return m_indexList; }

public slots:
    void indexItemClicked(QListWidgetItem *item);
    void verticalScrollChanged(int value);
    void setAllChecked(bool checked);

protected slots:
    void rowCountChanged(QModelIndex index) override;
    void clickedIndex(QModelIndex index);

protected:
    void checkableChanged(bool checkable) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    KVContactItemModel *m_model;
    QWidget *m_indexPanel;
    QListWidget *m_indexList;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTITEMVIEW_H_
