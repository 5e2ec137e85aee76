/*
 * Turns the record at the head of m_lstPlayInfo into a media session of the player SDK. startPlay
 * and restartPlay stop what runs, stamp a session id into the record and call playNext, which
 * picks a road, fills in its parameters and starts the media. A user record without a token sends
 * a capture request instead, and receiveTransPipeMsg starts the media once the answer is accepted.
 * Until then a non-zero m_captureMsg.nMsgSessionID marks the wait.
 */
#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVCaptureCommand.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/meeting/KVPlayPannelShared.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QJsonObject>

using namespace kvplay;

namespace {

// The option flags of channel plays (the jitter buffer and the audio bit 2 among them), the
// device-source option and the transcoding base of user plays.
constexpr int kPlayFlags = 0x200E;
constexpr int kDeviceSourceOption = 1;
constexpr int kTranscodingBase = 2;

} // namespace

// Counts only while the IP camera is the video source. Without the empty check, a record with no
// user id would match while the own id is empty too.
bool KVPlayPannel::isOwnPreview(const KVPlayInformation &info) const
{
    return info.m_strUserID == KVMineInfo::instance()->userInfo().strUserID && !info.m_strUserID.isEmpty() &&
           KVVideoSourceInfo::instance()->videoSourceType() == kIpCameraSource;
}

// The own preview is tested first, so one without a token is played directly instead of sending a
// capture request. CaptureAnswer is not returned here; receiveTransPipeMsg passes it to fillRoad
// itself.
KVPlayPannel::Road KVPlayPannel::roadOf(const KVPlayInformation &info) const
{
    if (isOwnPreview(info))
        return Road::OwnPreview;
    if (info.m_nPlayType == kUserPlay && info.m_playParams.m_strUserTokenID.empty())
        return Road::CaptureRequest;
    if (info.m_nPlayType == kChannelPlay)
        return Road::Channel;
    return Road::User;
}

void KVPlayPannel::fillRoad(Road road, KVPlayInformation &info) const
{
    CPlayParams &p = info.m_playParams;
    const KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const KVMineInfo *mine = KVMineInfo::instance();
    // What every road sets: the play mode, the echo switch and how the picture fills the window.
    p.m_nTSType = play->fixedPlayMode();
    const bool fromSettings = road == Road::User || road == Road::CaptureAnswer;
    p.m_bOption = fromSettings ? play->aecmEnable() : false;
    p.m_nOption1 = fromSettings ? int(m_nFillMode) : play->stretchType();
    switch (road) {
    case Road::User:
        p.m_nTranscodingParam1 = 0;
        p.m_nTranscodingParam2 = kTranscodingBase;
        p.m_nAudioOutputDevice = KVAudioSourceInfo::instance()->audioDeviceIndex();
        break;
    case Road::CaptureAnswer:
        // The transcoding call at the end of playNext is not reached on this road, so the level
        // goes into the start parameters.
        p.m_nTranscodingParam1 = m_nTranscodingLevel;
        p.m_nAudioOutputDevice = KVAudioSourceInfo::instance()->audioDeviceIndex();
        break;
    case Road::Channel:
    case Road::OwnPreview:
        p.m_nStreamFlags = kPlayFlags;
        p.m_nPlayMode = kSdkPlayService;
        p.m_nOption2 = kDeviceSourceOption;
        p.m_strServerIp = mine->strQelIP.toStdString();
        p.m_nServerPort = mine->nQelPort;
        if (road == Road::Channel) {
            p.m_bEnableVideo = 1;
            p.m_bEnableAudio = 1;
            // A channel's record carries its chosen stream code already and no identifier; a
            // participant played as a channel is named by its identifier.
            if (!info.m_strUserID.isEmpty())
                p.m_strUrl = info.m_strUserID.toStdString();
        } else {
            // With the session source flag set the video is off, matching prepare, which then
            // gives the session no window.
            p.m_bEnableVideo = video->sessionSourceFlag() ? 0 : 1;
            // Bit 2 of 0x200E is set (0xE is binary 1110), so this gives 1 and audio starts
            // enabled; playNext mutes the preview right after the start.
            p.m_bEnableAudio = (kPlayFlags >> 2) & 1;
            p.m_strUrl = video->videoSourceValue().toStdString();
        }
        break;
    case Road::CaptureRequest:
        break;
    }
}

