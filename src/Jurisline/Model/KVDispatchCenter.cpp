#include "Jurisline/Model/KVDispatchCenter.h"

#include "Jurisline/KVDefine.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "platform/thread/orx_thread_handover.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

std::atomic<KVDispatchCenter *> g_dispatchCenter{nullptr};
std::mutex g_dispatchMutex; // not QMutex: visible to the thread sanitizer

} // namespace

KVMessageEvent::KVMessageEvent(int nMsgType, int nSession, const QByteArray &data)
    : QEvent(KVMessageEventType), m_nMsgType(nMsgType), m_nSession(nSession), m_datagram(data)
{
}

namespace {

// The event posted from the SDK's thread: also deleted undelivered (at exit), when it is taken
// over first.
class KVPostedMessageEvent final : public KVMessageEvent {
public:
    using KVMessageEvent::KVMessageEvent;
    ~KVPostedMessageEvent() override { OrxTakenOver(this); }
};

} // namespace

KVDispatchCenter *KVDispatchCenter::instance()
{
    if (KVDispatchCenter *center = g_dispatchCenter.load(std::memory_order_acquire))
        return center;
    std::lock_guard<std::mutex> lock(g_dispatchMutex);
    KVDispatchCenter *center = g_dispatchCenter.load(std::memory_order_acquire);
    if (!center) {
        center = new KVDispatchCenter;
        // Made on another thread (an early callback): it belongs to the GUI thread all the same.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && center->thread() != app->thread())
            center->moveToThread(app->thread());
        // Stored before the meeting centre subscribes: its constructor asks for this centre.
        g_dispatchCenter.store(center, std::memory_order_release);
        KVMeetingCenter::instance();
    }
    return center;
}

bool KVDispatchCenter::event(QEvent *e)
{
    OrxTakenOver(e);
    if (e->type() != KVMessageEventType)
        return QObject::event(e);
    auto *message = static_cast<KVMessageEvent *>(e);
    // The logout answer empties the user context here, on the GUI thread where it is read,
    // before any subscriber sees the answer.
    if (message->m_nMsgType == KVSdkMsg::kLogoutAnswer)
        KVMineInfo::instance()->clear();
    emit receiveDatagram(message->m_nMsgType, message->m_nSession, message->m_datagram);
    switch (message->m_nMsgType) {
    case KVSdkMsg::kUserStatusNotify:
        emit userStatusChanged(KVUserStatusNotify(message->m_datagram));
        break;
    case KVSdkMsg::kPlayStopAnswer:
        // Read only for a follower: an unreadable text logs its error once a reading.
        if (isSignalConnected(QMetaMethod::fromSignal(&KVDispatchCenter::playStopped))) {
            KVStopPlayerPlayRsp stop;
            stop.parse(message->m_datagram);
            emit playStopped(stop.m_nServiceSessionID);
        }
        break;
    case KVSdkMsg::kMeetingStatusNotify:
        if (isSignalConnected(QMetaMethod::fromSignal(&KVDispatchCenter::meetingStatusChanged)))
            emit meetingStatusChanged(KVMeetingStatusNotify(message->m_datagram));
        break;
    default:
        break;
    }
    return true;
}

void onSdkMessage(long nMsgType, long nSeqNo, char *json, void *user)
{
    Q_UNUSED(user);
    const QByteArray data = json ? QByteArray(json) : QByteArray();
    const int type = static_cast<int>(nMsgType);
    const int seq = static_cast<int>(nSeqNo);
    if (type != KVSdkMsg::kVoiceActivity && type != KVSdkMsg::kPlayTime) {
        const QByteArray logged = kvMaskSecrets(data);
        KV_LOG(KV_LOG_INFO, "Receive MsgType(%d) seqNo(%d) SDK datagram(%d bytes): %s", type, seq, data.size(),
               logged.constData());
    }
    auto *event = new KVPostedMessageEvent(type, seq, data);
    OrxHandedOver(event);
    QCoreApplication::postEvent(KVDispatchCenter::instance(), event, Qt::NormalEventPriority);
}

void installSdkCallback()
{
    KVDispatchCenter::instance();
    CKvPlayerSdk::instance()->SetCBFunc(onSdkMessage, nullptr);
}
