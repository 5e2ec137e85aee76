/*
 * Fills two labels with the current meeting's invitation each time the window is activated, and
 * hides the window when activation goes elsewhere. The text is rebuilt in refill on each
 * activation, so changes made while the card stays active show only the next time.
 */
#include "Jurisline/UI/meeting/KVMeetingInfoShowDetail.h"

#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "ui_KVMeetingInfoShowDetail.h"

#include <QEvent>
#include <QFontMetrics>

KVMeetingInfoShowDetail::KVMeetingInfoShowDetail(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVMeetingInfoShowDetail)
{
    ui->setupUi(this);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(466, 250);
    m_strInviteText = tr("invite you to the meeting");
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
KVMeetingInfoShowDetail::~KVMeetingInfoShowDetail() = default;

bool KVMeetingInfoShowDetail::event(QEvent *event)
{
    // Qt sends this event for gaining and for losing activation alike; isActiveWindow tells which
    // one it was.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            refill();
        else
            hide();
    }
    return QWidget::event(event);
}

void KVMeetingInfoShowDetail::refill()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    QString headline = centre->inviteTitle();
    if (headline.isEmpty())
        headline = KVMineInfo::instance()->userInfo().strUserName;
    ui->labelInviteInfo->setText(headline + m_strInviteText);

    const KVMeetingInfo &meeting = centre->meetingInfo();
    // Only the theme may be long enough to need shortening.
    const QFontMetrics metrics(ui->labelValue->font());
    // A copy, so shortening it leaves the centre's record whole.
    QString name = meeting.strMeetingName;
    if (metrics.horizontalAdvance(name) > ui->labelValue->width())
        name = metrics.elidedText(name, Qt::ElideRight, ui->labelValue->width());
    const QString separator = QStringLiteral("\n\n");
    ui->labelValue->setText(meeting.strMeetingID + separator + name + separator + meeting.strStartTime + separator +
                            meeting.strMainUserName + QStringLiteral("\n"));
}
