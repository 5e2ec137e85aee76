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

class KVTerminalListModel : public KVCheckableListModel {
    Q_OBJECT
public:
    explicit KVTerminalListModel(QObject *parent = nullptr);

    QModelIndex indexOfTerminal(const KVTerminalInfo &terminal) const;
    // Rows anew from the stored terminals and the filters.
    void rebuild();

public slots:
    void reload() override;
    // Empties the list and forgets the pending request (a load in flight ends with status 3).
    void clear() override;

protected:
    // Kept: the terminals of the last answer; a filter change rebuilds the rows from them.
    bool passes(const QVariant &record) const override;
    void writeStatus(QVariant &record, const KVUserStatusNotify &notify) const override;
    void filterOnlineChanged() override;

private:
    void resetList();
    void finished(QNetworkReply *reply) override;

    QMap<int, KVTerminalListRequest> m_pendingRequests;
};

class KVTerminalListView : public KVCheckableListView {
    Q_OBJECT
public:
    explicit KVTerminalListView(QWidget *parent = nullptr);

    KVTerminalListModel *terminalModel() const { return m_model; }
    void setCurrentTerminal(const KVTerminalInfo &terminal);
    KVTerminalInfo currentTerminal() const;
    KVTerminalInfo terminalAt(int row) const;

signals:
    void currentDataChanged(KVTerminalInfo currentTerminal);
    void currentItemChanged(KVTerminalInfo currentTerminal);

public slots:
    void scrollToItem(KVTerminalInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);

protected:
    void currentRecordChanged(int row) override;
    void currentRecordUpdated(int row) override;

private:
    KVTerminalListModel *m_model;
};

#endif // JURISLINE_UI_DIRECTORY_KVTERMINALLISTVIEW_H_
