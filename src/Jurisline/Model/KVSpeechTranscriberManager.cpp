/*
 * Turns meeting audio into numbered text lines: it fetches an access token on a worker thread,
 * feeds PCM packets to one recognition channel per source and passes the results on. Audio goes
 * from audioDataCallback through inputAudioData to the channel with the matching user pointer, and
 * needs an open gate and a held token. Results return through slotAppendSpeechTranscriberResult,
 * which numbers finished sentences and stores the count. The mutex guards the channel list, which
 * audio threads search while the GUI thread changes it. slotRelease ends a meeting; until it has
 * run, a stopped source cannot register again.
 */
#include "Jurisline/Model/KVSpeechTranscriberManager.h"

#include "Jurisline/KVDefine.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSpeechTranscriberThread.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "platform/nls/nls.h"

#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include <climits>

namespace {

// Reads the stored settings over the defaults of a fresh config, so a missing model folder or
// token lifetime keeps the recogniser's own value. The application key comes back through appKey
// because the config has no place for it.
AlibabaNls::RecogniserConfig recogniserSettings(QString *appKey)
{
    QSettings store{QLatin1String(KV_ORGANIZATION_DOMAIN), QLatin1String(KV_APPLICATION_NAME)};
    AlibabaNls::RecogniserConfig config;
    config.modelDir =
        store.value(QStringLiteral("Speech/ModelDir"), QString::fromStdString(config.modelDir)).toString().toStdString();
    config.grammar = store.value(QStringLiteral("Speech/Grammar")).toString().toStdString();
    // Clamped to 1..16: a stored 40 gives 16, and a text that is no number converts to 0 and gives
    // 1.
    config.decoders = qBound(1, store.value(QStringLiteral("Speech/Decoders"), 2).toInt(), 16);
    config.tokenLifetimeS = qMax(1, store.value(QStringLiteral("Speech/TokenLifetime"), config.tokenLifetimeS).toInt());
    *appKey = store.value(QStringLiteral("Speech/AppKey")).toString();
    return config;
}

// Compares field by field. A setting added to recogniserSettings must be added here too, or a
// change to it alone would never reach the recogniser.
bool sameConfig(const AlibabaNls::RecogniserConfig &a, const AlibabaNls::RecogniserConfig &b)
{
    return a.modelDir == b.modelDir && a.grammar == b.grammar && a.decoders == b.decoders &&
           a.tokenLifetimeS == b.tokenLifetimeS;
}

} // namespace

// Makes one request and returns, so the thread ends and the same object can be started again. The
// flag and the generation are written before start(), while the thread is not running, so they
// need no lock.
void KVSpeechTranscribeTokenThread::run() { m_pManager->requestToken(m_bRenew, m_nGeneration); }

// Creates the manager on first use. A QObject belongs to the thread that creates it, so the first
// call has to come from the GUI thread for the slots and the renewal timer to run there.
KVSpeechTranscriberManager *KVSpeechTranscriberManager::instance()
{
    static QMutex creation;
    static std::atomic<KVSpeechTranscriberManager *> manager{nullptr};
    // The atomic pointer lets calls after the first, such as one per audio packet, skip the mutex.
    // The second check under the mutex stops two racing first calls from making two managers.
    if (KVSpeechTranscriberManager *made = manager.load())
        return made;
    QMutexLocker g(&creation);
    if (!manager.load())
        manager = new KVSpeechTranscriberManager();
    return manager.load();
}

KVSpeechTranscriberManager::KVSpeechTranscriberManager()
{
    m_pTokenThread = new KVSpeechTranscribeTokenThread(this);
    m_pRenewTimer = new QTimer(this);
    // Fires once per token; slotTokenObtained starts it again with the life of the new one.
    m_pRenewTimer->setSingleShot(true);
    connect(m_pRenewTimer, &QTimer::timeout, this, &KVSpeechTranscriberManager::slotRenewToken);
    init();
}

