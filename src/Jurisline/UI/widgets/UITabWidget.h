// UITabWidget: a widget holding a QTabWidget and passing its interface through.
#ifndef JURISLINE_UI_WIDGETS_UITABWIDGET_H_
#define JURISLINE_UI_WIDGETS_UITABWIDGET_H_

#include <QTabWidget>
#include <QWidget>

class UITabWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QTabWidget::TabPosition tabPosition READ tabPosition WRITE setTabPosition)
    Q_PROPERTY(QTabWidget::TabShape tabShape READ tabShape WRITE setTabShape)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)
    Q_PROPERTY(bool usesScrollButtons READ usesScrollButtons WRITE setUsesScrollButtons)
    Q_PROPERTY(bool documentMode READ documentMode WRITE setDocumentMode)
    Q_PROPERTY(bool tabsClosable READ tabsClosable WRITE setTabsClosable)
    Q_PROPERTY(bool movable READ isMovable WRITE setMovable)
    Q_PROPERTY(bool tabBarAutoHide READ tabBarAutoHide WRITE setTabBarAutoHide)
public:
    explicit UITabWidget(QWidget *parent = nullptr);

    // The way to add and remove pages, as this class has no calls for that. The QTabWidget stays a
    // child of the wrapper, so callers must not delete it.
    QTabWidget *tabWidget() const { return m_tabs; }

    // Getters and setters keep no copy here: m_tabs holds the state, so changes made straight on
    // tabWidget() show up in these as well.
    QTabWidget::TabPosition tabPosition() const { return m_tabs->tabPosition(); }
    void setTabPosition(QTabWidget::TabPosition p) { m_tabs->setTabPosition(p); }
    QTabWidget::TabShape tabShape() const { return m_tabs->tabShape(); }
    void setTabShape(QTabWidget::TabShape s) { m_tabs->setTabShape(s); }
    // Gives -1 while there are no tabs.
    int currentIndex() const { return m_tabs->currentIndex(); }
    int count() const { return m_tabs->count(); }
    QSize iconSize() const { return m_tabs->iconSize(); }
    void setIconSize(const QSize &s) { m_tabs->setIconSize(s); }
    Qt::TextElideMode elideMode() const { return m_tabs->elideMode(); }
    void setElideMode(Qt::TextElideMode m) { m_tabs->setElideMode(m); }
    bool usesScrollButtons() const { return m_tabs->usesScrollButtons(); }
    void setUsesScrollButtons(bool b) { m_tabs->setUsesScrollButtons(b); }
    bool documentMode() const { return m_tabs->documentMode(); }
    void setDocumentMode(bool b) { m_tabs->setDocumentMode(b); }
    bool tabsClosable() const { return m_tabs->tabsClosable(); }
    // Shows the close buttons whose clicks lead to tabCloseRequested().
    void setTabsClosable(bool b) { m_tabs->setTabsClosable(b); }
    bool isMovable() const { return m_tabs->isMovable(); }
    void setMovable(bool b) { m_tabs->setMovable(b); }
    bool tabBarAutoHide() const { return m_tabs->tabBarAutoHide(); }
    void setTabBarAutoHide(bool b) { m_tabs->setTabBarAutoHide(b); }

signals:
    // Comes with -1 when the last tab goes.
    void currentChanged(int index);
    // QTabWidget does not remove the tab itself; a slot connected here has to do it, through
    // tabWidget().
    void tabCloseRequested(int index);
    // The index is -1 when the press hits the bar beside the tabs.
    void tabBarClicked(int index);
    void tabBarDoubleClicked(int index);

public slots:
    void setCurrentIndex(int index) { m_tabs->setCurrentIndex(index); }
    // The widget has to be a page of m_tabs already; it is not added.
    void setCurrentWidget(QWidget *widget) { m_tabs->setCurrentWidget(widget); }

private:
    // Created in the constructor as a child of this widget, so Qt deletes it with the wrapper and
    // the inline calls need no null check.
    QTabWidget *m_tabs;
};

#endif // JURISLINE_UI_WIDGETS_UITABWIDGET_H_
