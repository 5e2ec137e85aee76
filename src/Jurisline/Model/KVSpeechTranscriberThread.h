// KVSpeechTranscriberThread: one transcription channel, the worker of one audio source. The
// player SDK's audio threads queue copies of PCM packets (inputAudioData, under the manager's
// lock) into one byte queue; the channel's own thread is woken once per batch (as much audio as
// the recogniser takes at a time), or kFlushMs after its last take for a shorter rest, not per
// packet; with nothing queued it sleeps until the next packet. It takes the whole queue at once,
// converts each packet to 16 kHz mono with a resampler that keeps its state across packets,
// (re)starts the request and streams the audio. Results are queued under a lock on the speech
// client's threads and leave through AppendListItem, emitted on the GUI thread.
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
#include <cstdint>
#include <mutex>
#include <vector>

struct SwrContext;

// One block of PCM as the SDK handed it over: where its bytes lie in the channel's byte queue.
struct KVAudioPacket {
    int nOffset = 0;
    int nLength = 0;
    int nChannels = 0;
    int nSampleRate = 0;
};

class KVSpeechTranscriberThread : public QThread, public KVSpeechTranscriber {
    Q_OBJECT
public:
    // At most this many packets wait behind the one being handled; older ones are dropped.
    static constexpr int kMaxBacklog = 50;
    // A packet above this size is refused (100 ms of 48 kHz 8-channel audio is less).
    static constexpr int kMaxPacketBytes = 1 << 16;
    // The worker is woken when this much audio, counted at 16 kHz, is queued: the 100 ms the
    // recogniser takes per wake.
    static constexpr int kBatchSamples = 1600;
    // A shorter rest goes this long after the worker's last take.
    static constexpr int kFlushMs = 200;

    explicit KVSpeechTranscriberThread(QObject *parent = nullptr);
    ~KVSpeechTranscriberThread() override;

    // Any thread. Refused unless the worker runs, data and user are set and the length is
    // between 1 and kMaxPacketBytes.
    void inputAudioData(const void *data, int length, int sampleRate, int channels, void *user);
    void stopThread();
    bool isAccepting() const { return m_bAccepting; }
    // Packets done with so far (dropped, refused or sent; counted once their take is through) and
    // packets not taken yet.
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
    // The next take; false when stopped.
    bool takeQueue(std::vector<KVAudioPacket> &packets, std::vector<char> &bytes);
    void dropOldestLocked(size_t keep);
    void handle(const KVAudioPacket &packet, const char *bytes, qint64 &lastSent);
    bool resample(const KVAudioPacket &packet, const char *bytes);

    // Under m_queueLock: the packets not taken yet, their bytes, their audio at 16 kHz, and
    // whether the worker sleeps until the next packet.
    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    std::vector<KVAudioPacket> m_queue;
    std::vector<char> m_queueBytes;
    int m_nQueuedSamples = 0;
    bool m_bIdle = false;
    std::atomic<int> m_nQueued{0}; // m_queue's size, read by the worker without the lock
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bAccepting{false};
    // Written by the worker once a take, on a line of its own: the feeding threads read it.
    alignas(64) std::atomic<int> m_nHandled{0};
    KVHandOver<SPEECH_TRANSCRIBER_RESULT_S> m_results;
    // The worker's own.
    alignas(64) std::vector<int16_t> m_converted;
    SwrContext *m_pSwr = nullptr;
    int m_nSwrRate = 0;
    int m_nSwrChannels = 0;
};

#endif // JURISLINE_MODEL_KVSPEECHTRANSCRIBERTHREAD_H_
