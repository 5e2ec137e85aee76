/*
 * Runs the client's side of a meeting: starting, booking, joining, observing and leaving it, the
 * control requests on its participants, and the own microphone, camera and desktop share. Requests
 * leave through CKvPlayerSdk under a number from currentPlaySession(), usually after a record was
 * put in a pending map; answers and notices return as datagrams to receiveSdkDatagram, whose
 * handlers look that record up. A start answer leads to joinMeeting, which starts the local
 * capture first, and the capture's answer then sends the join. The state they share is
 * m_meetingInfo, m_lstCallingUsers, m_nCaptureSource and m_nMediaFlags. Questions and waiting
 * leaves run a nested event loop, so state read before them must be read again afterwards.
 */
#include "Jurisline/Model/KVMeetingCenter.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVCustomMeetingInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVMeetingCenterStatus.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPendingAnswers.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/Model/KVScreens.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace {
// Written with release order and read with acquire order, so a thread that sees the pointer also
// sees the finished object behind it.
std::atomic<KVMeetingCenter *> g_meetingCenter{nullptr};
// Guards the creation in instance(); the usual path there reads the atomic pointer and takes no
// lock.
std::mutex g_meetingMutex; // not QMutex: visible to the thread sanitizer

// The SDK's structures take UTF-8 in std::string. Where a caller writes u8(x).c_str() inside a
// call, the temporary string lives until that call returns; keeping the pointer in a variable for
// later use would leave it dangling.
std::string u8(const QString &text) { return text.toUtf8().toStdString(); }

Q_LOGGING_CATEGORY(sdkEcho, "jurisline.sdk")

bool sameIds(const QString &userId, const QString &domain, const QString &otherId, const QString &otherDomain)
{
    // Empty identities never match: an empty own user is nobody's chair.
    return !userId.isEmpty() && !domain.isEmpty() && userId == otherId && domain == otherDomain;
}

void showTip(const QString &text)
{
    KVScreens::instance()->showTip(KVMeetingCenter::tr("Tip"), text, 5000, 1);
}

// The one default probe is built on first use and lives until the program ends, so the constructor
// and setDeviceProbe can keep its address without owning it.
const KVCaptureDeviceProbe &defaultDeviceProbe()
{
    static const KVCaptureDeviceProbe probe;
    return probe;
}

// A request on the meeting, kept as pending under seq until its answer comes.
template <class Map>
typename Map::mapped_type &pendingOnMeeting(Map &pending, int seq, const KVMeetingInfo &meeting)
{
    // Indexing creates the record when the number is new and reuses it otherwise. The returned
    // reference points into the map: a caller fills in the remaining fields at once, before the
    // SDK call, and must not use it after the record is removed.
    typename Map::mapped_type &request = pending[seq];
    request.nRequestSession = seq;
    request.strMeetingDomainCode = meeting.strDomainCode;
    request.strMeetingID = meeting.strMeetingID;
    return request;
}

} // namespace

// May be called from another thread. The first call builds the centre under a lock, and later
// calls return the published pointer.
KVMeetingCenter *KVMeetingCenter::instance()
{
    if (KVMeetingCenter *center = g_meetingCenter.load(std::memory_order_acquire))
        return center;
    // The dispatch centre must exist first; asking for it also makes this centre.
    KVDispatchCenter::instance();
    // The lock is taken after the dispatch centre was asked for: that call comes back to this
    // function, and std::mutex cannot be locked twice by one thread. For the same reason the
    // pointer is read once more under the lock, as the centre may exist by now.
    std::lock_guard<std::mutex> lock(g_meetingMutex);
    KVMeetingCenter *center = g_meetingCenter.load(std::memory_order_acquire);
    if (!center) {
        center = new KVMeetingCenter;
        // A centre built on a worker thread is moved to the application's thread, and its child
        // timer goes with it. moveToThread has to run on the object's present thread, which holds
        // here because this thread has just built it. Without an application object the centre
        // stays where it was made.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && center->thread() != app->thread())
            center->moveToThread(app->thread());
        // Published last, after the move, so another thread cannot get the pointer while the
        // object's thread is still changing.
        g_meetingCenter.store(center, std::memory_order_release);
    }
    return center;
}

// The timer is created as a child of the centre, so it follows the move to another thread and is
// deleted together with the centre.
KVMeetingCenter::KVMeetingCenter() : m_pJoiningTimer(new QTimer(this)), m_pDeviceProbe(&defaultDeviceProbe())
{
    // The default connection type decides at each emit: a signal from another thread is queued to
    // the centre's thread. The handlers therefore run on one thread and use the pending maps
    // without a lock.
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMeetingCenter::receiveSdkDatagram);
    connect(KVHeaderImageManager::instance(), &KVHeaderImageManager::downloadHeaderResult, this,
            &KVMeetingCenter::onDownHeaderResult);
    // Every open message box closes on this one signal of the screens' seam.
    connect(this, &KVMeetingCenter::closeAllMessageBox, KVScreens::instance(), &KVScreens::closeAllBoxes);
    // Fires once per start. joinMeeting starts it, clearJoining stops it, and a new join restarts
    // the full interval.
    m_pJoiningTimer->setSingleShot(true);
    connect(m_pJoiningTimer, &QTimer::timeout, this, &KVMeetingCenter::onJoiningTimeout);
}

// Entry point for what the SDK reports. For the answers nSession is the number the request was
// sent under; the notices are matched by the meeting ids in their text, and the capture answer by
// the session number inside it. A type without a case is ignored.
void KVMeetingCenter::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    // Play times and audio levels come many times a second: not echoed. The echo is Qt's debug
    // output under "jurisline.sdk", which a logging rule can switch off; a switched-off echo does
    // not even mask the text.
    if (nMsgType != KVSdkMsg::kPlayTime && nMsgType != KVSdkMsg::kVoiceActivity && sdkEcho().isDebugEnabled()) {
        KV_LOG(sdkEcho, "=========qel sdk msgType: %d  session: %d", nMsgType, nSession);
        KV_LOG(sdkEcho, "=========qel sdk: %s", kvDebugText(kvMaskSecrets(datagram)).constData());
    }
    switch (nMsgType) {
    case KVSdkMsg::kCaptureStartAnswer:
        onCaptureAnswer(datagram);
        break;
    case KVSdkMsg::kMeetingStartAnswer:
        onStartAnswer(nSession, datagram, false);
        break;
    case KVSdkMsg::kReservedMeetingAnswer:
        onStartAnswer(nSession, datagram, true);
        break;
    case KVSdkMsg::kMeetingJoinAnswer:
        onJoinAnswer(nSession, datagram);
        break;
    case KVSdkMsg::kMeetingQuitAnswer:
        onQuitAnswer(nSession, datagram);
        break;
    case KVSdkMsg::kMeetingStopAnswer:
        onStopAnswer(nSession, datagram);
        break;
    case KVSdkMsg::kMeetingInfoAnswer:
        onMeetingInfoAnswer(nSession, datagram);
        break;
    // Both answers share a handler; the last argument tells it which of the two pending maps holds
    // the record.
    case KVSdkMsg::kMeetingInviteAnswer:
    case KVSdkMsg::kCancelInviteAnswer:
        onInviteAnswer(nSession, datagram, nMsgType == KVSdkMsg::kCancelInviteAnswer);
        break;
    case KVSdkMsg::kKickoutAnswer:
    case KVSdkMsg::kMuteSetAnswer:
    case KVSdkMsg::kRaiseHandAnswer:
    case KVSdkMsg::kSpeakerSetAnswer:
        onControlAnswer(nMsgType, nSession, datagram);
        break;
    // sendMicroUpdate keeps no pending record, so the answer cannot be tied to a request and a
    // failure is logged without changing any state.
    case KVSdkMsg::kMicroUpdateAnswer: {
        const KVMeetingMicroUpdateResponse answer(datagram);
        if (answer.nResultCode != 0)
            KV_LOG(KV_LOG_ERROR, "User micro status update error: %s", answer.strResultDescribe.toUtf8().constData());
        break;
    }
    case KVSdkMsg::kShareAuthAnswer: {
        // The numbers are those getDesktopShareAuth noted. An answer to a number not in the list
        // is dropped.
        if (!m_lstShareAuthSessions.contains(nSession))
            break;
        const KVGetMeetingDesktopShareAuthRsp answer(datagram);
        emit shareScreenRequset(answer.nResultCode);
        // Source 5 is the desktop bit 4 together with the microphone bit 1. A refusal makes such a
        // client leave the meeting; with another source the refusal is reported through the signal
        // above and the meeting goes on.
        if (answer.nResultCode != 0 && m_nCaptureSource == 5)
            quitMeeting(true);
        // The whole list goes, not just this number: after several requests the first accepted
        // answer settles them, and the later ones find nothing.
        m_lstShareAuthSessions.clear();
        break;
    }
    case KVSdkMsg::kMeetingInviteNotify:
        onInviteNotify(datagram);
        break;
    case KVSdkMsg::kInviteReplyNotify:
        onInviteReplyNotify(datagram);
        break;
    case KVSdkMsg::kKickoutNotify:
        onKickoutNotify(datagram);
        break;
    case KVSdkMsg::kMeetingStatusNotify:
        onMeetingStatusNotify(datagram);
        break;
    case KVSdkMsg::kHandRaiseNotify:
        onHandRaiseNotify(datagram);
        break;
    case KVSdkMsg::kInviteCancelNotify:
        onInviteCancelNotify(datagram);
        break;
    case KVSdkMsg::kCameraOrderNotify:
        onCameraOrderNotify(datagram);
        break;
    case KVSdkMsg::kMeetingMsgNotify:
        onMeetingMsgNotify(datagram);
        break;
    case KVSdkMsg::kKeepAliveAnswer: {
        const MeetingKeepAliveResp answer(datagram);
        if (answer.nResultCode != 0)
            emit meetingHBRsp(answer.nResultCode);
        break;
    }
    default:
        break;
    }
}

// The probe is not owned, so the caller keeps it alive while it is set. Null puts the default
// probe back, which keeps m_pDeviceProbe valid to call at all times.
void KVMeetingCenter::setDeviceProbe(const KVCaptureDeviceProbe *probe)
{
    m_pDeviceProbe = probe ? probe : &defaultDeviceProbe();
}

// The own capture's answer, found by the capture session it carries: a running capture sends the
// join that waits for it; a failed one ends that join, or the meeting when none waits.
void KVMeetingCenter::onCaptureAnswer(const QByteArray &datagram)
{
    const KVStartCaptureRsp answer(datagram);
    // joinMeeting and startMeetingCapture store the parameters under m_nSeqNo before they start
    // the capture. The record is missing when the join has timed out in the meantime, and then a
    // late answer must not send a join.
    const int key = answer.m_nSeqNo;
    if (!m_mapCaptureParams.contains(key))
        return;
    KV_LOG(KV_LOG_INFO, "Meeting start capture end");
    if (answer.nResultCode == 0) {
        // Chain 1 is the camera's. The mask keeps the microphone bit 1 and the camera bit 2, so a
        // reported 7 becomes 3. The desktop chain must not touch these flags.
        if (answer.m_nCaptureScmID == 1)
            setMediaFlags(answer.m_nMediaFlag & 3);
        // A join record under the same number means this capture was started for a join that still
        // has to be sent. Without one, the capture belongs to a meeting already running, and the
        // user interface is told of the new source instead.
        const auto pending = m_mapJoinRequests.constFind(key);
        if (pending != m_mapJoinRequests.cend()) {
            CJoinMeetingInfo join;
            join.m_strMeetingDomainCode = u8(pending->strMeetingDomainCode);
            join.m_nMeetingID = pending->strMeetingID.toInt(nullptr, 10);
            join.m_nIsAgree = 1;
            join.m_nPicMode = 0;
            join.m_nNeedCapture = 0;
            KV_LOG(KV_LOG_INFO, "Join meeting beg");
            // The join record stays: the join answer comes under the same number.
            CKvPlayerSdk::instance()->JoinMeeting(pending->nRequestSession, join);
        } else if (isInMeeting()) {
            emit captureSourceChanged(m_nCaptureSource);
        }
        // The desktop share is announced to the server once its capture runs, so nobody is pointed
        // to a share that has no picture yet.
        if (answer.m_nCaptureScmID == 2)
            setDesktop(true);
    } else if (answer.nResultCode == 1) {
        // Result 1 ends nothing: a join waiting under this number keeps its record, and its timer
        // still limits the wait.
        KV_LOG(KV_LOG_ERROR, "capture not started.");
    } else {
        // The device is probed only after a failure, to name the likelier cause: source 3 needs a
        // camera and source 1 a sound input. When the device is there, or the source is another,
        // the general text is used.
        QString text;
        if (m_nCaptureSource == 3 && !m_pDeviceProbe->hasCamera())
            text = tr("Camera not detected");
        else if (m_nCaptureSource == 1 && !m_pDeviceProbe->hasAudioInput())
            text = tr("No headset detected");
        if (text.isEmpty())
            text = tr("Capture start error");
        // The capture failed before the join was sent, so there is nothing to quit on the server.
        // onJoiningTimeout takes back the joining state and stops the capture; the removal by key
        // afterwards also covers a record that was not under m_nJoiningSession.
        if (m_mapJoinRequests.contains(key)) {
            text += tr(", meeting join failed.");
            emit joinMeetingReply(false);
            onJoiningTimeout();
            if (m_nCaptureSource & 4)
                setDesktop(false);
            m_mapJoinRequests.remove(key);
        } else if (isInMeeting()) {
            // The signal still carries the failed source, because the field is reset only at the
            // end of this branch. The quit does not wait for its answer, so the tip follows at
            // once.
            text += tr(", quit meeting.");
            emit captureSourceChanged(m_nCaptureSource);
            quitMeeting(false);
        }
        showTip(text);
        m_nCaptureSource = 0;
    }
    m_mapCaptureParams.remove(key);
}

