#include "Jurisline/UI/KVMeetingWidget.h"

#include "Jurisline/Model/KVMeetingCenter.h"

KVMeetingWidget::KVMeetingWidget(QWidget *parent, bool observer) : QWidget(parent), m_bObserver(observer)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("KVMeetingWidget"));
    show();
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
