// The form that joins a hearing by its id (or invitation code) with the camera, the microphone
// only or the desktop shared. The meeting list window pushes it on its page stack; the form
// takes itself off the stack when a join succeeds while it is the page shown. The join is the
// meeting centre's (KVMeetingCenter::joinMeeting), in the integration server's domain.
// GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVJOINMEETINGWIDGET_H_
#define JURISLINE_UI_MEETINGS_KVJOINMEETINGWIDGET_H_

#include <QWidget>

class QLineEdit;
class QToolButton;

class KVJoinMeetingWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVJoinMeetingWidget(QWidget *parent = nullptr);
    // The id preset in the field.
    KVJoinMeetingWidget(const QString &meetingId, QWidget *parent = nullptr);

    QLineEdit *idEdit() const { return m_lineEditID; }

public slots:
    void onVideoButtonClicked();
    void onAudioButtonClicked();
    void onScreenButtonClicked();
    void joinMeetingReply(bool bResult);

private:
    void buildForm();
    void join(int source);

    QLineEdit *m_lineEditID = nullptr;
    QToolButton *m_toolButtonVideo = nullptr;
    QToolButton *m_toolButtonAudio = nullptr;
    QToolButton *m_toolButtonScreen = nullptr;
};

#endif // JURISLINE_UI_MEETINGS_KVJOINMEETINGWIDGET_H_
