/*
 * Carries talk-back requests to the SDK and brings the answers back as signals. A request takes a
 * number from currentPlaySession(), files its record in m_pendingRequests under it and only then
 * calls the SDK, because receiveSdkDatagram() drops replies whose number has no record. A list
 * takes two rounds: finished() reads the HTTP list and asks for the details of its entries through
 * getTalkbackInfo(), and listStep() joins the answers into m_assembledList. The list is signalled
 * once m_awaitedListKeys is empty or m_gatherTimer fires.
 */
#include "Jurisline/Model/SDK/KVTalkBackManager.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/HTTP_JSON/KVTalkBackListGet.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/SDK/KVTalkBack.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QNetworkReply>

namespace {

const int kIpCameraSource = 2;

// Asked afresh at each use, so a change of video source counts from the next request on.
bool isIpCameraSource()
{
    return KVVideoSourceInfo::instance()->videoSourceType() == kIpCameraSource;
}

CTalkBackInfo sdkTalkBack(const QString &domainCode, int id)
{
    CTalkBackInfo info;
    info.m_strDomainCode = domainCode.toStdString();
    info.m_nID = id;
    return info;
}

} // namespace

KVTalkBackManager *KVTalkBackManager::instance()
{
    static KVTalkBackManager manager;
    return &manager;
}

KVTalkBackManager::KVTalkBackManager()
{
    connect(&m_network, &QNetworkAccessManager::finished, this, &KVTalkBackManager::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVTalkBackManager::receiveSdkDatagram);
    // Single shot, since one time-out ends one gathering; finished() starts it again for the next
    // list.
    m_gatherTimer.setSingleShot(true);
    connect(&m_gatherTimer, &QTimer::timeout, this, &KVTalkBackManager::endGatheringOnTimeout);
}

KVTalkBackManager::~KVTalkBackManager()
{
    // Without arguments this cuts only what is connected to this object's own signals. The
    // connections it receives from others end with QObject's destructor.
    disconnect();
}

// A record already filed under the same session number is replaced.
void KVTalkBackManager::registerPending(int session, const KVTalkBackInfo &info)
{
    m_pendingRequests.insert(session, info);
}

// Files the record, prepares the capture and sends the invitation, in that order. The number
// returned is the one talkbackStartResult later carries, so a caller can match the two.
int KVTalkBackManager::startTalkback(const KVUserInfo &peer, int nInviteStyle, int nVoiceIntercom, int previewWindow)
{
    KVMineInfo *mine = KVMineInfo::instance();
    const int session = currentPlaySession();
    // operator[] creates the entry and the reference fills it in place, so the record is complete
    // in the map before StartTalking() can bring a reply.
    KVTalkBackInfo &info = m_pendingRequests[session];
    info.strToUserDomainCode = peer.strDomainCode;
    info.strToUserID = peer.strUserID;
    info.strToUserName = peer.strUserName;
    info.strToUserTokenID = peer.strUserTokenID;
    info.strTalkbackName = (nVoiceIntercom != 0 ? tr("voice TalkBack from %1 to %2") : tr("video TalkBack from %1 to %2"))
                               .arg(mine->userInfo().strUserName, peer.strUserName);
    info.strTalkbackDesc = QStringLiteral("TQ voice call");
    info.strTalkbackDomainCode = mine->strQELDomainCode;
    info.nVoiceIntercom = nVoiceIntercom;
    info.nMode = 1;
    info.nStatus = 1;
    info.nNoneDevice = 0;
    info.nInviteStyle = nInviteStyle;
    const bool ipCamera = isIpCameraSource();
    // The record names the inviting side only for this source; otherwise its strFrom fields keep
    // their defaults.
    if (ipCamera) {
        info.strFromUserDomainCode = mine->strQELDomainCode;
        info.strFromUserID = mine->userInfo().strUserID;
        info.strFromUserName = mine->userInfo().strUserName;
        info.strFromUserTokenID = mine->userInfo().strUserTokenID;
    }
    // The capture comes before the invitation: when it cannot be prepared, StartTalking() is not
    // called and the peer hears nothing.
    if (mine->prepareTalkBackCapture(nVoiceIntercom, previewWindow) != 0)
        return -1;

    CTalkParams params;
    params.m_strDomainCode = mine->strQELDomainCode.toStdString();
    params.m_strTalkbackName = info.strTalkbackName.toStdString();
    params.m_strTalkbackDesc = "TQ";
    params.m_nTalkbackMode = 1;
    params.m_nRecord = 1;
    params.m_nInviteStyle = nInviteStyle;
    CToUserInfo to;
    to.m_strDomainCode = peer.strDomainCode.toStdString();
    to.m_strUserID = peer.strUserID.toStdString();
    to.m_strUserName = peer.strUserName.toStdString();
    params.m_lstToUser.push_back(to);
    params.m_nNoneDevice = 0;
    params.m_nVoiceIntercom = nVoiceIntercom;
    // The SDK is asked to capture only when the source is not the IP camera: source 2 gives 0, any
    // other gives 1.
    params.m_nNeedCapture = ipCamera ? 0 : 1;
    CKvPlayerSdk::instance()->StartTalking(session, params);
    return session;
}

