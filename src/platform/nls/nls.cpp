/*
 * Runs speech transcription inside the process on PocketSphinx, behind requests that are started,
 * sent audio and stopped. sendAudio queues samples; a voice gate decides when a sentence begins,
 * and the request's own thread feeds the frames to a decoder borrowed from a process-wide pool and
 * reports events through the callback. A token from applyNlsToken has to be set before start, as
 * the thread looks it up first and otherwise fails the task. Settings, tokens, log and fault plan
 * are shared under g_lock, while a request guards its queue with its own lock; where both are
 * held, g_lock is taken first.
 */
#include "platform/nls/nls.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace AlibabaNls {
namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 160;                 // 10 ms of 16 kHz
constexpr int kBatch = kFrame * 10;         // the callback thread wakes per 100 ms of audio
constexpr size_t kMaxQueued = kRate * 30;   // 30 s of audio waiting at most; older audio goes
constexpr int kVoicedToBegin = 3;           // 30 ms of voice begins a sentence
constexpr int kPreRollFrames = 30;          // the 300 ms before it go to the decoder too
constexpr int kMaxSentenceFrames = 60 * 100; // a sentence ends after 60 s whatever is said
constexpr int kHypEveryFrames = 20;         // an intermediate result at most every 200 ms
constexpr double kMinVoiceRms = 300.0;
constexpr int kStatusAuthFailed = 40000001;

// The layer's state lives to the very end of the process, like the decoder pool: a token
// request's thread (the client's runs no event loop to be told to stop) may still write it
// while the program's static objects go.
std::mutex &g_lock = *new std::mutex; // instance, configuration, log, tokens, fault plan, running requests
NlsClient *g_instance = nullptr;
RecogniserConfig &g_config = *new RecogniserConfig;
FILE *g_log = nullptr;
long g_logCap = 0;
// Token text to the second at which it expires, on the clock of NlsToken::now().
std::map<std::string, long long> &g_tokens = *new std::map<std::string, long long>;
// Null means the system clock.
AlibabaNlsCommon::NlsToken::Clock g_clock = nullptr;
std::set<SpeechTranscriberRequest::Impl *> &g_running = *new std::set<SpeechTranscriberRequest::Impl *>;

// Scripted faults and counters that the testing functions set and read, and that starts, sends,
// decoder loads and token requests consult or count in. Guarded by g_lock.
struct FaultPlan {
    int failStarts = 0;
    // Taken from the front, one per send: a value caps the bytes accepted, and zero or less is
    // returned as it is with nothing queued.
    std::deque<int> sendAnswers;
    bool holdSends = false;
    int requestsCreated = 0;
    int requestsStarted = 0;
    int decodersLoaded = 0;
    int heldSends = 0;
    int tokensApplied = 0;
    int faultsDelivered = 0;
    bool recording = false; // sendAudio's records are kept only after testing::reset
    std::vector<size_t> chunks;
    std::vector<uint8_t> bytes;
};
FaultPlan &g_plan = *new FaultPlan;
std::condition_variable g_holdCv;
// Whether sendAudio has to look at the fault plan (a hold, answers or records); kept under g_lock
// by whoever changes those, read without it so the product's sends take no process-wide lock.
std::atomic<bool> g_sendPlanned{false};

// The caller holds g_lock. This has to follow a change to the hold, the answers or the recording,
// or sendAudio goes on skipping the plan or taking the lock for nothing.
void updateSendPlannedLocked()
{
    g_sendPlanned = g_plan.recording || g_plan.holdSends || !g_plan.sendAnswers.empty();
}

// Takes g_lock itself, so it must not be called with that lock held. Without a log file the line
// is dropped.
void logLine(const char *fmt, ...)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_log)
        return;
    if (g_logCap > 0 && std::ftell(g_log) > g_logCap)
        std::rewind(g_log);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g_log, fmt, ap);
    va_end(ap);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Two hex digits per byte, so 16 bytes give 32 characters and 0xa7 becomes "a7". The threads share
