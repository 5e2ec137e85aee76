// The floating search panel: a search field over four tabs (All, Meeting, Contact, Terminal),
// each a list. Typing searches the current tab's list once the keystrokes pause (the interval
// table's SearchPanelDelay); switching tabs searches the new tab at once; an empty field clears
// the tab's list instead. Choosing a meeting, contact or terminal hides the panel and emits
// clicked with the row's index (its Qt::UserRole value a KVMeetingInfo, KVUserInfo or
// KVTerminalInfo); title rows do nothing. The panel hides when its window is deactivated.
//
// The opener creates it without a parent, places, sizes and shows it. The panel owns its form
// and the row painters of its Meeting and Terminal tabs. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVSEARCHWIDGET_H_
#define JURISLINE_UI_DIRECTORY_KVSEARCHWIDGET_H_

#include <QModelIndex>
#include <QWidget>

class KVAllItemListView;
class KVContactListView;
class KVMeetingListView;
class KVTerminalListView;
class QTabWidget;
class UIImageLineEdit;

class KVSearchWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVSearchWidget(QWidget *parent = nullptr);

    UIImageLineEdit *searchEdit() const { return m_searchEdit; }
    QTabWidget *tabWidget() const { return m_tabWidget; }
    KVAllItemListView *allView() const { return m_listAllView; }
    KVMeetingListView *meetingView() const { return m_listMeetingView; }
    KVContactListView *contactView() const { return m_listContactView; }
    KVTerminalListView *terminalView() const { return m_listTerminalView; }

signals:
    void clicked(QModelIndex index);

public slots:
    void searchTextChanged(QString text);
    void currentTabIndexChanged(int index);
    void itemClicked(QModelIndex index);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void buildForm();
    // The current tab's search with the field's text.
    void search();

    UIImageLineEdit *m_searchEdit = nullptr;
    QWidget *m_centralWidget = nullptr;
    QTabWidget *m_tabWidget = nullptr;
    KVAllItemListView *m_listAllView = nullptr;
    KVMeetingListView *m_listMeetingView = nullptr;
    KVContactListView *m_listContactView = nullptr;
    KVTerminalListView *m_listTerminalView = nullptr;
    int m_searchTimer = 0;
};

#endif // JURISLINE_UI_DIRECTORY_KVSEARCHWIDGET_H_
