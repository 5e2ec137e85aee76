// The speech service client, recognising locally. AlibabaNls::NlsClient is the process-wide
// object (getInstance makes it on first use, releaseInstance destroys it); it creates and releases
// SpeechTranscriberRequest objects, each of which recognises the 16 kHz mono PCM handed to
// sendAudio with pocketsphinx and reports sentence begin, intermediate results and sentence end
// through the handlers of its SpeechTranscriberCallback. Voice detection is an energy gate over
// 10 ms frames: a sentence begins after 30 ms of voice and ends after the maximum sentence
// silence; a decoder is taken from a bounded pool (each holds its own model) at a sentence's
// begin and returned at its end. Outside a sentence the gate runs in sendAudio's caller and the
// request's thread sleeps; within one that thread is woken per 100 ms of audio.
//
// AlibabaNlsCommon::NlsToken: the access token is local. applyNlsToken succeeds when the model and
// grammar load, and then hands out an opaque random token with an expiry from the configured
// lifetime; a request started with an unknown or expired token fails its task with status
// 40000001. No network, no keys.
//
// Threads: every call may come from any thread. A request runs one callback thread from start
// to stop (stop joins it); every handler of the request is called on that thread. Texts are UTF-8.
#ifndef PLATFORM_NLS_NLS_H_
#define PLATFORM_NLS_NLS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AlibabaNls {

// Where the recogniser finds its model. modelDir holds the acoustic model folder "en-us" and the
// dictionary "cmudict-en-us.dict" (and "en-us.lm.bin", the language model used without a
// grammar); grammar, when not empty, is a JSGF file that limits what is recognised.
struct RecogniserConfig {
    std::string modelDir = "/usr/share/pocketsphinx/model/en-us";
    std::string grammar;
    int decoders = 2;          // the pool's bound (at least 1)
    int tokenLifetimeS = 86400; // what applyNlsToken gives as the token's life
};

enum LogLevel { LogError = 1, LogWarning = 2, LogInfo = 3, LogDebug = 4 };

// One event of a request, handed to a handler for the duration of the call.
class NlsEvent {
public:
    NlsEvent(std::string result, std::string taskId, int sentenceIndex, int statusCode);
    const char *getResult() const { return m_result.c_str(); }
    const char *getTaskId() const { return m_taskId.c_str(); }
    int getSentenceIndex() const { return m_index; }
    int getStausCode() const { return m_status; }

private:
    std::string m_result;
    std::string m_taskId;
    int m_index;
    int m_status;
};

typedef void (*NlsCallbackMethod)(NlsEvent *event, void *user);

class SpeechTranscriberCallback {
public:
    void setOnTranscriptionStarted(NlsCallbackMethod fn, void *user = nullptr) { set(Started, fn, user); }
    void setOnTranscriptionResultChanged(NlsCallbackMethod fn, void *user = nullptr) { set(Changed, fn, user); }
    void setOnTranscriptionCompleted(NlsCallbackMethod fn, void *user = nullptr) { set(Completed, fn, user); }
    void setOnSentenceBegin(NlsCallbackMethod fn, void *user = nullptr) { set(Begin, fn, user); }
    void setOnSentenceEnd(NlsCallbackMethod fn, void *user = nullptr) { set(End, fn, user); }
    void setOnTaskFailed(NlsCallbackMethod fn, void *user = nullptr) { set(Failed, fn, user); }
    void setOnChannelClosed(NlsCallbackMethod fn, void *user = nullptr) { set(Closed, fn, user); }

    enum Kind { Started, Changed, Completed, Begin, End, Failed, Closed, KindCount };
    void call(Kind kind, NlsEvent &event) const
    {
        if (m_fn[kind])
            m_fn[kind](&event, m_user[kind]);
    }

private:
    void set(Kind kind, NlsCallbackMethod fn, void *user)
    {
        m_fn[kind] = fn;
        m_user[kind] = user;
    }
    NlsCallbackMethod m_fn[KindCount] = {};
    void *m_user[KindCount] = {};
};

