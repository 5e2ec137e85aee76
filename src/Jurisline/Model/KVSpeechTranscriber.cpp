/*
 * Feeds audio to the Alibaba speech transcription SDK and passes the recognised sentences to an
 * owner object. InitRequest() must succeed before SendAudioPackage() accepts data; calling it
 * again is cheap while a request runs, and rebuilds one that has failed or closed. The SDK
 * callbacks are free functions that receive a shared CallbackState: they set its flags, and the
 * methods read them to decide whether to send, restart or refuse. That state outlives single
 * requests and is deleted only in the destructor.
 */
#include "Jurisline/Model/KVSpeechTranscriber.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVSpeechTranscriberThread.h"
#include "platform/nls/nls.h"

namespace {

using AlibabaNls::NlsEvent;
using State = KVSpeechTranscriber::CallbackState;

// user is the state pointer registered in InitRequest(). The texts are converted into QStrings of
// their own, so the result does not depend on the event after this call. The types in use are 1
// for a sentence begin, 3 for a changed result and 2 for a sentence end.
void reportEvent(NlsEvent *event, void *user, int type)
{
    auto *state = static_cast<State *>(user);
    if (!state || !state->owner)
        return;
    SPEECH_TRANSCRIBER_RESULT_S result;
    result.nIndex = event->getSentenceIndex();
    result.strTaskId = QString::fromUtf8(event->getTaskId());
    result.strMsg = QString::fromUtf8(event->getResult());
    result.nType = type;
    state->owner->reportResult(result);
}

void onStarted(NlsEvent *, void *user)
{
    if (auto *state = static_cast<State *>(user))
        state->started = true;
}
void onSentenceBegin(NlsEvent *event, void *user) { reportEvent(event, user, 1); }
void onResultChanged(NlsEvent *event, void *user) { reportEvent(event, user, 3); }
void onSentenceEnd(NlsEvent *event, void *user) { reportEvent(event, user, 2); }
// Clears only the sending flag, which makes a running SendAudioPackage() loop stop after its
// current chunk.
void onCompleted(NlsEvent *, void *user)
{
    if (auto *state = static_cast<State *>(user))
        state->sending = false;
}
// The failed flag makes the next InitRequest() build a new request. A refusal also clears allowed,
// which InitRequest() tests first, so no new request is made while it is false. An authentication
// failure is handed to the owner instead.
void onTaskFailed(NlsEvent *event, void *user)
{
    auto *state = static_cast<State *>(user);
    if (!state)
        return;
    state->failed = true;
    state->sending = false;
    if (event->getStausCode() == KVSpeechTranscriber::kStatusRefused)
        state->allowed = false;
    else if (event->getStausCode() == KVSpeechTranscriber::kStatusAuthFailed && state->owner)
        state->owner->reportAuthFailure();
}
void onChannelClosed(NlsEvent *, void *user)
{
    if (auto *state = static_cast<State *>(user)) {
        state->closed = true;
        state->sending = false;
    }
}

} // namespace

// The state goes last: ReleaseRequest() still reads and resets it, and the registered callbacks
// hold its address.
KVSpeechTranscriber::~KVSpeechTranscriber()
{
    ReleaseRequest();
    delete m_pState;
}

// A new token takes effect when the next request is created; a request that already exists keeps
// the one it was given.
void KVSpeechTranscriber::setToken(const QString &token)
{
    std::lock_guard<std::mutex> g(m_tokenLock);
    m_strToken = token;
}

QString KVSpeechTranscriber::token() const
{
    std::lock_guard<std::mutex> g(m_tokenLock);
    return m_strToken;
}

// Only a request that started and neither failed nor closed is stopped before release. The
// callback object is deleted after the request that was created with it. The flags are left for
// the caller to reset, and m_pState must exist whenever a request does, which InitRequest()
// ensures.
void KVSpeechTranscriber::tearDown()
{
    if (m_pSpeechTranscriberRequest) {
        if (m_pState->started && !m_pState->failed && !m_pState->closed)
            m_pSpeechTranscriberRequest->stop();
        AlibabaNls::NlsClient::getInstance(true)->releaseTranscriberRequest(m_pSpeechTranscriberRequest);
    }
    m_pSpeechTranscriberRequest = nullptr;
    delete m_pCallback;
    m_pCallback = nullptr;
}

