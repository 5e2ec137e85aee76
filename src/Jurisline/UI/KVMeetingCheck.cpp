/*
 * Builds the device check dialog and runs its cycle: restartCheck counts and shows a run,
 * confirmCheck ends it and, in start mode, emits startMeeting.
 */
#include "Jurisline/UI/KVMeetingCheck.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KVMeetingCheck::KVMeetingCheck(QWidget *parent, bool startMode) : QWidget(parent), m_bStartMode(startMode)
{
    setObjectName(QStringLiteral("KVMeetingCheck"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(640, 420);
    // The one way out of the frameless stand-in: the check ends as passed.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Device check"), this), 1, Qt::AlignCenter);
    auto *done = new QPushButton(tr("OK"), this);
    done->setObjectName(QStringLiteral("btnCheckDone"));
    connect(done, &QPushButton::clicked, this, &KVMeetingCheck::confirmCheck);
    layout->addWidget(done, 0, Qt::AlignCenter);
    // Counts as the first run, so checkRuns() is 1 after construction.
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
    // Hidden, not deleted, so restartCheck can show the same dialog again.
    hide();
    if (m_bStartMode)
        emit startMeeting();
}