void KVSpeechTranscriberManager::init()
{
    m_onError = nullptr;
    m_strToken.clear();
    m_nExpireTime = 0;
    m_bActive = false;
    m_bTokenValid = false;
    m_bTokenRequestRunning = false;
    m_bOpen = false;
    // The recogniser's log goes to the client's data folder, not to whatever folder the client runs in.
    const QByteArray logFile = QDir(documentsPath()).filePath(QStringLiteral("log-recognizer.txt")).toLocal8Bit();
    if (AlibabaNls::NlsClient::getInstance(true)->setLogConfig(logFile.constData(), AlibabaNls::LogInfo, 10) == -1)
        KV_LOG(lcJurislineModel, "set log failed.");
    qRegisterMetaType<SPEECH_TRANSCRIBER_RESULT_S>("SPEECH_TRANSCRIBER_RESULT_S");
    // The signals pass the result by non-const reference, and a lookup by type name treats the
    // spelling with the ampersand as a name of its own.
    qRegisterMetaType<SPEECH_TRANSCRIBER_RESULT_S>("SPEECH_TRANSCRIBER_RESULT_S&");
    // With the default connection type a call from the manager's own thread runs the slot at once,
    // so the channel is registered when addChannel returns; from another thread it is queued.
    connect(this, &KVSpeechTranscriberManager::sigAddChannel, this, &KVSpeechTranscriberManager::slotAddChannel);
    connect(this, &KVSpeechTranscriberManager::sigRelease, this, &KVSpeechTranscriberManager::slotRelease);
    // Emitted on the token thread. Queueing moves the work to the manager's thread, the only one
    // that may start or stop the renewal timer.
    connect(this, &KVSpeechTranscriberManager::sigTokenObtained, this, &KVSpeechTranscriberManager::slotTokenObtained,
            Qt::QueuedConnection);
    connect(this, &KVSpeechTranscriberManager::sigTokenFailed, this, &KVSpeechTranscriberManager::slotTokenFailed,
            Qt::QueuedConnection);
}

// Runs before each token request, so changed settings take effect without a restart. The
// recogniser is touched only when a value differs; the application key is refreshed either way and
// goes to channels made afterwards.
void KVSpeechTranscriberManager::readRecogniserSettings()
{
    const AlibabaNls::RecogniserConfig config = recogniserSettings(&m_strAppKey);
    if (!sameConfig(config, AlibabaNls::NlsClient::recogniserConfig()))
        AlibabaNls::NlsClient::setRecogniserConfig(config);
}

QString KVSpeechTranscriberManager::token() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_strToken;
}

bool KVSpeechTranscriberManager::isTokenRequestRunning() const
{
    // The thread marks its request only once it runs: a thread started but not yet scheduled
    // counts too.
    return m_bTokenRequestRunning || m_pTokenThread->isRunning();
}

void KVSpeechTranscriberManager::startTokenThread()
{
    if (isTokenRequestRunning() || m_bTokenValid)
        return;
    readRecogniserSettings();
    m_bRenewing = false;
    m_pTokenThread->m_bRenew = false;
    m_pTokenThread->m_nGeneration = m_nGeneration;
    m_pTokenThread->start();
}

// Reached from the renewal timer and from a channel whose token was refused. When several channels
// are refused together, the first call starts the request and the others find it running.
void KVSpeechTranscriberManager::slotRenewToken()
{
    if (isTokenRequestRunning())
        return;
    readRecogniserSettings();
    m_bRenewing = m_bTokenValid;
    m_pTokenThread->m_bRenew = true;
    m_pTokenThread->m_nGeneration = m_nGeneration;
    m_pTokenThread->start();
}

void KVSpeechTranscriberManager::requestToken(bool renew, int generation)
{
    if (m_bTokenValid && !renew)
        return;
    bool idle = false;
    // Claims the request. The flag is not cleared here but in slotTokenObtained or
    // slotTokenFailed, so each exit below must emit one of their signals, or no further request
    // could start before a release.
    if (!m_bTokenRequestRunning.compare_exchange_strong(idle, true))
        return;
    AlibabaNlsCommon::NlsToken request;
    request.setAccessKeyId(std::string());
    request.setKeySecret(std::string());
    if (request.applyNlsToken() == -1) {
        KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom GenerateToken failed error:%s", request.getErrorMsg());
        emit sigTokenFailed(QString::fromUtf8(request.getErrorMsg()), generation);
        return;
    }
    const QString token = QString::fromUtf8(request.getToken());
    if (token.isEmpty()) {
        KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom GenerateToken failed");
        // The empty text marks a failure without a message: slotTokenFailed resets the token but
        // does not call the error callback.
        emit sigTokenFailed(QString(), generation);
        return;
    }
    // The token itself is a secret: it goes to no log line.
    KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom GenerateToken success");
    emit sigTokenObtained(token, request.getExpireTime(), generation);
}

