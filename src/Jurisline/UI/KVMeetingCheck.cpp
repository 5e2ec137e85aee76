#include "Jurisline/UI/KVMeetingCheck.h"

KVMeetingCheck::KVMeetingCheck(QWidget *parent, bool startMode) : QWidget(parent), m_bStartMode(startMode)
{
    setObjectName(QStringLiteral("KVMeetingCheck"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(640, 420);
    restartCheck(startMode);
}

void KVMeetingCheck::restartCheck(bool startMode)
{
    m_bStartMode = startMode;
    ++m_nCheckRuns;
    show();
}

void KVMeetingCheck::confirmCheck()
{
    hide();
    if (m_bStartMode)
        emit startMeeting();
}
