#include "Jurisline/Model/KVMeetingCenter.h"

#include "Jurisline/Model/KVDispatchCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {
std::atomic<KVMeetingCenter *> g_meetingCenter{nullptr};
std::mutex g_meetingMutex; // not QMutex: visible to the thread sanitizer
} // namespace

KVMeetingCenter *KVMeetingCenter::instance()
{
    if (KVMeetingCenter *center = g_meetingCenter.load(std::memory_order_acquire))
        return center;
    // The dispatch centre must exist first; asking for it also makes this centre.
    KVDispatchCenter::instance();
    std::lock_guard<std::mutex> lock(g_meetingMutex);
    KVMeetingCenter *center = g_meetingCenter.load(std::memory_order_acquire);
    if (!center) {
        center = new KVMeetingCenter;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && center->thread() != app->thread())
            center->moveToThread(app->thread());
        g_meetingCenter.store(center, std::memory_order_release);
    }
    return center;
}

KVMeetingCenter::KVMeetingCenter()
{
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMeetingCenter::receiveSdkDatagram);
}

void KVMeetingCenter::receiveSdkDatagram(int, int, QByteArray) {}

void KVMeetingCenter::setWebStartMeeting(const QJsonObject &msg)
{
    m_webStartMeeting.parse(msg);
}

void KVMeetingCenter::setWebJoinMeeting(const QJsonObject &msg)
{
    m_webJoinMeeting.parse(msg);
    m_lstCallingUsers = m_webJoinMeeting.lstUser;
}

void KVMeetingCenter::setMeetingWindowInfo(const QJsonObject &msg)
{
    m_meetingWindowInfo.parse(msg);
}

void KVMeetingCenter::startWebMeeting() {}
void KVMeetingCenter::joinMeeting(QString, QString, int, bool) {}
void KVMeetingCenter::observeMeeting(QString, QString) {}
void KVMeetingCenter::quitMeeting(bool) {}
void KVMeetingCenter::stopMeeting(bool) {}
bool KVMeetingCenter::isInMeeting() const { return false; }
void KVMeetingCenter::resendSelfMediaStatus() {}
bool KVMeetingCenter::fetchInvitedMeetingInfo() { return false; }
void KVMeetingCenter::setInviteTitle(QString title) { m_strInviteTitle = title; }
void KVMeetingCenter::clearInviteNotify() {}
QString KVMeetingCenter::serviceCode() const { return m_strServiceCode; }
void KVMeetingCenter::setServiceCode(QString code) { m_strServiceCode = code; }