class SpeechTranscriberRequest {
public:
    ~SpeechTranscriberRequest();
    int setAppKey(const char *key);
    int setFormat(const char *format);
    int setSampleRate(int rate);
    int setIntermediateResult(bool on);
    int setPunctuationPrediction(bool on);
    int setInverseTextNormalization(bool on);
    int setMaxSentenceSilence(int ms);
    int setToken(const char *token);
    // Starts the task and its callback thread: 0, or -1 (already started, or refused).
    int start();
    // Queues 16-bit PCM: the bytes taken, or -1 (not started, null data, encoded audio).
    int sendAudio(const uint8_t *data, size_t bytes, bool encoded = false);
    // Ends the task: a sentence under way ends, then the completed and closed handlers; joins the
    // callback thread. 0, or -1 when it was not started.
    int stop();

    struct Impl;

private:
    friend class NlsClient;
    explicit SpeechTranscriberRequest(SpeechTranscriberCallback *cb);
    Impl *d;
};

class NlsClient {
public:
    static NlsClient *getInstance(bool sslInitial = true);
    static void releaseInstance();
    // True while an instance exists (what a caller checks after a release).
    static bool hasInstance();

    // The recogniser's log: a file name (empty: none), level, size in MB. 0, or -1 when the file
    // cannot be opened.
    int setLogConfig(const char *logOutputFile, LogLevel level, int fileSizeMb = 10);
    SpeechTranscriberRequest *createTranscriberRequest(SpeechTranscriberCallback *cb);
    void releaseTranscriberRequest(SpeechTranscriberRequest *request);

    // The model every later decoder loads; idle decoders of an older configuration are dropped.
    static void setRecogniserConfig(const RecogniserConfig &config);
    static RecogniserConfig recogniserConfig();

private:
    NlsClient() = default;
    ~NlsClient() = default;
};

// Test-only fault plan and records; reset() restores the normal behaviour and starts recording
// what sendAudio takes (nothing is recorded before the first reset).
namespace testing {
void reset();
// The next n start calls fail (-1).
void failStarts(int n);
// The next sendAudio calls answer these values (a value of 0 or less takes nothing).
void answerSends(const std::vector<int> &answers);
// While held, sendAudio waits (the caller's thread blocks) until released.
void holdSends(bool hold);
// Every running request fails its task with this status / closes its channel, on its thread.
void failRunningTasks(int status);
void closeRunningChannels();
// Records: requests created, successful starts, and each accepted sendAudio's byte count.
int requestsCreated();
int requestsStarted();
std::vector<size_t> sentChunks();
std::vector<uint8_t> sentBytes();
// Decoders loaded since the last reset (the pool's growth).
int decodersLoaded();
// Callers blocked in sendAudio by holdSends; token applications since the last reset; handlers of
// injected faults that have returned.
int heldSends();
int tokensApplied();
int faultsDelivered();
}  // namespace testing

}  // namespace AlibabaNls

namespace AlibabaNlsCommon {

class NlsToken {
public:
    NlsToken();
    ~NlsToken();
    NlsToken(const NlsToken &) = delete;
    NlsToken &operator=(const NlsToken &) = delete;
    int setAccessKeyId(const std::string &id);
    int setKeySecret(const std::string &secret);
    // 0 with a new token, or -1 with getErrorMsg telling why.
    int applyNlsToken();
    const char *getToken() const { return m_token.c_str(); }
    unsigned int getExpireTime() const { return m_expire; }
    const char *getErrorMsg() const { return m_error.c_str(); }

    // The clock the expiry is read from (seconds since 1970); tests replace it. nullptr: the
    // system clock.
    typedef long long (*Clock)();
    static void setClock(Clock clock);
    static long long now();
    // A token is one applyNlsToken handed out and not yet expired.
    static bool isValid(const std::string &token);

private:
    std::string m_token;
    std::string m_error;
    unsigned int m_expire = 0;
};

}  // namespace AlibabaNlsCommon

#endif  // PLATFORM_NLS_NLS_H_
