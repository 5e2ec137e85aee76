// KVSpeechTranscriberManager: the process-wide speech-transcription manager. Stand-in of the
// transcription code: the token-thread flag (startTokenThread obtains the speech client and sets
// it), addChannel, which registers an owner under its channel id (the manager keeps the owner,
// a copied user record, until the process ends), the audio sink that capture and play
// parameters name, and stopChannel, which reports the owner whose channel stopped (nullptr:
// every channel). GUI thread, except audioSink, which the SDK's audio threads call.
#ifndef JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
#define JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_

#include <QMap>
#include <QObject>
#include <QString>

class KVUserInfo;

class KVSpeechTranscriberManager : public QObject {
    Q_OBJECT
public:
    static KVSpeechTranscriberManager *instance();

    bool m_bTokenThreadRunning = false;

    void startTokenThread();
    void stopChannel(void *owner);

    // Opens a channel for `owner` under `channelId`; false (owner not taken) when the id has one
    // already. The manager then owns the record.
    bool addChannel(KVUserInfo *owner, const QString &channelId);
    // The owner registered under `channelId`, or nullptr.
    KVUserInfo *channelOwner(const QString &channelId) const { return m_channels.value(channelId); }
    // The audio callback handed to the SDK with an owner: forwards nothing until transcription
    // exists.
    static void audioSink(const unsigned char *pcm, int bytes, void *owner);

signals:
    void channelStopped(void *owner);

private:
    KVSpeechTranscriberManager() = default;
    QMap<QString, KVUserInfo *> m_channels;
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