// one random device, hence the lock around it.
std::string randomHex(int bytes)
{
    static std::mutex m;
    static std::random_device rd;
    std::lock_guard<std::mutex> g(m);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// The decoders: each holds its own model; at most config.decoders exist at once.
class DecoderPool {
public:
    // A decoder, or nullptr with the reason when the model does not load or cancelled() turned
    // true while every decoder was busy.
    ps_decoder_t *acquire(const std::function<bool()> &cancelled, std::string *error)
    {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            // An idle decoder is of the current model, since configure() empties this list and
            // release() puts back only decoders of the present generation.
            if (!m_idle.empty()) {
                ps_decoder_t *ps = m_idle.back();
                m_idle.pop_back();
                ++m_busy;
                return ps;
            }
            if (m_busy < std::max(1, m_config.decoders)) {
                // The slot is counted before the lock is dropped for the slow load, so threads
                // arriving meanwhile cannot load past the limit. Config and generation are copied
                // together: if configure() runs during the load, the decoder carries the old
                // generation and release() frees it.
                ++m_busy;
                const RecogniserConfig config = m_config;
                const unsigned generation = m_generation;
                l.unlock();
                ps_decoder_t *ps = load(config, error);
                l.lock();
                if (!ps) {
                    // Gives the slot back, so a waiting thread can try a load of its own.
                    --m_busy;
                    m_cv.notify_all();
                    return nullptr;
                }
                m_owner[ps] = generation;
                return ps;
            }
            // Asked only when there is neither an idle decoder nor a free slot, so a stopping
            // request still gets a decoder that is at hand. The function may take a request's lock
            // under m_lock, so the pool must not be entered with a request's lock held.
            if (cancelled && cancelled())
                return nullptr;
            // The flags behind cancelled() change without m_lock, so a wake() can fall between the
            // question and this wait; the 50 ms limit bounds the delay then.
            m_cv.wait_for(l, std::chrono::milliseconds(50));
        }
    }

    void release(ps_decoder_t *ps)
    {
        std::lock_guard<std::mutex> g(m_lock);
        --m_busy;
        // A decoder whose model was replaced while it was in use is freed instead of going back,
        // which leaves its slot to the current model.
        if (m_owner[ps] == m_generation) {
            m_idle.push_back(ps);
        } else {
            m_owner.erase(ps);
            ps_free(ps);
        }
        m_cv.notify_all();
    }

    void configure(const RecogniserConfig &config)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_config = config;
        // Outdates the busy decoders without touching them, as their threads still use them; the
        // idle ones have no user and go at once.
        ++m_generation;
        for (ps_decoder_t *ps : m_idle) {
            m_owner.erase(ps);
            ps_free(ps);
        }
        m_idle.clear();
        m_cv.notify_all();
    }

    // Whether the current model loads: a decoder is loaded (and kept idle) unless one is there.
    bool check(std::string *error)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_idle.empty())
                return true;
            for (const auto &owner : m_owner)
                if (owner.second == m_generation)
                    return true; // a busy decoder of this model
        }
        // Cancelled from the outset, so a full pool gives nullptr at once with no reason set, and
        // that counts as success because no load has failed. For this to work, error must come in
        // empty. m_lock is released before, as acquire() takes it again.
        ps_decoder_t *ps = acquire([] { return true; }, error);
        if (!ps)
            return error->empty() ? true : false;
        release(ps);
        return true;
    }

    void wake() { m_cv.notify_all(); }

