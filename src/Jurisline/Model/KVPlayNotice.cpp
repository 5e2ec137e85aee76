#include "Jurisline/Model/KVPlayNotice.h"

#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"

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
    case KVSdkMsg::kPlayStartAnswer: {
        const auto &rsp = readRecord<KVPlayerPlayRsp>(datagram);
        n.nResultCode = rsp.nResultCode;
        n.strResult = rsp.strResultDescribe;
        n.nSession = rsp.m_nServiceSessionID;
        break;
    }
    case KVSdkMsg::kPlayStopAnswer: {
        const auto &rsp = readRecord<KVStopPlayerPlayRsp>(datagram);
        n.nResultCode = rsp.nResultCode;
        n.strResult = rsp.strResultDescribe;
        n.nSession = rsp.m_nServiceSessionID;
        break;
    }
    case KVSdkMsg::kPlayTime: {
        const auto &notify = readRecord<KVPlayerPlayTime>(datagram);
        n.nSession = notify.m_nServiceSessionID;
        n.nPlayTime = notify.m_nPlayTime;
        break;
    }
    case KVSdkMsg::kPlayTotalTime: {
        const auto &notify = readRecord<KVPlayerTotalTime>(datagram);
        n.nSession = notify.m_nServiceSessionID;
        n.nStartTime = notify.m_nStartTime;
        n.nEndTime = notify.m_nEndTime;
        break;
    }
    case KVSdkMsg::kCaptureStartAnswer: {
        const auto &rsp = readRecord<KVStartCaptureRsp>(datagram);
        n.nResultCode = rsp.nResultCode;
        n.strResult = rsp.strResultDescribe;
        n.nMediaFlag = rsp.m_nMediaFlag;
        n.nCaptureScmID = rsp.m_nCaptureScmID;
        break;
    }
    case KVSdkMsg::kVoiceActivity: {
        const auto &notify = readRecord<KVAudioVadNotify>(datagram);
        n.nSession = notify.m_nSessionId;
        n.nVadActivity = notify.m_nVadActivity;
        break;
    }
    case KVSdkMsg::kStreamState: {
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
    case KVSdkMsg::kPlayStartAnswer:
    case KVSdkMsg::kPlayStopAnswer:
    case KVSdkMsg::kPlayTime:
    case KVSdkMsg::kPlayTotalTime:
    case KVSdkMsg::kCaptureStartAnswer:
    case KVSdkMsg::kVoiceActivity:
    case KVSdkMsg::kStreamState:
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