// Must run after stopRunning: it overwrites m_nSessionID, by which the old session is stopped. The
// chosen speed is put in here, so a restart keeps it. With bName false the record's option text
// stays as it was.
void KVPlayPannel::prepare(KVPlayInformation &info, int seconds, bool bName)
{
    CPlayParams &p = info.m_playParams;
    // The own stream drawn by the capture session itself gets no window.
    const bool own = !info.m_strUserID.isEmpty() && info.m_strUserID == KVMineInfo::instance()->userInfo().strUserID;
    p.m_hWnd = own && KVVideoSourceInfo::instance()->sessionSourceFlag() ? 0 : static_cast<intptr_t>(renderWinId());
    p.m_nUrlSeqNo = currentPlaySession();
    p.m_nSessionID = currentPlaySession();
    m_nSessionID = p.m_nSessionID;
    p.m_nStartTime = seconds;
    p.m_bOption = false;
    p.m_fScale = float(m_nSpeed);
    if (bName)
        p.m_strOptionText = info.m_strName.toUtf8().toStdString();
}

// Leaves status and queue alone; the callers go on to playNext, which sets PlayInit. A stop the
// SDK already took is not asked for twice.
void KVPlayPannel::stopRunning()
{
    // A capture request awaiting its answer has started no session.
    if (m_captureMsg.nMsgSessionID != 0) {
        m_captureMsg.nMsgSessionID = 0;
        return;
    }
    if (isPlaying() && !m_lstPlayInfo.isEmpty() && m_nSessionID > 0 && m_nStopAskedSession != m_nSessionID)
        CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
}

// An invalid record returns -1 before the running session is touched. Otherwise the id is returned
// even if the SDK refused the start or a capture answer is still awaited; a failure is told by
// playStatusChanged.
int KVPlayPannel::startPlay(KVPlayInformation params)
{
    if (!params.isValid())
        return -1;
    KVPlayInformation info = params;
    // The running session's answers would no longer match: it is stopped under its own id.
    stopRunning();
    prepare(info, 0, true);
    m_lstPlayInfo.clear();
    m_lstPlayInfo.append(info);
    m_bOwnPlay = true;
    playNext();
    return m_nSessionID;
}

// Unlike startPlay this keeps the records queued behind the head. A user record that got its token
// from a capture answer still holds it, so no second request is sent.
int KVPlayPannel::restartPlay(int seconds)
{
    if (m_lstPlayInfo.isEmpty())
        return -1;
    KVPlayInformation info = m_lstPlayInfo.first();
    stopRunning();
    prepare(info, seconds, false);
    m_lstPlayInfo.first() = info;
    playNext();
    return m_nSessionID;
}

void KVPlayPannel::playNext()
{
    if (m_lstPlayInfo.isEmpty())
        return;
    KVPlayInformation &info = m_lstPlayInfo.first();
    CPlayParams &p = info.m_playParams;
    // A record queued by hand may have no session yet; its answers are matched under its own.
    if (p.m_nSessionID <= 0)
        p.m_nSessionID = currentPlaySession();
    m_nSessionID = p.m_nSessionID;
    // An answer to an earlier request must not be taken for this record's.
    m_captureMsg.nMsgSessionID = 0;
    setWinStatus(PlayInit);
    emit playItemChanged();
    // The signal's receivers may have changed the queue.
    if (m_lstPlayInfo.isEmpty())
        return;
    // The head is fetched anew here and below, since the receivers may have replaced the record
    // that info refers to.
    const Road road = roadOf(m_lstPlayInfo.first());
    switch (road) {
    case Road::CaptureRequest:
        sendCaptureRequest(m_lstPlayInfo.first());
        return;
    case Road::Channel:
        m_nMediaFlags = 0;
        m_pRenderWidget->setMediaFlags(0);
        break;
    default:
        break;
    }
    KVPlayInformation &r = m_lstPlayInfo.first();
    fillRoad(road, r);
    if (road == Road::User)
        takeMediaFlags(r.m_playParams);
    else if (road == Road::OwnPreview)
        m_pRenderWidget->setMediaFlags(m_nMediaFlags);
    const int base = r.m_playParams.m_nTranscodingParam2;
    if (!startMedia(r.m_playParams))
        return;
    if (road == Road::OwnPreview)
        muteOwnPreview();
    if (KVVideoSourceInfo::instance()->playTranscoding() && m_nTranscodingLevel != 0)
        setProperty(kPropTranscoding, m_nSessionID, base, m_nTranscodingLevel);
}

