#include "Jurisline/Model/KVPlayNotice.h"

#include "Jurisline/Model/SDK/KVPlayerInfo.h"

namespace {

// The record of type R, reset to its initial values, read from the text (its keys, its cap, its
// ERROR line). One record of each type is kept: a QObject made and dropped for every text costs
// about a tenth of what a tile spends on a message.
template <class R>
const R &readRecord(const QByteArray &datagram)
{
    static const R empty;
    static R record;
    record = empty;
    record.parse(datagram);
    return record;
}

KVPlayNotice readNotice(int nMsgType, const QByteArray &datagram)
{
    KVPlayNotice n;
    switch (nMsgType) {
    case KVPlayNotice::PlayStartRsp: {
        const auto &rsp = readRecord<KVPlayerPlayRsp>(datagram);
        n.nResultCode = rsp.nResultCode;
        n.strResult = rsp.strResultDescribe;
        n.nSession = rsp.m_nServiceSessionID;
        break;
    }
    case KVPlayNotice::PlayStopRsp: {
        const auto &rsp = readRecord<KVStopPlayerPlayRsp>(datagram);
        n.nResultCode = rsp.nResultCode;
        n.strResult = rsp.strResultDescribe;
        n.nSession = rsp.m_nServiceSessionID;
        break;
    }
    case KVPlayNotice::PlayTime: {
        const auto &notify = readRecord<KVPlayerPlayTime>(datagram);
        n.nSession = notify.m_nServiceSessionID;
        n.nPlayTime = notify.m_nPlayTime;
        break;
    }
    case KVPlayNotice::TotalTime: {
        const auto &notify = readRecord<KVPlayerTotalTime>(datagram);
        n.nSession = notify.m_nServiceSessionID;
        n.nStartTime = notify.m_nStartTime;
        n.nEndTime = notify.m_nEndTime;
        break;
    }
    case KVPlayNotice::CaptureStartRsp: {
        const auto &rsp = readRecord<KVStartCaptureRsp>(datagram);
        n.nResultCode = rsp.nResultCode;
        n.strResult = rsp.strResultDescribe;
        n.nMediaFlag = rsp.m_nMediaFlag;
        n.nCaptureScmID = rsp.m_nCaptureScmID;
        break;
    }
    case KVPlayNotice::VoiceActivity: {
        const auto &notify = readRecord<KVAudioVadNotify>(datagram);
        n.nSession = notify.m_nSessionId;
        n.nVadActivity = notify.m_nVadActivity;
        break;
    }
    case KVPlayNotice::StreamState: {
        const auto &notify = readRecord<KVPlayerStreamNotify>(datagram);
        n.nSession = notify.m_nSessionID;
        n.nAudioStat = notify.m_nAudioStat;
        n.nVideoStat = notify.m_nVideoStat;
        break;
    }
    default:
        break;
    }
    return n;
}

} // namespace

const KVPlayNotice &kvReadPlayNotice(int nMsgType, const QByteArray &datagram)
{
    static const KVPlayNotice none;
    switch (nMsgType) {
    case KVPlayNotice::PlayStartRsp:
    case KVPlayNotice::PlayStopRsp:
    case KVPlayNotice::PlayTime:
    case KVPlayNotice::TotalTime:
    case KVPlayNotice::CaptureStartRsp:
    case KVPlayNotice::VoiceActivity:
    case KVPlayNotice::StreamState:
        break;
    default:
        return none;
    }
    // The kept copy holds the text's shared data, which nobody can change or free meanwhile:
    // a text that shares it is the same text.
    static QByteArray lastText;
    static int lastType = 0;
    static KVPlayNotice lastNotice;
    if (lastType == nMsgType && lastText.isSharedWith(datagram))
        return lastNotice;
    lastNotice = readNotice(nMsgType, datagram);
    lastText = datagram;
    lastType = nMsgType;
    return lastNotice;
}
