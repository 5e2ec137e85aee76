// The meeting page of the TQ window: running and history lists. The meeting UI fills it; this is
// the face the TQ window uses: selectMeeting and startPlaybackMeeting.
#ifndef JURISLINE_UI_KVMEETINGINFOWIDGET_H_
#define JURISLINE_UI_KVMEETINGINFOWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QWidget>

class QTabWidget;

class KVMeetingInfoWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingInfoWidget(QWidget *parent = nullptr);
    // A valid meeting is selected and shown; an invalid one changes nothing.
    void selectMeeting(const KVMeetingInfo &meeting);
    const KVMeetingInfo &selectedMeeting() const { return m_selected; }

signals:
    void startPlaybackMeeting(KVMeetingInfo meetingInfo);

private:
    QTabWidget *m_tabs = nullptr;
    KVMeetingInfo m_selected;
};

#endif // JURISLINE_UI_KVMEETINGINFOWIDGET_H_
