/*
 * Builds a page with two tabs, both still empty widgets, and keeps the last valid meeting given to
 * selectMeeting as the selection.
 */
#include "Jurisline/UI/KVMeetingInfoWidget.h"

#include <QTabWidget>
#include <QVBoxLayout>

KVMeetingInfoWidget::KVMeetingInfoWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVMeetingInfoWidget"));
    setWindowTitle(tr("meeting"));
    auto *layout = new QVBoxLayout(this);
    // Without margins the tabs reach the edges of the page.
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(new QWidget(m_tabs), tr("Running"));
    m_tabs->addTab(new QWidget(m_tabs), tr("History"));
    layout->addWidget(m_tabs);
}

void KVMeetingInfoWidget::selectMeeting(const KVMeetingInfo &meeting)
{
    if (!meeting.isValid())
        return;
    m_selected = meeting;
}
