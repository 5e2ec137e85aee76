/*
 * A popup list whose model is filled from outside through model(); a click on a row leaves as the
 * widget's own signal.
 */
#include "Jurisline/UI/KVSearchWidget.h"

#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

KVSearchWidget::KVSearchWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVSearchWidget"));
    // As a popup, it closes when the user clicks outside it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new QStandardItemModel(this);
    m_view = new QListView(this);
    m_view->setModel(m_model);
    layout->addWidget(m_view);
    connect(m_view, &QListView::clicked, this, &KVSearchWidget::clicked);
}
