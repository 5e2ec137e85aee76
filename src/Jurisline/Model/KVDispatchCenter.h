// The hand-over of SDK messages from the SDK's thread to the GUI thread.
//
// onSdkMessage is the SDK callback and the only client code that runs on the SDK's thread: it
// logs the message (secrets masked), puts a copy in the centre's locked queue and asks the centre
// for one queued call without arguments, which takes the oldest message from that queue. So
// nothing of ours crosses the threads inside a Qt event: every event filter of the GUI thread
// that sees the call reads only what Qt made, and the message itself passes a lock. The centre
// lives on the GUI thread and re-emits every message as receiveDatagram, in the order the SDK
// called back; subscribers connect with the automatic connection and pick the types they want by
// their names in KVSdkMessages.h. A KVMessageEvent sent to the centre on the GUI thread is
// delivered the same way. The notices that windows only follow are also read once
// here and handed out typed right after their receiveDatagram, so a typed follower hears one
// after every raw subscriber: a user status (userStatusChanged, to the lists and windows that
// show users), a meeting's status (meetingStatusChanged) and a play's stop (playStopped); the
// last two are read only while something follows them. Same thread only; a record lives for its
// emission.
//
// KVDispatchCenter::instance() and KVMeetingCenter::instance(): whichever is asked first, both
// exist afterwards, the dispatch centre made first, both with GUI-thread affinity (a centre made
// on another thread is moved to the application's thread). Neither is ever deleted.
#ifndef JURISLINE_MODEL_KVDISPATCHCENTER_H_
#define JURISLINE_MODEL_KVDISPATCHCENTER_H_

#include "Jurisline/Model/SDK/KVSdkMessages.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>

class KVMeetingStatusNotify;
class KVUserStatusNotify;

class KVMessageEvent : public QEvent {
public:
    KVMessageEvent(int nMsgType, int nSession, const QByteArray &data);

    int m_nMsgType;
    int m_nSession;
    QByteArray m_datagram;
};

class KVDispatchCenter : public QObject {
    Q_OBJECT
public:
    static KVDispatchCenter *instance();

    bool event(QEvent *e) override;

signals:
    void receiveDatagram(int nMsgType, int nSession, QByteArray data);
    void userStatusChanged(const KVUserStatusNotify &notify);
    void meetingStatusChanged(const KVMeetingStatusNotify &notify);
    // The SDK stopped the play of that service session (its stop answer, 45011).
    void playStopped(int serviceSession);

private:
    KVDispatchCenter() = default;
    // The queued call onSdkMessage asks for: delivers the oldest queued message.
    Q_INVOKABLE void deliverQueued();
    void deliver(int nMsgType, int nSession, const QByteArray &data);
};

// The SDK callback (registered by installSdkCallback); user is ignored.
void onSdkMessage(long nMsgType, long nSeqNo, char *json, void *user);

// Makes the dispatch centre (and the meeting centre) on the calling thread, which must be the
// GUI thread, then registers onSdkMessage with the SDK.
void installSdkCallback();

#endif // JURISLINE_MODEL_KVDISPATCHCENTER_H_
