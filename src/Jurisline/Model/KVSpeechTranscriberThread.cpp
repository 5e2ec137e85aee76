#include "Jurisline/Model/KVSpeechTranscriberThread.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "platform/thread/orx_thread_handover.h"

#include <QDebug>
#include <QElapsedTimer>

#include <exception>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

std::atomic<KVSpeechTranscriberThread::Clock> g_clock{nullptr};

// The formats the worker converts; it refuses any other.
bool convertible(const KVAudioPacket &packet)
{
    return packet.nSampleRate >= 8000 && packet.nSampleRate <= 192000 && packet.nChannels >= 1 &&
           packet.nChannels <= 8;
}

// A packet's audio counted at 16 kHz; a format the worker refuses counts as a whole batch, so
// it is taken at once.
int samplesAt16k(const KVAudioPacket &packet)
{
    if (!convertible(packet))
        return KVSpeechTranscriberThread::kBatchSamples;
    return int(qint64(packet.nLength / (2 * packet.nChannels)) * 16000 / packet.nSampleRate);
}

qint64 nowMs()
{
    if (KVSpeechTranscriberThread::Clock clock = g_clock.load())
        return clock();
    static QElapsedTimer timer;
    static std::once_flag once;
    std::call_once(once, [] { timer.start(); });
    return timer.elapsed();
}

} // namespace

KVSpeechTranscriberThread::KVSpeechTranscriberThread(QObject *parent) : QThread(parent)
{
    setOwner(this);
}

KVSpeechTranscriberThread::~KVSpeechTranscriberThread()
{
    stopThread();
    wait();
    // QThread::wait orders nothing the thread sanitizer sees (Qt is not instrumented).
    OrxTakenOver(this);
    ReleaseRequest();
    swr_free(&m_pSwr);
}

void KVSpeechTranscriberThread::setClock(Clock clock) { g_clock = clock; }

void KVSpeechTranscriberThread::inputAudioData(const void *data, int length, int sampleRate, int channels,
                                                void *user)
{
    if (!m_bAccepting || !data || !user || length < 1 || length > kMaxPacketBytes)
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // Packets older than the newest kMaxBacklog + 1 are never sent: while the worker is held,
        // they go here, so the queue stays bounded.
        if (m_queue.size() > size_t(2 * (kMaxBacklog + 1)))
            dropOldestLocked(size_t(kMaxBacklog));
        KVAudioPacket packet;
        packet.nOffset = int(m_queueBytes.size());
        packet.nLength = length;
        packet.nSampleRate = sampleRate;
        packet.nChannels = channels;
        m_queueBytes.insert(m_queueBytes.end(), static_cast<const char *>(data),
                            static_cast<const char *>(data) + length);
        m_queue.push_back(packet);
        m_nQueued.store(int(m_queue.size()), std::memory_order_relaxed);
        const bool wasShort = m_nQueuedSamples < kBatchSamples;
        m_nQueuedSamples += samplesAt16k(packet);
        // One wake per batch, or for the first packet after the worker went idle.
        wake = m_bIdle || (wasShort && m_nQueuedSamples >= kBatchSamples);
        m_bIdle = false;
    }
    if (wake)
        m_queueCv.notify_one();
}

void KVSpeechTranscriberThread::dropOldestLocked(size_t keep)
{
    const size_t drop = m_queue.size() - keep;
    const int from = m_queue[drop].nOffset;
    m_queueBytes.erase(m_queueBytes.begin(), m_queueBytes.begin() + from);
    m_queue.erase(m_queue.begin(), m_queue.begin() + long(drop));
    m_nQueuedSamples = 0;
    for (KVAudioPacket &packet : m_queue) {
        packet.nOffset -= from;
        m_nQueuedSamples += samplesAt16k(packet);
    }
    m_nQueued.store(int(m_queue.size()), std::memory_order_relaxed);
    m_nHandled += int(drop);
}

int KVSpeechTranscriberThread::queuedPackets()
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_queue.size());
}

void KVSpeechTranscriberThread::stopThread()
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_bStop = true;
    }
    m_queueCv.notify_all();
}

void KVSpeechTranscriberThread::reportResult(const SPEECH_TRANSCRIBER_RESULT_S &result)
{
    // Posted before the channel's deferred deletion, which comes after the worker and its request
    // thread were joined, so it is delivered first.
    m_results.post(this, "deliverResults", result);
}

void KVSpeechTranscriberThread::deliverResults()
{
    if (std::optional<SPEECH_TRANSCRIBER_RESULT_S> result = m_results.take())
        emit AppendListItem(m_pUser, *result);
}

void KVSpeechTranscriberThread::reportAuthFailure() { emit sigAuthFailed(); }