// An answer acts only when its sequence number finds its pending record, which it then removes:
// a second answer and strangers are dropped.
void KVMeetingCenter::onStartAnswer(int seq, const QByteArray &datagram, bool booked)
{
    if (booked ? !m_mapReservedRequests.contains(seq) : !m_mapStartRequests.contains(seq)) {
        // The meeting list books hearings too: only a start answer is the centre's alone.
        if (!booked)
            kvUnmatchedAnswer(KVSdkMsg::kMeetingStartAnswer, seq);
        return;
    }
    // A copy, since the tips, signals and the join below may run other code before the name and
    // domain are last used. The booked record is converted, so both kinds share the rest of the
    // method.
    const KVMeetingStartRequest request =
        booked ? KVMeetingStartRequest(m_mapReservedRequests.value(seq)) : m_mapStartRequests.value(seq);
    QString meetingId;
    int result;
    QString describe;
    if (booked) {
        const KVReservedMeetingResponse answer(datagram);
        meetingId = answer.strMeetingID;
        result = answer.nResultCode;
        describe = answer.strResultDescribe;
    } else {
        const KVMeetingStartResponse answer(datagram);
        meetingId = answer.strMeetingID;
        result = answer.nResultCode;
        describe = answer.strResultDescribe;
    }
    if (result != 0) {
        if (booked)
            KV_LOG(KV_LOG_ERROR, "Start reserved meeting error: %s", describe.toUtf8().constData());
        else
            KV_LOG(KV_LOG_ERROR, "Start meeting error: %s", describe.toUtf8().constData());
        emit startMeetingReply(false);
        // Only a start made at once reports to the page: 2 for failed here, 0 for started below.
        // When a failed answer carries no meeting id, notifyWebMeetingState sends nothing.
        if (!booked)
            notifyWebMeetingState(2, meetingId, request.strMeetingDomainCode);
        showTip((result == -2 ? tr("Meeting %1 start timeout.") : tr("Meeting %1 start failed."))
                    .arg(request.strMeetingName));
    } else {
        if (booked)
            KV_LOG(KV_LOG_INFO, "Start reserved meeting(ID:%s) success, ready to join meeting",
                   meetingId.toUtf8().constData());
        else
            KV_LOG(KV_LOG_INFO, "Start meeting(ID:%s) success, ready to join meeting", meetingId.toUtf8().constData());
        emit startMeetingReply(true);
        if (!booked)
            notifyWebMeetingState(0, meetingId, request.strMeetingDomainCode);
        // The start only created the meeting; the client still has to join it. m_nCaptureSource
        // was set when the start was sent and is the source to join with, and true marks the own
        // creation, which turns the microphone on.
        joinMeeting(meetingId, request.strMeetingDomainCode, m_nCaptureSource, true);
    }
    if (booked)
        m_mapReservedRequests.remove(seq);
    else
        m_mapStartRequests.remove(seq);
}

void KVMeetingCenter::onJoinAnswer(int seq, const QByteArray &datagram)
{
    if (!m_mapJoinRequests.contains(seq)) {
        kvUnmatchedAnswer(KVSdkMsg::kMeetingJoinAnswer, seq);
        return;
    }
    // A copy, because the record is removed further down while the tip and the signals still need
    // its ids.
    const KVMeetingJoinRequest request = m_mapJoinRequests.value(seq);
    const KVMeetingJoinResponse answer(datagram);
    if (answer.nResultCode != 0) {
        KV_LOG(KV_LOG_ERROR, "Join meeting error: %s  resultCode:%d", answer.strResultDescribe.toUtf8().constData(),
               answer.nResultCode);
        // Two result codes have their own text: the locked meeting, and the missing stream
        // address, whose wording depends on whether the chosen source is an IP camera (type 2) or
        // a local device. The remaining codes give the general failure with the meeting's id.
        QString text;
        if (answer.nResultCode == 1720510015)
            text = tr("Meeting(ID:%1) has been locked.").arg(request.strMeetingID);
        else if (answer.nResultCode == 1720310002)
            text = KVVideoSourceInfo::instance()->videoSourceType() == 2
                       ? tr("Please check whether the webcam equipment is valid!")
                       : tr("The stream address for collection could not be obtained. Please check whether the "
                            "collection device is valid!");
        else
            text = tr("Meeting(ID:%1) join failed.").arg(request.strMeetingID);
        showTip(text);
        emit joinMeetingReply(false);
        m_mapJoinRequests.remove(seq);
        m_nJoiningSession = -1; // the capture stops once, below
        onJoiningTimeout();
        // The desktop bit is read before m_nCaptureSource is set to 0 below; the other way round a
        // share would never be withdrawn.
        if (m_nCaptureSource & 4)
            setDesktop(false);
        CKvPlayerSdk::instance()->StopCapture(-1);
        m_nCaptureSource = 0;
        return;
    }
    KV_LOG(KV_LOG_INFO, "Join meeting(%s) end", request.strMeetingID.toUtf8().constData());
    // Until this point m_meetingInfo did not name the meeting being joined. The ids are set first
    // because the window, the information request and isInMeeting all rely on them.
    m_meetingInfo.strMeetingID = request.strMeetingID;
    m_meetingInfo.strDomainCode = request.strMeetingDomainCode;
    KVMeetingUserInfo self = selfUser();
    // Bit 0 of the flags is the microphone and bit 1 the camera: flags 2 give microphone 0 and
    // camera 1, flags 3 give 1 and 1.
    self.nMicStatus = m_nMediaFlags & 1;
    self.nCameraStatus = (m_nMediaFlags >> 1) & 1;
    // The own entry makes isInMeeting() true before the server's participant list has arrived. The
    // answer to the information request below replaces the list as a whole.
    m_meetingInfo.lstJoinUser.append(self);
    KVScreens::MeetingWindow window;
    window.serviceCode = m_strServiceCode;
    window.meetingName = m_strMeetingName;
    window.shareDesktop = (m_nCaptureSource & 4) != 0;
    KVScreens::instance()->openMeetingWindow(window);
    requestCurrentMeetingInfo();
    emit joinMeetingReply(true);
    // The join is over: its record goes before the time-out handler looks for it.
    m_mapJoinRequests.remove(seq);
    // With no session noted, onJoiningTimeout just ends the joining state and stops the timer;
    // otherwise it would stop the capture the meeting now uses.
    m_nJoiningSession = -1;
    onJoiningTimeout();
}

void KVMeetingCenter::onMeetingInfoAnswer(int seq, const QByteArray &datagram)
{
    if (!m_mapInfoRequests.contains(seq))
        return;
    m_mapInfoRequests.remove(seq);
    const KVMeetingInfoResponse answer(datagram);
    if (answer.nResultCode != 0) {
        KV_LOG(KV_LOG_ERROR, "Get meeting info error: %s", answer.strResultDescribe.toUtf8().constData());
        return;
    }
    const KVMeetingInfo &meeting = answer.meetingInfo;
    // The information may be about a meeting the client is not in, as when fetchInvitedMeetingInfo
    // asks about an invitation. An observer (mode 3) has no own entry in the list, so for it the
    // answer is taken as the current meeting without comparing.
    const bool another = m_nJoinMode != 3 && (!isInMeeting() || meeting.strMeetingID != m_meetingInfo.strMeetingID ||
                                              meeting.strDomainCode != m_meetingInfo.strDomainCode);
    if (another) {
        // Another meeting's participants only fill the calling list for the main window.
        m_lstCallingUsers.clear();
        for (const KVMeetingUserInfo &user : meeting.lstUnjoinUser)
            m_lstCallingUsers.append(KVUserInfo(user));
        for (const KVMeetingUserInfo &user : meeting.lstJoinUser)
            m_lstCallingUsers.append(KVUserInfo(user));
        emit getServiceUserInfo(m_strServiceCode, m_lstCallingUsers);
        return;
    }
    // Replaces the whole record, including the participants and the own entry added at the join.
    // What belongs to this client is set again from its entry below.
    m_meetingInfo = meeting;
    const KVMeetingUserInfo self = selfUser();
    const int own = m_meetingInfo.lstJoinUser.indexOf(self);
    if (own >= 0) {
        // A copy, since switching the microphone emits signals whose slots could change the list.
        const KVMeetingUserInfo entry = m_meetingInfo.lstJoinUser.at(own);
        // A muted participant without chair rights has the microphone switched off, with false as
        // the second argument so that the user's own wish to speak is kept for later. In the other
        // case the server gets the present device flags, as its list may show an older state.
        if (entry.nMuteStatus != 0 && !isInitiater(entry) && !isUserCalling(self)) {
            if (m_nMediaFlags & 1)
                setMicroOn(false, false);
        } else {
            sendMicroUpdate(self, m_nMediaFlags & 1, (m_nMediaFlags >> 1) & 1);
        }
        m_meetingInfo.nSelfCameraAuth = entry.nCameraAuth;
    }
    emit meetingInfoChanged();
    // The calling list carries the service roles, which are copied to the matching participants by
    // user id and domain. An entry without a role name is passed over, so it does not blank a name
    // the participant already has.
    for (const KVUserInfo &calling : m_lstCallingUsers) {
        if (calling.strServiceRoleName.isEmpty())
            continue;
        // The loop goes over pointers to the two lists; iterating over the lists themselves in
        // braces would copy them, and the roles would be written to the copies.
        for (KVMeetingUserList *list : {&m_meetingInfo.lstJoinUser, &m_meetingInfo.lstUnjoinUser}) {
            for (KVMeetingUserInfo &user : *list) {
                if (user.strUserID == calling.strUserID && user.strUserDomainCode == calling.strDomainCode) {
                    user.strServiceRoleName = calling.strServiceRoleName;
                    user.nRoleType = calling.nServiceRoleType;
                }
            }
        }
    }
    // Lower role type first, then lower sequence: (role 1, seq 5) comes before (role 2, seq 1),
    // and (1, 2) before (1, 5). Entries equal in both have no fixed order, as std::sort is not
    // stable.
    std::sort(m_meetingInfo.lstJoinUser.begin(), m_meetingInfo.lstJoinUser.end(),
              [](const KVMeetingUserInfo &a, const KVMeetingUserInfo &b) {
                  return a.nRoleType != b.nRoleType ? a.nRoleType < b.nRoleType : a.nSequence < b.nSequence;
              });
    for (const KVMeetingUserInfo &user : m_meetingInfo.lstUnjoinUser)
        emit meetingUserInfoChanged(user);
}

void KVMeetingCenter::onInviteAnswer(int seq, const QByteArray &datagram, bool withdrawal)
{
    if (withdrawal ? !m_mapCancelInviteRequests.contains(seq) : !m_mapInviteRequests.contains(seq)) {
        kvUnmatchedAnswer(withdrawal ? KVSdkMsg::kCancelInviteAnswer : KVSdkMsg::kMeetingInviteAnswer, seq);
        return;
    }
    // The user and the meeting id are copied out of the map that the flag selects, so the rest of
    // the method need not know which one it was.
    const KVMeetingUserInfo user =
        withdrawal ? m_mapCancelInviteRequests.value(seq).userInfo : m_mapInviteRequests.value(seq).userInfo;
    const QString meetingId =
        withdrawal ? m_mapCancelInviteRequests.value(seq).strMeetingID : m_mapInviteRequests.value(seq).strMeetingID;
    const KVCommonResponse answer(datagram);
    if (answer.nResultCode != 0) {
        if (withdrawal) {
            KV_LOG(KV_LOG_ERROR, "Cancel invite user join meeting error: %s",
                   answer.strResultDescribe.toUtf8().constData());
        } else {
            KV_LOG(KV_LOG_ERROR, "Invite user join meeting error: %s", answer.strResultDescribe.toUtf8().constData());
            showTip(answer.nResultCode == 1720510015 ? tr("Meeting(ID:%1) has been locked.").arg(meetingId)
                                                     : tr("Invite user(%1) to meeting failed.").arg(user.strUserName));
        }
    } else {
        // Only someone still waiting gets the new status: 4 after an invitation, 0 after its
        // withdrawal. A user who joined before the answer came is no longer in this list and keeps
        // the state from the server's notice.
        const int at = m_meetingInfo.lstUnjoinUser.indexOf(user);
        if (at >= 0) {
            m_meetingInfo.lstUnjoinUser[at].nJoinStatus = withdrawal ? 0 : 4;
            emit meetingUserInfoChanged(m_meetingInfo.lstUnjoinUser.at(at));
        }
    }
    if (withdrawal)
        m_mapCancelInviteRequests.remove(seq);
    else
        m_mapInviteRequests.remove(seq);
}

