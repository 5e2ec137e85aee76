/*
 * Stacks an up button, a scroll area and a down button, and routes both buttons through scrollDy
 * to the area's vertical bar. The bar stays the only holder of the position, and its signals are
 * passed on as the panel's own.
 */
#include "Jurisline/UI/widgets/KVFloatPanelWidget.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

KVFloatPanelWidget::KVFloatPanelWidget(QWidget *parent)
    : QWidget(parent), m_upButton(new QToolButton(this)), m_scrollArea(new QScrollArea(this)),
      m_downButton(new QToolButton(this))
{
    m_upButton->setObjectName(QStringLiteral("btnScrollUp"));
    m_upButton->setArrowType(Qt::UpArrow);
    m_downButton->setObjectName(QStringLiteral("btnScrollDown"));
    m_downButton->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {m_upButton, m_downButton}) {
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // Lets the content follow the panel's width instead of keeping its own size.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A hidden bar still keeps its range and value, so the buttons can work through it.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_upButton);
    // The stretch gives all spare height to the content.
    layout->addWidget(m_scrollArea, 1);
    layout->addWidget(m_downButton);

    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    // The step is read at each click, so a later change of singleStep takes effect.
    connect(m_upButton, &QToolButton::clicked, this, [this, bar] { scrollDy(-bar->singleStep()); });
    connect(m_downButton, &QToolButton::clicked, this, [this, bar] { scrollDy(bar->singleStep()); });
    connect(bar, &QScrollBar::valueChanged, this, &KVFloatPanelWidget::scrollChanged);
    connect(bar, &QScrollBar::rangeChanged, this, &KVFloatPanelWidget::scrollRangeChanged);
}

void KVFloatPanelWidget::setWidget(QWidget *content) { m_scrollArea->setWidget(content); }

void KVFloatPanelWidget::scrollDy(int dy)
{
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    bar->setValue(bar->value() + dy);
}