void KVSpeechTranscriberManager::slotTokenObtained(QString token, quint32 expire, int generation)
{
    m_bTokenRequestRunning = false;
    // For example, a request started in generation 3 is answered after a release made it 4: the
    // token is ignored and no timer starts.
    if (generation != m_nGeneration)
        return; // answer of a request made before the release
    m_bRenewing = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_strToken = token;
        m_nExpireTime = expire;
        // Running channels get the new token too, including those registered before a token was
        // there, which started with an empty one.
        for (KVSpeechTranscriberThread *channel : m_channels) {
            if (channel->token() != token)
                channel->setToken(token);
        }
        loadCounterLocked();
    }
    m_bTokenValid = true;
    // Renewed at 90 % of its life.
    const qint64 life = qint64(expire) - AlibabaNlsCommon::NlsToken::now();
    // Seconds times 1000 times 0.9 is life * 900: 3600 s left gives 3240000 ms, or 54 minutes. A
    // token already expired gives 1 ms, and a life above about 24 days is capped to fit the
    // timer's int.
    const qint64 renewMs = qBound<qint64>(1, life * 900, INT_MAX);
    m_pRenewTimer->start(kvScaledMs(int(renewMs)));
}

// Drops the held token, also when only its renewal failed; inputAudioData then refuses packets
// until a token is obtained. No retry is scheduled here.
void KVSpeechTranscriberManager::slotTokenFailed(QString text, int generation)
{
    m_bTokenRequestRunning = false;
    if (generation != m_nGeneration)
        return;
    m_bRenewing = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_strToken.clear();
        m_nExpireTime = 0;
    }
    m_bTokenValid = false;
    if (!text.isEmpty() && m_onError)
        m_onError(0, text);
}

// Sets the number of the last finished sentence so that numbering continues when a meeting is
// entered again. The caller holds m_lock.
void KVSpeechTranscriberManager::loadCounterLocked()
{
    const QString serviceCode = KVMeetingCenter::instance()->serviceCode();
    m_nSentenceCounter = 0;
    // The cache comes first: it holds the last number given out in this process, whether or not
    // the database write succeeded.
    const auto cached = m_counterCache.constFind(serviceCode);
    if (cached != m_counterCache.constEnd()) {
        m_nSentenceCounter = cached.value();
        return;
    }
    QString userId = KVMineInfo::instance()->userInfo().strUserID;
    int count = 0;
    // A failed read is tried once more; if both fail, counting starts from 0.
    if (KVLocalDatabase::selectSpeechTranscriber(serviceCode, userId, count) ||
        KVLocalDatabase::selectSpeechTranscriber(serviceCode, userId, count))
        m_nSentenceCounter = count;
}

void KVSpeechTranscriberManager::meetingTranscriberSetting(ErrorCallback onError)
{
    m_onError = std::move(onError);
    std::lock_guard<std::mutex> g(m_lock);
    loadCounterLocked();
}

// Tells whether a source must be refused; the caller holds m_lock. With one channel "7"
// registered, an empty id matches it, while with no channel even an empty id may register.
bool KVSpeechTranscriberManager::matchesLocked(void *pUser, const QString &strUserID) const
{
    if (m_bAllStopped)
        return true; // the meeting's transcription ended: nothing registers until the release
    for (KVSpeechTranscriberThread *channel : m_channels) {
        if (strUserID.isEmpty() || channel->channelId() == strUserID || channel->user() == pUser)
            return true;
    }
    return false;
}

bool KVSpeechTranscriberManager::canAddChannel(void *pUser, const QString &strUserID)
{
    if (!pUser)
        return false;
    m_bActive = true;
    std::lock_guard<std::mutex> g(m_lock);
    return !matchesLocked(pUser, strUserID);
}

