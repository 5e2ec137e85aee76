// KVSpeechTranscriberManager: the process-wide speech-transcription manager. Stand-in of the
// transcription code: the token-thread flag (startTokenThread obtains the speech client and sets
// it) and stopChannel, which reports the owner whose channel stopped (nullptr: every channel).
// GUI thread.
#ifndef JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
#define JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_

#include <QObject>

class KVSpeechTranscriberManager : public QObject {
    Q_OBJECT
public:
    static KVSpeechTranscriberManager *instance();

    bool m_bTokenThreadRunning = false;

    void startTokenThread();
    void stopChannel(void *owner);

signals:
    void channelStopped(void *owner);

private:
    KVSpeechTranscriberManager() = default;
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBERMANAGER_H_