private:
    static ps_decoder_t *load(const RecogniserConfig &config, std::string *error)
    {
        const std::string hmm = config.modelDir + "/en-us";
        const std::string dict = config.modelDir + "/cmudict-en-us.dict";
        const std::string lm = config.modelDir + "/en-us.lm.bin";
        // The files are looked for first so that the reason can name the missing one. A grammar
        // takes the place of the language model, so en-us.lm.bin is needed only without a grammar.
        if (!fileExists(hmm + "/mdef") || !fileExists(dict)) {
            *error = "no recogniser model in " + config.modelDir;
            return nullptr;
        }
        if (!config.grammar.empty() && !fileExists(config.grammar)) {
            *error = "no grammar file " + config.grammar;
            return nullptr;
        }
        if (config.grammar.empty() && !fileExists(lm)) {
            *error = "no language model " + lm;
            return nullptr;
        }
        err_set_logfp(nullptr);
        cmd_ln_t *args = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                                     config.grammar.empty() ? "-lm" : "-jsgf",
                                     config.grammar.empty() ? lm.c_str() : config.grammar.c_str(), "-logfn",
                                     "/dev/null", nullptr);
        if (!args) {
            *error = "recogniser arguments refused";
            return nullptr;
        }
        ps_decoder_t *ps = ps_init(args);
        cmd_ln_free_r(args);
        if (!ps) {
            *error = config.grammar.empty() ? "the recogniser model does not load from " + config.modelDir
                                            : "the grammar " + config.grammar + " does not load";
            return nullptr;
        }
        std::lock_guard<std::mutex> g(g_lock);
        ++g_plan.decodersLoaded;
        return ps;
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    RecogniserConfig m_config;
    unsigned m_generation = 0;
    int m_busy = 0;
    std::vector<ps_decoder_t *> m_idle;
    std::map<ps_decoder_t *, unsigned> m_owner;
};

DecoderPool &pool()
{
    static DecoderPool *p = new DecoderPool(); // lives to the process's end: threads may still use it
    return *p;
}

}  // namespace

NlsEvent::NlsEvent(std::string result, std::string taskId, int sentenceIndex, int statusCode)
    : m_result(std::move(result)), m_taskId(std::move(taskId)), m_index(sentenceIndex), m_status(statusCode)
{
}

// The state and the thread of one request. sendAudio and stop touch the queue and its flags under
// lock from the caller's threads. The thread reads the settings and the token without the lock, so
// they have to be set before start().
struct SpeechTranscriberRequest::Impl {
    SpeechTranscriberCallback *cb = nullptr;
    std::string appKey, format = "pcm", token;
    int rate = kRate;
    int silenceMs = 800;
    bool intermediate = true;

    std::thread thread;
    std::mutex lock; // audio, stopping, fault, gateInSend, beginning
    std::condition_variable cv;
    std::vector<int16_t> audio; // waiting from audioHead on
    // Samples before this index were dropped for being too old; they are erased later in bulk.
    size_t audioHead = 0;
    bool stopping = false;
    int fault = 0; // > 0: fail with that status; -1: close
    // While the callback thread waits outside a sentence, sendAudio runs the voice detection (and
    // owns preRoll and voicedRun); it sets beginning when a sentence begins and hands them back.
    bool gateInSend = false;
    bool beginning = false;
    std::atomic<bool> started{false};
    // Set when the task has failed or was closed: sendAudio then refuses audio, but stop() is
    // still needed to end the thread.
    std::atomic<bool> dead{false};
    std::string taskId;

    // Recognition state, on the callback thread only (but for the hand-over above). preRoll is a
    // ring of the last frames before a sentence, its oldest at preRollHead.
    ps_decoder_t *ps = nullptr;
    std::vector<int16_t> preRoll = std::vector<int16_t>(size_t(kPreRollFrames) * kFrame);
    int preRollHead = 0, preRollCount = 0;
    // Counts of 10 ms frames, except index, which numbers the sentences from 1 and is 0 before the
    // first.
    int voicedRun = 0, silenceRun = 0, sentenceFrames = 0, sinceHyp = 0, index = 0;
    std::string lastHyp;

    // Runs the callback on the request's thread with neither g_lock nor lock held, so a callback
    // can call sendAudio without blocking on itself. The event is a local and ends with the call.
    void emit(SpeechTranscriberCallback::Kind kind, const std::string &text, int status = 20000000)
    {
        NlsEvent event(text, taskId, index, status);
        cb->call(kind, event);
    }

