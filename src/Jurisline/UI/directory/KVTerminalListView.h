// The Terminal page of the contact picker (also in the search panel): the domain's conference
// terminals as a flat list, filtered locally by name and pinyin and by online state, following
// status notices 54035, with check boxes and "Added" marks.
//
// KVTerminalListModel loads the list with one terminal-list request (keywords also sent to the
// server), keeps every terminal of the last answer (what notices update) and shows those that
// pass the filters; a reply of an older request is dropped. The view owns its model and
// delegate; the model owns its network access manager. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVTERMINALLISTVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVTERMINALLISTVIEW_H_

#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVCheckableListModel.h"

#include <QMap>
#include <QStyledItemDelegate>

class QNetworkAccessManager;
class QNetworkReply;

class KVTerminalListModel : public KVCheckableListModel {
    Q_OBJECT
public:
    explicit KVTerminalListModel(QObject *parent = nullptr);

    QModelIndex indexOfTerminal(const KVTerminalInfo &terminal) const;
    // Rows anew from the stored terminals and the filters.
    void rebuild();
    QString keywords() const { return m_keywords; }
    bool filterOnline() const { return m_filterOnline; }

public slots:
    void reload();
    void setMeetingKeywords(QString keyWords, bool load = true);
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
    bool passes(const KVTerminalInfo &terminal) const;
    void resetList();

    QString m_keywords;
    bool m_filterOnline = false;
    // The terminals of the last answer, unfiltered; each a KVTerminalInfo in a variant, shared
    // with its row until a notice changes it.
    QList<QVariant> m_terminals;
    QHash<KVKey, int> m_terminalAt;
    QNetworkAccessManager *m_network;
    QMap<int, KVTerminalListRequest> m_pendingRequests;
};

class KVTerminalListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVTerminalListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class KVTerminalListView : public KVCheckableListView {
    Q_OBJECT
public:
    explicit KVTerminalListView(QWidget *parent = nullptr);

    KVTerminalListModel *terminalModel() const { return m_model; }
    void select(const KVKeyList &keys, bool checked);
    void setAdded(const KVKeyList &keys, bool added);
    void setCurrentTerminal(const KVTerminalInfo &terminal);
    KVTerminalInfo currentTerminal() const;
    KVTerminalInfo terminalAt(int row) const;
    // The number of rows.
    int rowCount() const;

signals:
    void rowCountChanged();
    void checkedStatusChanged(QModelIndex index);
    void currentDataChanged(KVTerminalInfo currentTerminal);
    void currentItemChanged(KVTerminalInfo currentTerminal);
    void currentRowChanged(int currentRow);

public slots:
    void scrollToItem(KVTerminalInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    void setFilterKeywords(QString keyWords, bool load = true);
    void setFilterOnline(bool on);
    void reload();
    void clear();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private:
    KVTerminalListModel *m_model;
    KVTerminalListDelegate *m_delegate;
};

#endif // JURISLINE_UI_DIRECTORY_KVTERMINALLISTVIEW_H_