bool KVSpeechTranscriberManager::addChannel(void *pUser, const QString &strUserID)
{
    // Asked before the signal, because once slotAddChannel has registered the source it would
    // match itself and the answer would be false. canAddChannel has also let go of the mutex by
    // then, which the slot locks again and which is not recursive.
    const bool answer = canAddChannel(pUser, strUserID);
    emit sigAddChannel(pUser, strUserID);
    return answer;
}

void KVSpeechTranscriberManager::slotAddChannel(void *pUser, QString strUserID)
{
    if (!pUser)
        return;
    std::lock_guard<std::mutex> g(m_lock);
    // Checked again under the lock that covers the append, since a queued call may arrive after
    // another one has registered the same source.
    if (matchesLocked(pUser, strUserID))
        return;
    auto *channel = new KVSpeechTranscriberThread();
    channel->setUser(pUser);
    channel->setToken(m_strToken);
    channel->setExpireTime(m_nExpireTime);
    channel->setOwner(channel);
    channel->setAppKey(m_strAppKey);
    channel->setChannelId(strUserID);
    m_channels.append(channel);
    connect(channel, &KVSpeechTranscriberThread::AppendListItem, this,
            &KVSpeechTranscriberManager::slotAppendSpeechTranscriberResult);
    connect(channel, &KVSpeechTranscriberThread::sigAuthFailed, this, &KVSpeechTranscriberManager::slotRenewToken);
    channel->start(QThread::InheritPriority);
}

void KVSpeechTranscriberManager::stopChannel(void *pUser)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (KVSpeechTranscriberThread *channel : m_channels) {
            if (!pUser || channel->user() == pUser)
                channel->stopThread();
        }
        // Stopping everything ends the meeting's transcription until its release; with no channel
        // (a logout outside a meeting) there is nothing to end.
        if (!pUser && !m_channels.isEmpty())
            m_bAllStopped = true;
    }
    // Emitted after the lock is gone, so a receiver may call channelOwner or channelCount, which
    // take the same mutex.
    emit channelStopped(pUser);
}

KVUserInfo *KVSpeechTranscriberManager::channelOwner(const QString &strUserID) const
{
    std::lock_guard<std::mutex> g(m_lock);
    for (KVSpeechTranscriberThread *channel : m_channels) {
        // The cast holds only if the pointer given to addChannel was a KVUserInfo pointer, as the
        // list stores it untyped.
        if (channel->channelId() == strUserID)
            return static_cast<KVUserInfo *>(channel->user());
    }
    return nullptr;
}

int KVSpeechTranscriberManager::channelCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_channels.size();
}

void KVSpeechTranscriberManager::audioDataCallback(void *pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                                                   void *pUser)
{
    KVSpeechTranscriberManager *manager = instance();
    // Both tests come before the mutex, so a closed gate costs the audio thread no waiting. The
    // size is compared unsigned, so a huge value cannot turn negative in the cast below.
    if (!manager->m_bOpen || bytes > unsigned(KVSpeechTranscriberThread::kMaxPacketBytes))
        return;
    manager->inputAudioData(pcm, int(bytes), int(sampleRate), int(channels), pUser);
}

// True means that a channel is registered for pUser, not that it took the packet: a stopped
// channel may still be found and discard it. The lock is held during the copy, so slotRelease
// cannot remove the channel meanwhile.
bool KVSpeechTranscriberManager::inputAudioData(const void *data, int length, int sampleRate, int channels,
                                                void *pUser)
{
    if (!m_bTokenValid)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    for (KVSpeechTranscriberThread *channel : m_channels) {
        if (channel->user() == pUser) {
            channel->inputAudioData(data, length, sampleRate, channels, pUser);
            return true;
        }
    }
    return false;
}

void KVSpeechTranscriberManager::release() { emit sigRelease(); }

