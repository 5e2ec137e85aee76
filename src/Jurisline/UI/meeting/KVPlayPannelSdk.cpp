/*
 * Feeds the SDK's messages into the panel's play state. receiveSdkDatagram drops message types and
 * sessions that do not concern the panel and turns start and stop answers into a status for
 * setWinStatus. That method tells the widget and the listeners, updates the render window and,
 * after a stop or failure, moves the queue on through playNext, so one answer can start the next
 * session before the call returns.
 */
#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/UI/meeting/KVPlayPannelShared.h"

using namespace kvplay;

void KVPlayPannel::receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kPlayStartAnswer:
    case KVSdkMsg::kPlayStopAnswer:
    case KVSdkMsg::kPlayTime:
    case KVSdkMsg::kPlayTotalTime:
    case KVSdkMsg::kStreamState:
        break;
    case KVSdkMsg::kMsgToUserAnswer:
        // The delivery answer of the own capture request.
        if (m_captureMsg.nMsgSessionID != 0 && nSession == m_captureMsg.nMsgSessionID && !m_lstPlayInfo.isEmpty() &&
            m_lstPlayInfo.first().m_nPlayType == kUserPlay) {
            const KVCommonResponse answer(datagram);
            // A zero result only means delivery: the request stays open until receiveTransPipeMsg
            // gets the user's answer.
            if (answer.nResultCode != 0) {
                KV_LOG(KV_LOG_ERROR, "Force user start capture failed(%s)...",
                       answer.strResultDescribe.toUtf8().constData());
                // Cleared first: setWinStatus may start the next record, and clearing afterwards
                // would wipe that record's request id.
                m_captureMsg.nMsgSessionID = 0;
                setWinStatus(PlayFailed);
            }
        }
        return;
    default:
        return;
    }
    if (m_nSessionID <= 0)
        return;
    // A copy: the handling below may call out before it is done with the fields.
    const KVPlayNotice n = kvReadPlayNotice(nMsgType, datagram);
    // After a restart from session 7 to 8, a late stop answer for 7 ends here and cannot stop 8.
    if (n.nSession != m_nSessionID)
        return;
    if (nMsgType == KVSdkMsg::kStreamState) {
        setMediaFlags((n.nVideoStat == 1 ? 2 : 0) | (n.nAudioStat == 1 ? 1 : 0));
        return;
    }
    if (m_lstPlayInfo.isEmpty())
        return;
    switch (nMsgType) {
    case KVSdkMsg::kPlayStartAnswer:
        if (n.nResultCode != 0) {
            KV_LOG(KV_LOG_ERROR, "Session(%d) play start failed(%d): %s", m_nSessionID, n.nResultCode,
                   n.strResult.toUtf8().constData());
            setWinStatus(PlayFailed);
            return;
        }
        setWinStatus(Playing);
        if (m_lstPlayInfo.isEmpty())
            return;
        // Volume and fill mode chosen before the session played were only stored, so they are sent
        // now.
        if (isOwnPreview(m_lstPlayInfo.first()))
            muteOwnPreview();
        else
            setProperty(kPropVolume, m_nSessionID, m_nVolume);
        setProperty(kPropFill, m_nSessionID, int(m_nFillMode));
        break;
    case KVSdkMsg::kPlayStopAnswer:
        if (n.nResultCode != 0)
            KV_LOG(KV_LOG_ERROR, "Session(%d) play stop failed(%d): %s", m_nSessionID, n.nResultCode,
                   n.strResult.toUtf8().constData());
        setWinStatus(PlayStop);
        break;
    case KVSdkMsg::kPlayTime:
        emit playSecondChanged(n.nPlayTime);
        break;
    case KVSdkMsg::kPlayTotalTime:
        emit playTimeInfoChanged(n.nStartTime, n.nEndTime);
        break;
    default:
        break;
    }
}

void KVPlayPannel::setWinStatus(KVPlayPannel::PlayStatus nStatus)
{
    if (nStatus == m_nPlayStatus)
        return;
    m_pRenderWidget->setWinStatus(nStatus);
    m_nPlayStatus = nStatus;
    emit playStatusChanged(nStatus);
    // A failure is only announced, then kept as PlayStop, so the queue moves on below as after a
    // stop.
    if (m_nPlayStatus == PlayFailed)
        m_nPlayStatus = PlayStop;
    update();
    if (nStatus == PlayInit) {
        m_pRenderWidget->setLoading(m_pLoadingMovie);
        runLoading(true);
    } else {
        m_pRenderWidget->setLoading(nullptr);
        runLoading(false);
    }
    // Cut before the window is mapped for a new session.
    updateRenderShape();
    followRenderWindow();
    // The last record stays as head, so restartPlay can play it again.
    if (m_nPlayStatus == PlayStop && m_lstPlayInfo.size() > 1) {
        m_lstPlayInfo.removeFirst();
        playNext();
    }
}

void KVPlayPannel::setMediaFlags(int nFlags)
{
    if (nFlags == m_nMediaFlags)
        return;
    // From 3 to 2 only audio changes (3 ^ 2 = 1, bit 2 clear), so no repaint; from 3 to 1 video
    // does.
    const bool videoChanged = ((nFlags ^ m_nMediaFlags) & 2) != 0;
    m_nMediaFlags = nFlags;
    m_pRenderWidget->setMediaFlags(nFlags);
    if (videoChanged)
        update();
    emit mediaFlagsChanged(nFlags);
}
