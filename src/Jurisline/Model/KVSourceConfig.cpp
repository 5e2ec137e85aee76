#include "Jurisline/Model/KVSourceConfig.h"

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