void KVSpeechTranscriberManager::slotRelease()
{
    m_pRenewTimer->stop();
    ++m_nGeneration; // a token answer still on its way is dropped
    // Held to the end, so audio threads wait in inputAudioData and then find an empty list instead
    // of a channel being torn down.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_pTokenThread->isRunning())
        m_pTokenThread->quit();
    m_bActive = false;
    m_onError = nullptr;
    m_strToken.clear();
    m_nExpireTime = 0;
    m_bTokenValid = false;
    m_bTokenRequestRunning = false;
    m_bRenewing = false;
    m_bOpen = false;
    // All workers are told to stop before the first wait, so they finish side by side and the
    // release takes about as long as the slowest one, not the sum.
    for (KVSpeechTranscriberThread *channel : m_channels)
        channel->stopThread();
    for (KVSpeechTranscriberThread *channel : m_channels) {
        try {
            channel->quit();
            channel->wait();
            channel->deleteLater();
        } catch (...) {
        }
    }
    const QString serviceCode = KVMeetingCenter::instance()->serviceCode();
    // A counter of 0 is not written, as it would replace a number stored earlier for this meeting
    // when nothing was counted or the read failed.
    if (!serviceCode.isEmpty() && m_nSentenceCounter > 0)
        KVLocalDatabase::replaceSpeechTranscriber(serviceCode, KVMineInfo::instance()->userInfo().strUserID,
                                                  m_nSentenceCounter);
    m_nSentenceCounter = 0;
    m_channels.clear();
    m_bAllStopped = false;
}

void KVSpeechTranscriberManager::slotAppendSpeechTranscriberResult(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult)
{
    // Only a finished sentence takes a number: with the counter at 12 it becomes 13, while begin
    // and change results keep the index they came with. The number is stored at once, and it
    // reaches the receivers because stResult is changed in place.
    if (stResult.nType == 2) {
        const QString serviceCode = KVMeetingCenter::instance()->serviceCode();
        stResult.nIndex = ++m_nSentenceCounter;
        KVLocalDatabase::replaceSpeechTranscriber(serviceCode, KVMineInfo::instance()->userInfo().strUserID,
                                                  m_nSentenceCounter);
        m_counterCache.insert(serviceCode, m_nSentenceCounter);
    }
    emit sigAppendSpeechTranscriber(pUser, stResult);
}

void KVSpeechTranscriberManager::sendSpeechTranscriberMsg(const SPEECH_TRANSCRIBER_RESULT_S &stResult,
                                                          const QString &strSpeakerId, const KVUserList &users,
                                                          const QString &strMeetingId)
{
    const int session = currentPlaySession();
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    const QJsonObject content{{QStringLiteral("nType"), stResult.nType},
                              {QStringLiteral("userId"), strSpeakerId},
                              {QStringLiteral("msg"), stResult.strMsg},
                              {QStringLiteral("index"), stResult.nIndex},
                              {QStringLiteral("taskId"), stResult.strTaskId},
                              {QStringLiteral("meetingId"), strMeetingId}};
    // The content is JSON text held in a string, so a receiver parses the envelope first and then
    // the content. The time is in whole seconds.
    const QJsonObject envelope{
        {QStringLiteral("type"), 10000},
        {QStringLiteral("time"), double(QDateTime::currentSecsSinceEpoch())},
        {QStringLiteral("fromUserDomain"), self.strDomainCode},
        {QStringLiteral("fromUserId"), self.strUserID},
        {QStringLiteral("fromUserName"), self.strUserName},
        {QStringLiteral("sessionID"), QUuid::createUuid().toString()},
        {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Indented))}};

    // Invited users who have not joined are left out. Id and domain must both match, since the
    // same id in another domain is another user.
    const KVMeetingUserList unjoined = KVMeetingCenter::instance()->unjoinedUsers();
    KVSendMsgToMutilUsers message;
    for (const KVUserInfo &user : users) {
        if (user.strUserID == self.strUserID || user.nDevType != 1)
            continue;
        bool waiting = false;
        for (const KVMeetingUserInfo &invited : unjoined) {
            if (invited.strUserID == user.strUserID && invited.strUserDomainCode == user.strDomainCode) {
                waiting = true;
                break;
            }
        }
        if (waiting)
            continue;
        KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom sendSpeechTranscriberMsg name:%s userId:%s",
               user.strUserName.toUtf8().constData(), user.strUserID.toUtf8().constData());
        message.listUser.append(KVKey(user.strDomainCode, user.strUserID));
    }
    if (message.listUser.isEmpty())
        return;
    message.nMsgSessionID = session;
    message.strMsg = QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Indented));
    message.nImportant = 0;
    QByteArray json;
    message.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMsgToUsers, session, json.constData());
}