// Kick-out, mute, raise-hand and speaker answers: the participants' state follows the server's
// status notice; here only the outcome is reported.
void KVMeetingCenter::onControlAnswer(int type, int seq, const QByteArray &datagram)
{
    bool known = false;
    switch (type) {
    case KVSdkMsg::kKickoutAnswer: known = m_mapKickoutRequests.contains(seq); break;
    case KVSdkMsg::kMuteSetAnswer: known = m_mapMuteRequests.contains(seq); break;
    case KVSdkMsg::kRaiseHandAnswer: known = m_mapRaiseHandRequests.contains(seq); break;
    // receiveSdkDatagram passes just four answer types to this method, so the default stands for
    // the speaker answer here and in the second switch.
    default: known = m_mapSpeakerRequests.contains(seq); break;
    }
    if (!known) {
        kvUnmatchedAnswer(type, seq);
        return;
    }
    const KVCommonResponse answer(datagram);
    const QByteArray describe = answer.strResultDescribe.toUtf8();
    const bool ok = answer.nResultCode == 0;
    switch (type) {
    case KVSdkMsg::kKickoutAnswer:
        if (!ok)
            KV_LOG(KV_LOG_ERROR, "Kickout user from meeting error: %s", describe.constData());
        m_mapKickoutRequests.remove(seq);
        break;
    case KVSdkMsg::kMuteSetAnswer:
        if (!ok)
            KV_LOG(KV_LOG_ERROR, "User mute set error: %s", describe.constData());
        m_mapMuteRequests.remove(seq);
        break;
    case KVSdkMsg::kRaiseHandAnswer:
        if (!ok)
            KV_LOG(KV_LOG_ERROR, "User raise hand error: %s", describe.constData());
        showTip(ok ? tr("succeed to raise hands") : tr("fail to raise hands"));
        m_mapRaiseHandRequests.remove(seq);
        break;
    default:
        if (!ok) {
            KV_LOG(KV_LOG_ERROR, "User speaker set error: %s", describe.constData());
            // setSpeaker stores an empty user when the right is withdrawn, so a valid user in the
            // record means the request was to name a speaker. The record must be read before it is
            // removed.
            showTip(m_mapSpeakerRequests.value(seq).userInfo.isValid() ? tr("Meeting speaker set failed.")
                                                                      : tr("Meeting speaker cancel set failed."));
        }
        m_mapSpeakerRequests.remove(seq);
        break;
    }
}

void KVMeetingCenter::onQuitAnswer(int seq, const QByteArray &datagram)
{
    if (!m_mapQuitRequests.contains(seq)) {
        kvUnmatchedAnswer(KVSdkMsg::kMeetingQuitAnswer, seq);
        return;
    }
    const KVMeetingQuitResponse answer(datagram);
    // An error is logged and the state cleared all the same: the client counts as out of the
    // meeting whatever the server said.
    if (answer.nResultCode != 0)
        KV_LOG(KV_LOG_ERROR, "Quit meeting(ID:%s) error: %s", m_mapQuitRequests[seq].strMeetingID.toUtf8().constData(),
               answer.strResultDescribe.toUtf8().constData());
    m_nJoinMode = 0;
    // A waiting leaveMeeting is released by this signal, but it goes on only after this handler
    // has returned. The clearing below is therefore finished before quitMeeting continues.
    emit quitMeetingReply();
    clearCallingUsers();
    m_meetingInfo.clear();
    m_nCaptureSource = 0;
    m_vecFilterWindows.clear();
    m_mapUserStreamState.clear();
    m_mapQuitRequests.remove(seq);
}

void KVMeetingCenter::onStopAnswer(int seq, const QByteArray &datagram)
{
    if (!m_mapStopRequests.contains(seq)) {
        kvUnmatchedAnswer(KVSdkMsg::kMeetingStopAnswer, seq);
        return;
    }
    const KVMeetingStopResponse answer(datagram);
    if (answer.nResultCode != 0)
        KV_LOG(KV_LOG_ERROR, "Stop meeting error: %s", answer.strResultDescribe.toUtf8().constData());
    m_nJoinMode = 0;
    emit stopMeetingReply();
    // The page is told before the ids are cleared. When stopMeeting did not wait, it has already
    // told the page and cleared them, and this call then finds empty ids and sends nothing; when
    // it did wait, its own later call is the one that finds them empty.
    notifyWebMeetingState(1, m_meetingInfo.strMeetingID, m_meetingInfo.strDomainCode);
    m_meetingInfo.clear();
    m_nCaptureSource = 0;
    m_vecFilterWindows.clear();
    m_mapStopRequests.remove(seq);
}


// ---- notifications ----

// Without a meeting nothing is current, not even a notice that names no meeting.
bool KVMeetingCenter::isCurrentMeeting(const QString &meetingId, const QString &domainCode) const
{
    return m_meetingInfo.isValid() && meetingId == m_meetingInfo.strMeetingID &&
           domainCode == m_meetingInfo.strDomainCode;
}

// Index of the own user in the joined list, or -1. It holds only until the list changes, so it has
// to be fetched again after a question or a signal.
int KVMeetingCenter::selfEntry() const { return m_meetingInfo.lstJoinUser.indexOf(selfUser()); }

// The ending after the server removed this client: no quit request is sent. The signal comes
// before the clearing, so its slots can still read which meeting it was.
void KVMeetingCenter::endAfterRemoval()
{
    emit quitMeetingReply();
    CKvPlayerSdk::instance()->StopCapture(-1);
    m_meetingInfo.clear();
    m_nCaptureSource = 0;
    m_vecFilterWindows.clear();
}

// The notices are plain QObjects to this class, so their meeting is read from the properties
// "meetingID" and "meetingDomainCode". The result is a separate list, which lets callers remove
// notices from m_lstCallingNotices while they walk through it.
QList<QObject *> KVMeetingCenter::noticesOf(const QString &meetingId, const QString &domainCode) const
{
    QList<QObject *> found;
    for (QObject *notice : m_lstCallingNotices) {
        if (notice->property("meetingID").toString() == meetingId &&
            notice->property("meetingDomainCode").toString() == domainCode)
            found.append(notice);
    }
    return found;
}

// An invitation opens one notice per meeting (none for the client's own); every invitation is
// acknowledged, whatever its text held.
void KVMeetingCenter::onInviteNotify(const QByteArray &datagram)
{
    const KVMeetingInviteNotify invite(datagram);
    // A notice needs four things: a maker that was set, meeting status 1, an inviter other than
    // the own user, and no notice open for the same meeting. A repeated invitation is thus
    // acknowledged without a second window.
    if (m_inviteNoticeMaker && invite.nMeetingStatus == 1 &&
        invite.strInviteUserTokenID != KVMineInfo::instance()->userInfo().strUserTokenID &&
        noticesOf(invite.strMeetingID, invite.strMeetingDomainCode).isEmpty()) {
        QObject *notice = m_inviteNoticeMaker(invite); // a window that deletes itself when closed
        m_lstCallingNotices.append(notice);
        // The notice leaves the list as it closes (its own deletion may come later).
        notice->installEventFilter(this);
        // A notice destroyed without closing (the program's end) leaves the list too.
        connect(notice, &QObject::destroyed, this, [this](QObject *gone) { m_lstCallingNotices.removeAll(gone); });
        // Called by name because the notice is known only as a QObject; "show", like "close"
        // elsewhere, must be an invokable slot of it, as it is for a QWidget.
        QMetaObject::invokeMethod(notice, "show");
    }
    kvSendReceipt(KVSdkMsg::kInviteReceipt, invite.nMsgSessionID);
}

void KVMeetingCenter::onInviteCancelNotify(const QByteArray &datagram)
{
    const KVMeetingInviteCancelNotify cancel(datagram);
    for (QObject *notice : noticesOf(cancel.strMeetingID, cancel.strMeetingDomainCode)) {
        // Off the list at once: the notice is deleted later, and a second withdrawal must not
        // find it again.
        m_lstCallingNotices.removeAll(notice);
        QMetaObject::invokeMethod(notice, "close");
        showTip(tr("The other side cancel invite you to meeting."));
    }
}

void KVMeetingCenter::onInviteReplyNotify(const QByteArray &datagram)
{
    const KVMeetingInviteReplyNotify reply(datagram);
    if (!isCurrentMeeting(reply.strMeetingID, reply.strMeetingDomainCode))
        return;
    // A record filled just far enough to find the invited user in the list and to carry the names
    // and the status to be written there.
    KVMeetingUserInfo user;
    user.strUserDomainCode = reply.strToUserDomainCode;
    user.strUserID = reply.strUserID;
    user.strUserTokenID = reply.strUserTokenID;
    user.strUserName = reply.strToUserName;
    user.nJoinStatus = -1;
    QString ending;
    // Reply 0 is a refusal and gives status 1; 2 (unanswered) and 3 (offline) give status 0.
    // Another value leaves the status at -1 and the text empty, so the entry is updated below
    // without a signal or a tip.
    switch (reply.nIsAgree) {
    case 0:
        user.nJoinStatus = 1;
        ending = tr(" refused to answer.");
        break;
    case 2:
        user.nJoinStatus = 0;
        ending = tr(" is unanswered.");
        break;
    case 3:
        user.nJoinStatus = 0;
        ending = tr(" is offline.");
        break;
    default:
        break;
    }
    // The form of arg with three strings replaces all places in one pass, so a user name that
    // itself contains "%3" is shown as it is.
    const QString text =
        ending.isEmpty() ? QString() : QStringLiteral("%1 %2 %3").arg(tr("Sorry, the other side user "), user.strUserName, ending);
    const int at = m_meetingInfo.lstUnjoinUser.indexOf(user);
    if (at >= 0) {
        KVMeetingUserInfo &entry = m_meetingInfo.lstUnjoinUser[at];
        entry.strUserID = user.strUserID;
        entry.strUserTokenID = user.strUserTokenID;
        entry.strUserName = user.strUserName;
        entry.nJoinStatus = user.nJoinStatus;
        // The signal gets a copy: a slot that changes the list could otherwise leave it with a
        // reference to a moved or deleted entry.
        if (!text.isEmpty())
            emit meetingUserInfoChanged(KVMeetingUserInfo(entry));
    }
    if (!text.isEmpty())
        showTip(text);
}

// The own removal. The notice must name the own user (or nobody): a removal of another
// participant never throws this client out.
void KVMeetingCenter::onKickoutNotify(const QByteArray &datagram)
{
    const KVMeetingKickoutNotify kick(datagram);
    if (!isCurrentMeeting(kick.strMeetingID, kick.strMeetingDomainCode))
        return;
    const KVMeetingUserInfo self = selfUser();
    // A notice without user id and token counts as meant for this client. If one is given, the
    // domain must agree and the user id or the token must match; empty values are not compared, or
    // two missing tokens would pass as the same user.
    const bool namesNobody = kick.strUserID.isEmpty() && kick.strUserTokenID.isEmpty();
    const bool namesSelf = kick.strUserDomainCode == self.strUserDomainCode &&
                           ((!kick.strUserID.isEmpty() && kick.strUserID == self.strUserID) ||
                            (!kick.strUserTokenID.isEmpty() && kick.strUserTokenID == self.strUserTokenID));
    if (!namesNobody && !namesSelf)
        return;
    const int at = selfEntry();
    if (at < 0)
        return;
    showTip(tr("You are kicked out from Meeting(ID:%1).").arg(m_meetingInfo.strMeetingID));
    // Worked on as a copy with status 3, then moved from the joined to the unjoined list. From
    // then on isInMeeting() is false for a client that is not observing.
    KVMeetingUserInfo entry = m_meetingInfo.lstJoinUser.at(at);
    entry.nJoinStatus = 3;
    emit meetingUserInfoChanged(entry);
    // A slot may have changed the lists: the entry is looked up again.
    m_meetingInfo.lstUnjoinUser.append(entry);
    m_meetingInfo.lstJoinUser.removeOne(entry);
    endAfterRemoval();
}

void KVMeetingCenter::onHandRaiseNotify(const QByteArray &datagram)
{
    const KVMeetingHandRaiseNotify hand(datagram);
    if (!isCurrentMeeting(hand.strMeetingID, hand.strMeetingDomainCode))
        return;
    KVMeetingUserInfo who;
    who.strUserDomainCode = hand.strUserDomainCode;
    who.strUserID = hand.strUserID;
    const int at = m_meetingInfo.lstJoinUser.indexOf(who);
    // The notice may name somebody this client does not have in its list; that is logged, and no
    // signal is sent for an unknown user.
    if (at < 0) {
        KV_LOG(KV_LOG_ERROR, "Meeting no user(ID:%s) exist", hand.strUserID.toUtf8().constData());
        return;
    }
    emit meetingUserRaiseHand(KVMeetingUserInfo(m_meetingInfo.lstJoinUser.at(at)));
}