void KVPlayPannel::takeMediaFlags(const CPlayParams &params)
{
    m_nMediaFlags = (params.m_bEnableVideo == 1 ? 2 : 0) | (params.m_bEnableAudio == 1 ? 1 : 0);
    m_pRenderWidget->setMediaFlags(m_nMediaFlags);
}

// True means only that the SDK took the request; Playing is set by the start answer. On false,
// setWinStatus may have dropped the head and started the next record, so callers must not touch
// the record afterwards.
bool KVPlayPannel::startMedia(const CPlayParams &params)
{
    if (CKvPlayerSdk::instance()->StartPlayMedia(&params))
        return true;
    // No answer comes for a refused start: it fails now.
    KV_LOG(KV_LOG_ERROR, "Session(%d) play start failed(%d): %s", params.m_nSessionID, -1, "refused");
    setWinStatus(PlayFailed);
    return false;
}

// The same id is kept, written into the text and given to the SDK, so both the delivery answer and
// the user's reply can be matched. The record's own session id is left for the media start.
void KVPlayPannel::sendCaptureRequest(KVPlayInformation &info)
{
    const KVUserInfo &own = KVMineInfo::instance()->userInfo();
    m_captureMsg.nMsgSessionID = currentPlaySession();
    m_captureMsg.strUserDomainCode = QString::fromStdString(info.m_playParams.m_strDomainCode);
    m_captureMsg.strUserID = info.m_strUserID;
    m_captureMsg.nImportant = 0;
    m_captureMsg.nGroupType = 0;
    m_captureMsg.strMsg = kvCaptureRequestText(own, m_captureMsg.nMsgSessionID);
    QByteArray json;
    m_captureMsg.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMsgToUser, m_captureMsg.nMsgSessionID, json.constData());
}

void KVPlayPannel::receiveTransPipeMsg(const KVUserCommonMsgReq &msg)
{
    // Only while an answer is awaited: every tile gets every chat line.
    if (m_captureMsg.nMsgSessionID == 0 || m_lstPlayInfo.isEmpty() || m_lstPlayInfo.first().m_nPlayType != kUserPlay)
        return;
    KVPlayInformation &info = m_lstPlayInfo.first();
    const KVCaptureAnswer verdict = kvCheckCaptureAnswer(msg, m_captureMsg.strUserDomainCode, m_captureMsg.strUserID,
                                                         m_captureMsg.nMsgSessionID);
    if (verdict == KVCaptureAnswer::Other)
        return;
    const QJsonObject &envelope = msg.envelope();
    // The wait goes on after a rejected answer: nMsgSessionID stays set, so a later valid one
    // still starts the play.
    if (verdict == KVCaptureAnswer::Rejected) {
        const auto text = [&envelope](const char *key) {
            const QJsonValue v = envelope.value(QLatin1String(key));
            return (v.isString() ? v.toString() : QString()).toUtf8();
        };
        KV_LOG(KV_LOG_ERROR, "From domainCode(%s) userId(%s) sessionId(%s) force start capture invalid ",
               text("fromUserDomain").constData(), text("fromUserId").constData(), text("sessionID").constData());
        return;
    }
    // Cleared before the start: further answers are ignored, and stopPlay then stops the session
    // instead of just giving up the request.
    m_captureMsg.nMsgSessionID = 0;
    const QJsonValue token = envelope.value(QLatin1String("fromUserTokenId"));
    info.m_playParams.m_strUserTokenID = (token.isString() ? token.toString() : QString()).toStdString();
    takeMediaFlags(info.m_playParams);
    fillRoad(Road::CaptureAnswer, info);
    startMedia(info.m_playParams);
}
