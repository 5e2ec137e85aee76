// KVMeetingCenter: the process-wide meeting centre (GUI thread). This is the stand-in the
// client shell needs before the meeting core lands: its signals, the pending page operation,
// the service code and no-op operations. instance() makes the dispatch centre first (which
// in turn makes this centre), so a first call never constructs under its own lock twice.
#ifndef JURISLINE_MODEL_KVMEETINGCENTER_H_
#define JURISLINE_MODEL_KVMEETINGCENTER_H_

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVWebMeetingMsg.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class KVMeetingCenter : public QObject {
    Q_OBJECT
public:
    static KVMeetingCenter *instance();

    // Pending page operation: 1 start, 2 join, 3 observe.
    int m_nPendingOperation = 0;

    void setWebStartMeeting(const QJsonObject &msg);
    void setWebJoinMeeting(const QJsonObject &msg);
    void setMeetingWindowInfo(const QJsonObject &msg);
    // The page's kept requests, read again for every message.
    const KVWebStartMeeting &webStartMeeting() const { return m_webStartMeeting; }
    const KVWebJoinMeeting &webJoinMeeting() const { return m_webJoinMeeting; }
    const KVWebMeetingWindowInfoRsp &meetingWindowInfo() const { return m_meetingWindowInfo; }
    // The users a start, join or observe calls.
    void setCallingUsers(const KVUserList &users) { m_lstCallingUsers = users; }
    const KVUserList &callingUsers() const { return m_lstCallingUsers; }
    void startWebMeeting();
    void joinMeeting(QString strMeetingID, QString strDomainCode, int way, bool bCreated);
    void quitMeeting(bool block);
    void stopMeeting(bool block);
    bool isInMeeting() const;
    void resendSelfMediaStatus();
    bool fetchInvitedMeetingInfo();
    void setInviteTitle(QString title);
    void clearInviteNotify();
    QString serviceCode() const;
    void setServiceCode(QString code);

public slots:
    void observeMeeting(QString strMeetingID, QString strDomainCode);

signals:
    void closeAllMessageBox();
    void stopMeetingReply();
    void normalMeeting();
    void recordStatus(QString strServiceCode, QString strMeetID, QString strDomainCode, QString strRecordID,
                      int status);
    void mainDataMsg_c2j(QString strData);
    void deviceListInfoRequest();
    void deviceListInfo(QString strMsg);

private slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    KVMeetingCenter();

    QString m_strServiceCode;
    QString m_strInviteTitle;
    KVWebStartMeeting m_webStartMeeting;
    KVWebJoinMeeting m_webJoinMeeting;
    KVWebMeetingWindowInfoRsp m_meetingWindowInfo;
    KVUserList m_lstCallingUsers;
};

#endif // JURISLINE_MODEL_KVMEETINGCENTER_H_
