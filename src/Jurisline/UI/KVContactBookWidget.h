// The contact book page of the TQ window: tabs of users (0), departments (1) and terminals (2).
// The directory code fills it; this is the face the TQ window uses.
#ifndef JURISLINE_UI_KVCONTACTBOOKWIDGET_H_
#define JURISLINE_UI_KVCONTACTBOOKWIDGET_H_

#include <QVariant>
#include <QWidget>

class QTabWidget;

class KVContactBookWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVContactBookWidget(QWidget *parent = nullptr);
    void setCurrentTab(int index);
    int currentTab() const;
    // Selects the user or terminal record held by the variant.
    void setCurrentItem(QVariant item);
    QVariant currentItem() const { return m_item; }

private:
    QTabWidget *m_tabs = nullptr;
    QVariant m_item;
};

#endif // JURISLINE_UI_KVCONTACTBOOKWIDGET_H_
