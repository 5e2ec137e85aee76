// KVMeetingCenter: the client's one owner of the current hearing (GUI thread). It turns the
// windows' and the page's requests into calls of CKvPlayerSdk, keeps one pending request record
// per call under the call's sequence number (the answers' handler looks them up), and holds the
// meeting (KVMeetingInfo) with the own capture state. Answers reach receiveSdkDatagram through
// the dispatch centre, and so do the server's unasked notices (invitations, replies, removals,
// camera orders, speaking rights and the status notice that moves the participants).
//
// instance() makes the dispatch centre first (which in turn makes this centre), so a first call
// never constructs under its own lock twice. The blocking quitMeeting/stopMeeting run a nested
// event loop bounded by the MeetingAnswerWait interval.
#ifndef JURISLINE_MODEL_KVMEETINGCENTER_H_
#define JURISLINE_MODEL_KVMEETINGCENTER_H_

#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVMeetingCenterDevices.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVWebMeetingMsg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QTimer;

class KVMeetingCenter : public QObject {
    Q_OBJECT
public:
    // Bit set: 1 microphone, 2 camera, 4 desktop (5: microphone with a desktop share after the
    // join).
    typedef int MediaSource;

    static KVMeetingCenter *instance();

    // ---- accessors ----
    KVMeetingInfo &meetingInfo() { return m_meetingInfo; }
    QString meetingID() const { return m_meetingInfo.strMeetingID; }
    QString meetingDomainCode() const { return m_meetingInfo.strDomainCode; }
    // The hearing's name: the server's (which a watched hearing has too), else the one the start
    // or the join kept.
    QString meetingName() const
    {
        return m_meetingInfo.strMeetingName.isEmpty() ? m_strMeetingName : m_meetingInfo.strMeetingName;
    }
    KVMeetingUserList meetingUsers() const { return m_meetingInfo.lstJoinUser; }
    // The own capture's source (m_nCaptureSource); bit value 4 is the screen.
    int captureSource() const { return int(m_nCaptureSource); }
    KVMeetingUserList unjoinedUsers() const { return m_meetingInfo.lstUnjoinUser; }
    KVMeetingInviteNotify &inviteNotify() { return m_inviteNotify; }
    void setInviteNotify(const KVMeetingInviteNotify &notify) { m_inviteNotify = notify; }
    void clearInviteNotify();
    QString serviceCode() const { return m_strServiceCode; }
    void setServiceCode(QString code) { m_strServiceCode = code; }
    // The number handed over with an accepted invitation (its nVoiceIntercom).
    int inviteFlag() const { return m_nInviteFlag; }
    void setInviteFlag(int flag) { m_nInviteFlag = flag; }
    KVUserList &callingUsers() { return m_lstCallingUsers; }
    const KVUserList &callingUsers() const { return m_lstCallingUsers; }
    void setCallingUsers(const KVUserList &users) { m_lstCallingUsers = users; }
    void clearCallingUsers() { m_lstCallingUsers.clear(); }
    void setMeetingRecordID(int id) { m_meetingInfo.nRecordID = id; }
    // The meeting's one-shot "own listen status changed" flag, cleared by reading.
    bool takeInfoChangedFlag();
    QString inviteTitle() const { return m_strInviteTitle; }
    void setInviteTitle(QString title) { m_strInviteTitle = title; }
    int mediaFlags() const { return m_nMediaFlags; }
    // The camera and microphone probe of the capture answer; null restores Qt Multimedia's. The
    // caller keeps ownership.
    void setDeviceProbe(const KVCaptureDeviceProbe *probe);
    // Makes the ringing notice of an invitation; the meeting UI registers it at start-up
    // (kvRegisterScreens). The notice is a window without parent (shown and closed through its
    // show() and close() slots) that deletes itself when closed and names the meeting it shows in
    // its properties "meetingID" and "meetingDomainCode". Without a maker an invitation is only
    // acknowledged.
    using InviteNoticeMaker = std::function<QObject *(const KVMeetingInviteNotify &invite)>;
    void setInviteNoticeMaker(InviteNoticeMaker maker) { m_inviteNoticeMaker = std::move(maker); }

