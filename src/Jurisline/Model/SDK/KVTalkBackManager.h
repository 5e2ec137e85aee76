// KVTalkBackManager: the signalling of talk-backs. Starts, answers, leaves and removes through
// the SDK under a fresh session number each, keeps the record each request was made for until
// its reply, turns the SDK's talk-back replies and notices into signals, and gathers the
// talk-back list from the server's HTTP list and one details request per talk-back. GUI thread
// only (the dispatch centre and the network manager deliver there); only the first
// construction is guarded.
#ifndef JURISLINE_MODEL_SDK_KVTALKBACKMANAGER_H_
#define JURISLINE_MODEL_SDK_KVTALKBACKMANAGER_H_

#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

class KVUserInfo;
class QNetworkReply;

class KVTalkBackManager : public QObject {
    Q_OBJECT
public:
    static KVTalkBackManager *instance();
    ~KVTalkBackManager() override;

    // Invites peer; the session number, or -1 when the capture could not be prepared.
    int startTalkback(const KVUserInfo &peer, int nInviteStyle, int nVoiceIntercom, int previewWindow);
    // Answers an invitation: 0 agreed, -1 refused (asked for, or the capture could not be prepared).
    int joinTalkback(const KVTalkBackInfo &talkBackInfo, int nIsAgree, int nVoiceIntercom, int previewWindow);
    void quitTalkback(QString key);
    void kickTalkbackUser(const QString &key);
    int getTalkbackInfo(const KVTalkBackInfo &talkBackInfo);
    // Asks the server for the logged-in user's talk-backs; the session number of the request.
    int getTalkbackList();
    // True while a talk-back runs.
    bool isIdle() const;
    // The same test under the name the contact book asks it by.
    bool isBusy() const { return isIdle(); }
    void stopAllSchedule() { emit stopAllScheduleNotify(); }

signals:
    void talkbackStartResult(int nSessionID, int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackJoinResult(int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackKickResult(int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackQuitResult(int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackInfoResult(int nSessionID, int resultCode, KVTalkBackDetailInfo talkBackInfo);
    void talkbackObserverResult(int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackSpeakSetResult(int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackListResult(int nSessionID, int resultCode, KVTalkBackList talkBackList);
    void talkbackPeerStatusNotify(KVNotifyPeerUserOption peerUserOption);
    void talkbackStatusNotify(KVTalkBackDetailInfo talkBackInfo);
    void talkbackInviteNotify(KVTalkBackInfo talkBackInfo);
    void talkbackKickNotify(KVTalkBackInfo talkBackInfo);
    void talkbackSelfSpeakSetNotify(KVTalkbackNotifyUserSpeakSet talkBackInfo);
    void stopAllScheduleNotify();
    void talkbackSearchTotalSize(int nSessionID, int nTotalSize);

public slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void finished(QNetworkReply *reply);

private:
    KVTalkBackManager();
    void registerPending(int session, const KVTalkBackInfo &info);
    void listStep(int nSession, const KVTalkBackDetailInfo &detail);
    void endGatheringOnTimeout();

    QNetworkAccessManager m_network;
    // Talk-back key -> the list request waiting for its details.
    QMap<QString, int> m_awaitedListKeys;
    KVTalkBackList m_assembledList;
    // Session number -> the record its request was made for.
    QMap<int, KVTalkBackInfo> m_pendingRequests;
    // Ends a gathering whose details never all come, after the request time-out.
    QTimer m_gatherTimer;
    int m_nGatherSession = 0;
};

#endif // JURISLINE_MODEL_SDK_KVTALKBACKMANAGER_H_