// Works in stages: state, permission, discarding an ended request, callback, request, start. A
// failure at creation or start removes both the request and the callback, so the next call begins
// afresh. Passing force replaces even a running request.
bool KVSpeechTranscriber::InitRequest(bool force)
{
    if (!m_pState) {
        m_pState = new CallbackState;
        m_pState->owner = m_pOwner;
    }
    if (!m_pState->allowed) {
        tearDown();
        return false;
    }
    if (force || m_pState->closed || m_pState->failed) {
        tearDown();
        // Must come after tearDown(), which reads these flags to decide whether to call stop().
        m_pState->reset();
    }
    // The running request: what every packet finds while audio flows.
    if (m_pSpeechTranscriberRequest && m_pState->started && !m_pState->closed && !m_pState->failed)
        return true;
    if (!m_pCallback) {
        m_pCallback = new AlibabaNls::SpeechTranscriberCallback;
        m_pCallback->setOnTranscriptionStarted(onStarted, m_pState);
        m_pCallback->setOnTranscriptionResultChanged(onResultChanged, m_pState);
        m_pCallback->setOnTranscriptionCompleted(onCompleted, m_pState);
        m_pCallback->setOnSentenceBegin(onSentenceBegin, m_pState);
        m_pCallback->setOnSentenceEnd(onSentenceEnd, m_pState);
        m_pCallback->setOnTaskFailed(onTaskFailed, m_pState);
        m_pCallback->setOnChannelClosed(onChannelClosed, m_pState);
        m_pState->reset();
    }
    AlibabaNls::NlsClient *client = AlibabaNls::NlsClient::getInstance(true);
    if (!m_pSpeechTranscriberRequest) {
        m_pSpeechTranscriberRequest = client->createTranscriberRequest(m_pCallback);
        if (!m_pSpeechTranscriberRequest) {
            delete m_pCallback;
            m_pCallback = nullptr;
            m_pState->reset();
            return false;
        }
        m_pSpeechTranscriberRequest->setAppKey(m_strAppKey.toStdString().c_str());
        m_pSpeechTranscriberRequest->setFormat(m_strFormat.toStdString().c_str());
        m_pSpeechTranscriberRequest->setSampleRate(m_nSampleRate);
        m_pSpeechTranscriberRequest->setIntermediateResult(m_bIntermediateResult);
        m_pSpeechTranscriberRequest->setPunctuationPrediction(m_bPunctuationPrediction);
        m_pSpeechTranscriberRequest->setInverseTextNormalization(m_bInverseTextNormalization);
        m_pSpeechTranscriberRequest->setMaxSentenceSilence(800);
        m_pSpeechTranscriberRequest->setToken(token().toStdString().c_str());
        m_pState->reset();
    }
    if (m_pState->started && !m_pState->closed && !m_pState->failed)
        return true;
    if (m_pSpeechTranscriberRequest->start() < 0) {
        KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom m_pSpeechTranscriberRequest->start failed");
        client->releaseTranscriberRequest(m_pSpeechTranscriberRequest);
        m_pSpeechTranscriberRequest = nullptr;
        delete m_pCallback;
        m_pCallback = nullptr;
        m_pState->reset();
        return false;
    }
    KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom m_pSpeechTranscriberRequest->start success");
    // Set here without waiting for onStarted(), so SendAudioPackage() accepts data as soon as this
    // call returns.
    m_pState->started = true;
    return true;
}

// Sends a packet in pieces of at most 3200 bytes: 8000 bytes go out as 3200, 3200 and 1600.
// Returns false when there is nothing to send, no running request, or the SDK reports a negative
// count.
bool KVSpeechTranscriber::SendAudioPackage(const unsigned char *data, int length)
{
    if (!data || length < 1 || !m_pState || !m_pSpeechTranscriberRequest || !m_pState->started ||
        m_pState->closed || m_pState->failed)
        return false;
    // Raised before the loop so that a callback arriving during it can lower the flag and end the
    // sending.
    m_pState->sending = true;
    int offset = 0;
    while (offset < length) {
        const int chunk = qMin(length - offset, 3200);
        const int taken = m_pSpeechTranscriberRequest->sendAudio(data + offset, size_t(chunk), false);
        if (taken < 0)
            return false;
        // Limiting the step to the chunk size keeps offset from passing length, whatever count the
        // SDK returns.
        offset += qMin(taken, chunk); // 0 sends the same bytes again
        if (!m_pState->sending)
            break;
    }
    return true;
}

// Can be called before InitRequest() or twice in a row: without a request the state is not touched
// before its own null test, and deleting a null callback does nothing.
void KVSpeechTranscriber::ReleaseRequest()
{
    if (m_pSpeechTranscriberRequest) {
        if (m_pState->started && !m_pState->closed)
            m_pSpeechTranscriberRequest->stop();
        AlibabaNls::NlsClient::getInstance(true)->releaseTranscriberRequest(m_pSpeechTranscriberRequest);
        m_pSpeechTranscriberRequest = nullptr;
    }
    delete m_pCallback;
    m_pCallback = nullptr;
    if (m_pState)
        m_pState->reset();
}
