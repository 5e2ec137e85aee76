#include "Jurisline/Model/KVSpeechTranscriberManager.h"

#include "Jurisline/Model/KVUserInfo.h"
#include "platform/nls/nls.h"

#include <utility>

KVSpeechTranscriberManager::KVSpeechTranscriberManager()
{
    connect(this, &KVSpeechTranscriberManager::sigRelease, this, &KVSpeechTranscriberManager::release);
}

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

bool KVSpeechTranscriberManager::addChannel(KVUserInfo *owner, const QString &channelId)
{
    if (!owner || m_channels.contains(channelId))
        return false;
    m_channels.insert(channelId, owner);
    return true;
}

void KVSpeechTranscriberManager::meetingTranscriberSetting(ErrorCallback onError) { m_onError = std::move(onError); }

void KVSpeechTranscriberManager::release()
{
    // The owners belong to KVMineInfo::joinChannelUsers; only the references go.
    m_channels.clear();
    m_onError = nullptr;
}

void KVSpeechTranscriberManager::audioSink(const unsigned char *, int, void *) {}