// Every path files the record and sends exactly one JudgeJoinTalking(), so a refusal is answered
// too and its reply can still arrive as talkbackJoinResult. The return value only tells whether
// agreement was sent, not whether the join succeeded.
int KVTalkBackManager::joinTalkback(const KVTalkBackInfo &talkBackInfo, int nIsAgree, int nVoiceIntercom,
                                    int previewWindow)
{
    const int session = currentPlaySession();
    registerPending(session, talkBackInfo);
    CJoinTalkBackInfo join;
    join.m_strDomainCode = talkBackInfo.strTalkbackDomainCode.toStdString();
    join.m_nTalkbackID = talkBackInfo.nTalkbackID;
    join.m_nNeedCapture = 1;
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    // A refusal goes out before the media address is set and the capture prepared, as it needs
    // neither.
    if (nIsAgree == 0) {
        join.m_nNeedCapture = 0;
        sdk->JudgeJoinTalking(session, join, 0, talkBackInfo.nVoiceIntercom);
        return -1;
    }
    CGetMediaAddrInfo addr;
    addr.m_strDomainCode = join.m_strDomainCode;
    addr.m_nID = join.m_nTalkbackID;
    addr.m_nType = 0;
    sdk->SetServerMediaAddr(addr);
    // Consent turns into a refusal here: the answer sent carries 0 instead of nIsAgree, so the
    // invitation does not stay unanswered.
    if (KVMineInfo::instance()->prepareTalkBackCapture(nVoiceIntercom, previewWindow) != 0) {
        join.m_nNeedCapture = 0;
        sdk->JudgeJoinTalking(session, join, 0, talkBackInfo.nVoiceIntercom);
        return -1;
    }
    // Still an agreement, only without capture by the SDK. This comes after the preparation, which
    // runs for this source as well.
    if (isIpCameraSource()) {
        join.m_nNeedCapture = 0;
        KV_LOG(KV_LOG_INFO, "nNeedCapture set to 0, captureType:%d, nLocalCaptured:%d",
               KVVideoSourceInfo::instance()->videoSourceType(), int(sdk->IsCaptureStarted(-1)));
    }
    KV_LOG(KV_LOG_INFO,
           "pcClient-Schedule-JudgeJoinTalking,sid:%d, tbID:%d, nIsAgree:%d, nNeedCapture:%d, nVoiceIntercom:%d", session,
           join.m_nTalkbackID, nIsAgree, join.m_nNeedCapture, talkBackInfo.nVoiceIntercom);
    sdk->JudgeJoinTalking(session, join, nIsAgree, talkBackInfo.nVoiceIntercom);
    return 0;
}