    void beginSentence()
    {
        std::string error;
        ps = pool().acquire(
            [this] {
                std::lock_guard<std::mutex> g(lock);
                return stopping || fault != 0;
            },
            &error);
        if (!ps)
            return; // stopping, or the model went: the sentence is not recognised
        ++index;
        ps_start_utt(ps);
        // Replays the ring from its oldest frame, so the decoder hears the onset in order: with
        // head 28 and 30 frames the slots go 28, 29, 0 and on to 27. The frame that passed the
        // gate is in the ring and must not be fed again.
        for (int k = 0; k < preRollCount; ++k)
            ps_process_raw(ps, preRoll.data() + size_t((preRollHead + k) % kPreRollFrames) * kFrame, kFrame, FALSE,
                           FALSE);
        // Emptied so that the next sentence does not begin with audio that this one has already
        // used.
        preRollHead = 0;
        preRollCount = 0;
        silenceRun = 0;
        sentenceFrames = 0;
        sinceHyp = 0;
        lastHyp.clear();
        emit(SpeechTranscriberCallback::Begin, std::string());
    }

    void endSentence()
    {
        ps_end_utt(ps);
        int32 score = 0;
        const char *hyp = ps_get_hyp(ps, &score);
        // The text belongs to the decoder, so it is copied before release(), after which another
        // request may use the decoder or the pool may free it.
        const std::string text = hyp ? hyp : "";
        pool().release(ps);
        // A null ps sends frame() back to the gate, and the zeroed run asks for three new voiced
        // frames before the next sentence.
        ps = nullptr;
        voicedRun = 0;
        emit(SpeechTranscriberCallback::End, text);
    }

    void keepPreRoll(const int16_t *samples)
    {
        // The slot after the newest: with head 5 and 10 frames it is 15. In a full ring this is
        // the oldest slot: with head 28, (28 + 30) % 30 is 28, which is overwritten while the head
        // moves on to 29.
        int slot = (preRollHead + preRollCount) % kPreRollFrames;
        if (preRollCount == kPreRollFrames)
            preRollHead = (preRollHead + 1) % kPreRollFrames; // the oldest goes
        else
            ++preRollCount;
        std::copy(samples, samples + kFrame, preRoll.begin() + long(slot) * kFrame);
    }

    static bool voiced(const int16_t *samples)
    {
        // A double, because the squares of 160 loud 16-bit samples add up past the 32-bit range.
        // The root mean square must be above the limit: a frame of constant 300 is not voiced, one
        // of 301 is.
        double sum = 0;
        for (int i = 0; i < kFrame; ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / kFrame) > kMinVoiceRms;
    }

    // The voice detection outside a sentence: whether this frame begins one.
    bool gate(const int16_t *samples)
    {
        // Kept before the test, so the voiced frames that begin a sentence are in the ring too:
        // its last 3 frames are these, and up to 27 come before them. One quiet frame puts the run
        // back to zero.
        keepPreRoll(samples);
        voicedRun = voiced(samples) ? voicedRun + 1 : 0;
        return voicedRun >= kVoicedToBegin;
    }

    // sendAudio's part, under lock: the gate over the queued whole frames. True when a sentence
    // begins; the frames after the one that began it stay queued for the callback thread.
    bool gateQueued()
    {
        size_t at = audioHead;
        bool begins = false;
        while (!begins && audio.size() - at >= size_t(kFrame)) {
            begins = gate(audio.data() + at);
            at += kFrame;
        }
        // The frames looked at leave the queue, since the ring holds the recent ones. With 500
        // samples queued and no sentence begun, three frames (480 samples) go and 20 stay for the
        // next send.
        audio.erase(audio.begin(), audio.begin() + long(at));
        audioHead = 0;
        if (begins) {
            // Both flags change under the lock: from here on sends only queue, and preRoll and
            // voicedRun belong to the callback thread again.
            beginning = true;
            gateInSend = false;
        }
        return begins;
    }

