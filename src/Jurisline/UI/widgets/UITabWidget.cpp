/*
 * Builds the inner QTabWidget, lets it fill the whole widget and passes four of its signals on as
 * the wrapper's own.
 */
#include "Jurisline/UI/widgets/UITabWidget.h"

#include <QVBoxLayout>

UITabWidget::UITabWidget(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    // The layout's default margins would leave a frame around the tabs.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &UITabWidget::currentChanged);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &UITabWidget::tabCloseRequested);
    connect(m_tabs, &QTabWidget::tabBarClicked, this, &UITabWidget::tabBarClicked);
    connect(m_tabs, &QTabWidget::tabBarDoubleClicked, this, &UITabWidget::tabBarDoubleClicked);
}
