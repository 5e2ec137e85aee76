// The live transcription's cost. Sixteen channels, each fed one second of 48 kHz stereo in 10 ms
// packets (converted, chunked and streamed to the recogniser's voice detection), beside a plain
// swr_convert loop over the same packets with sixteen converters and the same voice detection,
// rounds alternated: goal at most 1.5 times its CPU time ("ratio"). Sixteen idle channels use no
// CPU (the "idle_cpu_ms" counter over 200 ms). The layer's
// recognition of three spoken court phrases with a grammar beside pocketsphinx decoding the
// same audio in this process the way pocketsphinx_continuous -infile does (its own voice
// detection, one utterance per phrase), warmed: goal at most 1.2 times.
#include "Jurisline/Model/KVSpeechTranscriberThread.h"
#include "platform/nls/nls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtMath>

#include <benchmark/benchmark.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sys/resource.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kChannels = 16;
constexpr int kPackets = 100; // one second in 10 ms packets
constexpr int kLag = 2 * 10;  // packets a channel may have waiting: two of its batches
const char kModel[] = "/usr/share/pocketsphinx/model/en-us";

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

QString grammar()
{
    const QString path = dir().filePath(QStringLiteral("court.gram"));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#JSGF V1.0;\ngrammar court;\npublic <phrase> = the court is now in session | please state your "
                "name | the witness may step down | objection your honour | call the next witness;\n");
    }
    return path;
}

// Three phrases a second apart, 16 kHz mono 16-bit, made with espeak-ng and sox.
const QByteArray &spoken()
{
    static QByteArray audio;
    if (!audio.isEmpty())
        return audio;
    QStringList parts;
    const QString silence = dir().filePath(QStringLiteral("silence.wav"));
    QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "22050", "-c", "1", silence, "trim", "0", "1.0"});
    parts << silence;
    int i = 0;
    for (const char *phrase : {"the court is now in session", "please state your name", "objection your honour"}) {
        const QString wav = dir().filePath(QStringLiteral("p%1.wav").arg(i++));
        QProcess::execute(QStringLiteral("espeak-ng"), {"-v", "en-us", "-w", wav, QString::fromLatin1(phrase)});
        parts << wav << silence;
    }
    const QString raw = dir().filePath(QStringLiteral("spoken.raw"));
    QProcess::execute(QStringLiteral("sox"),
                      parts + QStringList{"-r", "16000", "-c", "1", "-b", "16", "-e", "signed", raw});
    QFile f(raw);
    f.open(QIODevice::ReadOnly);
    audio = f.readAll();
    return audio;
}

QByteArray packet(int index)
{
    QVector<qint16> s;
    for (int i = 0; i < 480; ++i) {
        const qint16 v = qint16(100 * std::sin(2 * M_PI * 300 * double(index * 480 + i) / 48000));
        s << v << v;
    }
    return QByteArray(reinterpret_cast<const char *>(s.constData()), s.size() * 2);
}

double cpuMs()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

QString token()
{
    AlibabaNlsCommon::NlsToken t;
    t.applyNlsToken();
    return QString::fromUtf8(t.getToken());
}

// The peer's channel: the converter and the recogniser's voice detection over each 10 ms frame
// at 16 kHz (its energy, and the frames kept to go before a sentence), the work ours must do
// besides handing the audio to its threads.
struct PlainChannel {
    static constexpr int kFrame = 160, kPreRollFrames = 30;
    SwrContext *swr = nullptr;
    std::vector<int16_t> out = std::vector<int16_t>(2048);
    std::vector<int16_t> pending;
    std::vector<int16_t> preRoll = std::vector<int16_t>(size_t(kPreRollFrames) * kFrame);
    int preRollAt = 0, voicedRun = 0;

    PlainChannel()
    {
        AVChannelLayout in, mono;
        av_channel_layout_default(&in, 2);
        av_channel_layout_default(&mono, 1);
        swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 16000, &in, AV_SAMPLE_FMT_S16, 48000, 0, nullptr);
        swr_init(swr);
    }
    ~PlainChannel() { swr_free(&swr); }

    void feed(const QByteArray &packet)
    {
        auto *o = reinterpret_cast<uint8_t *>(out.data());
        const auto *i = reinterpret_cast<const uint8_t *>(packet.constData());
        const int made = swr_convert(swr, &o, int(out.size()), &i, packet.size() / 4);
        pending.insert(pending.end(), out.begin(), out.begin() + qMax(0, made));
        size_t at = 0;
        for (; at + kFrame <= pending.size(); at += kFrame) {
            double sum = 0;
            for (int k = 0; k < kFrame; ++k)
                sum += double(pending[at + k]) * pending[at + k];
            voicedRun = std::sqrt(sum / kFrame) > 300.0 ? voicedRun + 1 : 0;
            std::copy(pending.begin() + long(at), pending.begin() + long(at + kFrame),
                      preRoll.begin() + long(preRollAt) * kFrame);
            preRollAt = (preRollAt + 1) % kPreRollFrames;
        }
        pending.erase(pending.begin(), pending.begin() + long(at));
        benchmark::DoNotOptimize(voicedRun);
    }
};