    // Takes one frame on the callback thread, to the gate outside a sentence and to the decoder
    // within one. Since endSentence() clears ps, the rest of a batch goes through the gate again,
    // so one batch can end a sentence and begin another.
    void frame(const int16_t *samples)
    {
        if (!ps) {
            if (gate(samples))
                beginSentence();
            return;
        }
        const bool isVoiced = voiced(samples);
        ps_process_raw(ps, samples, kFrame, FALSE, FALSE);
        ++sentenceFrames;
        silenceRun = isVoiced ? 0 : silenceRun + 1;
        // With 800 ms the 80th quiet frame in a row ends the sentence. The length limit counts the
        // frames since the beginning, without the pre-roll.
        if (silenceRun * 10 >= silenceMs || sentenceFrames >= kMaxSentenceFrames) {
            endSentence();
            return;
        }
        if (intermediate && ++sinceHyp >= kHypEveryFrames) {
            sinceHyp = 0;
            int32 score = 0;
            const char *hyp = ps_get_hyp(ps, &score);
            // Reported only when there is text and it differs from the last one, so a steady guess
            // is not repeated. The count was reset either way, so the next look comes 20 frames
            // later.
            if (hyp && *hyp && lastHyp != hyp) {
                lastHyp = hyp;
                emit(SpeechTranscriberCallback::Changed, lastHyp);
            }
        }
    }

    // The thread's body: checks the token, then takes queued audio in batches until stop() or a
    // fault. stop() does not discard the queue: the loop goes on with stopping set until less than
    // a frame is left.
    void run()
    {
        if (!AlibabaNlsCommon::NlsToken::isValid(token)) {
            logLine("task %s: token refused", taskId.c_str());
            // Set before the callback hears of the failure, so a send made from within it is
            // already refused.
            dead = true;
            emit(SpeechTranscriberCallback::Failed, "token invalid or expired", kStatusAuthFailed);
            std::unique_lock<std::mutex> l(lock);
            cv.wait(l, [this] { return stopping; });
            return;
        }
        emit(SpeechTranscriberCallback::Started, std::string());
        std::vector<int16_t> batch;
        for (;;) {
            bool last = false, begin = false;
            int pending = 0;
            {
                // Within a sentence woken per 100 ms of audio, not per packet: the frames are
                // handled in a batch. Outside one, sendAudio watches for voice and wakes this thread
                // when a sentence begins; frames queued before that hand-over are taken first.
                std::unique_lock<std::mutex> l(lock);
                // Lends the gate to the sending thread for as long as this one waits. It is set
                // under the lock that the wait releases and cleared right after waking, so the two
                // threads do not use preRoll and voicedRun at the same time.
                gateInSend = !ps;
                cv.wait(l, [this] {
                    return stopping || fault != 0 || beginning ||
                           audio.size() - audioHead >= size_t(ps ? kBatch : kFrame);
                });
                gateInSend = false;
                begin = beginning;
                beginning = false;
                pending = fault;
                fault = 0;
                batch.clear();
                if (!pending) {
                    const size_t waiting = audio.size() - audioHead;
                    // Whole frames only: with 1700 samples waiting, 1600 are taken and 100 stay
                    // until more arrive.
                    const size_t take = waiting - waiting % kFrame;
                    if (take > 0) {
                        const auto from = audio.begin() + long(audioHead);
                        batch.assign(from, from + long(take));
                        audio.erase(audio.begin(), from + long(take)); // leaves less than a frame
                        audioHead = 0;
                    } else if (!begin) {
                        last = true; // stopping with less than a frame left
                    }
                }
            }
            if (pending) {
                dead = true;
                // The decoder goes back to the pool before the callback, which may take long. The
                // sentence under way ends without an End event.
                if (ps) {
                    ps_end_utt(ps);
                    pool().release(ps);
                    ps = nullptr;
                }
                if (pending > 0) {
                    logLine("task %s: failed with status %d", taskId.c_str(), pending);
                    emit(SpeechTranscriberCallback::Failed, "task failed", pending);
                } else {
                    emit(SpeechTranscriberCallback::Closed, std::string());
                }
                {
                    // Counted after the callback has returned, so whoever sees the count rise
                    // knows that the event was handled.
                    std::lock_guard<std::mutex> g(g_lock);
                    ++g_plan.faultsDelivered;
                }
                std::unique_lock<std::mutex> l(lock);
                // Waits for stopping alone, so a fault set after the first is not reported.
                cv.wait(l, [this] { return stopping; });
                return;
            }
            if (last)
                break;
            // Comes before the batch, whose frames follow the one that began the sentence. The
            // batch may be empty; the loop then turns once more before it can end.
            if (begin)
                beginSentence();
            for (size_t at = 0; at < batch.size(); at += kFrame)
                frame(batch.data() + at);
        }
        // A sentence cut short by stop() still gets its End event with the text, ahead of
        // Completed and Closed.
        if (ps)
            endSentence();
        emit(SpeechTranscriberCallback::Completed, std::string());
        emit(SpeechTranscriberCallback::Closed, std::string());
    }
};

