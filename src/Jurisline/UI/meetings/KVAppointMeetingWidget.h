// The form that books a hearing for later, or changes a booked one: name, description, start
// date and time, and the participants picked in the contact picker as tags (the own user never
// gets one and is never sent). "confirm" sends the booking through the SDK and waits for its
// answer (54487 of its own sequence numbers); success closes the form. A new booking proposes
// an hour from now on the client's clock (kvNow). The meeting list window pushes it on its page
// stack. GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVAPPOINTMEETINGWIDGET_H_
#define JURISLINE_UI_MEETINGS_KVAPPOINTMEETINGWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QByteArray>
#include <QMap>
#include <QModelIndex>
#include <QWidget>

class KVContactManagerWidget;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QTimeEdit;

class KVAppointMeetingWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVAppointMeetingWidget(QWidget *parent = nullptr);
    // Changes the booked meeting.
    KVAppointMeetingWidget(const KVMeetingInfo &meeting, QWidget *parent = nullptr);

    void refreshParticipants();
    void addParticipantTag(const KVUserInfo &user);
    void removeParticipantTag(const KVUserInfo &user);

    const KVMeetingUserList &invitees() const { return m_meetingInfo.lstUnjoinUser; }
    QLineEdit *nameEdit() const { return m_meetingNameEdit; }
    QDateEdit *dateEdit() const { return m_dateEdit; }
    QTimeEdit *timeEdit() const { return m_timeEdit; }
    QWidget *participantsArea() const { return m_participantsWidget; }
    KVContactManagerWidget *picker() const { return m_contactManagerWidget; }

public slots:
    void onClickDelMeetingPants();
    void checkedStatusChanged(QModelIndex index);
    void onOk();
    void onBack();
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void onDescTextChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    // The tags in creation order.
    QList<QPushButton *> tags() const;
    // A tag for the participant at (x, y), wrapped to the next line when it reaches the edge;
    // returns it.
    QPushButton *placeTag(const KVMeetingUserInfo &user, int &x, int &y);
    static bool isMe(const KVMeetingUserInfo &user);

    QLineEdit *m_meetingNameEdit = nullptr;
    QTextEdit *m_meetingDesEdit = nullptr;
    QDateEdit *m_dateEdit = nullptr;
    QTimeEdit *m_timeEdit = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_participantsWidget = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;
    KVContactManagerWidget *m_contactManagerWidget = nullptr;
    QLabel *m_pSelfLabel = nullptr;
    KVMeetingInfo m_meetingInfo;
    QMap<int, KVReservedMeetingRequest> m_mapPendingRequest;
};

#endif // JURISLINE_UI_MEETINGS_KVAPPOINTMEETINGWIDGET_H_
