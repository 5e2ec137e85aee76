// The talk-back capture parameters of KVMineInfo: the SDK's defaults for the stored video source,
// adjusted by the stored video, audio, play and crypto settings, handed to the SDK for the next
// talk-back capture. Kept apart from the login context so that its readers link without widgets.
#include "Jurisline/Model/KVMineInfo.h"

#include "Jurisline/Model/KVScreens.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <initializer_list>

namespace {

// The own name inside the overlay's text='...': escaped for drawtext's expansion, for the option
// list and for the graph's quotes, so a name with a quote, a colon or a percent sign is drawn as
// it is and never ends the text or adds an option.
QString overlayText(const QString &name)
{
    QString expand;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%'))
            expand += QLatin1Char('\\');
        expand += c;
    }
    QString option;
    for (const QChar c : expand) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char(':') || c.isSpace())
            option += QLatin1Char('\\');
        option += c;
    }
    option.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return option;
}

// The four encryption switches and their key text: the encryption flag, the call-id allocation,
// the network mode and the call type; the key text is the peer id.
void setTalkBackEncryption(CCapParameters &params)
{
    params.m_nEncrypt = 1;
    params.m_encrypt.m_nAllocCallID = 1;
    params.m_encrypt.m_nNetworkMode = 1;
    params.m_encrypt.m_nCallType = 1;
    params.m_encrypt.m_strPeerID.clear();
}

} // namespace

bool KVMineInfo::buildTalkBackCaptureParams(CCapParameters &params, int nTalkType, int nTalkOption)
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const int sourceType = video->videoSourceType();
    if (sourceType == 2)
        return false;
    params = CKvPlayerSdk::instance()->GetDefaultCaptureParams(sourceType, video->videoSourceCaptureLevel());
    // Media: 1 voice only, 3 audio and video. The option is the talk-back's preview window.
    params.m_nCaptureMedia = nTalkType == 1 ? 1 : 3;
    params.m_nValue3 = nTalkOption;
    for (CCapLayer *layer : {&params.m_publishLayer, &params.m_recordLayer})
        layer->m_nValue5 = video->videoSourceBitrateLevel();
    if (sourceType == 1) {
        for (CCapLayer *layer : {&params.m_publishLayer, &params.m_recordLayer})
            layer->m_nVideoCodec = 20;
        params.m_nCaptureType = 5;
        params.m_settings.m_nCameraIndex = 0;
    } else {
        for (CCapLayer *layer : {&params.m_publishLayer, &params.m_recordLayer})
            layer->m_nBitRate = video->videoSourceBitrate();
        params.m_nCaptureType = 1;
        params.m_settings.m_nCameraIndex = video->videoSourceValue().toInt();
    }
    if (KVPlayParamConfigInfo::instance()->fixedPlayMode() != 3)
        params.m_nCaptureType |= 0x40;
    if (video->dualStream())
        params.m_nCaptureType |= 0x2000;
    if (KVSecretSourceConfig::instance()->secretType() != 0)
        setTalkBackEncryption(params);
    params.m_settings.m_strOsdText =
        QStringLiteral("fontfile=DroidSans.ttf:fontcolor=white:fontsize=26:text='%1':box=1:boxcolor=black:alpha=0.8")
            .arg(overlayText(m_userInfo.strUserName))
            .toUtf8()
            .toStdString();
    const KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    params.m_settings.m_nMicIndex = audio->micID();
    params.m_settings.m_nAudioCodec = audio->audioEncoder();
    params.m_settings.m_nAgc = audio->enableAGC() ? 1 : 0;
    params.m_settings.m_nNs = audio->enableNS() ? 1 : 0;
    return true;
}

int KVMineInfo::prepareTalkBackCapture(int nTalkType, int nTalkOption)
{
    stopMineCapture();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    if (nTalkType == 0 && !video->hasVideoSource()) {
        KVScreens::instance()->showTip(tr("Tip"), tr("No video source available."), 5000, 1);
        return -1;
    }
    // An IP camera captures nothing here: the talk-back goes on without own capture.
    if (video->videoSourceType() == 2)
        return 0;
    CCapParameters params;
    if (!buildTalkBackCaptureParams(params, nTalkType, nTalkOption))
        return -1;
    CKvPlayerSdk::instance()->SetTalkBackCapturePara(params);
    return 0;
}
