// The form that starts a hearing at once: a name, a description of at most 70 characters and the
// participants picked in the contact picker, shown as tags (each with a close square) after the
// own name. "start meeting" hands them to the meeting centre with the camera. The meeting list
// window pushes it on its page stack; it takes itself off on cancel and when the start succeeds,
// while it is the page shown. The description limit, the tags and the closing are the booking
// form's too. GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVCREATEMEETINGWIDGET_H_
#define JURISLINE_UI_MEETINGS_KVCREATEMEETINGWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QModelIndex>
#include <QWidget>

class KVContactManagerWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;

class KVCreateMeetingWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVCreateMeetingWidget(QWidget *parent = nullptr);

    // Lays the own label and the invitees' tags out in the participants area.
    void refreshParticipants();
    const KVMeetingUserList &invitees() const { return m_meetingInfo.lstUnjoinUser; }
    QLineEdit *nameEdit() const { return m_meetingNameEdit; }
    QTextEdit *descriptionEdit() const { return m_meetingDesEdit; }
    QWidget *participantsArea() const { return m_participantsWidget; }
    KVContactManagerWidget *picker() const { return m_contactManagerWidget; }

public slots:
    void onDescTextChanged();
    void onClickedStartMeeting();
    void onClickDelMeetingPants();
    void checkedStatusChanged(QModelIndex index);
    void onBack();
    void createMeetingReply(bool bResult);

protected:
    void showEvent(QShowEvent *event) override;

    // For the booking form, which shares the form: the widgets and the meeting.
    QWidget *m_meetingConfig = nullptr;
    QLineEdit *m_meetingNameEdit = nullptr;
    QTextEdit *m_meetingDesEdit = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_participantsWidget = nullptr;
    QPushButton *m_startMeeting = nullptr;
    QPushButton *m_cancel = nullptr;
    KVContactManagerWidget *m_contactManagerWidget = nullptr;
    QLabel *m_pSelfLabel = nullptr;
    KVMeetingInfo m_meetingInfo;

private:
    void buildForm();
};

#endif // JURISLINE_UI_MEETINGS_KVCREATEMEETINGWIDGET_H_
