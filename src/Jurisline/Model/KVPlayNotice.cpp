#include "Jurisline/Model/KVPlayNotice.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

constexpr int kLoggedTextBytes = 1024;

const char *whatOf(int nMsgType)
{
    switch (nMsgType) {
    case KVPlayNotice::PlayStartRsp:
        return "Parse player play response";
    case KVPlayNotice::PlayStopRsp:
        return "Parse player stop play response";
    case KVPlayNotice::CaptureStartRsp:
        return "Parse start capture  response";
    case KVPlayNotice::VoiceActivity:
        return "Parse audio vad notify";
    default:
        return "Parse player notify stream status response";
    }
}

KVPlayNotice readNotice(int nMsgType, const QByteArray &datagram)
{
    KVPlayNotice n;
    QString reason;
    QJsonObject top;
    if (datagram.size() > kKVPlayNoticeMaxBytes) {
        reason = QStringLiteral("text of %1 bytes is too long").arg(datagram.size());
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(datagram, &error);
        if (error.error != QJsonParseError::NoError)
            reason = error.errorString();
        else
            top = doc.object();
    }
    if (!reason.isEmpty()) {
        CKvPlayerSdk::instance()->QvfLog(1, KV_LOG_ERROR, ", %s,%d: %s(%s) error:%s", kvNoPathFileName(__FILE__),
                                         __LINE__, whatOf(nMsgType),
                                         kvMaskSecrets(datagram.left(kLoggedTextBytes)).constData(),
                                         reason.toUtf8().constData());
        return n;
    }
    switch (nMsgType) {
    case KVPlayNotice::PlayStartRsp:
    case KVPlayNotice::PlayStopRsp:
        kvReadInt(top, QLatin1String("m_nCode"), n.nResultCode);
        kvReadText(top, QLatin1String("m_strResult"), n.strResult);
        kvReadInt(top, QLatin1String("m_nServiceSessionID"), n.nSession);
        break;
    case KVPlayNotice::CaptureStartRsp:
        kvReadInt(top, QLatin1String("m_nResultCode"), n.nResultCode);
        kvReadText(top, QLatin1String("m_strResultDsc"), n.strResult);
        kvReadInt(top, QLatin1String("m_nMediaFlag"), n.nMediaFlag);
        kvReadInt(top, QLatin1String("m_nCaptureScmID"), n.nCaptureScmID);
        break;
    case KVPlayNotice::VoiceActivity:
        kvReadInt(top, QLatin1String("m_nSessionId"), n.nSession);
        kvReadInt(top, QLatin1String("m_nVadActivity"), n.nVadActivity);
        break;
    case KVPlayNotice::StreamState:
        kvReadInt(top, QLatin1String("m_nSessionID"), n.nSession);
        kvReadInt(top, QLatin1String("m_nAudioStat"), n.nAudioStat);
        kvReadInt(top, QLatin1String("m_nVideoStat"), n.nVideoStat);
        break;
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