    // How this client is in the meeting: 3 while watching; the main window sets 1 for the page's
    // start, 2 for its join; 0 otherwise.
    int joinMode() const { return m_nJoinMode; }
    void setJoinMode(int mode) { m_nJoinMode = mode; }
    // The requests still waiting for their answers, by sequence number (the capture parameters by
    // capture session).
    const QMap<int, CCapParameters> &captureParams() const { return m_mapCaptureParams; }
    const QMap<int, KVMeetingStartRequest> &startRequests() const { return m_mapStartRequests; }
    const QMap<int, KVReservedMeetingRequest> &reservedRequests() const { return m_mapReservedRequests; }
    const QMap<int, KVMeetingJoinRequest> &joinRequests() const { return m_mapJoinRequests; }
    const QMap<int, KVMeetingQuitRequest> &quitRequests() const { return m_mapQuitRequests; }
    const QMap<int, KVMeetingStopRequest> &stopRequests() const { return m_mapStopRequests; }
    const QMap<int, KVMeetingInfoRequest> &infoRequests() const { return m_mapInfoRequests; }
    // Forgets every waiting request: a late answer to one is then unmatched.
    void dropPendingRequests();

    // ---- queries ----
    bool isInMeeting() const;
    // A participant of the current meeting (either list) with that domain code and user id whose
    // device is a meeting terminal (nDevType 3 or more: 1 is a phone, 2 a computer, -1 unknown).
    bool containsTerminal(const KVKey &key) const;
    // The names are swapped against their meaning, as the rest of the client calls them:
    // isInitiater asks for the meeting's main user (the chair), isMainUser for its initiator.
    bool isInitiater(const KVMeetingUserInfo &user) const;
    bool isMainUser(const KVMeetingUserInfo &user) const;
    bool isKeynoteSpeaker(const KVMeetingUserInfo &user) const;
    bool isDesktopSharer(const KVMeetingUserInfo &user) const;
    // Listed in the calling list with auth 1 or more.
    bool isUserCalling(const KVMeetingUserInfo &user) const;
    // The own joined entry is muted by the meeting (its nMuteStatus not 0).
    bool isSelfMuted() const;
    bool cameraAuth() const { return m_meetingInfo.nSelfCameraAuth != 0; }
    // The logged-in user passes isInitiater or isUserCalling.
    bool selfIsChair() const;
    KVMeetingUserInfo selfUser() const;

    // ---- the page's kept requests ----
    void setWebStartMeeting(const QJsonObject &msg);
    void setWebJoinMeeting(const QJsonObject &msg);
    void setWebNewWatchPlay(const QJsonObject &msg);
    void setMeetingWindowInfo(const QJsonObject &msg);
    // The page's kept requests, read again for every message.
    const KVWebStartMeeting &webStartMeeting() const { return m_webStartMeeting; }
    const KVWebJoinMeeting &webJoinMeeting() const { return m_webJoinMeeting; }
    const KVWebMeetingWindowInfoRsp &meetingWindowInfo() const { return m_meetingWindowInfo; }

    // ---- lifecycle ----
    // Tells the SDK which video the user publishes, then starts the page's kept start request.
    void updateUseIPC();
    void startWebMeeting() { updateUseIPC(); }
    bool leaveOtherMeeting(QString strMeetingID, QString strDomainCode, bool bAsk);
    bool fetchInvitedMeetingInfo();
    void requestCurrentMeetingInfo();
    void requestMeetingInfo(QString strMeetingID, QString strDomainCode);
    void notifyWebMeetingState(int status, QString strMeetingID, QString strDomainCode);
    void emitRecordStatus(int status);
    // Fills cap for way; starts it only while in a meeting. False when way names no media.
    bool startMeetingCapture(MediaSource way, CCapParameters &cap);