// The host's camera order. Only an order for the current meeting acts: another meeting's must
// not switch this one's camera.
void KVMeetingCenter::onCameraOrderNotify(const QByteArray &datagram)
{
    const TurnOnOffCameraNotify order(datagram);
    if (!isCurrentMeeting(order.strMeetingID, order.strMeetingDomainCode))
        return;
    // Stored before the own entry is looked for, so the right is known even when the list does not
    // hold the own user yet.
    m_meetingInfo.nSelfCameraAuth = order.nCameraAuth;
    const int at = selfEntry();
    if (at < 0)
        return;
    // The user is asked only when the order is to open (1), the own camera is off and no such
    // question is open. An order to open a camera that is already on changes nothing.
    if (!m_bCameraAskShown && m_meetingInfo.nSelfCameraAuth == 1 && m_meetingInfo.lstJoinUser.at(at).nCameraStatus == 0) {
        const QString meetingId = m_meetingInfo.strMeetingID;
        const QString domain = m_meetingInfo.strDomainCode;
        // The flag is set around the question because its event loop keeps delivering datagrams: a
        // repeated order would otherwise open a second box over the first.
        m_bCameraAskShown = true;
        const int answer = KVScreens::instance()->ask(tr("Question"), tr("The host asked to open you camera."),
                                                  tr("Agree"), tr("Ignore"), 0, 0);
        m_bCameraAskShown = false;
        // Messages were handled while the question was open: the meeting is read again.
        if (answer == 1024 && isCurrentMeeting(meetingId, domain) && selfEntry() >= 0)
            emit onChangeVideo(true);
    }
    // Read from the field and not from this order: while the question was open, a later order may
    // have withdrawn the right, and the camera is then closed here too.
    if (m_meetingInfo.nSelfCameraAuth == 0) {
        emit onChangeVideo(false);
        showTip(tr("The host has close your camera."));
    }
}

// The speaking right, granted or withdrawn by the host; the chair keeps its own.
void KVMeetingCenter::onMeetingMsgNotify(const QByteArray &datagram)
{
    const MeetingMsgNotify msg(datagram);
    if (!isCurrentMeeting(msg.strMeetingID, msg.strMeetingDomainCode))
        return;
    const int at = selfEntry();
    // Message type 1 is the speaking right; other types are ignored here.
    if (at < 0 || msg.nMsgType != 1)
        return;
    const KVMeetingUserInfo self = selfUser();
    if (isInitiater(self) || isUserCalling(self))
        return;
    KVMeetingUserInfo &entry = m_meetingInfo.lstJoinUser[at];
    if (msg.nParam != 0) {
        // The tip appears when the value changes, so a repeated ban is silent, while the
        // microphone is switched off each time. The user's own wish is kept, because the second
        // argument is false.
        if (entry.nMuteStatus != msg.nParam) {
            showTip(tr("You have been banned from speaking."));
            entry.nMuteStatus = msg.nParam;
        }
        setMicroOn(false, false);
        return;
    }
    // Neither -1 nor 0 counts as a ban, so a first notice that merely confirms the right gives no
    // tip.
    if (entry.nMuteStatus != -1 && entry.nMuteStatus != 0)
        showTip(tr("You have been allowed to speak."));
    entry.nMuteStatus = 0;
    // Not 0 means the user did not switch the microphone off personally. Example: it was on, the
    // host muted and then allows again, and it comes back without a question. After the user's own
    // switch-off the value is 0, and the question below decides.
    if (m_nMicroOnByUser != 0) {
        setMicroOn(true, false);
        return;
    }
    if (m_bMicroAskShown)
        return;
    const QString meetingId = m_meetingInfo.strMeetingID;
    const QString domain = m_meetingInfo.strDomainCode;
    m_bMicroAskShown = true;
    const int answer = KVScreens::instance()->ask(tr("Question"), tr("The host asked to open you micphone."),
                                              tr("Agree"), tr("Ignore"), 10000, 0);
    m_bMicroAskShown = false;
    // 1024 is the result for the first button, "Agree". The meeting and the own entry are checked
    // again, since the user may have left or been removed while the box was open.
    if (answer == 1024 && isCurrentMeeting(meetingId, domain) && selfEntry() >= 0)
        setMicroOn(true, false);
}

namespace {

// The walk's changes become the centre's signals; the own departure ends the meeting.
class CentreStatusSink : public KVMeetingStatusSink {
public:
    // Both functions must be set, as calling an empty std::function throws. They capture the
    // centre, so the sink is meant to live on the stack of the one notice it serves.
    explicit CentreStatusSink(std::function<void(const KVMeetingUserInfo &)> changed, std::function<void()> left)
        : m_changed(std::move(changed)), m_left(std::move(left))
    {
    }
    void participantChanged(const KVMeetingUserInfo &user) override { m_changed(user); }
    void selfLeft() override { m_left(); }

private:
    std::function<void(const KVMeetingUserInfo &)> m_changed;
    std::function<void()> m_left;
};

// One encoder for all lines: it keeps its converter, which the codec would open per call.
QByteArray gbk(const QString &text)
{
    // Both pointers are made on the first call and kept for the program's life. When Qt has no GBK
    // codec, the text goes out as UTF-8. The shared encoder holds state, so this is for one thread
    // at a time.
    static QTextCodec *codec = QTextCodec::codecForName("GBK");
    static QTextEncoder *encoder = codec ? codec->makeEncoder() : nullptr;
    return encoder ? encoder->fromUnicode(text) : text.toUtf8();
}

} // namespace

// The meeting's state and its participants: the server's word on who is in the meeting.
void KVMeetingCenter::onMeetingStatusNotify(const QByteArray &datagram)
{
    const KVMeetingStatusNotify status(datagram);
    if (!isCurrentMeeting(status.strMeetingID, status.strMeetingDomainCode))
        return;
    // The present speaker and sharer are taken down before the fields are overwritten below. The
    // role moves at the end need the old holder as well as the new one, and by then the meeting no
    // longer knows it.
    KVMeetingUserInfo speaker, sharer;
    speaker.strUserDomainCode = m_meetingInfo.strKeynoteSpeakerDomainCode;
    speaker.strUserID = m_meetingInfo.strKeynoteSpeakerUserID;
    speaker.strUserTokenID = m_meetingInfo.strKeynoteSpeakerTokenID;
    sharer.strUserDomainCode = m_meetingInfo.strDesktopSharerDomainCode;
    sharer.strUserID = m_meetingInfo.strDesktopSharerUserID;
    sharer.strUserTokenID = m_meetingInfo.strDesktopSharerTokenID;

    // The plain fields are simply overwritten. The participants are not: they go through the walk
    // further down, which reports the changes one by one to the sink.
    KVMeetingInfo &m = m_meetingInfo;
    m.strMeetingName = status.strMeetingName;
    m.strMeetingDesc = status.strMeetingDesc;
    m.strTrunkPara = status.strTrunkPara;
    m.nStatus = status.nMeetingStatus;
    m.nMuteStatus = status.nMeetingMuteStatus;
    m.strKeynoteSpeakerDomainCode = status.strKeynoteSpeakerDomainCode;
    m.strKeynoteSpeakerUserID = status.strKeynoteSpeakerUserID;
    m.strKeynoteSpeakerTokenID = status.strKeynoteSpeakerTokenID;
    m.strDesktopSharerDomainCode = status.strDesktopSharerDomainCode;
    m.strDesktopSharerUserID = status.strDesktopSharerUserID;
    m.strDesktopSharerTokenID = status.strDesktopSharerTokenID;
    m.strMeetingInfo = status.strMeetingInfo;
    m.nDesktopSharerMainStreamNum = status.nDesktopSharerMainStreamNum;
    m.nRecordStatus = status.nRecordStatus;
    m.nLockStatus = status.nLockStatus;

    // The second function runs when the walk finds the own user gone. It leaves m_meetingInfo in
    // place, because the role moves, the sorting and the log after the walk still use it.
    CentreStatusSink sink([this](const KVMeetingUserInfo &user) { emit meetingUserInfoChanged(user); },
                          [this] {
                              showTip(tr("You are kicked out from Meeting(ID:%1).").arg(m_meetingInfo.strMeetingID));
                              emit quitMeetingReply();
                              CKvPlayerSdk::instance()->StopCapture(-1);
                              m_nCaptureSource = 0;
                              m_vecFilterWindows.clear();
                          });
    // Status 2 and status 8 both end the meeting. The page is told and the open invitations to it
    // are closed while the ids are still there, and the tip takes the id from the notice because
    // the record is cleared by then.
    if (status.nMeetingStatus == 2 || status.nMeetingStatus == 8) {
        m_nJoinMode = 0;
        notifyWebMeetingState(1, m.strMeetingID, m.strDomainCode);
        for (QObject *notice : noticesOf(m.strMeetingID, m.strDomainCode)) {
            m_lstCallingNotices.removeAll(notice);
            QMetaObject::invokeMethod(notice, "close");
        }
        emit stopMeetingReply();
        CKvPlayerSdk::instance()->StopCapture(-1);
        m_meetingInfo.clear();
        m_nCaptureSource = 0;
        m_vecFilterWindows.clear();
        showTip(tr("Meeting(ID:%1) has stop.").arg(status.strMeetingID));
    } else {
        kvWalkMeetingStatus(m_meetingInfo, status.lstMeetingUser, selfUser(), sink);
    }
    KVMeetingUserInfo newSpeaker, newSharer;
    newSpeaker.strUserDomainCode = status.strKeynoteSpeakerDomainCode;
    newSpeaker.strUserID = status.strKeynoteSpeakerUserID;
    newSpeaker.strUserTokenID = status.strKeynoteSpeakerTokenID;
    newSharer.strUserDomainCode = status.strDesktopSharerDomainCode;
    newSharer.strUserID = status.strDesktopSharerUserID;
    newSharer.strUserTokenID = status.strDesktopSharerTokenID;
    kvMoveParticipantRole(m_meetingInfo, speaker, newSpeaker, KV_ROLE_KEYNOTE_SPEAKER, sink);
    kvMoveParticipantRole(m_meetingInfo, sharer, newSharer, KV_ROLE_DESKTOP_SHARER, sink);

    KV_LOG(KV_LOG_INFO, "++++++++++++++++++++++++++beg");
    for (const KVMeetingUserInfo &user : m_meetingInfo.lstJoinUser)
        KV_LOG(KV_LOG_INFO, "Joiner: %s role %d seq: %d", gbk(user.strUserName).constData(), user.nRoleFlags,
               user.nSequence);
    KV_LOG(KV_LOG_INFO, "++++++++++++++++++++++++++end");
    kvApplyCallingRoles(m_meetingInfo, m_lstCallingUsers);
    kvSortParticipants(m_meetingInfo.lstJoinUser);
    kvSortParticipants(m_meetingInfo.lstUnjoinUser);
    // Comes after the walk, so people who have just joined get their listening state too, and it
    // works on the strMeetingInfo text that this same notice brought.
    applyCustomMeetingInfo();
    emit meetingInfoChanged();
    // Participants by id and name only: their token ids stay out of the log.
    KV_LOG(KV_LOG_INFO, "===========================beg");
    for (const KVMeetingUserInfo &user : m_meetingInfo.lstJoinUser)
        KV_LOG(KV_LOG_INFO, "Joiner:%s role:%s userId:%s", gbk(user.strUserName).constData(),
               gbk(user.strServiceRoleName).constData(), user.strUserID.toUtf8().constData());
    KV_LOG(KV_LOG_INFO, "===========================end");
}

// ---- accessors and queries ----

void KVMeetingCenter::clearInviteNotify() { m_inviteNotify = KVMeetingInviteNotify(); }

// Forgets the requests still waiting, without signals: answers that arrive later find no record
// and change nothing. A leave that is waiting is not woken by this and ends with its interval.
void KVMeetingCenter::dropPendingRequests()
{
    m_mapCaptureParams.clear();
    m_mapStartRequests.clear();
    m_mapReservedRequests.clear();
    m_mapJoinRequests.clear();
    m_mapQuitRequests.clear();
    m_mapStopRequests.clear();
    m_mapInfoRequests.clear();
    m_mapInviteRequests.clear();
    m_mapCancelInviteRequests.clear();
    m_mapKickoutRequests.clear();
    m_mapMuteRequests.clear();
    m_mapRaiseHandRequests.clear();
    m_mapSpeakerRequests.clear();
}

// Reading resets the flag, so one change is reported to one caller. applyCustomMeetingInfo sets it
// when the own listening state differs.
bool KVMeetingCenter::takeInfoChangedFlag()
{
    const bool changed = m_meetingInfo.bListenStatusChanged;
    m_meetingInfo.bListenStatusChanged = false;
    return changed;
}

// Built anew from the login's record at each call, so comparisons follow whoever is logged in now.
// Devices and mute state of the own user have to be read from the entry in the list instead.
KVMeetingUserInfo KVMeetingCenter::selfUser() const
{
    return KVMeetingUserInfo(KVMineInfo::instance()->userInfo());
}

bool KVMeetingCenter::isInMeeting() const
{
    if (!m_meetingInfo.isValid())
        return false;
    // An observer counts as being in the meeting although the participant list does not hold it;
    // otherwise the own entry decides. During a join the answer stays false until onJoinAnswer has
    // added that entry.
    return m_nJoinMode == 3 || m_meetingInfo.lstJoinUser.contains(selfUser());
}

bool KVMeetingCenter::containsTerminal(const KVKey &key) const
{
    // Devices from 3 on are the court's meeting terminals.
    constexpr int kFirstTerminalDevType = 3;
    // Invited terminals count as well as joined ones. A user with the same id and domain but a
    // device type of 2 or less does not.
    for (const KVMeetingUserList *list : {&m_meetingInfo.lstJoinUser, &m_meetingInfo.lstUnjoinUser}) {
        for (const KVMeetingUserInfo &user : *list) {
            if (user.strUserDomainCode == key.strDomainCode && user.strUserID == key.strID &&
                user.nDevType >= kFirstTerminalDevType)
                return true;
        }
    }
    return false;
}

