#include "Jurisline/Model/KVSpeechTranscriberManager.h"

#include "platform/nls/nls.h"

KVSpeechTranscriberManager *KVSpeechTranscriberManager::instance()
{
    static KVSpeechTranscriberManager *manager = new KVSpeechTranscriberManager();
    return manager;
}

void KVSpeechTranscriberManager::startTokenThread()
{
    AlibabaNls::NlsClient::getInstance();
    m_bTokenThreadRunning = true;
}

void KVSpeechTranscriberManager::stopChannel(void *owner) { emit channelStopped(owner); }
