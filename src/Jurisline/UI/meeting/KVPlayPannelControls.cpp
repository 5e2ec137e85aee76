#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVPlayPannelShared.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

using namespace kvplay;

void KVPlayPannel::setProperty(int type, int session, int value, int extra)
{
    CKvPlayerSdk::instance()->SetPlayProperty(type, session, value, extra);
}

void KVPlayPannel::muteOwnPreview()
{
    m_nVolume = 0;
    setProperty(kPropMute, m_lstPlayInfo.first().m_playParams.m_nSessionID, 1);
}

void KVPlayPannel::stopPlay()
{
    if (m_lstPlayInfo.isEmpty() || m_nSessionID <= 0)
        return;
    // Waiting for a capture answer, nothing plays yet: the request is given up.
    if (m_captureMsg.nMsgSessionID != 0) {
        m_captureMsg.nMsgSessionID = 0;
        setWinStatus(PlayStop);
        return;
    }
    // A session that ended (its stop answer, a failed start, a refused stop) or whose stop the
    // SDK already took is gone from the SDK: asking again would only be refused as unknown.
    if (m_nPlayStatus == PlayStop || m_nStopAskedSession == m_nSessionID)
        return;
    const int code = CKvPlayerSdk::instance()->StopPlayBySessionID(m_nSessionID);
    if (code == 0)
        m_nStopAskedSession = m_nSessionID;
    else {
        KV_LOG(KV_LOG_ERROR, "Stop play session(%d) failed(code: %d).", m_nSessionID, code);
        setWinStatus(PlayStop);
    }
}

void KVPlayPannel::pause(bool bPause)
{
    if (m_lstPlayInfo.isEmpty() || !isPlaying())
        return;
    setWinStatus(bPause ? PlayPause : Playing);
    setProperty(kPropPause, m_nSessionID, bPause ? 1 : 0);
}

void KVPlayPannel::skipToPlay(int seconds)
{
    if (m_lstPlayInfo.isEmpty())
        return;
    if (m_nPlayStatus == Playing)
        setProperty(kPropSeek, m_nSessionID, seconds);
    else
        restartPlay(seconds);
}

void KVPlayPannel::setMute(bool bMute)
{
    if (m_lstPlayInfo.isEmpty() || bMute == isMute())
        return;
    KVPlayInformation &info = m_lstPlayInfo.first();
    // The record's audio switch is the mute state: a restart keeps it.
    info.m_playParams.m_bEnableAudio = bMute ? 0 : 1;
    if (isPlaying()) {
        if (isOwnPreview(info)) {
            muteOwnPreview();
        } else {
            setProperty(kPropMute, m_nSessionID, bMute ? 1 : 0);
            if (!bMute)
                setProperty(kPropVolume, m_nSessionID, m_nVolume);
        }
    }
    emit muteStatusChanged(isMute());
}

void KVPlayPannel::setVolume(int nVolume)
{
    nVolume = qBound(0, nVolume, 100);
    if (nVolume == m_nVolume)
        return;
    m_nVolume = nVolume;
    if (isPlaying() && !m_lstPlayInfo.isEmpty()) {
        if (isOwnPreview(m_lstPlayInfo.first()))
            muteOwnPreview();
        else
            setProperty(kPropVolume, m_nSessionID, m_nVolume);
    }
    emit volumeValueChanged(m_nVolume);
}

void KVPlayPannel::setSpeed(KVPlayPannel::SpeedType nSpeed)
{
    if (nSpeed == m_nSpeed)
        return;
    m_nSpeed = nSpeed;
    if (isPlaying() && !m_lstPlayInfo.isEmpty())
        setProperty(kPropSpeed, m_nSessionID, int(m_nSpeed));
    emit playSpeedChanged(int(m_nSpeed));
}

void KVPlayPannel::setFillMode(KVPlayPannel::VideoMode mode)
{
    if (mode == m_nFillMode)
        return;
    m_nFillMode = mode;
    if (isPlaying() && !m_lstPlayInfo.isEmpty())
        setProperty(kPropFill, m_nSessionID, int(m_nFillMode));
}

void KVPlayPannel::setTranscodingLevel(int nLevel)
{
    if (nLevel == m_nTranscodingLevel)
        return;
    m_nTranscodingLevel = nLevel;
    // Turning transcoding off always goes through.
    if (nLevel != 0 && !KVVideoSourceInfo::instance()->playTranscoding())
        return;
    if (isPlaying() && !m_lstPlayInfo.isEmpty())
        setProperty(kPropTranscoding, m_nSessionID, m_lstPlayInfo.first().m_playParams.m_nTranscodingParam2, nLevel);
}

void KVPlayPannel::reset()
{
    stopPlay();
    m_captureMsg.nMsgSessionID = 0;
    m_lstPlayInfo.clear();
    // The stop answer would find no record any more: the panel is stopped now.
    setWinStatus(PlayStop);
}