SpeechTranscriberRequest::SpeechTranscriberRequest(SpeechTranscriberCallback *cb) : d(new Impl)
{
    d->cb = cb;
}

SpeechTranscriberRequest::~SpeechTranscriberRequest()
{
    stop();
    delete d;
}

int SpeechTranscriberRequest::setAppKey(const char *key) { return d->appKey = key ? key : "", 0; }
// Takes the text as given; start() is what refuses a format other than pcm, and likewise a rate
// other than 16000.
int SpeechTranscriberRequest::setFormat(const char *format) { return d->format = format ? format : "", 0; }
int SpeechTranscriberRequest::setSampleRate(int rate) { return d->rate = rate, 0; }
int SpeechTranscriberRequest::setIntermediateResult(bool on) { return d->intermediate = on, 0; }
// Accepted without effect: the text is passed on as the decoder gives it.
int SpeechTranscriberRequest::setPunctuationPrediction(bool) { return 0; }
int SpeechTranscriberRequest::setInverseTextNormalization(bool) { return 0; }
int SpeechTranscriberRequest::setMaxSentenceSilence(int ms)
{
    // Both limits are allowed, and a value outside them leaves the old setting in place. At 200
    // ms, 20 quiet frames end a sentence.
    if (ms < 200 || ms > 2000)
        return -1;
    d->silenceMs = ms;
    return 0;
}
int SpeechTranscriberRequest::setToken(const char *token) { return d->token = token ? token : "", 0; }

int SpeechTranscriberRequest::start()
{
    if (d->started || !d->cb || d->format != "pcm" || d->rate != kRate)
        return -1;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_plan.failStarts > 0) {
            --g_plan.failStarts;
            return -1;
        }
        ++g_plan.requestsStarted;
        // Registered before the thread exists: a fault set in between stays in the request until
        // run() looks for it.
        g_running.insert(d);
    }
    d->taskId = randomHex(16);
    // Set before the thread is made, so the callback for Started can already send audio. taskId is
    // written by then too, as the thread reads it without a lock.
    d->started = true;
    logLine("task %s: started", d->taskId.c_str());
    d->thread = std::thread([this] { d->run(); });
    return 0;
}

int SpeechTranscriberRequest::sendAudio(const uint8_t *data, size_t bytes, bool encoded)
{
    if (!d->started || !data || encoded || d->dead)
        return -1;
    // The number of bytes taken, which is also the return value: at most 1 MiB a call, so of
    // 1,500,000 bytes 1,048,576 are taken and the caller still has the rest to send.
    int answer = int(std::min<size_t>(bytes, 1 << 20));
    if (g_sendPlanned) {
        std::unique_lock<std::mutex> g(g_lock);
        // Raised and lowered under g_lock, which only the wait releases, so heldSends() does not
        // count a send that passes straight through.
        ++g_plan.heldSends;
        g_holdCv.wait(g, [] { return !g_plan.holdSends; });
        --g_plan.heldSends;
        if (!g_plan.sendAnswers.empty()) {
            answer = std::min(answer, g_plan.sendAnswers.front());
            g_plan.sendAnswers.pop_front();
            updateSendPlannedLocked();
        }
        if (answer <= 0)
            return answer;
        if (g_plan.recording) {
            g_plan.chunks.push_back(size_t(answer));
            // Tested before the insert, so the record may pass 16 MiB by part of one chunk; chunk
            // sizes are recorded beyond that.
            if (g_plan.bytes.size() < (16u << 20))
                g_plan.bytes.insert(g_plan.bytes.end(), data, data + answer);
        }
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(d->lock);
        const size_t samples = size_t(answer) / 2;
        const int16_t *pcm = reinterpret_cast<const int16_t *>(data);
        // With 1500 samples waiting, a send of 320 makes 1820 and wakes the thread; the next send
        // finds 1820 and does not wake it again.
        const bool wasShort = d->audio.size() - d->audioHead < size_t(kBatch);
        d->audio.insert(d->audio.end(), pcm, pcm + samples);
        if (d->audio.size() - d->audioHead > kMaxQueued) {
            // Moving an index spares a full queue from being shifted on each send: 480,000 waiting
            // and 320 new samples put the head at 320. The erase waits until 480,000 samples are
            // skipped.
            d->audioHead = d->audio.size() - kMaxQueued;
            // What went is given back once it is as much as what waits.
            if (d->audioHead >= kMaxQueued) {
                d->audio.erase(d->audio.begin(), d->audio.begin() + long(d->audioHead));
                d->audioHead = 0;
            }
        }
        // No sentence under way: the callback thread sleeps until one begins.
        if (d->gateInSend && !d->stopping && d->fault == 0)
            wake = d->gateQueued();
        // The callback thread waits for a whole batch: woken once, when this send completes one.
        if (!wake)
            wake = wasShort && d->audio.size() - d->audioHead >= size_t(kBatch);
    }
    if (wake)
        d->cv.notify_all();
    return answer;
}

