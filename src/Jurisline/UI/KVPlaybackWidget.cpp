#include "Jurisline/UI/KVPlaybackWidget.h"

#include <QCloseEvent>

KVPlaybackWidget::KVPlaybackWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVPlaybackWidget"));
    resize(1080, 648);
    connect(this, &KVPlaybackWidget::sigClose, this, &QWidget::close);
}

void KVPlaybackWidget::openRecordPage(QString strUrl, QString strTitle)
{
    m_strUrl = strUrl;
    m_strTitle = strTitle;
    setWindowTitle(strTitle);
}

void KVPlaybackWidget::setMeetingInfo(KVMeetingInfo meeting)
{
    m_meeting = meeting;
    setWindowTitle(tr("Meeting:%1").arg(meeting.strMeetingName));
}

void KVPlaybackWidget::closeEvent(QCloseEvent *event)
{
    emit playbackClosed();
    QWidget::closeEvent(event);
}