// Rounds of one second of sixteen channels, ours and the peer's taking turns at going first; the
// process's CPU time of each side is summed.
void BM_ChannelsFedBesideSwr(benchmark::State &state)
{
    std::vector<QByteArray> packets;
    for (int i = 0; i < kPackets; ++i)
        packets.push_back(packet(i));
    const QString tok = token();
    int users[kChannels];
    std::vector<std::unique_ptr<KVSpeechTranscriberThread>> channels;
    for (int c = 0; c < kChannels; ++c) {
        channels.emplace_back(new KVSpeechTranscriberThread);
        channels.back()->setUser(&users[c]);
        channels.back()->setToken(tok);
        channels.back()->start();
        while (!channels.back()->isAccepting())
            std::this_thread::yield();
    }
    std::vector<std::unique_ptr<PlainChannel>> plain;
    for (int c = 0; c < kChannels; ++c)
        plain.emplace_back(new PlainChannel);

    int fed = 0;
    double oursMs = 0, peerMs = 0;
    auto ours = [&] {
        const double before = cpuMs();
        for (int p = 0; p < kPackets; ++p, ++fed) {
            for (int c = 0; c < kChannels; ++c)
                channels[c]->inputAudioData(packets[p].constData(), packets[p].size(), 48000, 2, &users[c]);
            // The SDK's pace: at most two batches waiting, well short of the backlog that drops.
            for (int c = 0; c < kChannels; ++c)
                while (channels[c]->packetsHandled() < fed - kLag)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Every packet taken is handled; a rest short of a batch goes on with the next round, as
        // the stream does. The recogniser's threads finish their last batch within the round.
        for (int c = 0; c < kChannels; ++c)
            while (channels[c]->packetsHandled() + channels[c]->queuedPackets() < fed)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        oursMs += cpuMs() - before;
    };
    auto peer = [&] {
        const double before = cpuMs();
        for (int p = 0; p < kPackets; ++p)
            for (auto &c : plain)
                c->feed(packets[p]);
        peerMs += cpuMs() - before;
    };
    ours(); // warm both
    peer();
    oursMs = peerMs = 0;
    int round = 0;
    for (auto _ : state) {
        if (round++ % 2) {
            peer();
            ours();
        } else {
            ours();
            peer();
        }
    }
    state.counters["ours_ms"] = oursMs / round;
    state.counters["peer_ms"] = peerMs / round;
    state.counters["ratio"] = oursMs / peerMs;
    for (int c = 0; c < kChannels; ++c)
        while (channels[c]->packetsHandled() < fed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Idle: nothing queued, nothing to do.
    const double before = cpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["idle_cpu_ms"] = cpuMs() - before;
    for (auto &c : channels) {
        c->stopThread();
        c->wait();
    }
}

struct Ends {
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;
};

void onEnd(AlibabaNls::NlsEvent *, void *user)
{
    auto *ends = static_cast<Ends *>(user);
    std::lock_guard<std::mutex> g(ends->lock);
    ++ends->count;
    ends->cv.notify_all();
}

void BM_LayerRecognition(benchmark::State &state)
{
    AlibabaNls::RecogniserConfig config;
    config.grammar = grammar().toStdString();
    AlibabaNls::NlsClient::setRecogniserConfig(config);
    const QByteArray &audio = spoken();
    const std::string tok = token().toStdString(); // loads (warms) one decoder
    for (auto _ : state) {
        Ends ends;
        AlibabaNls::SpeechTranscriberCallback cb;
        cb.setOnSentenceEnd(onEnd, &ends);
        auto *request = AlibabaNls::NlsClient::getInstance()->createTranscriberRequest(&cb);
        request->setToken(tok.c_str());
        request->start();
        for (int at = 0; at < audio.size(); at += 3200)
            request->sendAudio(reinterpret_cast<const uint8_t *>(audio.constData()) + at,
                               size_t(qMin(3200, audio.size() - at)));
        request->stop(); // joins after the last sentence
        AlibabaNls::NlsClient::getInstance()->releaseTranscriberRequest(request);
        if (ends.count != 3)
            state.SkipWithError("not three sentences");
    }
}

void BM_PocketsphinxContinuous(benchmark::State &state)
{
    const QByteArray &audio = spoken();
    const std::string hmm = std::string(kModel) + "/en-us", dict = std::string(kModel) + "/cmudict-en-us.dict";
    const std::string gram = grammar().toStdString();
    err_set_logfp(nullptr);
    cmd_ln_t *args = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-jsgf",
                                 gram.c_str(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t *ps = ps_init(args);
    const auto *pcm = reinterpret_cast<const int16 *>(audio.constData());
    const int samples = audio.size() / 2;
    for (auto _ : state) {
        // As pocketsphinx_continuous -infile: its voice detection splits the utterances.
        int utterances = 0;
        bool inSpeech = false;
        ps_start_utt(ps);
        for (int at = 0; at < samples; at += 2048) {
            ps_process_raw(ps, pcm + at, size_t(qMin(2048, samples - at)), FALSE, FALSE);
            const bool now = ps_get_in_speech(ps);
            if (inSpeech && !now) {
                ps_end_utt(ps);
                int32 score;
                benchmark::DoNotOptimize(ps_get_hyp(ps, &score));
                ++utterances;
                ps_start_utt(ps);
            }
            inSpeech = now;
        }
        ps_end_utt(ps);
        benchmark::DoNotOptimize(utterances);
    }
    ps_free(ps);
    cmd_ln_free_r(args);
}

} // namespace

BENCHMARK(BM_ChannelsFedBesideSwr)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerRecognition)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PocketsphinxContinuous)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
