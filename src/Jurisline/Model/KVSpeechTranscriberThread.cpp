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
    for (KVAudioPacket *packet : m_queue)
        delete packet;
    m_queue.clear();
    ReleaseRequest();
    swr_free(&m_pSwr);
}

void KVSpeechTranscriberThread::setClock(Clock clock) { g_clock = clock; }

void KVSpeechTranscriberThread::inputAudioData(const void *data, int length, int sampleRate, int channels,
                                                void *user)
{
    if (!m_bAccepting || !data || !user || length < 1 || length > kMaxPacketBytes)
        return;
    auto *packet = new KVAudioPacket;
    packet->data = QByteArray(static_cast<const char *>(data), length);
    packet->nSampleRate = sampleRate;
    packet->nChannels = channels;
    packet->pUser = user;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queue.push_back(packet);
    }
    m_queueCv.notify_one();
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

bool KVSpeechTranscriberThread::resample(KVAudioPacket &packet)
{
    if (packet.nSampleRate < 8000 || packet.nSampleRate > 192000 || packet.nChannels < 1 || packet.nChannels > 8)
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
    const int inSamples = packet.data.size() / (2 * packet.nChannels);
    const int room = swr_get_out_samples(m_pSwr, inSamples);
    if (inSamples < 1 || room < 0)
        return false;
    QByteArray out(room * 2, Qt::Uninitialized);
    auto *outPtr = reinterpret_cast<uint8_t *>(out.data());
    const auto *inPtr = reinterpret_cast<const uint8_t *>(packet.data.constData());
    const int made = swr_convert(m_pSwr, &outPtr, room, &inPtr, inSamples);
    if (made < 0)
        return false;
    out.resize(made * 2);
    packet.data = out;
    packet.nSampleRate = 16000;
    packet.nChannels = 1;
    return true;
}

void KVSpeechTranscriberThread::run()
{
    KV_LOG(lcJurislineModel, "KVSpeechTranscriberThread::run start");
    m_bAccepting = true;
    qint64 lastSent = nowMs();
    while (!m_bStop) {
        KVAudioPacket *packet = nullptr;
        size_t waiting = 0;
        {
            std::unique_lock<std::mutex> l(m_queueLock);
            m_queueCv.wait(l, [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                break;
            packet = m_queue.front();
            m_queue.pop_front();
            waiting = m_queue.size();
        }
        if (waiting > size_t(kMaxBacklog)) {
            delete packet;
            ++m_nHandled;
            continue;
        }
        if ((packet->nSampleRate != 16000 || packet->nChannels != 1) && !resample(*packet)) {
            KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom failed nSamplerate:%d nChannels:%d", packet->nSampleRate,
                   packet->nChannels);
            delete packet;
            ++m_nHandled;
            continue;
        }
        const bool force = nowMs() - lastSent > kvIntervalMs(KVInterval::SpeechChannelRestart);
        bool ready = false;
        try {
            ready = InitRequest(force);
        } catch (const std::exception &) {
            KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom InitRequest crash");
        }
        if (ready) {
            lastSent = nowMs();
            try {
                SendAudioPackage(reinterpret_cast<const unsigned char *>(packet->data.constData()),
                                 packet->data.size());
            } catch (const std::exception &) {
                KV_LOG(KV_LOG_INFO, "SpeechTranscriber transfrom SendAudioPackage crash");
            }
        }
        delete packet;
        ++m_nHandled;
    }
    KV_LOG(lcJurislineModel, "KVSpeechTranscriberThread::run end");
    ReleaseRequest();
    m_bAccepting = false;
    OrxHandedOver(this); // to the destructor, after its wait
}