void KVTalkBackManager::quitTalkback(QString key)
{
    // The key reads id@domain and is split at the first '@': "17@abc" gives at = 2, ID 17 and
    // domain "abc". A key without '@' is ignored before anything is stopped or sent. An ID that is
    // not a number becomes 0, as toInt() does on failure.
    const int at = key.indexOf(QLatin1Char('@'));
    if (at < 0)
        return;
    KVMineInfo::instance()->stopMineCapture();
    const int session = currentPlaySession();
    const CTalkBackInfo info = sdkTalkBack(key.mid(at + 1), key.left(at).toInt());
    // Registered so that the quit reply finds its record.
    KVTalkBackInfo record;
    record.strTalkbackDomainCode = key.mid(at + 1);
    record.nTalkbackID = info.m_nID;
    registerPending(session, record);
    CKvPlayerSdk::instance()->QuitTalking(session, info);
    // The local session goes at once, without waiting for the reply. The reply therefore relies on
    // the record filed above and not on the session.
    KVTalkBack::instance()->removeSession(key);
}

// Removes the user held as the session's from side. Unlike quitTalkback(), it takes the ID and
// domain from the stored session instead of splitting the key, and leaves the local capture
// running.
void KVTalkBackManager::kickTalkbackUser(const QString &key)
{
    if (!key.contains(QLatin1Char('@')))
        return;
    // A copy of its own, so the key stays valid to the end even if the caller's string changes or
    // goes away during the calls below.
    const QString sessionKey = key;
    KVTalkBackSession *s = KVTalkBack::instance()->session(sessionKey);
    const int session = currentPlaySession();
    const CTalkBackInfo info = sdkTalkBack(s->strDomainCode, s->nTalkbackID);
    // Registered so that the removal reply finds its record.
    KVTalkBackInfo record;
    record.strTalkbackDomainCode = s->strDomainCode;
    record.nTalkbackID = s->nTalkbackID;
    record.strFromUserDomainCode = s->from.strDomainCode;
    record.strFromUserID = s->from.strUserID;
    record.strFromUserName = s->from.strName;
    record.strFromUserTokenID = s->from.strTokenID;
    registerPending(session, record);
    // These arrays own the bytes that constData() points to, so they have to live until
    // KickTalkbackUser() returns.
    const QByteArray domain = s->from.strDomainCode.toLocal8Bit();
    const QByteArray user = s->from.strUserID.toLocal8Bit();
    CKvPlayerSdk::instance()->KickTalkbackUser(session, info, domain.constData(), user.constData());
    // Last, because s is read up to here and the record has to be filled from it first.
    KVTalkBack::instance()->removeSession(sessionKey);
}

// Serves callers who want one talk-back as well as the list gathering. The record passed in is
// more than a lookup key: listStep() takes it back as the base of the finished list entry.
int KVTalkBackManager::getTalkbackInfo(const KVTalkBackInfo &talkBackInfo)
{
    const int session = currentPlaySession();
    registerPending(session, talkBackInfo);
    CKvPlayerSdk::instance()->GetTalkbackInfo(session,
                                              sdkTalkBack(talkBackInfo.strTalkbackDomainCode, talkBackInfo.nTalkbackID));
    return session;
}

// Returns before anything has arrived. finished() reads the session number back from the reply,
// and the outcome comes through talkbackListResult.
int KVTalkBackManager::getTalkbackList()
{
    KVTalkBackListGetRequest request;
    kvPostRequest(&m_network, request, KVTalkBackListGetRequest::listUrl());
    return request.nRequestSession;
}

bool KVTalkBackManager::isIdle() const
{
    return KVTalkBack::instance()->isTalking();
}

