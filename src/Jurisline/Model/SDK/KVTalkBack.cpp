/*
 * Plays the two sides of a talk-back through the player SDK and follows the invited user's answer.
 * A window gets a session by its key, sets its role and copies a talk-back record in with
 * update(); startPlay() then opens a play for each side that has a token. An answer from
 * KVTalkBackManager fills the invited side of an existing session and starts or stops its plays.
 * The play number in each participant ties these steps together: 0 lets a play start, another
 * value is what stopping and muting address.
 */
#include "Jurisline/Model/SDK/KVTalkBack.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

namespace {

const int kSdkPlayUser = 8;
const int kPlayFlags = 0x200e;
const int kPlayAudioProperty = 3;
const int kCaptureMicProperty = 4;
const int kIpCameraSource = 2;

// By the answer's intercom value: 0 both, 1 audio only, 2 neither, other values leave both.
void applyIntercom(KVTalkBackParticipant &p, int nVoiceIntercom)
{
    switch (nVoiceIntercom) {
    case 0:
        p.nAudio = 1;
        p.nVideo = 1;
        break;
    case 1:
        p.nAudio = 1;
        p.nVideo = 0;
        break;
    case 2:
        p.nAudio = 0;
        p.nVideo = 0;
        break;
    default:
        break;
    }
}

} // namespace

KVTalkBackSession::KVTalkBackSession(const QString &key)
{
    const int at = key.indexOf(QLatin1Char('@'));
    nTalkbackID = key.left(at < 0 ? key.size() : at).toInt();
    strDomainCode = at < 0 ? KVMineInfo::instance()->strQELDomainCode : key.mid(at + 1);
}

KVTalkBackSession::~KVTalkBackSession()
{
    stopPlay();
}

void KVTalkBackSession::update(const KVTalkBackInfo &info)
{
    from.strDomainCode = info.strFromUserDomainCode;
    from.strTokenID = info.strFromUserTokenID;
    from.strUserID = info.strFromUserID;
    from.strName = info.strFromUserName;
    // Without an invited token the to side stays as it is, so a record that names no invited user
    // does not wipe what a peer's answer stored there.
    if (!info.strToUserTokenID.isEmpty()) {
        to.strDomainCode = info.strToUserDomainCode;
        to.strTokenID = info.strToUserTokenID;
        to.strUserID = info.strToUserID;
        to.strName = info.strToUserName;
        // The invited user's own value goes first: 0 turns both on even if the talk-back's value
        // is 1. With 1 here and 1 there the side gets audio only; with 1 here and 0 there its
        // flags stay.
        if (info.nToUserVoiceIntercom == 0) {
            to.nAudio = 1;
            to.nVideo = 1;
        } else if (info.nVoiceIntercom == 1 || info.nVoiceIntercom == 2) {
            applyIntercom(to, info.nVoiceIntercom);
        }
    }
    if (info.nVoiceIntercom == 0)
        nMediaMode = 2;
    else if (info.nVoiceIntercom == 1)
        nMediaMode = 0;
    // A from side without devices gets neither audio nor video, whatever the intercom value says.
    if (info.nNoneDevice == 1) {
        from.nAudio = 0;
        from.nVideo = 0;
    } else if (info.nVoiceIntercom == 0 || info.nVoiceIntercom == 1) {
        applyIntercom(from, info.nVoiceIntercom);
    }
}

bool KVTalkBackSession::isLoggedInUser(const KVTalkBackParticipant &p) const
{
    KVMineInfo *mine = KVMineInfo::instance();
    return p.strDomainCode == mine->strQELDomainCode && p.strUserID == mine->userInfo().strUserID;
}

// Can be called again at any time: a side that is already playing or has no token yet is skipped,
// so a later call starts just the side that was still waiting. With role 0 the own stream is not
// held back.
void KVTalkBackSession::startPlay()
{
    const bool ipCamera = KVVideoSourceInfo::instance()->videoSourceType() == kIpCameraSource;
    for (KVTalkBackParticipant *p : {&to, &from}) {
        if (p->strTokenID.isEmpty() || p->nPlaySession != 0)
            continue;
        // The own stream is not played back to its sender, unless it comes from an IP camera.
        if (nRole != 0 && !ipCamera && isLoggedInUser(*p))
            continue;
        startParticipant(*p);
    }
}