bool KVMeetingCenter::isInitiater(const KVMeetingUserInfo &user) const
{
    // Compares with the meeting's strMainUser fields, and this is the test selfIsChair uses.
    // isMainUser below reads the strInitiaterUser fields, so choose between the two by the fields
    // and not by the name.
    return m_meetingInfo.isValid() && sameIds(user.strUserID, user.strUserDomainCode, m_meetingInfo.strMainUserID,
                                              m_meetingInfo.strMainUserDomainCode);
}

bool KVMeetingCenter::isMainUser(const KVMeetingUserInfo &user) const
{
    return m_meetingInfo.isValid() && sameIds(user.strUserID, user.strUserDomainCode,
                                              m_meetingInfo.strInitiaterUserID,
                                              m_meetingInfo.strInitiaterUserDomainCode);
}

bool KVMeetingCenter::isKeynoteSpeaker(const KVMeetingUserInfo &user) const
{
    return m_meetingInfo.isValid() && sameIds(user.strUserID, user.strUserDomainCode,
                                              m_meetingInfo.strKeynoteSpeakerUserID,
                                              m_meetingInfo.strKeynoteSpeakerDomainCode);
}

bool KVMeetingCenter::isDesktopSharer(const KVMeetingUserInfo &user) const
{
    return m_meetingInfo.isValid() && sameIds(user.strUserID, user.strUserDomainCode,
                                              m_meetingInfo.strDesktopSharerUserID,
                                              m_meetingInfo.strDesktopSharerDomainCode);
}

bool KVMeetingCenter::isUserCalling(const KVMeetingUserInfo &user) const
{
    if (!m_meetingInfo.isValid())
        return false;
    for (const KVUserInfo &calling : m_lstCallingUsers) {
        // A service right of 1 or more is needed besides the match. The search goes on after a
        // match without the right, so a second entry of the same user can still give it.
        if (sameIds(user.strUserID, user.strUserDomainCode, calling.strUserID, calling.strDomainCode) &&
            calling.nServiceAuth >= 1)
            return true;
    }
    return false;
}

bool KVMeetingCenter::isSelfMuted() const
{
    const KVMeetingUserInfo self = selfUser();
    for (const KVMeetingUserInfo &user : m_meetingInfo.lstJoinUser) {
        // The first matching entry decides, and a value other than 0 means muted. Without an own
        // entry, as for an observer, the answer is false.
        if (user == self)
            return user.nMuteStatus != 0;
    }
    return false;
}

// Chair rights come in two ways: through the meeting's record or through a service right in the
// calling list. The second holds even when somebody else is entered as the meeting's main user.
bool KVMeetingCenter::selfIsChair() const
{
    const KVMeetingUserInfo self = selfUser();
    return isInitiater(self) || isUserCalling(self);
}

CMeetingBaseInfo KVMeetingCenter::baseInfo() const
{
    CMeetingBaseInfo base;
    base.m_strDomainCode = u8(m_meetingInfo.strDomainCode);
    // The SDK takes the id as an int. An empty or non-decimal text, or a number beyond the int
    // range, gives 0.
    base.m_nID = m_meetingInfo.strMeetingID.toInt();
    return base;
}

// ---- the page's kept requests ----

void KVMeetingCenter::setWebStartMeeting(const QJsonObject &msg) { m_webStartMeeting.parse(msg); }

void KVMeetingCenter::setWebJoinMeeting(const QJsonObject &msg)
{
    m_webJoinMeeting.parse(msg);
    // The page's user list replaces the calling list, from which the service roles and the chair
    // rights are read; whatever was there before is gone.
    m_lstCallingUsers = m_webJoinMeeting.lstUser;
}

// Parses into the same record as setWebStartMeeting, so it takes the place of a start request kept
// there, and updateUseIPC will then start from this one.
void KVMeetingCenter::setWebNewWatchPlay(const QJsonObject &msg) { m_webStartMeeting.parse(msg); }

void KVMeetingCenter::setMeetingWindowInfo(const QJsonObject &msg) { m_meetingWindowInfo.parse(msg); }

void KVMeetingCenter::onDownHeaderResult(int resultCode, KVHeaderImage image, int nSession)
{
    Q_UNUSED(nSession);
    if (resultCode != 0)
        return;
    // An empty id or address names no one: it would otherwise match every entry without one.
    if (!image.strID.isEmpty())
        for (KVUserInfo &user : m_lstCallingUsers)
            if (user.strDomainCode == image.strDomainCode && user.strUserID == image.strID)
                user.strHeaderImagePath = image.strLocalPath;
    if (image.strImageUrl.isEmpty())
        return;
    // Menu pictures are matched by address. The two tests are independent, so one download can
    // serve as both the normal and the hover picture and for several menus.
    for (KVMenuInfo &menu : m_meetingWindowInfo.lstMenu) {
        if (menu.strImgDefault == image.strImageUrl)
            menu.strImgDefaultFile = image.strLocalPath;
        if (menu.strImgHover == image.strImageUrl)
            menu.strImgHoverFile = image.strLocalPath;
    }
}

// ---- lifecycle ----

bool KVMeetingCenter::askToLeave()
{
    const int answer = KVScreens::instance()->ask(tr("Question"),
                                              tr("Do you want to withdraw from the current meeting?"), tr("Quit"),
                                              QString(), 0, 0);
    if (answer != 1024)
        return false;
    // Waits for the server's answer or the end of the interval, so the old meeting is finished
    // before the caller starts the next one. Any result other than 1024 above keeps the meeting
    // and makes the caller give up.
    quitMeeting(true);
    return true;
}

// Checks the chosen video source and, when seq is 0 or more, also tells the SDK about it.
// startMeeting passes -1 just to check; joinMeeting passes its session, since the choice matters
// from the join on.
bool KVMeetingCenter::checkVideoSource(const QString &what, int seq)
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const QString value = video->videoSourceValue();
    if (video->videoSourceType() == 2) {
        if (value.isEmpty()) {
            KV_LOG(KV_LOG_ERROR, "create meeting failed! error:%s meeting IPCServerUrl is empty!",
                   what.toUtf8().constData());
            showTip(tr("Please check whether the webcam equipment is valid!"));
            return false;
        }
        if (seq >= 0)
            CKvPlayerSdk::instance()->SetUserUseIPC(seq, value.toUtf8().constData(), 1);
        return true;
    }
    if (value.isEmpty()) {
        KV_LOG(KV_LOG_ERROR, "create meeting failed! error:%s meeting deviceId is empty!", what.toUtf8().constData());
        showTip(tr("The stream address for collection could not be obtained. Please check whether the collection "
                   "device is valid!"));
        return false;
    }
    // A local device is reported with an empty address and 0, the counterpart of the address and 1
    // sent for an IP camera.
    if (seq >= 0)
        CKvPlayerSdk::instance()->SetUserUseIPC(seq, "", 0);
    return true;
}

void KVMeetingCenter::updateUseIPC()
{
    if (m_nJoinMode != 3) {
        const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        const int seq = currentPlaySession();
        if (video->videoSourceType() == 2) {
            // An empty address is not sent. The start below meets it again in checkVideoSource,
            // which shows the tip and ends the attempt.
            if (!video->videoSourceValue().isEmpty())
                CKvPlayerSdk::instance()->SetUserUseIPC(seq, video->videoSourceValue().toUtf8().constData(), 1);
        } else {
            CKvPlayerSdk::instance()->SetUserUseIPC(seq, "", 0);
        }
    }
    const QString name = m_webStartMeeting.strMeetName;
    // The name also serves as the description. A media mode other than 0 gives source 3,
    // microphone bit 1 plus camera bit 2; mode 0 gives 1, the microphone alone.
    startMeeting(name, name, m_webStartMeeting.lstUser, m_webStartMeeting.strServiceCode, m_webStartMeeting.nIsRecord,
                 m_webStartMeeting.nMediaMode != 0 ? 3 : 1);
}

void KVMeetingCenter::startMeeting(QString strMeetingName, QString strMeetingDesc, KVUserList lstUsers,
                                   QString strServiceCode, int isRecord, int way)
{
    KVMeetingUserList invitees;
    for (const KVUserInfo &user : lstUsers) {
        KVMeetingUserInfo invitee(user);
        invitee.nDevType = user.nDevType; // the directory type decides the invitee's role
        invitees.append(invitee);
    }
    startMeeting(strMeetingName, strMeetingDesc, invitees, strServiceCode, isRecord, way);
}

// Turns a kept request into the SDK's structure, for both kinds of start. It only reads the
// centre's state, so the caller stores the request and sends the result.
void KVMeetingCenter::fillMeetingInfo(CMeetingInfo &info, const KVMeetingStartRequest &request, bool booked) const
{
    info.m_strMeetingDomainCode = u8(request.strMeetingDomainCode);
    info.m_strMeetingName = u8(request.strMeetingName);
    info.m_strMeetingDesc = u8(request.strMeetingDesc);
    info.m_strTrunkPara = u8(request.strTrunkPara);
    info.m_strMainUserDomainCode = u8(request.strMainUserDomainCode);
    info.m_strMainUserID = u8(request.strMainUserID);
    info.m_nMeetingMode = 2;
    info.m_nRecord = request.nRecordStatus;
    info.m_nEncrypt = KVSecretSourceConfig::instance()->secretType() != 0 ? 1 : 0;
    info.m_nInviteStyle = 0;
    info.m_nVoiceIntercom = 0;
    info.m_nNeedCapture = 0;
    info.m_lstMeetingUserInfo.clear();
    for (const KVMeetingUserInfo &user : request.lstInviteUsers) {
        CMeetingUserInfo invitee;
        invitee.m_strDomainCode = u8(user.strUserDomainCode);
        invitee.m_strUserID = u8(user.strUserID);
        invitee.m_strUserName = u8(user.strUserName);
        // The two kinds of request number device types differently: a booked meeting's type 3 and
        // an immediate one's type 2 both become 2, and everything else becomes 1. So type 3 gives
        // 2 when booked but 1 otherwise.
        invitee.m_nDevType = user.nDevType == (booked ? 3 : 2) ? 2 : 1;
        info.m_lstMeetingUserInfo.push_back(invitee);
    }
}

void KVMeetingCenter::startMeeting(QString strMeetingName, QString strMeetingDesc, KVMeetingUserList lstInviteUsers,
                                   QString strServiceCode, int isRecord, int way)
{
    // Asked first, because leaving waits in an event loop; the checks and the kept names below are
    // then made with the old meeting already gone.
    if (isInMeeting() && !askToLeave())
        return;
    // A start without the page's request (the create form) takes the integration server's
    // domain, as the join and booking forms do.
    QString domain = m_webStartMeeting.strMeetingDomainCode;
    if (domain.isEmpty())
        domain = KVMineInfo::instance()->strQELDomainCode;
    if (domain.isEmpty()) {
        KV_LOG(KV_LOG_ERROR, "create meeting failed! error:%s meeting domaincode is empty!",
               strMeetingName.toUtf8().constData());
        showTip(tr("Meeting %1 start failed.").arg(strMeetingName));
        return;
    }
    if (!checkVideoSource(strMeetingName, -1))
        return;
    // Kept beyond this call: onJoinAnswer opens the meeting window with them, and the messages to
    // the page carry the service code. They are set after the checks, so a refused start does not
    // replace them.
    m_strMeetingName = strMeetingName;
    m_strServiceCode = strServiceCode;

    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    KVMeetingInfo meeting;
    meeting.strDomainCode = domain;
    meeting.strMeetingName = strMeetingName;
    meeting.strMeetingDesc = strMeetingDesc;
    meeting.strTrunkPara = strServiceCode;
    meeting.strStartTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    meeting.strInitiaterUserDomainCode = meeting.strMainUserDomainCode = self.strDomainCode;
    meeting.strInitiaterUserID = meeting.strMainUserID = self.strUserID;
    meeting.strInitiaterUserName = meeting.strMainUserName = self.strUserName;
    meeting.nRecordStatus = isRecord > 0 ? 1 : 0;
    meeting.nLockStatus = 0;
    meeting.lstUnjoinUser = lstInviteUsers;

    const int seq = currentPlaySession();
    KVMeetingStartRequest &request = m_mapStartRequests[seq];
    // The meeting is assigned as a whole first and the number and invitees are set after it, so
    // the assignment cannot overwrite them. The record is complete before the SDK is called, and a
    // quick answer finds it.
    request = meeting;
    request.nRequestSession = seq;
    request.lstInviteUsers = lstInviteUsers;
    CMeetingInfo info;
    fillMeetingInfo(info, request, false);
    // Remembered for the join: onStartAnswer has no other way to know which source the caller
    // asked for.
    m_nCaptureSource = way;
    KV_LOG(KV_LOG_INFO, "Start meeting beg");
    CKvPlayerSdk::instance()->StartMeeting(seq, info);
}

void KVMeetingCenter::startReservedMeeting(KVMeetingInfo meetingInfo, int way)
{
    if (!meetingInfo.isValid())
        return;
    if (isInMeeting() && !askToLeave())
        return;
    // Same order as in startMeeting: record, number, source, then the call. The answer arrives
    // under its own type, and onStartAnswer looks for it in this map because of that.
    const int seq = currentPlaySession();
    KVReservedMeetingRequest &request = m_mapReservedRequests[seq];
    request = meetingInfo;
    request.nRequestSession = seq;
    CMeetingInfo info;
    fillMeetingInfo(info, request, true);
    m_nCaptureSource = way;
    KV_LOG(KV_LOG_INFO, "Start reserved meeting beg");
    CKvPlayerSdk::instance()->SetPredetermineMeeting(seq, info, meetingInfo.strMeetingID.toInt(),
                                                     meetingInfo.strStartTime.toUtf8().constData(), 0, 1);
}

