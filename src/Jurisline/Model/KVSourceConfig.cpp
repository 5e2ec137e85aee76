#include "Jurisline/Model/KVSourceConfig.h"

#include "Jurisline/KVUtils.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "Jurisline/Model/KVDeviceInfo.h"

namespace {

QString channelConfigKey(const KVDeviceChannelInfo &channel)
{
    return QStringLiteral("%1-%2-%3").arg(channel.strDomainCode, channel.strDeviceCode, channel.strChannelCode);
}

} // namespace

KVVideoSourceInfo *KVVideoSourceInfo::instance()
{
    static KVVideoSourceInfo info;
    return &info;
}

void KVVideoSourceInfo::refreshCameraList()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    const int session = currentPlaySession();
    sdk->SetUserUseIPC(session, "", 0);
    if (m_nVideoSourceType == 2)
        sdk->SetUserUseIPC(session, m_strVideoSourceValue.toUtf8().constData(), 1);
    if (m_nVideoSourceType == 0) {
        // No stored camera (a fresh install) is no camera: it must not pass for camera 0, or a
        // machine with a camera would keep an empty choice and never capture.
        bool stored = false;
        const int wanted = m_strVideoSourceValue.toInt(&stored);
        const QByteArray text = QString::fromUtf8(QByteArray::fromStdString(sdk->GetCameraList())).toLatin1();
        const QJsonArray cameras = QJsonDocument::fromJson(text).object().value(QLatin1String("deviceList")).toArray();
        bool found = false;
        bool haveFirst = false;
        int first = 0;
        for (const QJsonValue &camera : cameras) {
            const QJsonValue id = camera.toObject().value(QLatin1String("nID"));
            if (!id.isDouble())
                continue;
            if (!haveFirst) {
                haveFirst = true;
                first = id.toInt();
            }
            if (stored && id.toInt() == wanted) {
                found = true;
                break;
            }
        }
        if (!found && haveFirst)
            m_strVideoSourceValue = QString::number(first);
    }
    sdk->SetCaptureProperty(1, m_bVideoSourceQos ? 1 : 0, 0, 1);
}

KVAudioSourceInfo *KVAudioSourceInfo::instance()
{
    static KVAudioSourceInfo info;
    return &info;
}

KVPlayParamConfigInfo *KVPlayParamConfigInfo::instance()
{
    static KVPlayParamConfigInfo info;
    return &info;
}

int KVPlayParamConfigInfo::streamTypeFor(const KVDeviceChannelInfo &channel) const
{
    return m_channelStreamTypes.value(channelConfigKey(channel), m_nStreamType);
}

void KVPlayParamConfigInfo::setChannelStreamType(const KVDeviceChannelInfo &channel, int type)
{
    m_channelStreamTypes.insert(channelConfigKey(channel), type);
}

KVSecretSourceConfig *KVSecretSourceConfig::instance()
{
    static KVSecretSourceConfig info;
    return &info;
}

bool KVVideoSourceInfo::hasVideoSource() const
{
    switch (m_nVideoSourceType) {
    case 0: {
        const std::string text = CKvPlayerSdk::instance()->GetCameraList();
        const QJsonValue cameras = QJsonDocument::fromJson(QByteArray::fromStdString(text))
                                       .object()
                                       .value(QLatin1String("deviceList"));
        const int wanted = m_strVideoSourceValue.toInt();
        for (const QJsonValue &camera : cameras.toArray()) {
            const QJsonValue id = camera.toObject().value(QLatin1String("nID"));
            if (id.isDouble() && id.toInt() == wanted)
                return true;
        }
        return false;
    }
    case 1:
        return true;
    case 2:
        return !m_strVideoSourceValue.isEmpty();
    default:
        return false;
    }
}
