// KVSpeechTranscriberManager: the process-wide speech-transcription manager. Stand-in of the
// transcription code: the token-thread flag (startTokenThread obtains the speech client and sets
// it), addChannel, which registers an owner under its channel id, the audio sink that capture
// and play parameters name, stopChannel, which reports the owner whose channel stopped (nullptr:
// every channel), the meeting's transcription setting with its error callback, and the release
// (sigRelease), after which the manager holds no channel.
//
// The owners are copied user records that KVMineInfo::joinChannelUsers owns (who adds a channel
// appends its owner there; the meeting window deletes the list when it goes, after the release):
// the manager only refers to them. GUI thread, except audioSink, which the SDK's audio threads call.
#ifndef JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
#define JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class KVUserInfo;

// One transcription result. nType: 1 a sentence begins, 2 a sentence is finished, 3 its text
// changed (5: the transcription stopped).
struct SPEECH_TRANSCRIBER_RESULT_S {
    int nIndex = 0;
    QString strTaskId;
    QString strMsg;
    int nType = 0;
};

class KVSpeechTranscriberManager : public QObject {
    Q_OBJECT
public:
    // Called with an error code and its text when the transcription of a meeting fails.
    using ErrorCallback = std::function<void(int nCode, QString strText)>;

    static KVSpeechTranscriberManager *instance();

    // The token flag: an access token is held (the token thread ran).
    bool m_bTokenThreadRunning = false;

    void startTokenThread();
    void stopChannel(void *owner);

    // Opens a channel for `owner` under `channelId`; false (owner not taken) when the id has one
    // already. The caller appends a taken owner to KVMineInfo::joinChannelUsers.
    bool addChannel(KVUserInfo *owner, const QString &channelId);
    // The owner registered under `channelId`, or nullptr.
    KVUserInfo *channelOwner(const QString &channelId) const { return m_channels.value(channelId); }
    int channelCount() const { return m_channels.size(); }
    // Loads the current meeting's transcription setting and keeps the error callback.
    void meetingTranscriberSetting(ErrorCallback onError);
    // The audio callback handed to the SDK with an owner: forwards nothing until transcription
    // exists.
    static void audioSink(const unsigned char *pcm, int bytes, void *owner);

signals:
    void channelStopped(void *owner);
    // Emitted by whoever ends the transcription of a meeting: the manager lets go of every channel.
    void sigRelease();
    // One result on the GUI thread; pUser is the channel owner.
    void sigAppendSpeechTranscriber(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult);

private slots:
    void release();

private:
    KVSpeechTranscriberManager();
    QMap<QString, KVUserInfo *> m_channels;
    ErrorCallback m_onError;
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