// Fills the capture parameters from the settings for source bits 1 (microphone), 2 (camera) and 4
// (desktop). Inside a meeting it also records and starts the capture; outside it returns true with
// the parameters alone, which is how joinMeeting uses it. False means no media was chosen and
// nothing was started.
bool KVMeetingCenter::startMeetingCapture(MediaSource way, CCapParameters &cap)
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    const bool fixedUdp = KVPlayParamConfigInfo::instance()->fixedPlayMode() == 3;
    const bool desktop = (way & 4) != 0;
    int level = video->videoSourceCaptureLevel();
    if (desktop) {
        // Levels 4 and 5 are the enlarged camera pictures and have no desktop counterpart here, so
        // a share falls back to level 1.
        if (level == 4 || level == 5)
            level = 1;
        cap = sdk->GetDefaultCaptureParams(1, level);
        cap.m_nCaptureType = 5 | (fixedUdp ? 0 : 0x40);
        cap.m_nValue1 = 2; // source kind: desktop
        cap.m_nCaptureMedia = 2;
    } else {
        const bool raised = level == 4 || level == 5;
        // For levels 4 and 5 the defaults of level 0 are taken and the size is then replaced: 2560
        // x 1440 for 4, 3840 x 2160 for 5. Settings, publish layer and record layer all get the
        // same size, so they cannot disagree.
        cap = sdk->GetDefaultCaptureParams(0, raised ? 0 : level);
        if (raised) {
            const int width = level == 4 ? 2560 : 3840;
            const int height = level == 4 ? 1440 : 2160;
            cap.m_settings.m_nWidth = cap.m_publishLayer.m_nWidth = cap.m_recordLayer.m_nWidth = width;
            cap.m_settings.m_nHeight = cap.m_publishLayer.m_nHeight = cap.m_recordLayer.m_nHeight = height;
        }
        cap.m_settings.m_nCameraIndex = video->videoSourceValue().toInt();
        // Flags joined by OR: without fixed UDP and with dual stream the result is 1 | 0x40 |
        // 0x2000 = 0x2041; with fixed UDP and a single stream it is 1.
        cap.m_nCaptureType = 1 | (fixedUdp ? 0 : 0x40) | (video->dualStream() ? 0x2000 : 0);
        // The media bits match those of the source: source 3 gives 3, source 1 gives 1. Source 0
        // leaves 0, which the check below refuses; a desktop share always has 2 and passes it.
        cap.m_nCaptureMedia = ((way & 2) ? 2 : 0) | ((way & 1) ? 1 : 0);
        cap.m_settings.m_nValue4 = video->videoOrientation();
        cap.m_nValue1 = 1; // source kind: camera
    }
    if (cap.m_nCaptureMedia == 0) {
        KV_LOG(KV_LOG_ERROR, "Unknow capture source");
        return false;
    }
    // The session travels as the capture's sequence number and comes back in the answer's
    // "m_nSeqNo"; the chain is the camera's (1) or the desktop share's (2), which the answer's
    // "m_nCaptureScmID" names and the run-time switches (microphone, camera) address.
    cap.m_nSeqNo = currentPlaySession();
    cap.m_nCaptureID = desktop ? 2 : 1;
    // Publishing and recording get the same quality. A share sets a codec and leaves the bit rate
    // at the SDK's default; a camera does the reverse.
    for (CCapLayer *layer : {&cap.m_publishLayer, &cap.m_recordLayer}) {
        layer->m_nValue5 = video->videoSourceBitrateLevel();
        if (desktop)
            layer->m_nVideoCodec = 20;
        else
            layer->m_nBitRate = video->videoSourceBitrate();
    }
    const KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    cap.m_settings.m_nMicIndex = audio->micID();
    cap.m_settings.m_nAudioCodec = audio->audioEncoder();
    // Encoders 0 and 1 are run with one channel at 8000 Hz; for other encoders the SDK's default
    // channels and rate stay.
    if (audio->audioEncoder() == 0 || audio->audioEncoder() == 1) {
        cap.m_settings.m_nChannels = 1;
        cap.m_settings.m_nSampleRate = 8000;
    }
    cap.m_settings.m_nAgc = audio->enableAGC() ? 1 : 0;
    cap.m_settings.m_nNs = audio->enableNS() ? 1 : 0;
    cap.m_strText.clear();
    // The SDK's defaults carry a placeholder overlay ("test") that the capture would draw into
    // the picture everybody in the hearing, and its recording, sees: a hearing's picture has none.
    cap.m_settings.m_strOsdText.clear();
    if (KVSecretSourceConfig::instance()->secretType() != 0) {
        cap.m_nEncrypt = 1;
        cap.m_encrypt.m_nAllocCallID = 1;
        cap.m_encrypt.m_nNetworkMode = 1;
        cap.m_encrypt.m_nCallType = 2;
        // The peer is the meeting, so m_meetingInfo must already hold its id. That is why
        // joinMeeting puts the new id there for the length of this call.
        cap.m_encrypt.m_strPeerID = u8(m_meetingInfo.strMeetingID);
    }
    if (isInMeeting()) {
        // Source and record are set before the capture starts: onCaptureAnswer looks up the record
        // by this number and reads the source when it reports or fails.
        m_nCaptureSource = way;
        m_mapCaptureParams[cap.m_nSeqNo] = cap;
        // The share starts from the capture's window, brought to the front first.
        if (desktop)
            sdk->ActiveWindowShow(cap.m_nValue1);
        KV_LOG(KV_LOG_INFO, "Meeting start capture beg");
        sdk->StartCapture(cap);
    }
    return true;
}

// Prepares the capture and the join record under one number. With a local device the capture is
// started here and onCaptureAnswer sends the join; with an IP camera there is no local capture and
// the join goes out directly. It does not leave another meeting, so callers do that first.
void KVMeetingCenter::joinMeeting(QString strMeetingID, QString strDomainCode, int way, bool bCreated)
{
    const bool thisMeeting =
        m_meetingInfo.strMeetingID == strMeetingID && m_meetingInfo.strDomainCode == strDomainCode;
    if (isInMeeting() && thisMeeting)
        return;
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const bool ipCamera = video->videoSourceType() == 2;
    // An observer that now joins skips this check. For the others it also passes the video source
    // to the SDK before anything is started.
    if (m_nJoinMode != 3 && !checkVideoSource(strMeetingID, currentPlaySession()))
        return;
    const auto pending = m_mapJoinRequests.constFind(m_nJoiningSession);
    // The same meeting counts as being joined either because m_meetingInfo names it or because the
    // pending join does. While the flag is set, such a repeat is refused; a join to a different
    // meeting goes on and restarts the timer.
    const bool joiningThis = thisMeeting || (pending != m_mapJoinRequests.cend() &&
                                             pending->strMeetingID == strMeetingID &&
                                             pending->strMeetingDomainCode == strDomainCode);
    if (m_bJoiningMeeting && joiningThis) {
        KV_LOG(KV_LOG_ERROR, "current is joining meeting ,please keep waiting.");
        return;
    }
    m_bJoiningMeeting = true;
    m_pJoiningTimer->start(kvIntervalMs(KVInterval::MeetingJoinTimeout));
    emit closeOtherDlg();

    CGetMediaAddrInfo addr;
    addr.m_strDomainCode = u8(strDomainCode);
    addr.m_nID = strMeetingID.toInt();
    addr.m_nType = 1;
    sdk->SetServerMediaAddr(addr);

    // The meeting id goes into the capture's encryption fields.
    const QString previousId = m_meetingInfo.strMeetingID;
    // Put back right after the call: if the id stayed, a failed join would leave m_meetingInfo
    // naming a meeting the client never entered, and later comparisons would take it for the
    // current one.
    m_meetingInfo.strMeetingID = strMeetingID;
    CCapParameters cap;
    // Source 5 joins with the microphone alone; the desktop bit remains in m_nCaptureSource, where
    // onJoinAnswer finds it and opens the window for sharing.
    startMeetingCapture(way == 5 ? 1 : way, cap);
    m_meetingInfo.strMeetingID = previousId;
    cap.m_settings.m_nValue4 = video->videoOrientation();

    const int session = cap.m_nSeqNo;
    // The record uses the capture's own number, which is what lets onCaptureAnswer find the join
    // that waits for it.
    KVMeetingJoinRequest &request = m_mapJoinRequests[session];
    request.nRequestSession = session;
    request.strMeetingDomainCode = strDomainCode;
    request.strMeetingID = strMeetingID;
    m_nJoiningSession = session;
    m_nCaptureSource = way;

    if (!ipCamera) {
        // The own audio reaches the transcription through the manager's channel for the own user.
        KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
        const KVUserInfo &self = KVMineInfo::instance()->userInfo();
        KVUserInfo *owner = new KVUserInfo(self);
        // addChannel refuses when the user already has a channel. The new copy is then deleted and
        // the registered owner used; when it is accepted, the copy is handed to joinChannelUsers
        // and must not be deleted here.
        if (speech->addChannel(owner, self.strUserID)) {
            // The meeting window deletes the channel owners when it goes.
            KVMineInfo::instance()->joinChannelUsers.append(owner);
        } else {
            delete owner;
            owner = speech->channelOwner(self.strUserID);
        }
        // The callback and its owner travel as integers in the capture parameters. The owner is
        // used for as long as audio arrives, so it has to outlive the capture.
        cap.m_nTrailing1 = reinterpret_cast<intptr_t>(&KVSpeechTranscriberManager::audioDataCallback);
        cap.m_nTrailing2 = reinterpret_cast<intptr_t>(owner);
    }
    m_mapCaptureParams[session] = cap;

    if (ipCamera) {
        if (!isInMeeting()) {
            // Without a local capture neither microphone nor camera is on in this client, so the
            // flags are reset before the join.
            setMediaFlags(0);
            KV_LOG(KV_LOG_INFO, "IPC Join meeting beg");
            CJoinMeetingInfo join;
            join.m_strMeetingDomainCode = u8(strDomainCode);
            join.m_nMeetingID = strMeetingID.toInt();
            join.m_nIsAgree = 1;
            join.m_nPicMode = 0;
            join.m_nNeedCapture = 0;
            sdk->JoinMeeting(session, join);
        } else {
            emit captureSourceChanged(m_nCaptureSource);
        }
        return;
    }
    // The capture starts with both media, 1 | 2 = 3, whatever source was asked for; setMicroOn and
    // setCameraOn can then switch either one while it runs. The record is stored again so it
    // matches what is started.
    cap.m_nCaptureMedia = 3;
    m_mapCaptureParams[session] = cap;
    sdk->StartCapture(cap);
    // For a meeting this client created the microphone is turned on at once. setMicroOn does
    // nothing if the SDK does not report a running capture.
    if (bCreated)
        setMicroOn(true, false);
}

// Watches a meeting without joining it: no capture is started and no join is sent, so the own user
// does not become a participant through this. It is refused while a join is under way or when the
// meeting is already the current one.
void KVMeetingCenter::observeMeeting(QString strMeetingID, QString strDomainCode)
{
    if (m_bJoiningMeeting ||
        (m_meetingInfo.strMeetingID == strMeetingID && m_meetingInfo.strDomainCode == strDomainCode)) {
        KV_LOG(KV_LOG_ERROR, "current is joining meeting ,please keep waiting. m_bJoiningMeeting:%d",
               m_bJoiningMeeting ? 1 : 0);
        return;
    }
    m_bJoiningMeeting = true;
    CGetMediaAddrInfo addr;
    addr.m_strDomainCode = u8(strDomainCode);
    addr.m_nID = strMeetingID.toInt();
    addr.m_nType = 1;
    CKvPlayerSdk::instance()->SetServerMediaAddr(addr);
    // No join answer will set the ids, so they are set here; baseInfo() and the information
    // request below read them.
    m_meetingInfo.strMeetingID = strMeetingID;
    m_meetingInfo.strDomainCode = strDomainCode;
    KVScreens::MeetingWindow watcher;
    watcher.observe = true;
    KVScreens::instance()->openMeetingWindow(watcher);
    // Set before the information is asked for: in mode 3 onMeetingInfoAnswer takes the answer as
    // the current meeting, although the own user is not in its list.
    m_nJoinMode = 3;
    CKvPlayerSdk::instance()->ObserverMeetingState(currentPlaySession(), baseInfo(), 1);
    requestCurrentMeetingInfo();
}

// Ends just the joining state, the flag and the timer. The pending join and capture records are
// left alone; onJoiningTimeout is what removes those.
void KVMeetingCenter::clearJoining()
{
    if (!m_bJoiningMeeting)
        return;
    m_bJoiningMeeting = false;
    if (m_pJoiningTimer->isActive())
        m_pJoiningTimer->stop();
}

