/*
 * Builds a page of three empty tabs and passes tab changes and queries straight to the tab widget,
 * with the current item held beside it.
 */
#include "Jurisline/UI/KVContactBookWidget.h"

#include <QTabWidget>
#include <QVBoxLayout>

KVContactBookWidget::KVContactBookWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVContactBookWidget"));
    setWindowTitle(tr("contacts"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    // The order of these calls fixes the indexes that setCurrentTab and currentTab use.
    m_tabs->addTab(new QWidget(m_tabs), tr("Users"));
    m_tabs->addTab(new QWidget(m_tabs), tr("Departments"));
    m_tabs->addTab(new QWidget(m_tabs), tr("Terminals"));
    layout->addWidget(m_tabs);
}

// QTabWidget ignores an index that has no tab.
void KVContactBookWidget::setCurrentTab(int index) { m_tabs->setCurrentIndex(index); }

int KVContactBookWidget::currentTab() const { return m_tabs->currentIndex(); }

void KVContactBookWidget::setCurrentItem(QVariant item) { m_item = item; }
