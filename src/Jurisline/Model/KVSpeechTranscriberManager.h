// KVSpeechTranscriberManager: the process-wide speech-transcription manager. It obtains the
// access token on a thread of its own (renewed at 90 % of its life and when a channel's token is
// refused), keeps one channel (KVSpeechTranscriberThread) per registered audio source and routes
// each PCM packet of the SDK's audio callback to it while the audio gate is open, numbers the
// finished sentences of a meeting (kept per meeting in the per-user database), hands every result
// to the meeting window and broadcasts result lines to the meeting's other joined participants.
//
// The recogniser is read from the client's settings: "Speech/ModelDir", "Speech/Grammar",
// "Speech/Decoders", "Speech/TokenLifetime" (seconds), "Speech/AppKey"; no key is built in.
//
// The channel owners are copied user records that KVMineInfo::joinChannelUsers owns (who adds a
// channel appends its owner there; the meeting window deletes the list after the release): the
// manager keeps pointers only and drops them at the release.
//
// Threads: the GUI thread runs every public operation and slot; the token thread runs one token
// request and hands its outcome to the GUI thread (queued); the SDK's audio threads call
// audioDataCallback, which takes the manager's mutex to find the channel. Lock order: the manager's
// mutex, then a channel's queue mutex. Results reach the GUI thread through queued signals.
#ifndef JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
#define JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_

#include "Jurisline/Model/KVSpeechTranscriber.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>
#include <mutex>

class KVSpeechTranscriberThread;
class KVSpeechTranscriberManager;
class QTimer;

class KVSpeechTranscribeTokenThread : public QThread {
    Q_OBJECT
public:
    explicit KVSpeechTranscribeTokenThread(KVSpeechTranscriberManager *manager) : m_pManager(manager) {}

protected:
    void run() override;

private:
    friend class KVSpeechTranscriberManager;
    KVSpeechTranscriberManager *m_pManager;
    bool m_bRenew = false;
    int m_nGeneration = 0;
};

class KVSpeechTranscriberManager : public QObject {
    Q_OBJECT
public:
    // Called with an error code and its text when the transcription of a meeting fails.
    using ErrorCallback = std::function<void(int nCode, QString strText)>;

    static KVSpeechTranscriberManager *instance();

    // Starts one token request unless one runs or a token is held.
    void startTokenThread();
    bool isTokenValid() const { return m_bTokenValid; }
    // From the request thread's start until its answer has reached this thread.
    bool isTokenRequestRunning() const;
    QString token() const;

    void meetingTranscriberSetting(ErrorCallback onError);

    // Registers an audio source: true when a new channel is made for it. pUser is the source's
    // user record; a match by pointer, by id, or an empty id while any channel exists refuses.
    bool addChannel(void *pUser, const QString &strUserID);
    bool canAddChannel(void *pUser, const QString &strUserID);
    // Stops the channels of pUser (nullptr: every channel, and no source registers until the
    // release); stopped channels stay registered until the release.
    void stopChannel(void *pUser);
    // The user record registered under strUserID, or nullptr.
    KVUserInfo *channelOwner(const QString &strUserID) const;
    int channelCount() const;

    // The SDK's audio callback (the type of its capture and play parameters).
    static void audioDataCallback(void *pcm, unsigned bytes, unsigned sampleRate, unsigned channels, void *pUser);
    bool inputAudioData(const void *data, int length, int sampleRate, int channels, void *pUser);

    bool isOpen() const { return m_bOpen; }
    void setOpen(bool open) { m_bOpen = open; }

    // Ends the meeting's transcription (sigRelease).
    void release();

    int sentenceCounter() const { return m_nSentenceCounter; }

    // Sends one result line to the meeting's joined participants of device type 1 other than the
    // logged-in user (message 54519); nothing without receivers.
    void sendSpeechTranscriberMsg(const SPEECH_TRANSCRIBER_RESULT_S &stResult, const QString &strSpeakerId,
                                  const KVUserList &users, const QString &strMeetingId);

signals:
    void sigAppendSpeechTranscriber(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult);
    void sigAddChannel(void *pUser, QString strUserID);
    void sigRelease();
    // Emitted by stopChannel with its argument.
    void channelStopped(void *pUser);
    // The token thread's outcome, queued to the GUI thread.
    void sigTokenObtained(QString token, quint32 expire, int generation);
    void sigTokenFailed(QString text, int generation);

public slots:
    void slotAppendSpeechTranscriberResult(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult);
    void slotAddChannel(void *pUser, QString strUserID);
    void slotRelease();

private slots:
    void slotTokenObtained(QString token, quint32 expire, int generation);
    void slotTokenFailed(QString text, int generation);
    void slotRenewToken();

private:
    friend class KVSpeechTranscribeTokenThread;
    KVSpeechTranscriberManager();
    void init();
    void requestToken(bool renew, int generation);
    bool matchesLocked(void *pUser, const QString &strUserID) const;
    void loadCounterLocked();
    void readRecogniserSettings();

    QVector<KVSpeechTranscriberThread *> m_channels;
    bool m_bAllStopped = false; // stopChannel(nullptr) ran; cleared by the release
    // A standard mutex, not a QMutex: the audio threads and the GUI thread meet here, and the
    // thread sanitizer sees only locks it intercepts (Debian's Qt locks with its own futex).
    mutable std::mutex m_lock;
    ErrorCallback m_onError;
    bool m_bActive = false;
    QString m_strAppKey;
    QString m_strToken;
    quint32 m_nExpireTime = 0;
    std::atomic<bool> m_bTokenValid{false};
    std::atomic<bool> m_bTokenRequestRunning{false};
    KVSpeechTranscribeTokenThread *m_pTokenThread = nullptr;
    QTimer *m_pRenewTimer = nullptr;
    bool m_bRenewing = false;   // the running request replaces a held token
    int m_nGeneration = 0;      // advanced by each release: a late token answer is dropped
    int m_nSentenceCounter = 0;
    QMap<QString, int> m_counterCache;
    std::atomic<bool> m_bOpen{false};
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
