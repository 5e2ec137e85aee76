#include "Jurisline/Model/KVSourceConfig.h"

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

KVSecretSourceConfig *KVSecretSourceConfig::instance()
{
    static KVSecretSourceConfig info;
    return &info;
}