    // ---- own media and share windows ----
    void setMicroOn(bool on, bool byUser);
    void setCameraOn(bool on);
    void sendSelfMediaStatus();
    void resendSelfMediaStatus() { sendSelfMediaStatus(); }
    void sendMicroUpdate(const KVMeetingUserInfo &user, int micStatus, int cameraStatus);
    // Native window ids (QWidget::winId) the desktop capture leaves out; 0 is none.
    void addScreenCaptureFilterWindow(quint32 id);
    void removeScreenCaptureFilterWindow(quint32 id);
    void applyScreenCaptureFilterWindows();
    void sendCustomMeetingInfo(QString text);
    void applyCustomMeetingInfo();

    // ---- roles and lists ----
    void updateMeetUserInfo(QString strServiceCode, KVUserList userList);
    void updateMeetUserInfo();
    KVMeetingUserList matchCallingUsers();
    void setUserStreamState(QString key, int state);
    int userStreamState(QString key);

    // State read by the answers' handler and the main window.
    MediaSource m_nCaptureSource = 0;
    int m_nMediaFlags = -1;
    int m_nMicroOnByUser = 1;
    bool m_bCameraAskShown = false;
    bool m_bMicroAskShown = false;
    bool m_bJoiningMeeting = false;
    QString m_strMeetingName;
    QList<QObject *> m_lstCallingNotices;
    QList<int> m_lstShareAuthSessions;
    QVector<quint32> m_vecFilterWindows;
    QMap<QString, int> m_mapUserStreamState;

public slots:
    void startMeeting(QString strMeetingName, QString strMeetingDesc, KVUserList lstUsers, QString strServiceCode,
                      int isRecord = 0, int way = 3);
    void startMeeting(QString strMeetingName, QString strMeetingDesc, KVMeetingUserList lstInviteUsers,
                      QString strServiceCode, int isRecord = 0, int way = 3);
    void startReservedMeeting(KVMeetingInfo meetingInfo, int way = 3);
    void joinMeeting(QString strMeetingID, QString strDomainCode, int way = 3, bool bCreated = false);
    void quitMeeting(bool block = false);
    void stopMeeting(bool block = false);
    void observeMeeting(QString strMeetingID, QString strDomainCode);
    void inviteUserJoin(KVMeetingUserInfo userInfo);
    void cancelInviteJoin(KVMeetingUserInfo userInfo);
    void kickoutUser(KVMeetingUserInfo userInfo);
    void setMeetingMute(bool bSpeak);
    void setListenStatus(KVMeetingUserInfo userInfo, bool bStatus);
    void setUserMute(KVMeetingUserInfo userInfo, bool bSpeak);
    void raiseHand();
    void setSpeaker(KVMeetingUserInfo userInfo, bool bSpeak = true);
    void setDesktop(bool bShare);
    void setMeetingUserCameraStat(KVMeetingUserInfo userInfo, bool bOpen);
    void getDesktopShareAuth();
    void setMediaFlags(int flags);
    void onJoiningTimeout();
    // A head image arrived: the calling users and menu entries that show it take the file.
    void onDownHeaderResult(int resultCode, KVHeaderImage image, int nSession);

signals:
    void startMeetingReply(bool success = true);
    void joinMeetingReply(bool success = true);
    void meetingInfoChanged();
    void meetingUserInfoChanged(KVMeetingUserInfo who);
    void meetingUserRaiseHand(KVMeetingUserInfo who);
    void quitMeetingReply();
    void stopMeetingReply();
    void captureSourceChanged(int source = 0);
    void mediaFlagsChanged(int source = 0);
    void validFinish();
    void shareScreenRequset(int retCode);
    void onChangeVideo(bool open);
    void closeAllMessageBox();
    void terminalTalking();
    void closeOtherDlg();
    void meetingHBRsp(int nCode);
    void normalMeeting();
    void recordStatus(QString strServiceCode, QString strMeetID, QString strDomainCode, QString strRecordID,
                      int status);
    void mainDataMsg_c2j(QString strData);
    void getServiceUserInfo(QString strServiceCode, KVUserList userList);
    void deviceListInfo(QString strMsg);
    void deviceListInfoRequest();
    void sigStopMeetingFinish();

private slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

protected:
    // A calling notice's close takes it off the list.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KVMeetingCenter();

