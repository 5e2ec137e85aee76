// KVContactManagerWidget: the contact picker that the add-participant dialog, the contact book
// and the meeting forms embed. Four pages behind page buttons: Contacts (KVContactItemView),
// Organization (KVOrganizationItemView), Terminal (KVTerminalListView) and TopContact
// (KVContactTopListView); a search sent to all four 500 ms after the last keystroke, "Display
// online only" (on from the start) and " All" for the Contacts page.
//
// The picker keeps no chosen list: every list reports its check changes through
// checkedStatusChanged, and a user checked or unchecked on one user page is checked or unchecked
// on the other two through their select, which reports nothing, so one user action gives one
// signal. Terminal checks are reported and mirrored nowhere. The form (KVContactManagerWidget.ui)
// and the lists are owned by the widget. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVCONTACTMANAGERWIDGET_H_
#define JURISLINE_UI_DIRECTORY_KVCONTACTMANAGERWIDGET_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QModelIndex>
#include <QVariant>
#include <QWidget>

namespace Ui {
class KVContactManagerWidget;
}

class KVContactManagerWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool showMe READ showMe WRITE setShowMe)
public:
    explicit KVContactManagerWidget(QWidget *parent = nullptr);
    ~KVContactManagerWidget() override;

    // The form, for its owner's layout and for tests.
    Ui::KVContactManagerWidget *form() const { return m_ui; }
    // The Contacts and Organization lists list the logged-in user or not.
    void setShowMe(bool show);
    bool showMe() const;
    void setCheckable(bool checkable);
    void setCheckAllVisible(bool visible);
    void setOnlineFilterVisible(bool visible);
    // The current record of a page: a KVUserInfo on 0, 1 and 3 (empty when no row is current), a
    // KVTerminalInfo on 2, nothing on another page.
    QVariant currentItem(int page) const;
    // Makes the record current on the page (a user on pages 0, 1, 3, a terminal on 2); on a page
    // number outside the pages, on every list that holds such records.
    void setCurrentItem(const QVariant &record, int page);

signals:
    void clicked(QModelIndex index);
    void checkedStatusChanged(QModelIndex index);
    void currentChanged(int page);

public slots:
    void setCurrentTab(int index);
    void select(KVKeyList userIds);
    void deselect(KVKeyList userIds);
    void setAdded(KVKeyList userIds);

protected slots:
    void searchTextChanged(QString text);
    void tabToggled(bool checked);
    void itemCheckedStatusChanged(QModelIndex index);
    void currentTabChanged(int page);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    Ui::KVContactManagerWidget *m_ui;
    int m_searchTimerId = 0;
};

#endif // JURISLINE_UI_DIRECTORY_KVCONTACTMANAGERWIDGET_H_