int SpeechTranscriberRequest::stop()
{
    if (!d->started)
        return -1;
    {
        // Set under the lock, so the thread cannot find the flag unset and then miss the
        // notification before it sleeps.
        std::lock_guard<std::mutex> l(d->lock);
        d->stopping = true;
    }
    d->cv.notify_all();
    // Reaches the thread when it waits for a decoder and not on its own condition variable.
    pool().wake();
    if (d->thread.joinable() && d->thread.get_id() != std::this_thread::get_id())
        d->thread.join();
    {
        // Once the request is out of the set, faultRunning() can no longer reach it, which has to
        // be so before its state is deleted.
        std::lock_guard<std::mutex> g(g_lock);
        g_running.erase(d);
    }
    logLine("task %s: stopped", d->taskId.c_str());
    d->started = false;
    return 0;
}

NlsClient *NlsClient::getInstance(bool)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_instance)
        g_instance = new NlsClient();
    return g_instance;
}

// Deletes the instance and closes the log. The decoder pool, the configuration and the tokens
// stay, so a later getInstance() goes on with them.
void NlsClient::releaseInstance()
{
    std::lock_guard<std::mutex> g(g_lock);
    delete g_instance;
    g_instance = nullptr;
    if (g_log)
        std::fclose(g_log);
    g_log = nullptr;
}

bool NlsClient::hasInstance()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_instance != nullptr;
}

// A null or empty name turns logging off and returns 0. The old log is closed first, so a file
// that does not open leaves no log at all.
int NlsClient::setLogConfig(const char *logOutputFile, LogLevel, int fileSizeMb)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_log)
        std::fclose(g_log);
    g_log = nullptr;
    if (!logOutputFile || !*logOutputFile)
        return 0;
    g_log = std::fopen(logOutputFile, "a");
    g_logCap = long(std::max(1, fileSizeMb)) << 20;
    return g_log ? 0 : -1;
}

SpeechTranscriberRequest *NlsClient::createTranscriberRequest(SpeechTranscriberCallback *cb)
{
    if (!cb)
        return nullptr;
    std::lock_guard<std::mutex> g(g_lock);
    ++g_plan.requestsCreated;
    return new SpeechTranscriberRequest(cb);
}

void NlsClient::releaseTranscriberRequest(SpeechTranscriberRequest *request) { delete request; }

void NlsClient::setRecogniserConfig(const RecogniserConfig &config)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_config = config;
    }
    // The pool keeps its own copy under its own lock. It is updated with g_lock free, so freeing
    // idle decoders holds up no other user of that lock; sentences under way finish on the old
    // model.
    pool().configure(config);
}

RecogniserConfig NlsClient::recogniserConfig()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_config;
}