bool KVSpeechTranscriberThread::resample(const KVAudioPacket &packet, const char *bytes)
{
    if (!convertible(packet))
        return false;
    if (!m_pSwr || m_nSwrRate != packet.nSampleRate || m_nSwrChannels != packet.nChannels) {
        // One converter per source format, kept across packets so its filter carries over.
        swr_free(&m_pSwr);
        AVChannelLayout in, out;
        av_channel_layout_default(&in, packet.nChannels);
        av_channel_layout_default(&out, 1);
        if (swr_alloc_set_opts2(&m_pSwr, &out, AV_SAMPLE_FMT_S16, 16000, &in, AV_SAMPLE_FMT_S16,
                                packet.nSampleRate, 0, nullptr) < 0 ||
            swr_init(m_pSwr) < 0) {
            swr_free(&m_pSwr);
            return false;
        }
        m_nSwrRate = packet.nSampleRate;
        m_nSwrChannels = packet.nChannels;
    }
    const int inSamples = packet.nLength / (2 * packet.nChannels);
    const int room = swr_get_out_samples(m_pSwr, inSamples);
    if (inSamples < 1 || room < 0)
        return false;
    m_converted.resize(size_t(room)); // keeps its capacity from packet to packet
    auto *outPtr = reinterpret_cast<uint8_t *>(m_converted.data());
    const auto *inPtr = reinterpret_cast<const uint8_t *>(bytes);
    const int made = swr_convert(m_pSwr, &outPtr, room, &inPtr, inSamples);
    if (made < 0)
        return false;
    m_converted.resize(size_t(made));
    return true;
}

bool KVSpeechTranscriberThread::takeQueue(std::vector<KVAudioPacket> &packets, std::vector<char> &bytes)
{
    std::unique_lock<std::mutex> l(m_queueLock);
    for (;;) {
        // While audio flows, the wake of a full batch comes first; the time-out takes a rest.
        m_queueCv.wait_for(l, std::chrono::milliseconds(kFlushMs),
                           [this] { return m_bStop || m_nQueuedSamples >= kBatchSamples; });
        if (m_bStop)
            return false;
        if (!m_queue.empty())
            break;
        // Nothing came: asleep until the next packet, which starts the time-out again.
        m_bIdle = true;
        m_queueCv.wait(l, [this] { return m_bStop || !m_queue.empty(); });
        m_bIdle = false;
        if (m_bStop)
            return false;
    }
    // The worker's emptied buffers become the queue: both keep their capacity.
    packets.clear();
    bytes.clear();
    packets.swap(m_queue);
    bytes.swap(m_queueBytes);
    m_nQueuedSamples = 0;
    m_nQueued.store(0, std::memory_order_relaxed);
    return true;
}

void KVSpeechTranscriberThread::handle(const KVAudioPacket &packet, const char *bytes, qint64 &lastSent)
{
    const char *pcm = bytes;
    int length = packet.nLength;
    if (packet.nSampleRate != 16000 || packet.nChannels != 1) {
        if (!resample(packet, bytes)) {
            KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom failed nSamplerate:%d nChannels:%d", packet.nSampleRate,
                   packet.nChannels);
            return;
        }
        pcm = reinterpret_cast<const char *>(m_converted.data());
        length = int(m_converted.size() * 2);
    }
    const bool force = nowMs() - lastSent > kvIntervalMs(KVInterval::SpeechChannelRestart);
    bool ready = false;
    try {
        ready = InitRequest(force);
    } catch (const std::exception &) {
        KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom InitRequest crash");
    }
    if (!ready)
        return;
    lastSent = nowMs();
    try {
        SendAudioPackage(reinterpret_cast<const unsigned char *>(pcm), length);
    } catch (const std::exception &) {
        KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom SendAudioPackage crash");
    }
}

void KVSpeechTranscriberThread::run()
{
    KV_LOG(lcJurislineModel, "KVSpeechTranscriberThread::run start");
    m_bAccepting = true;
    qint64 lastSent = nowMs();
    std::vector<KVAudioPacket> packets;
    std::vector<char> bytes;
    while (takeQueue(packets, bytes)) {
        int done = 0;
        for (size_t i = 0; i < packets.size() && !m_bStop; ++i, ++done) {
            // A packet with more than kMaxBacklog behind it (the rest of this take and what
            // came since) is dropped.
            const size_t waiting = packets.size() - i - 1 + size_t(m_nQueued.load(std::memory_order_relaxed));
            if (waiting <= size_t(kMaxBacklog))
                handle(packets[i], bytes.data() + packets[i].nOffset, lastSent);
        }
        m_nHandled += done;
    }
    KV_LOG(lcJurislineModel, "KVSpeechTranscriberThread::run end");
    ReleaseRequest();
    m_bAccepting = false;
    OrxHandedOver(this); // to the destructor, after its wait
}