void KVTalkBackManager::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    // Relies on the talk-back message numbers lying between these two; other SDK traffic on the
    // same signal stops here.
    if (nMsgType < KVSdkMsg::kTalkBackStartAnswer || nMsgType > KVSdkMsg::kTalkBackSpeakSetNotify)
        return;
    const bool pending = m_pendingRequests.contains(nSession);
    // Notices come first and return from this switch. They are not answers to a request made here,
    // so they are signalled whether or not the session number is pending.
    switch (nMsgType) {
    case KVSdkMsg::kTalkBackInviteNotify: {
        KVTalkBackInfo info;
        info.parse(datagram);
        emit talkbackInviteNotify(info);
        return;
    }
    case KVSdkMsg::kTalkBackPeerAnswer:
        emit talkbackPeerStatusNotify(KVNotifyPeerUserOption(datagram));
        return;
    case KVSdkMsg::kTalkBackStatusNotify: {
        KVTalkBackDetailInfo detail;
        detail.parse(datagram);
        emit talkbackStatusNotify(detail);
        return;
    }
    case KVSdkMsg::kTalkBackKickNotify: {
        KVTalkBackInfo info;
        info.parse(datagram);
        emit talkbackKickNotify(info);
        return;
    }
    case KVSdkMsg::kTalkBackSpeakSetNotify:
        emit talkbackSelfSpeakSetNotify(KVTalkbackNotifyUserSpeakSet(datagram));
        return;
    default:
        break;
    }
    // From here on only replies count. The cases below remove the record, so a second reply under
    // the same number ends here as well.
    if (!pending)
        return;
    switch (nMsgType) {
    case KVSdkMsg::kTalkBackStartAnswer: {
        const KVStartTalkBackResponse reply(datagram);
        KVTalkBackInfo &record = m_pendingRequests[nSession];
        // A reply of -1 brings no ID, so the record keeps the one it had: 17 stays 17 after -1 and
        // becomes 42 after 42. The domain code is taken from the reply in both cases.
        if (reply.nTalkbackID != -1)
            record.nTalkbackID = reply.nTalkbackID;
        record.strTalkbackDomainCode = reply.strTalkbackDomainCode;
        // record refers into the map and dies with remove(), so the signal needs a copy. Removing
        // before emitting also means that a directly connected slot finds the request already
        // closed.
        const KVTalkBackInfo copy(record);
        m_pendingRequests.remove(nSession);
        emit talkbackStartResult(nSession, reply.nResultCode, copy);
        return;
    }
    case KVSdkMsg::kTalkBackDetailsAnswer: {
        KVTalkBackDetailInfo detail;
        detail.parse(datagram);
        const int result = KVCommonResponse(datagram).nResultCode;
        // Sent for details requested by the list gathering too, so listeners must expect session
        // numbers they did not ask for.
        emit talkbackInfoResult(nSession, result, detail);
        // Has to run before the removal, since listStep() reads the pending record of this
        // session.
        listStep(nSession, detail);
        m_pendingRequests.remove(nSession);
        return;
    }
    case KVSdkMsg::kTalkBackJoinAnswer:
    case KVSdkMsg::kTalkBackQuitAnswer:
    case KVSdkMsg::kTalkBackKickAnswer:
    case KVSdkMsg::kTalkBackObserverAnswer:
    case KVSdkMsg::kTalkBackSpeakSetAnswer: {
        const int result = KVCommonResponse(datagram).nResultCode;
        // take() closes the request before any signal goes out and leaves a copy for it.
        const KVTalkBackInfo record(m_pendingRequests.take(nSession));
        if (nMsgType == KVSdkMsg::kTalkBackJoinAnswer)
            emit talkbackJoinResult(result, record);
        else if (nMsgType == KVSdkMsg::kTalkBackQuitAnswer)
            emit talkbackQuitResult(result, record);
        else if (nMsgType == KVSdkMsg::kTalkBackKickAnswer)
            emit talkbackKickResult(result, record);
        else if (nMsgType == KVSdkMsg::kTalkBackSpeakSetAnswer)
            emit talkbackSpeakSetResult(result, record);
        else {
            if (result != 0)
                KV_LOG(KV_LOG_ERROR, "Enable or disable talkback(%s) listen failed...",
                       record.strTalkbackName.toUtf8().constData());
            emit talkbackObserverResult(result, record);
        }
        return;
    }
    default:
        return;
    }
}