namespace testing {
void reset()
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_plan = FaultPlan();
        g_plan.recording = true;
        updateSendPlannedLocked();
    }
    g_holdCv.notify_all();
}
void failStarts(int n)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_plan.failStarts = n;
}
void answerSends(const std::vector<int> &answers)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_plan.sendAnswers.assign(answers.begin(), answers.end());
    updateSendPlannedLocked();
}
void holdSends(bool hold)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_plan.holdSends = hold;
        updateSendPlannedLocked();
    }
    g_holdCv.notify_all();
}
// Above zero the fault fails a running request with that status; -1 closes it. g_lock is held over
// the loop so that stop() cannot take a request out meanwhile. The request's lock is taken inside
// it, so code holding a request's lock must not ask for g_lock.
static void faultRunning(int fault)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (SpeechTranscriberRequest::Impl *d : g_running) {
        {
            std::lock_guard<std::mutex> l(d->lock);
            d->fault = fault;
        }
        d->cv.notify_all();
    }
    pool().wake();
}
// Zero would mean no fault and a negative value a closed channel, so such a status becomes 1.
void failRunningTasks(int status) { faultRunning(status > 0 ? status : 1); }
void closeRunningChannels() { faultRunning(-1); }
int requestsCreated()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.requestsCreated;
}
int requestsStarted()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.requestsStarted;
}
std::vector<size_t> sentChunks()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.chunks;
}
std::vector<uint8_t> sentBytes()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.bytes;
}
int heldSends()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.heldSends;
}
int tokensApplied()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.tokensApplied;
}
int faultsDelivered()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.faultsDelivered;
}
int decodersLoaded()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_plan.decodersLoaded;
}
}  // namespace testing

}  // namespace AlibabaNls

namespace AlibabaNlsCommon {

NlsToken::NlsToken() = default;
NlsToken::~NlsToken() = default;

// Neither the id nor the secret is kept; applyNlsToken() goes by the model check alone.
int NlsToken::setAccessKeyId(const std::string &) { return 0; }
int NlsToken::setKeySecret(const std::string &) { return 0; }

void NlsToken::setClock(Clock clock)
{
    std::lock_guard<std::mutex> g(AlibabaNls::g_lock);
    AlibabaNls::g_clock = clock;
}

long long NlsToken::now()
{
    Clock clock;
    {
        // Copied here and called after the lock is released, so a clock function may itself use
        // something that takes g_lock.
        std::lock_guard<std::mutex> g(AlibabaNls::g_lock);
        clock = AlibabaNls::g_clock;
    }
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool NlsToken::isValid(const std::string &token)
{
    if (token.empty())
        return false;
    // Read before g_lock is taken, as now() takes the same lock and it is not recursive.
    const long long t = now();
    std::lock_guard<std::mutex> g(AlibabaNls::g_lock);
    const auto it = AlibabaNls::g_tokens.find(token);
    // Valid up to the expiry second but not at it: applied at 1000 with a lifetime of 60, a token
    // holds at 1059 and is refused at 1060.
    return it != AlibabaNls::g_tokens.end() && t < it->second;
}

int NlsToken::applyNlsToken()
{
    // Cleared first, so a failed call leaves no earlier token or expiry in this object. The
    // earlier token itself stays in the table.
    m_token.clear();
    m_error.clear();
    m_expire = 0;
    {
        std::lock_guard<std::mutex> g(AlibabaNls::g_lock);
        ++AlibabaNls::g_plan.tokensApplied;
    }
    std::string error;
    // May load the model, which can take a while; the decoder loaded here then stays idle for the
    // first sentence.
    if (!AlibabaNls::pool().check(&error)) {
        m_error = error;
        return -1;
    }
    const AlibabaNls::RecogniserConfig config = AlibabaNls::NlsClient::recogniserConfig();
    const long long expire = now() + std::max(1, config.tokenLifetimeS);
    m_token = AlibabaNls::randomHex(16);
    m_expire = unsigned(expire);
    // Taken last, because now() and recogniserConfig() above lock g_lock themselves.
    std::lock_guard<std::mutex> g(AlibabaNls::g_lock);
    AlibabaNls::g_tokens[m_token] = expire;
    return 0;
}

}  // namespace AlibabaNlsCommon