// Sends the quit or stop, for which the caller has already stored the record under seq. Without
// block it returns at once and the answer is handled later; with block it waits in a nested event
// loop, during which other messages are handled too.
void KVMeetingCenter::leaveMeeting(bool block, bool stop, int seq)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    if (!block) {
        sdk->StopCapture(-1);
        if (stop)
            sdk->StopMeeting(seq, baseInfo());
        else
            sdk->QuitMeeting(seq, baseInfo());
        return;
    }
    // A lost connection never answers: the wait ends after its interval, and the state is
    // cleared as the answer would clear it.
    QEventLoop loop;
    // Both the answer and the timer end the loop, so this flag is what tells them apart
    // afterwards.
    bool answered = false;
    auto done = [&] {
        answered = true;
        loop.quit();
    };
    // Connected before the request is sent, so a fast answer is not missed. The stop waits for a
    // different signal than the quit, and a status notice that ends the meeting also emits
    // stopMeetingReply and so ends the wait.
    QMetaObject::Connection reply = stop ? connect(this, &KVMeetingCenter::stopMeetingReply, &loop, done)
                                         : connect(this, &KVMeetingCenter::quitMeetingReply, &loop, done);
    QTimer::singleShot(kvIntervalMs(KVInterval::MeetingAnswerWait), &loop, &QEventLoop::quit);
    if (stop)
        sdk->StopMeeting(seq, baseInfo());
    else
        sdk->QuitMeeting(seq, baseInfo());
    loop.exec();
    disconnect(reply);
    if (!answered) {
        KV_LOG(KV_LOG_WARNING, "%s meeting got no answer", stop ? "Stop" : "Quit");
        // The records are removed so that an answer arriving after the wait does not clear a
        // meeting the user has joined since. The caller clears m_meetingInfo itself.
        m_mapQuitRequests.remove(seq);
        m_mapStopRequests.remove(seq);
        m_nCaptureSource = 0;
        m_nJoinMode = 0;
    }
}

void KVMeetingCenter::quitMeeting(bool block)
{
    if (!isInMeeting())
        return;
    clearJoining();
    const int seq = currentPlaySession();
    pendingOnMeeting(m_mapQuitRequests, seq, m_meetingInfo);
    leaveMeeting(block, false, seq);
    // Cleared whether or not the answer came, so isInMeeting() is false once this returns. Without
    // waiting, the answer later finds its record and resets what is left.
    m_meetingInfo.clear();
    m_strInviteTitle.clear();
}

void KVMeetingCenter::stopMeeting(bool block)
{
    if (!m_meetingInfo.isValid())
        return;
    clearJoining();
    // Stopping ends the meeting for everybody, so it needs chair rights; a participant has to quit
    // instead.
    if (!selfIsChair())
        return;
    const int seq = currentPlaySession();
    pendingOnMeeting(m_mapStopRequests, seq, m_meetingInfo);
    leaveMeeting(block, true, seq);
    notifyWebMeetingState(1, m_meetingInfo.strMeetingID, m_meetingInfo.strDomainCode);
    m_meetingInfo.clear();
    m_strInviteTitle.clear();
}

// Serves as the timer's slot and as the common ending of a join that failed or succeeded. It does
// nothing when no join is under way, so a handler may call it without asking first.
void KVMeetingCenter::onJoiningTimeout()
{
    if (!m_bJoiningMeeting)
        return;
    clearJoining();
    // A late join answer must find nothing to open: the records go and the capture stops.
    if (m_nJoiningSession >= 0) {
        m_mapJoinRequests.remove(m_nJoiningSession);
        m_mapCaptureParams.remove(m_nJoiningSession);
        m_nJoiningSession = -1;
        CKvPlayerSdk::instance()->StopCapture(-1);
    }
}

// True means the caller may go on: there was no other meeting or it has been left. Without bAsk
// the meeting is left without a question.
bool KVMeetingCenter::leaveOtherMeeting(QString strMeetingID, QString strDomainCode, bool bAsk)
{
    if (!isInMeeting() ||
        (m_meetingInfo.strMeetingID == strMeetingID && m_meetingInfo.strDomainCode == strDomainCode))
        return true;
    if (bAsk) {
        const int answer = KVScreens::instance()->ask(tr("Question"),
                                                  tr("Do you want to withdraw from the current meeting?"),
                                                  tr("Quit"), QString(), 0, 0);
        if (answer != 1024)
            return false;
    }
    quitMeeting(true);
    return true;
}

// False when the kept invitation is incomplete or the user stays in the present meeting. Otherwise
// the answer reaches onMeetingInfoAnswer as another meeting's, which fills the calling list
// instead of replacing m_meetingInfo.
bool KVMeetingCenter::fetchInvitedMeetingInfo()
{
    const KVMeetingInviteNotify &n = m_inviteNotify;
    if (n.strInviteUserName.isEmpty() || n.strMeetingID.isEmpty() || n.strMeetingDomainCode.isEmpty())
        return false;
    if (!leaveOtherMeeting(n.strMeetingID, n.strMeetingDomainCode, true))
        return false;
    requestMeetingInfo(n.strMeetingID, n.strMeetingDomainCode);
    return true;
}

void KVMeetingCenter::requestCurrentMeetingInfo()
{
    requestMeetingInfo(m_meetingInfo.strMeetingID, m_meetingInfo.strDomainCode);
}

void KVMeetingCenter::requestMeetingInfo(QString strMeetingID, QString strDomainCode)
{
    const int seq = currentPlaySession();
    KVMeetingInfoRequest &request = m_mapInfoRequests[seq];
    request.nRequestSession = seq;
    request.strMeetingDomainCode = strDomainCode;
    request.strMeetingID = strMeetingID;
    CMeetingBaseInfo base;
    base.m_strDomainCode = u8(strDomainCode);
    base.m_nID = strMeetingID.toInt();
    CKvPlayerSdk::instance()->GetMeetingInfo(seq, base, 1);
}

// Tells the page about a meeting: 0 for started, 1 for ended, 2 for a failed start. Without both
// ids nothing is sent, which also stops a second message for a meeting already cleared.
void KVMeetingCenter::notifyWebMeetingState(int status, QString strMeetingID, QString strDomainCode)
{
    if (strMeetingID.isEmpty() || strDomainCode.isEmpty())
        return;
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    QJsonObject msg;
    msg.insert(QStringLiteral("serviceCode"), m_strServiceCode);
    msg.insert(QStringLiteral("meetingID"), strMeetingID);
    msg.insert(QStringLiteral("meetingDomainCode"), strDomainCode);
    msg.insert(QStringLiteral("status"), status);
    msg.insert(QStringLiteral("mainUserCode"), self.strUserID);
    msg.insert(QStringLiteral("mainDomainCode"), self.strDomainCode);
    QJsonObject wrap;
    wrap.insert(QStringLiteral("req"), KVPageMsg::kMeetingState);
    wrap.insert(QStringLiteral("sessionID"), currentPlaySession());
    // The inner message goes in as JSON text and not as an object, so the page has to parse "msg"
    // a second time.
    wrap.insert(QStringLiteral("msg"), QString::fromUtf8(QJsonDocument(msg).toJson()));
    emit mainDataMsg_c2j(QString::fromUtf8(QJsonDocument(wrap).toJson()));
}

void KVMeetingCenter::emitRecordStatus(int status)
{
    if (m_meetingInfo.strMeetingID.isEmpty() || m_meetingInfo.strDomainCode.isEmpty() || m_strServiceCode.isEmpty())
        return;
    emit recordStatus(m_strServiceCode, m_meetingInfo.strMeetingID, m_meetingInfo.strDomainCode,
                      QString::number(m_meetingInfo.nRecordID), status);
}

bool KVMeetingCenter::eventFilter(QObject *watched, QEvent *event)
{
    // Only the list is changed; the event is passed on, so the notice still closes in its usual
    // way.
    if (event->type() == QEvent::Close)
        m_lstCallingNotices.removeAll(watched);
    return QObject::eventFilter(watched, event);
}

// ---- participants ----

void KVMeetingCenter::inviteUserJoin(KVMeetingUserInfo userInfo)
{
    if (!m_meetingInfo.isValid() || m_meetingInfo.lstJoinUser.contains(userInfo))
        return;
    if (!m_meetingInfo.lstUnjoinUser.contains(userInfo)) {
        // Listed before the request is sent, so that onInviteAnswer finds the entry and can set
        // its status to 4. A user invited again is not listed twice.
        m_meetingInfo.lstUnjoinUser.append(userInfo);
        emit meetingUserInfoChanged(userInfo);
    }
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const int seq = currentPlaySession();
    KVMeetingInviteRequest &request = pendingOnMeeting(m_mapInviteRequests, seq, m_meetingInfo);
    request.strUserDomainCode = self.strDomainCode;
    request.strUserTokenID = self.strUserTokenID;
    request.userInfo = userInfo;
    CMeetingUserInfo invitee;
    invitee.m_strDomainCode = u8(userInfo.strUserDomainCode);
    invitee.m_strUserID = u8(userInfo.strUserID);
    invitee.m_strUserName = u8(userInfo.strUserName);
    invitee.m_nDevType = 1;
    CKvPlayerSdk::instance()->InviteUserMeeting(seq, baseInfo(), {invitee});
}

void KVMeetingCenter::cancelInviteJoin(KVMeetingUserInfo userInfo)
{
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const int seq = currentPlaySession();
    // The user is kept in the record because the answer does not say who was meant; onInviteAnswer
    // uses it to set that entry back to 0.
    KVMeetingCancelInviteRequest &request = pendingOnMeeting(m_mapCancelInviteRequests, seq, m_meetingInfo);
    request.strUserDomainCode = self.strDomainCode;
    request.strUserTokenID = self.strUserTokenID;
    request.userInfo = userInfo;
    CSimpleUserInfo user;
    user.m_strDomainCode = u8(userInfo.strUserDomainCode);
    user.m_strUserID = u8(userInfo.strUserID);
    CKvPlayerSdk::instance()->CancelInviteUserMeetingReq(seq, baseInfo(), {user});
}

void KVMeetingCenter::kickoutUser(KVMeetingUserInfo userInfo)
{
    // The meeting's main user may remove participants as well as the chair; the server decides.
    if (!m_meetingInfo.isValid() || !(selfIsChair() || isMainUser(selfUser())))
        return;
    const int seq = currentPlaySession();
    KVMeetingKickoutRequest &request = pendingOnMeeting(m_mapKickoutRequests, seq, m_meetingInfo);
    request.strKickUserDomainCode = userInfo.strUserDomainCode;
    request.strKickUserID = userInfo.strUserID;
    CSimpleUserInfo user;
    user.m_strDomainCode = u8(userInfo.strUserDomainCode);
    user.m_strUserID = u8(userInfo.strUserID);
    CKvPlayerSdk::instance()->KickMeetingUser(seq, baseInfo(), user);
}

void KVMeetingCenter::setMeetingMute(bool bSpeak)
{
    // Muting or freeing the whole meeting needs chair rights. The empty user list in the call
    // below stands for everybody, and true for bSpeak allows speaking.
    if (!m_meetingInfo.isValid() || !selfIsChair())
        return;
    const int seq = currentPlaySession();
    KVMeetingMuteSetRequest &request = pendingOnMeeting(m_mapMuteRequests, seq, m_meetingInfo);
    request.bSpeak = bSpeak;
    request.userInfo = KVMeetingUserInfo();
    CKvPlayerSdk::instance()->SetMeetingSpeak(seq, baseInfo(), bSpeak ? 1 : 0, {});
}

void KVMeetingCenter::setUserMute(KVMeetingUserInfo userInfo, bool bSpeak)
{
    if (!m_meetingInfo.isValid())
        return;
    // The chair may set anybody; others may set only themselves.
    if (!selfIsChair() && !(userInfo == selfUser()))
        return;
    const int seq = currentPlaySession();
    KVMeetingMuteSetRequest &request = pendingOnMeeting(m_mapMuteRequests, seq, m_meetingInfo);
    request.bSpeak = bSpeak;
    request.userInfo = userInfo;
    CUserSpeaker speaker;
    speaker.m_strDomainCode = u8(userInfo.strUserDomainCode);
    speaker.m_strUserID = u8(userInfo.strUserID);
    CKvPlayerSdk::instance()->SetMeetingSpeak(seq, baseInfo(), bSpeak ? 1 : 0, {speaker});
}

void KVMeetingCenter::setSpeaker(KVMeetingUserInfo userInfo, bool bSpeak)
{
    const int seq = currentPlaySession();
    KVMeetingSpeakerSetRequest &request = pendingOnMeeting(m_mapSpeakerRequests, seq, m_meetingInfo);
    // Withdrawing the right sends an empty domain and token. The empty user in the record also
    // tells onControlAnswer which of its two failure texts fits.
    request.userInfo = bSpeak ? userInfo : KVMeetingUserInfo();
    CKvPlayerSdk::instance()->SetMeetingKeynoteSpeaker(seq, u8(request.userInfo.strUserDomainCode).c_str(),
                                                       u8(request.userInfo.strUserTokenID).c_str(), baseInfo());
}

void KVMeetingCenter::setMeetingUserCameraStat(KVMeetingUserInfo userInfo, bool bOpen)
{
    CKvPlayerSdk::instance()->NotifyTurnOnOffCamera(currentPlaySession(), baseInfo(),
                                                    u8(userInfo.strUserDomainCode).c_str(),
                                                    u8(userInfo.strUserTokenID).c_str(), bOpen);
}

void KVMeetingCenter::raiseHand()
{
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const int seq = currentPlaySession();
    KVMeetingRaiseHandRequest &request = pendingOnMeeting(m_mapRaiseHandRequests, seq, m_meetingInfo);
    request.strUserDomainCode = self.strDomainCode;
    request.strUserTokenID = self.strUserTokenID;
    CKvPlayerSdk::instance()->UserRaiseInMeeting(seq, baseInfo());
}