// Adds one talk-back to the list being gathered. Details whose key is not awaited are passed over:
// those asked for singly, a second answer for the same talk-back, or ones arriving after the
// time-out.
void KVTalkBackManager::listStep(int nSession, const KVTalkBackDetailInfo &detail)
{
    if (m_awaitedListKeys.isEmpty())
        return;
    const QString key = detail.key();
    if (!m_awaitedListKeys.contains(key))
        return;
    const int listSession = m_awaitedListKeys.take(key);
    // The base is the server's list entry that getTalkbackInfo() filed; the details then overwrite
    // both parties, the voice setting and the recordings. Fields not set below keep the values of
    // the list.
    KVTalkBackInfo record(m_pendingRequests.value(nSession));
    const KVTalkBackUser &from = detail.initiator();
    const KVTalkBackUser &to = detail.invitee();
    record.strFromUserDomainCode = from.strUserDomainCode;
    record.strFromUserID = from.strUserID;
    record.strFromUserName = from.strUserName;
    record.strFromUserTokenID = from.strUserTokenID;
    record.strToUserDomainCode = to.strUserDomainCode;
    record.strToUserID = to.strUserID;
    record.strToUserName = to.strUserName;
    record.strToUserTokenID = to.strUserTokenID;
    record.nToUserVoiceIntercom = to.nVoiceIntercom;
    record.nVoiceIntercom = detail.nVoiceIntercom;
    record.listRecordInfo = detail.listRecordInfo;
    m_assembledList.append(record);
    // The last awaited key completes the list. Its entries stand in the order in which the details
    // arrived, which need not be that of the server's list.
    if (m_awaitedListKeys.isEmpty()) {
        m_gatherTimer.stop();
        emit talkbackListResult(listSession, 0, m_assembledList);
    }
}

// Delivers what has arrived, with result code 0, so a receiver cannot tell a shortened list by the
// code. With 3 records assembled and 2 keys still awaited, the log reads "3 of 5".
void KVTalkBackManager::endGatheringOnTimeout()
{
    if (m_awaitedListKeys.isEmpty())
        return;
    KV_LOG(KV_LOG_ERROR, "talk back list details timed out: %d of %d arrived", int(m_assembledList.size()),
           int(m_assembledList.size() + m_awaitedListKeys.size()));
    // Cleared before the signal, so that late details no longer find their key and add nothing to
    // a list already delivered.
    m_awaitedListKeys.clear();
    emit talkbackListResult(m_nGatherSession, 0, m_assembledList);
}

void KVTalkBackManager::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    if (reply->request().url() == KVTalkBackListGetRequest::listUrl()) {
        if (reply->error() != QNetworkReply::NoError) {
            KV_LOG(KV_LOG_ERROR, "talk back list get http error: %s", reply->errorString().toUtf8().constData());
            // The network error itself serves as the result code. It cannot be taken for success,
            // because NoError is 0 and was ruled out above.
            emit talkbackListResult(session, reply->error(), KVTalkBackList());
        } else {
            const KVTalkBackListGetResponse list(reply->readAll());
            if (list.nResultCode != 0) {
                KV_LOG(KV_LOG_ERROR, "talk back list get error: %s", list.strResultDescribe.toUtf8().constData());
                emit talkbackListResult(session, list.nResultCode, list.lstTalkbackInfo);
            } else {
                // The total goes out ahead of the entries, and also when there are none.
                emit talkbackSearchTotalSize(session, list.nTotalSize);
                // With no details to wait for, listStep() would never run, so the empty list is
                // signalled right away.
                if (list.lstTalkbackInfo.isEmpty()) {
                    emit talkbackListResult(session, list.nResultCode, list.lstTalkbackInfo);
                } else {
                    // Both are emptied so that records gathered for an earlier list do not enter
                    // this one.
                    m_awaitedListKeys.clear();
                    m_assembledList.clear();
                    // The keys are all entered before the first details request. With three
                    // talk-backs asked for one by one as they were entered, an early first answer
                    // would empty the map and deliver a list of one. A key that occurs twice is
                    // awaited once.
                    for (const KVTalkBackInfo &record : list.lstTalkbackInfo)
                        m_awaitedListKeys.insert(record.key(), session);
                    m_nGatherSession = session;
                    // One time-out covers the whole gathering, not each request; start() on a
                    // running timer begins it anew.
                    m_gatherTimer.start(kvRequestTimeoutMs());
                    for (const KVTalkBackInfo &record : list.lstTalkbackInfo)
                        getTalkbackInfo(record);
                }
            }
        }
    }
    // Deferred because this runs inside the reply's own finished signal, where Qt forbids deleting
    // it directly.
    reply->deleteLater();
}