    // Answers to the centre's own requests, matched by sequence number.
    void onCaptureAnswer(const QByteArray &datagram);
    void onStartAnswer(int seq, const QByteArray &datagram, bool booked);
    void onJoinAnswer(int seq, const QByteArray &datagram);
    void onMeetingInfoAnswer(int seq, const QByteArray &datagram);
    void onInviteAnswer(int seq, const QByteArray &datagram, bool withdrawal);
    void onControlAnswer(int type, int seq, const QByteArray &datagram);
    void onQuitAnswer(int seq, const QByteArray &datagram);
    void onStopAnswer(int seq, const QByteArray &datagram);

    // Notifications the server sends unasked; the sequence number is not used.
    void onInviteNotify(const QByteArray &datagram);
    void onInviteCancelNotify(const QByteArray &datagram);
    void onInviteReplyNotify(const QByteArray &datagram);
    void onKickoutNotify(const QByteArray &datagram);
    void onHandRaiseNotify(const QByteArray &datagram);
    void onCameraOrderNotify(const QByteArray &datagram);
    void onMeetingMsgNotify(const QByteArray &datagram);
    void onMeetingStatusNotify(const QByteArray &datagram);
    bool isCurrentMeeting(const QString &meetingId, const QString &domainCode) const;
    // The logged-in user's entry in lstJoinUser, -1 when it has none.
    int selfEntry() const;
    // The meeting ends for this client as a quit would end it (the removal's steps).
    void endAfterRemoval();
    // The invitation notices open for a meeting (by the notices' meeting properties).
    QList<QObject *> noticesOf(const QString &meetingId, const QString &domainCode) const;

    CMeetingBaseInfo baseInfo() const;
    // The modal "withdraw from the current meeting?" question; true (after a blocking quit) on yes.
    bool askToLeave();
    // False (after its log line and notice) when the configured video source cannot publish.
    bool checkVideoSource(const QString &what, int seq);
    void fillMeetingInfo(CMeetingInfo &info, const KVMeetingStartRequest &request, bool booked) const;
    // Sends the SDK call of a blocking or non-blocking quit/stop and waits (bounded) when blocking.
    void leaveMeeting(bool block, bool stop, int seq);
    void clearJoining();

    // See joinMode().
    int m_nJoinMode = 0;
    QMap<int, CCapParameters> m_mapCaptureParams;
    QMap<int, KVMeetingStartRequest> m_mapStartRequests;
    QMap<int, KVReservedMeetingRequest> m_mapReservedRequests;
    QMap<int, KVMeetingJoinRequest> m_mapJoinRequests;
    QMap<int, KVMeetingQuitRequest> m_mapQuitRequests;
    QMap<int, KVMeetingStopRequest> m_mapStopRequests;
    QMap<int, KVMeetingInfoRequest> m_mapInfoRequests;
    QMap<int, KVMeetingInviteRequest> m_mapInviteRequests;
    QMap<int, KVMeetingCancelInviteRequest> m_mapCancelInviteRequests;
    QMap<int, KVMeetingKickoutRequest> m_mapKickoutRequests;
    QMap<int, KVMeetingMuteSetRequest> m_mapMuteRequests;
    QMap<int, KVMeetingRaiseHandRequest> m_mapRaiseHandRequests;
    QMap<int, KVMeetingSpeakerSetRequest> m_mapSpeakerRequests;
    KVMeetingInfo m_meetingInfo;
    QTimer *m_pJoiningTimer;
    // The capture session of the join that is waiting for its answer (-1: none).
    int m_nJoiningSession = -1;
    QString m_strInviteTitle;
    KVWebStartMeeting m_webStartMeeting;
    KVWebJoinMeeting m_webJoinMeeting;
    KVWebMeetingWindowInfoRsp m_meetingWindowInfo;
    KVMeetingInviteNotify m_inviteNotify;
    int m_nInviteFlag = 0;
    InviteNoticeMaker m_inviteNoticeMaker;
    QString m_strServiceCode;
    KVUserList m_lstCallingUsers;
    const KVCaptureDeviceProbe *m_pDeviceProbe;
};

#endif // JURISLINE_MODEL_KVMEETINGCENTER_H_
