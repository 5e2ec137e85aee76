/*
 * Wraps the meeting grid in a window and ties it to the meeting centre. The centre's changes go
 * straight to the grid, and its quit and stop replies close the window. A close by hand runs the
 * other way: closeEvent asks the centre to quit. Both paths share m_bGone.
 */
#include "Jurisline/UI/KVMeetingWidget.h"

#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/KVMeetingLayoutWidgetGrid.h"

#include <QCloseEvent>
#include <QVBoxLayout>

KVMeetingWidget::KVMeetingWidget(QWidget *parent, bool observer) : QWidget(parent), m_bObserver(observer)
{
    // Needs a window made with new; pointers to it dangle after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("KVMeetingWidget"));
    resize(1280, 720);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_pLayout = new KVMeetingLayoutWidget(this);
    box->addWidget(m_pLayout);
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    connect(centre, &KVMeetingCenter::meetingInfoChanged, m_pLayout, &KVMeetingLayoutWidget::updatePlayInfo);
    connect(centre, &KVMeetingCenter::quitMeetingReply, this, &KVMeetingWidget::meetingGone);
    connect(centre, &KVMeetingCenter::stopMeetingReply, this, &KVMeetingWidget::meetingGone);
    show();
}

void KVMeetingWidget::meetingGone()
{
    // Set before close(), which runs closeEvent at once and would otherwise ask the centre to
    // quit.
    m_bGone = true;
    close();
}

void KVMeetingWidget::closeEvent(QCloseEvent *event)
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // An observer also quits when the centre reports no meeting.
    if (!m_bGone && (centre->isInMeeting() || m_bObserver)) {
        m_bGone = true;
        centre->quitMeeting(false);
    }
    event->accept();
}

void KVMeetingWidget::setMeetingServiceInfo(const QString &serviceCode, const QString &meetingName)
{
    m_strServiceCode = serviceCode;
    m_strMeetingName = meetingName;
    setWindowTitle(meetingName);
}

void KVMeetingWidget::showMaximizedWindow()
{
    setProperty("isMax", true);
    showMaximized();
}

void KVMeetingWidget::startDesktopShareMode(int mode)
{
    m_nDesktopShareMode = mode;
    KVMeetingCenter::instance()->getDesktopShareAuth();
}