void KVMeetingCenter::setDesktop(bool bShare)
{
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const int seq = currentPlaySession();
    // Sharing names the own user with 2; ending it sends empty ids with 1. No pending record is
    // kept, so the result shows in the server's status notice.
    if (bShare)
        CKvPlayerSdk::instance()->SetMeetingShareScreen(seq, u8(self.strDomainCode).c_str(),
                                                        u8(self.strUserTokenID).c_str(), baseInfo(), 2);
    else
        CKvPlayerSdk::instance()->SetMeetingShareScreen(seq, "", "", baseInfo(), 1);
}

void KVMeetingCenter::getDesktopShareAuth()
{
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const int seq = currentPlaySession();
    // Noted before the call, so that receiveSdkDatagram accepts the answer.
    m_lstShareAuthSessions.append(seq);
    CKvPlayerSdk::instance()->GetMeetingDesktopShareAuth(seq, u8(self.strDomainCode).c_str(),
                                                         u8(self.strUserTokenID).c_str(), baseInfo());
}

// ---- own media ----

void KVMeetingCenter::setMicroOn(bool on, bool byUser)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    // Without a running capture nothing changes, neither the flags nor the user's wish.
    if (!sdk->IsCaptureStarted(-1))
        return;
    if (on) {
        // Switching on always records the wish to speak, while switching off clears it only when
        // the user did it. A mute by the host thus leaves the value at 1, and the microphone can
        // return when the host allows it.
        m_nMicroOnByUser = 1;
        sdk->SetCaptureProperty(4, 1, 0, 1);
        setMediaFlags(m_nMediaFlags | 1);
    } else {
        if (byUser)
            m_nMicroOnByUser = 0;
        sdk->SetCaptureProperty(4, 0, 0, 1);
        // Clears bit 0 and leaves the camera's bit: 3 becomes 2.
        setMediaFlags(m_nMediaFlags & ~1);
    }
}

void KVMeetingCenter::setCameraOn(bool on)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    if (!sdk->IsCaptureStarted(-1))
        return;
    if (on) {
        sdk->SetCaptureProperty(5, 1, 0, 1);
        // The orientation is sent again with each switch-on, so a setting changed while the camera
        // was off takes effect.
        sdk->SetCaptureProperty(7, KVVideoSourceInfo::instance()->videoOrientation(), 0, 1);
        setMediaFlags(m_nMediaFlags | 2);
    } else {
        sdk->SetCaptureProperty(5, 0, 0, 1);
        setMediaFlags(m_nMediaFlags & ~2);
    }
}

void KVMeetingCenter::setMediaFlags(int flags)
{
    // The one place where the flags change: the server and the user interface hear of real changes
    // only, and setting the same value twice sends nothing.
    if (flags == m_nMediaFlags)
        return;
    m_nMediaFlags = flags;
    sendMicroUpdate(selfUser(), flags & 1, (flags >> 1) & 1);
    emit mediaFlagsChanged(m_nMediaFlags);
}

void KVMeetingCenter::sendSelfMediaStatus()
{
    sendMicroUpdate(selfUser(), m_nMediaFlags & 1, (m_nMediaFlags >> 1) & 1);
}

void KVMeetingCenter::sendMicroUpdate(const KVMeetingUserInfo &user, int micStatus, int cameraStatus)
{
    // Without a meeting nothing is sent. Flags set before the join are not lost, as onJoinAnswer
    // and the information answer read them from m_nMediaFlags.
    if (!m_meetingInfo.isValid())
        return;
    const int seq = currentPlaySession();
    KVMeetingMicroUpdateRequest request;
    request.nRequestSession = seq;
    request.strMeetingDomainCode = m_meetingInfo.strDomainCode;
    request.strMeetingID = m_meetingInfo.strMeetingID;
    request.strUserDomainCode = user.strUserDomainCode;
    request.strUserTokenID = user.strUserTokenID;
    request.bMicOn = micStatus != 0;
    request.bCameraOn = cameraStatus != 0;
    QByteArray json;
    request.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMicroUpdate, seq, json.constData());
}

void KVMeetingCenter::addScreenCaptureFilterWindow(quint32 id)
{
    if (id == 0)
        return;
    if (m_vecFilterWindows.contains(id))
        return;
    m_vecFilterWindows.append(id);
    // The SDK gets the complete list with each change, not the one window added. A zero id or one
    // already listed causes no call.
    CKvPlayerSdk::instance()->SetScreenCaptureFilterWins(
        std::vector<unsigned int>(m_vecFilterWindows.begin(), m_vecFilterWindows.end()), 2);
}

void KVMeetingCenter::removeScreenCaptureFilterWindow(quint32 id)
{
    if (id == 0)
        return;
    if (!m_vecFilterWindows.contains(id))
        return;
    // When the last window goes, the empty list is sent as well, which leaves the SDK without any
    // window to filter.
    m_vecFilterWindows.removeAll(id);
    CKvPlayerSdk::instance()->SetScreenCaptureFilterWins(
        std::vector<unsigned int>(m_vecFilterWindows.begin(), m_vecFilterWindows.end()), 2);
}

void KVMeetingCenter::applyScreenCaptureFilterWindows()
{
    if (m_vecFilterWindows.isEmpty())
        return;
    CKvPlayerSdk::instance()->SetScreenCaptureFilterWins(
        std::vector<unsigned int>(m_vecFilterWindows.begin(), m_vecFilterWindows.end()), 1);
}

// ---- custom meeting information ----

void KVMeetingCenter::setListenStatus(KVMeetingUserInfo userInfo, bool bStatus)
{
    if (!m_meetingInfo.isValid())
        return;
    // The stored text changes only when the server's status notice brings it back.
    sendCustomMeetingInfo(
        kvListenStatusArray(m_meetingInfo.strMeetingInfo, userInfo.strUserID, userInfo.strUserDomainCode, bStatus));
}

void KVMeetingCenter::sendCustomMeetingInfo(QString text)
{
    if (!m_meetingInfo.isValid())
        return;
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const int seq = currentPlaySession();
    KVCustomMeetingInfoUpdateRequest request;
    request.nRequestSession = seq;
    request.strMeetingDomainCode = m_meetingInfo.strDomainCode;
    request.strMeetingID = m_meetingInfo.strMeetingID;
    request.strUserDomainCode = self.strDomainCode;
    request.strUserTokenID = self.strUserTokenID;
    request.strMeetingInfo = text;
    QByteArray json;
    request.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kCustomMeetingInfo, seq, json.constData());
}

void KVMeetingCenter::applyCustomMeetingInfo()
{
    QList<int> changed;
    QString kept;
    // False leaves everything as it was. Otherwise `changed` holds indexes into the joined list,
    // so the list must not be sorted again before the loop below has used them.
    if (!kvApplyListenStatus(m_meetingInfo.strMeetingInfo, m_meetingInfo.lstJoinUser, changed, kept))
        return;
    const KVMeetingUserInfo self = selfUser();
    for (int i = 0; i < m_meetingInfo.lstJoinUser.size(); ++i) {
        const KVMeetingUserInfo &user = m_meetingInfo.lstJoinUser.at(i);
        if (changed.contains(i))
            emit meetingUserInfoChanged(KVMeetingUserInfo(user));
        if (user == self && m_meetingInfo.nListenStatus != user.nListenStatus) {
            // The own change is kept as a flag besides the signal, to be collected once through
            // takeInfoChangedFlag.
            m_meetingInfo.bListenStatusChanged = true;
            m_meetingInfo.nListenStatus = user.nListenStatus;
        }
    }
    m_meetingInfo.strMeetingInfo = kept;
}

// ---- roles and lists ----

void KVMeetingCenter::updateMeetUserInfo(QString strServiceCode, KVUserList userList)
{
    // Updates for a service other than the one of this meeting are ignored.
    if (strServiceCode != m_strServiceCode)
        return;
    // Known calling users are updated by id and domain; records of unknown users are not added.
    // The user's name and ids stay as they were.
    for (const KVUserInfo &record : userList) {
        if (record.strUserID.isEmpty())
            continue;
        for (KVUserInfo &entry : m_lstCallingUsers) {
            if (entry.strUserID != record.strUserID || entry.strDomainCode != record.strDomainCode)
                continue;
            entry.nServiceRoleType = record.nServiceRoleType;
            entry.strServiceRoleName = record.strServiceRoleName;
            entry.strHeaderImageUrl = record.strHeaderImageUrl;
            entry.nServiceAuth = record.nServiceAuth;
            entry.strRoleName = record.strRoleName;
            entry.nRoleType = record.nRoleType;
            KV_LOG(KV_LOG_INFO, "updateMeetUserInfo User:name:%s nRoleType:%d serviceRoleName:%s roleName:%s nAuth:%d",
                   entry.strUserName.toUtf8().constData(), entry.nServiceRoleType,
                   entry.strServiceRoleName.toUtf8().constData(), entry.strRoleName.toUtf8().constData(),
                   entry.nServiceAuth);
        }
    }
    std::sort(m_lstCallingUsers.begin(), m_lstCallingUsers.end(),
              [](const KVUserInfo &a, const KVUserInfo &b) { return a.nServiceRoleType < b.nServiceRoleType; });
    // Outside a meeting the new roles just wait in the calling list and are applied when a
    // meeting's information arrives.
    if (isInMeeting()) {
        KV_LOG(KV_LOG_INFO, "updateMeetUserInfo isJoinMeeting:true");
        updateMeetUserInfo();
        emit meetingInfoChanged();
    }
    KV_LOG(KV_LOG_INFO, "updateMeetUserInfo end");
}

// Carries the roles from the calling list over to both participant lists. Unlike the information
// answer it copies an empty role name too, so a role that was taken away disappears from the
// participant.
void KVMeetingCenter::updateMeetUserInfo()
{
    std::sort(m_lstCallingUsers.begin(), m_lstCallingUsers.end(),
              [](const KVUserInfo &a, const KVUserInfo &b) { return a.nServiceRoleType < b.nServiceRoleType; });
    KV_LOG(KV_LOG_INFO, "updateMeetUserInfo isJoinMeeting:true");
    for (const KVUserInfo &entry : m_lstCallingUsers) {
        for (KVMeetingUserInfo &user : m_meetingInfo.lstJoinUser) {
            if (user.strUserID == entry.strUserID && user.strUserDomainCode == entry.strDomainCode) {
                user.strServiceRoleName = entry.strServiceRoleName;
                user.nRoleType = entry.nServiceRoleType;
            }
        }
        for (KVMeetingUserInfo &user : m_meetingInfo.lstUnjoinUser) {
            if (user.strUserID == entry.strUserID && user.strUserDomainCode == entry.strDomainCode) {
                user.strServiceRoleName = entry.strServiceRoleName;
                user.nRoleType = entry.nServiceRoleType;
                KV_LOG(KV_LOG_INFO, "update Meeting unJoiningUser:name:%s nRoleType:%d serviceRoleName:%s",
                       user.strUserName.toUtf8().constData(), user.nRoleType,
                       user.strServiceRoleName.toUtf8().constData());
            }
        }
    }
    // The same order as after an information answer, role type and then sequence, here for both
    // lists because both may have got new role types.
    const auto byRole = [](const KVMeetingUserInfo &a, const KVMeetingUserInfo &b) {
        return a.nRoleType != b.nRoleType ? a.nRoleType < b.nRoleType : a.nSequence < b.nSequence;
    };
    std::sort(m_meetingInfo.lstJoinUser.begin(), m_meetingInfo.lstJoinUser.end(), byRole);
    std::sort(m_meetingInfo.lstUnjoinUser.begin(), m_meetingInfo.lstUnjoinUser.end(), byRole);
}

// Takes the unjoined users who are not in the calling list out of the meeting's list and returns
// them. With an empty calling list nothing is taken out; otherwise everybody would be.
KVMeetingUserList KVMeetingCenter::matchCallingUsers()
{
    KVMeetingUserList moved;
    if (m_lstCallingUsers.isEmpty())
        return moved;
    // The index moves on only when the entry stays: after removeAt the next entry has slid into
    // the same place and would be skipped.
    for (int i = 0; i < m_meetingInfo.lstUnjoinUser.size();) {
        const KVMeetingUserInfo &user = m_meetingInfo.lstUnjoinUser.at(i);
        const bool called = std::any_of(m_lstCallingUsers.begin(), m_lstCallingUsers.end(),
                                        [&](const KVUserInfo &c) { return c.strUserID == user.strUserID; });
        if (called) {
            ++i;
            continue;
        }
        moved.append(user);
        m_meetingInfo.lstUnjoinUser.removeAt(i);
    }
    return moved;
}

void KVMeetingCenter::setUserStreamState(QString key, int state)
{
    int &stored = m_mapUserStreamState[key];
    // State 0 is stored as 2 once the stream has been in state 1. The sequence 0, 1, 0, 0 is kept
    // as 0, 1, 2, 2, and a later 1 gives 1 again. After another value, such as 3, a 0 is stored as
    // 0.
    stored = (state == 0 && (stored == 1 || stored == 2)) ? 2 : state;
}

// An unknown key gives 0 and is entered in the map with that value.
int KVMeetingCenter::userStreamState(QString key) { return m_mapUserStreamState[key]; }
