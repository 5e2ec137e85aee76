// KVSpeechTranscriberThread: one transcription channel, the worker of one audio source. The
// player SDK's audio threads queue copies of PCM packets (inputAudioData, under the manager's
// lock); the channel's own thread converts each packet to 16 kHz mono with a resampler that
// keeps its state across packets, (re)starts the request and streams the audio. Results are
// queued under a lock on the speech client's threads and leave through AppendListItem, emitted
// on the GUI thread.
//
// Created, started, stopped, joined and deleted by KVSpeechTranscriberManager on the GUI thread.
// Lock order: the manager's mutex, then this channel's queue mutex.
#ifndef JURISLINE_MODEL_KVSPEECHTRANSCRIBERTHREAD_H_
#define JURISLINE_MODEL_KVSPEECHTRANSCRIBERTHREAD_H_

#include "Jurisline/Model/KVHandOver.h"
#include "Jurisline/Model/KVSpeechTranscriber.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

struct SwrContext;

// One block of PCM as the SDK handed it over.
struct KVAudioPacket {
    QByteArray data;
    int nChannels = 0;
    int nSampleRate = 0;
    void *pUser = nullptr;
};

class KVSpeechTranscriberThread : public QThread, public KVSpeechTranscriber {
    Q_OBJECT
public:
    // At most this many packets wait behind the one being handled; older ones are dropped.
    static constexpr int kMaxBacklog = 50;
    // A packet above this size is refused (100 ms of 48 kHz 8-channel audio is less).
    static constexpr int kMaxPacketBytes = 1 << 16;

    explicit KVSpeechTranscriberThread(QObject *parent = nullptr);
    ~KVSpeechTranscriberThread() override;

    // Any thread. Refused unless the worker runs, data and user are set and the length is
    // between 1 and kMaxPacketBytes.
    void inputAudioData(const void *data, int length, int sampleRate, int channels, void *user);
    void stopThread();
    bool isAccepting() const { return m_bAccepting; }
    // Packets taken off the queue so far (dropped, refused or sent) and packets still waiting.
    int packetsHandled() const { return m_nHandled; }
    int queuedPackets();

    // The worker's clock in milliseconds; tests replace it (nullptr: a monotonic clock).
    typedef qint64 (*Clock)();
    static void setClock(Clock clock);

    // Called by the handlers on the speech client's threads.
    void reportResult(const SPEECH_TRANSCRIBER_RESULT_S &result);
    // GUI thread: emits AppendListItem for the oldest result not delivered yet.
    Q_INVOKABLE void deliverResults();
    void reportAuthFailure();

signals:
    void AppendListItem(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult);
    // The service refused the channel's token; the manager renews it.
    void sigAuthFailed();

protected:
    void run() override;

private:
    bool resample(KVAudioPacket &packet);

    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    std::deque<KVAudioPacket *> m_queue;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bAccepting{false};
    std::atomic<int> m_nHandled{0};
    KVHandOver<SPEECH_TRANSCRIBER_RESULT_S> m_results;
    SwrContext *m_pSwr = nullptr;
    int m_nSwrRate = 0;
    int m_nSwrChannels = 0;
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBERTHREAD_H_