// The audio and video flags are read here, when the play starts. A later update() changes the
// fields but not a running play, so set them before startPlay().
void KVTalkBackSession::startParticipant(KVTalkBackParticipant &p)
{
    p.nPlaySession = currentPlaySession();
    CPlayParams params;
    params.m_nSessionID = p.nPlaySession;
    params.m_nPlayMode = kSdkPlayUser;
    params.m_nTSType = KVPlayParamConfigInfo::instance()->fixedPlayMode();
    params.m_strDomainCode = p.strDomainCode.toStdString();
    params.m_strUserTokenID = p.strTokenID.toStdString();
    params.m_strOptionText = p.strName.toStdString();
    params.m_hWnd = p.nWindow;
    params.m_bEnableVideo = p.nVideo;
    params.m_bEnableAudio = p.nAudio;
    params.m_fScale = 0;
    params.m_nStreamFlags = kPlayFlags;
    params.m_nOption1 = p.nDisplay;
    params.m_bOption = KVPlayParamConfigInfo::instance()->aecmEnable();
    params.m_nAudioOutputDevice = KVAudioSourceInfo::instance()->audioDeviceIndex();
    CKvPlayerSdk::instance()->StartPlayMedia(&params);
}

// Setting the number back to 0 makes a second call harmless, which the destructor relies on, and
// lets startPlay() open the side again.
void KVTalkBackSession::stopPlay()
{
    for (KVTalkBackParticipant *p : {&from, &to}) {
        if (p->nPlaySession == 0)
            continue;
        CKvPlayerSdk::instance()->StopPlayBySessionID(p->nPlaySession);
        p->nPlaySession = 0;
    }
}

// Toggles and returns the new state, 1 for muted. While the remote side is not playing nothing
// changes and the stored state is returned.
int KVTalkBackSession::setMute()
{
    KVTalkBackParticipant &p = remote();
    if (p.nPlaySession == 0)
        return p.nMuted;
    p.nMuted = p.nMuted ? 0 : 1;
    CKvPlayerSdk::instance()->SetPlayProperty(kPlayAudioProperty, p.nPlaySession, p.nMuted, 0);
    return p.nMuted;
}

int KVTalkBackSession::setMicBanned()
{
    KVTalkBackParticipant &p = own();
    p.nMuted = p.nMuted ? 0 : 1;
    // The SDK gets the opposite of the stored flag: banned (1) is sent as 0. No play number is
    // involved, so this works before any play has started.
    CKvPlayerSdk::instance()->SetCaptureProperty(kCaptureMicProperty, p.nMuted ? 0 : 1, 0, 1);
    return p.nMuted;
}

// Gives the other party, by the same rule as remote(), which a const method cannot call. With role
// 0 that is the from side.
void KVTalkBackSession::toUserInfo(KVUserInfo &user) const
{
    const KVTalkBackParticipant &p = nRole == 1 ? to : from;
    user.clear();
    user.strDomainCode = p.strDomainCode;
    user.strUserID = p.strUserID;
    user.strUserName = p.strName;
    user.strUserTokenID = p.strTokenID;
}

KVTalkBack *KVTalkBack::instance()
{
    static KVTalkBack engine;
    return &engine;
}

KVTalkBack::KVTalkBack()
{
    connect(KVTalkBackManager::instance(), &KVTalkBackManager::talkbackPeerStatusNotify, this,
            &KVTalkBack::talkbackPeerStatusNotify);
}

KVTalkBack::~KVTalkBack()
{
    disconnect();
    // Each session's destructor stops its plays, so the SDK is still called at this point.
    qDeleteAll(m_sessions);
    m_sessions.clear();
}

KVTalkBackSession *KVTalkBack::session(const QString &key)
{
    // operator[] inserts a null pointer for a new key, and the reference lets the new session be
    // stored in that same slot.
    KVTalkBackSession *&s = m_sessions[key];
    if (s == nullptr)
        s = new KVTalkBackSession(key);
    return s;
}

// An unknown key is harmless: take() gives null and deleting null does nothing. Pointers obtained
// earlier from session() are invalid afterwards.
void KVTalkBack::removeSession(const QString &key)
{
    delete m_sessions.take(key);
}

bool KVTalkBack::isTalking() const
{
    for (const KVTalkBackSession *s : m_sessions)
        if (s->nRole != 0)
            return true;
    return false;
}

void KVTalkBack::talkbackPeerStatusNotify(KVNotifyPeerUserOption peer)
{
    if (peer.nIsAgree == 5)
        return;
    // value() looks up without inserting, so an answer for an unknown talk-back creates no
    // session.
    KVTalkBackSession *s = m_sessions.value(peer.key());
    if (s == nullptr)
        return;
    // An answer means that this client sent the invitation, so the to side becomes the remote one.
    s->nRole = 1;
    s->to.strDomainCode = peer.strToUserDomainCode;
    s->to.strTokenID = peer.strToUserTokenID;
    s->to.strUserID = peer.strToUserID;
    s->to.strName = peer.strToUserName;
    if (peer.nIsAgree == 1) {
        // Must come before startPlay(), which reads the flags. An answer without an intercom value
        // carries -1 and keeps the flags already set.
        applyIntercom(s->to, peer.nVoiceIntercom);
        s->startPlay();
    } else {
        s->stopPlay();
    }
}
