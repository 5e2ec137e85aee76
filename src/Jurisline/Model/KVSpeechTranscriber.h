// KVSpeechTranscriber: the recognition half of a transcription channel. It owns one request of
// the speech client (AlibabaNls::SpeechTranscriberRequest with its callback object) and the
// callback state the client's handlers see; InitRequest (re)starts the request when needed,
// SendAudioPackage streams 16 kHz mono PCM in chunks of 3200 bytes.
//
// Threads: the channel's own thread calls InitRequest, SendAudioPackage and ReleaseRequest; the
// speech client's callback threads run the handlers, which touch only the atomic flags and emit
// the owner's AppendListItem (queued to the manager). The manager writes the token from the GUI
// thread; it is copied under its own lock.
#ifndef JURISLINE_MODEL_KVSPEECHTRANSCRIBER_H_
#define JURISLINE_MODEL_KVSPEECHTRANSCRIBER_H_

#include <QMetaType>
#include <QString>

#include <atomic>
#include <mutex>

namespace AlibabaNls {
class SpeechTranscriberRequest;
class SpeechTranscriberCallback;
} // namespace AlibabaNls

class KVSpeechTranscriberThread;

// One transcription result. nType: 1 a sentence begins, 2 a sentence is finished, 3 its text
// changed (5: the transcription stopped).
struct SPEECH_TRANSCRIBER_RESULT_S {
    int nIndex = 0;
    QString strTaskId;
    QString strMsg;
    int nType = 0;
};
Q_DECLARE_METATYPE(SPEECH_TRANSCRIBER_RESULT_S)

class KVSpeechTranscriber {
public:
    // The status of a task the service refuses for good; the channel never starts again.
    static constexpr int kStatusRefused = 40000005;
    // The status of a task whose token the service did not accept.
    static constexpr int kStatusAuthFailed = 40000001;

    KVSpeechTranscriber() = default;
    virtual ~KVSpeechTranscriber();
    KVSpeechTranscriber(const KVSpeechTranscriber &) = delete;
    KVSpeechTranscriber &operator=(const KVSpeechTranscriber &) = delete;

    void setAppKey(const QString &key) { m_strAppKey = key; }
    void setToken(const QString &token);
    QString token() const;
    void setExpireTime(quint32 expire) { m_nExpireTime = expire; }
    void setChannelId(const QString &id) { m_strChannelId = id; }
    QString channelId() const { return m_strChannelId; }
    void setOwner(KVSpeechTranscriberThread *owner) { m_pOwner = owner; }
    void setUser(void *user) { m_pUser = user; }
    void *user() const { return m_pUser; }

    // Makes sure a started request exists; force tears the current one down first.
    bool InitRequest(bool force);
    // Streams one block of 16 kHz mono PCM; false when no request runs or the client refused.
    bool SendAudioPackage(const unsigned char *data, int length);
    void ReleaseRequest();

    // What the speech client's handlers share with the channel.
    struct CallbackState {
        KVSpeechTranscriberThread *owner = nullptr;
        std::atomic<bool> sending{true};
        std::atomic<bool> started{false};
        std::atomic<bool> closed{false};
        std::atomic<bool> failed{false};
        std::atomic<bool> allowed{true};
        void reset()
        {
            sending = true;
            started = false;
            closed = false;
            failed = false;
        }
    };

protected:
    QString m_strAppKey;
    QString m_strChannelId;
    quint32 m_nExpireTime = 0;
    KVSpeechTranscriberThread *m_pOwner = nullptr;
    void *m_pUser = nullptr;
    bool m_bIntermediateResult = true;
    bool m_bPunctuationPrediction = true;
    bool m_bInverseTextNormalization = true;
    int m_nSampleRate = 16000;
    QString m_strFormat = QStringLiteral("pcm");
    CallbackState *m_pState = nullptr;
    AlibabaNls::SpeechTranscriberRequest *m_pSpeechTranscriberRequest = nullptr;
    AlibabaNls::SpeechTranscriberCallback *m_pCallback = nullptr;

private:
    void tearDown();
    mutable std::mutex m_tokenLock;
    QString m_strToken;
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBER_H_
