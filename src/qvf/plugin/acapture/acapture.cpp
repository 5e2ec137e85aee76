/*
 * Turns blocks of 16-bit microphone samples into time-stamped frames and fans them out to
 * subscribers by reference, so one sample block serves several receivers. OnInit makes the source,
 * SetCaptureParameters opens a device on it and StartAudioCapture readies the processing objects
 * before the source's thread starts; StopAudioCapture and OnExit undo this in reverse. From then
 * on AudioDataCallback drives each frame through the private helpers. The two threads meet in the
 * atomics, the busy count and the locked subscriber list; the other members rely on being changed
 * only while the source is stopped.
 */
#include "qvf/plugin/acapture/acapture.h"

#include <ace/OS_NS_stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_task.h"
#include "platform/levelmeter/level_meter.h"
#include "qvf/lib/common/apm_wrapper.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/avcommon/resample.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/audio_capture_data.h"

namespace {

// The value passed in doubles as the default: it comes back as it was when there is no
// configuration object.
int ProfileInt(const char *key, int value)
{
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt(key, value);
    return value;
}

// Rounds to the nearest 10 ms, halves upward: 1234 gives 1230, 1235 gives 1240.
uint32_t RoundTick(uint32_t tick) { return (tick + 5) / 10 * 10; }

}  // namespace

// The pool made here is lent to each source by CreateAudioCapture and given up in the destructor
// through Release, not delete.
CCaptureAudio::CCaptureAudio()
    : m_pMemoryMgr(new CMemoryMgr(POOL_BUFFERS)), m_pAmplitudeAnalyser(new CAmplicuteAnalyser)
{
}

CCaptureAudio::~CCaptureAudio()
{
    if (m_pCapture) {
        // The owner calls OnExit first; a source left here must not call back into a dead object.
        m_pCapture->StopCapture();
        m_pCapture->UnInit();
        m_pCapture->SetDataCallback(nullptr);
        delete m_pCapture;
        m_pCapture = nullptr;
    }
    // Released only after the source is gone, because the source keeps a plain pointer to the
    // pool.
    m_pMemoryMgr->Release();
    SetClock(nullptr);
    EnableAudioDump(false);
}

// ---------------------------------------------------------------- set-up

ICaptureAudio *CCaptureAudio::CreateAudioCapture()
{
    ICaptureAudio *capture;
    {
        // The allocator lives only for this block; the source goes on without it.
        CCaptureAudioDsAllocator allocator;
        capture = allocator.CreateCapture();
    }
    // One branch covers both failures, since deleting a null pointer does nothing.
    if (!capture || capture->Init() != 0) {
        delete capture;
        ORX_LOG_ERROR("audio capture init failed");
        return nullptr;
    }
    capture->SetMemoryMgr(m_pMemoryMgr);
    ORX_LOG_INFO("audio capture memory mgr %p", static_cast<void *>(m_pMemoryMgr));
    return capture;
}

// A second call keeps the source already there. The debug flags are read here and not per frame,
// so a changed property takes effect at the next OnInit.
int CCaptureAudio::OnInit()
{
    m_nDebugFlags = tbasic_get_system_property(PROP_DEBUG_FLAGS);
    if (m_nDebugFlags & DEBUG_DUMP_PCM)
        EnableAudioDump(true);
    if (!m_pCapture)
        m_pCapture = CreateAudioCapture();
    if (!m_pCapture) {
        ORX_LOG_ERROR("audio capture init failed");
        return -1;
    }
    return 0;
}

// Call ServiceDeactive first: it makes new callbacks return at once, so the wait below can end.
// The source is then stopped before it is deleted, because its thread calls into this object.
int CCaptureAudio::OnExit()
{
    while (m_nBusy.load() != 0) {
        ORX_LOG_ERROR("WaitWorkFinish!!!");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_pCapture) {
        m_pCapture->StopCapture();
        m_pCapture->UnInit();
        m_pCapture->SetDataCallback(nullptr);
        delete m_pCapture;
        m_pCapture = nullptr;
    }
    // The processor is kept, only marked not ready, which makes ProcessAecm pass frames by.
    if (m_pApm)
        m_pApm->SetReady(false);
    return 0;
}

// The flag is one-way: nothing in the class clears it, so a deactivated object delivers no more
// frames. PostFrame reads it again for each subscriber, which cuts short a frame already under
// way.
void CCaptureAudio::ServiceDeactive()
{
    m_bDeactive.store(true);
    if (m_pCapture)
        m_pCapture->SetDeactive();
}

void CCaptureAudio::SetClock(CMediaClock *clock)
{
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
    if (m_pClock)
        m_pClock->Retain();
}

// Adding a task twice leaves one entry and still returns 0, so a single RemoveSubscriber undoes
// it.
int CCaptureAudio::AddSubscriber(IOrxTask *task)
{
    std::lock_guard<std::mutex> g(m_subscriberLock);
    if (std::find(m_vecSubscribers.begin(), m_vecSubscribers.end(), task) == m_vecSubscribers.end())
        m_vecSubscribers.push_back(task);
    return 0;
}

// The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
// PostFrame holds the same lock for its whole loop, so once this returns no frame is being posted
// to the task; messages it was sent earlier may still be waiting.
int CCaptureAudio::RemoveSubscriber(IOrxTask *task)
{
    std::lock_guard<std::mutex> g(m_subscriberLock);
    auto it = std::find(m_vecSubscribers.begin(), m_vecSubscribers.end(), task);
    if (it == m_vecSubscribers.end()) {
        ORX_LOG_INFO("capture audio sevice receive CUnSubsciberStreamReq, subsciber not exist");
        return -1;
    }
    *it = m_vecSubscribers.back();
    m_vecSubscribers.pop_back();
    return 0;
}

// Returns a copy, so the caller can walk it without the lock while the capture thread posts.
std::vector<IOrxTask *> CCaptureAudio::GetSubscribers()
{
    std::lock_guard<std::mutex> g(m_subscriberLock);
    return m_vecSubscribers;
}

int CCaptureAudio::SetCaptureParameters(CCaptureParameters &params) { return ApplyCaptureParameters(params, false); }

int CCaptureAudio::ResetCaptureParameters(CCaptureParameters &params) { return ApplyCaptureParameters(params, true); }

int CCaptureAudio::ApplyCaptureParameters(CCaptureParameters &params, bool sameDevice)
{
    if (!m_pCapture) {
        ORX_LOG_ERROR("capture audio set param m_pCapture is null");
        return -1;
    }
    m_nSampleRate = static_cast<uint32_t>(params.m_nSampleRate);
    // The frame length set below is in samples: 8000 Hz gives 8000 / 25 = 320, and 16000 Hz gives
    // 16000 * 3 / 50 = 960.
    SAudioCaptureParameter record;
    record.m_nDevice = params.m_nAudioDevice;
    record.m_nSampleRate = m_nSampleRate;
    record.m_nChannels = static_cast<uint32_t>(params.m_nChannels);
    record.m_nBitsPerSample = static_cast<uint32_t>(params.m_nBitsPerSample);
    record.m_nAecm = params.m_nAecm;
    record.m_nAgc = params.m_nAgc;
    record.m_nNs = params.m_nNs;
    // 40 ms frames below 16 kHz, 60 ms from there on.
    record.m_nSamplesPerFrame = m_nSampleRate < 16000 ? m_nSampleRate / 25 : m_nSampleRate * 3 / 50;
    const int resample = tbasic_get_system_property(PROP_RESAMPLE) != 0 ? 1 : 0;
    // The new record holds what was asked, m_audioParam what the source left after opening. If the
    // source changed one of these fields, they differ and the device is opened by number again.
    // The echo, gain and noise switches are left out because changing them needs no new open.
    const bool same = m_bPrepared && record.m_nDevice == m_audioParam.m_nDevice &&
                      record.m_nSampleRate == m_audioParam.m_nSampleRate &&
                      record.m_nChannels == m_audioParam.m_nChannels &&
                      record.m_nBitsPerSample == m_audioParam.m_nBitsPerSample &&
                      record.m_nSamplesPerFrame == m_audioParam.m_nSamplesPerFrame;
    // A restart opens the same device again by what it opened; a choice (or a device that cannot
    // be opened again) goes through its number.
    const bool reopened = sameDevice && same && m_pCapture->ReopenCapture() == 0;
    if (!reopened) {
        // Cleared before the attempt, so after a failed open a later restart cannot mistake the
        // source for a prepared one.
        m_bPrepared = false;
        if (m_pCapture->SetCaptureParameters(record) != 0) {
            ORX_LOG_ERROR("capture audio set param failed");
            return -1;
        }
        m_bPrepared = true;
    }
    // SetCaptureParameters takes the record by reference, so this keeps the format as the source
    // left it. Its rate can then differ from m_nSampleRate, which is what makes StartAudioCapture
    // set up a resampler.
    m_audioParam = record;
    // Only for a source without echo cancellation of its own is m_bEnableAecm taken from the
    // parameters; otherwise it stays as it was.
    if (m_pCapture->IsAECSupported()) {
        ORX_LOG_INFO("capture flag enabled aecm %d, apply it, plugin IsAECSupported %u, agc %d, ns %u, sample %u, "
                     "SamplesPerFrame %u, resample[%d]",
                     params.m_nAecm, 1u, params.m_nAgc, static_cast<unsigned>(params.m_nNs), record.m_nSampleRate,
                     record.m_nSamplesPerFrame, resample);
    } else {
        ORX_LOG_INFO("capture flag enabled aecm %d, plugin IsAECSupported %d, agc %d, ns %u, sample %u,, "
                     "SamplesPerFrame %u, resample[%d]",
                     params.m_nAecm, 0, params.m_nAgc, static_cast<unsigned>(params.m_nNs), record.m_nSampleRate,
                     record.m_nSamplesPerFrame, resample);
        m_bEnableAecm = params.m_nAecm != 0;
    }
    m_bEnableAgc = params.m_nAgc != 0;
    m_bEnableNsx = params.m_nNs != 0;
    m_pfnPcmCallback = params.m_pfnPcmCallback;
    m_pPcmUser = params.m_pPcmUser;
    return 0;
}

bool CCaptureAudio::Processable(uint32_t rate, uint32_t channels)
{
    return (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000) && (channels == 1 || channels == 2);
}

// Everything AudioDataCallback reads must be in place before the StartCapture call near the end,
// because frames can arrive on the source's thread from that moment.
int CCaptureAudio::StartAudioCapture(void *window)
{
    if (!m_pCapture) {
        ORX_LOG_ERROR("capture audio start capture m_pCapture is null");
        return -1;
    }
    // With all three switches off this is skipped, and a processor kept from an earlier start
    // stays not ready, as StopAudioCapture left it.
    if (m_bEnableAecm || m_bEnableAgc || m_bEnableNsx) {
        // The current delay is the default, so without a configured value it stays in force.
        m_nAecmDelay = ProfileInt("AECM_DELAY", m_nAecmDelay);
        if (!m_pApm)
            m_pApm = CApmWrapper::create();
        // Without a processor capture still starts, and the frames go out uncleaned.
        if (m_pApm) {
            if (m_bEnableAecm) {
                const int type = ProfileInt("QVF_AEC_TYPE", 0);
                ORX_LOG_INFO("read db file QVF_AEC_TYPE is %d", type);
                if (type == 1)
                    m_pApm->EnableAecm(true);
                else
                    m_pApm->EnableAec(true);
            } else {
                // The processor outlives a stop, so modes switched on by an earlier start must be
                // switched off here.
                m_pApm->EnableAecm(false);
                m_pApm->EnableAec(false);
            }
            m_pApm->EnableRed(true);
            m_pApm->EnableAgc2(m_bEnableAgc);
            m_pApm->EnableNs(m_bEnableNsx);
            // Marked ready last, after its switches are set.
            m_pApm->SetReady(true);
        }
    }
    const int enableVad = ProfileInt("QVF_ENABLE_VAD", 0);
    // StopAudioCapture drops the detector, so each start decides afresh from the setting whether
    // to have one.
    if (enableVad && !m_pVadDetect) {
        m_pVadDetect.reset(new CVadDetect);
        m_pVadDetect->InitVad();
    }
    ORX_LOG_INFO("StartAudioCapture EnableVad:%d", enableVad);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "StartAudioCapture EnableVad:%d", enableVad);
    // The processor takes the frames as they are, so its rates are the record's (after
    // resampling, the processing rate).
    m_bProcessable = Processable(m_nSampleRate, m_audioParam.m_nChannels);
    // Not an error: capture goes on and the frames are delivered unprocessed.
    if (!m_bProcessable && (m_pVadDetect || m_bEnableAecm || m_bEnableAgc || m_bEnableNsx))
        ORX_LOG_INFO("capture audio %u Hz, %u channels: no audio processing or voice detection at this format",
                     m_nSampleRate, m_audioParam.m_nChannels);
    if (m_nSampleRate != m_audioParam.m_nSampleRate) {
        if (!m_pResampler) {
            const int ch = static_cast<int>(m_audioParam.m_nChannels);
            m_pResampler.reset(new CResample);
            // The output rate comes before the input rate. If this fails the resampler is dropped,
            // and frames pass on at the source's rate.
            if (!m_pResampler->audio_resample_init(ch, ch, static_cast<int>(m_nSampleRate),
                                                   static_cast<int>(m_audioParam.m_nSampleRate)))
                m_pResampler.reset();
        }
        ORX_LOG_INFO("capture enable resample %d -> %d", static_cast<int>(m_audioParam.m_nSampleRate),
                     static_cast<int>(m_nSampleRate));
    }
    m_pCapture->SetDataCallback(this);
    if (m_pCapture->StartCapture(window) != 0) {
        ORX_LOG_ERROR("capture audio start capture failed");
        return -1;
    }
    ORX_LOG_INFO("StartAudioCapture end");
    tbaisc_printf(TBASIC_TRACE_LEVEL, "StartAudioCapture end");
    return 0;
}

int CCaptureAudio::StopAudioCapture()
{
    if (!m_pCapture) {
        ORX_LOG_ERROR("capture audio stop capture m_pCapture is null");
        return -1;
    }
    // Must come first: it joins the reader thread, and only then can the detector, which that
    // thread uses, be destroyed. The result is kept so that the clean-up below runs even when the
    // stop fails.
    const int rc = m_pCapture->StopCapture();
    m_pCapture->SetDataCallback(nullptr);
    if (m_pApm)
        m_pApm->SetReady(false);
    m_pVadDetect.reset();
    if (rc != 0) {
        ORX_LOG_ERROR("capture audio stop capture failed");
        return -1;
    }
    return 0;
}

// Switching on twice keeps the file already open. The path is relative to the working directory,
// and the mkdir result is ignored because the directory may well exist. If fopen fails the pointer
// stays null and DumpAudioFrame writes nothing.
void CCaptureAudio::EnableAudioDump(bool on)
{
    if (on) {
        if (m_pDumpFile)
            return;
        ::mkdir("audio", 0755);
        char path[64];
        std::snprintf(path, sizeof path, "audio/capture_%u.pcm", TuGetTickCount());
        m_pDumpFile = std::fopen(path, "wb");
    } else if (m_pDumpFile) {
        std::fclose(m_pDumpFile);
        m_pDumpFile = nullptr;
    }
}

void CCaptureAudio::DumpAudioFrame(void *pcm, int bytes)
{
    if (m_pDumpFile && pcm && bytes > 0)
        std::fwrite(pcm, 1, static_cast<size_t>(bytes), m_pDumpFile);
}

// ---------------------------------------------------------------- frames

uint32_t CCaptureAudio::CalculateEnergy(const void *pcm, unsigned int bytes)
{
    // An odd last byte is ignored. Samples 100, -100 and 200 give (10000 + 10000 + 40000) / 3 =
    // 20000.
    const unsigned n = bytes / 2;
    if (!pcm || n == 0)
        return 0;
    const auto *s = static_cast<const int16_t *>(pcm);
    // Two samples of -32768 already add up to 2^31, too much for a signed 32-bit sum. The mean is
    // at most 2^30, so it fits the return type.
    int64_t sum = 0;
    for (unsigned i = 0; i < n; ++i)
        sum += static_cast<int64_t>(s[i]) * s[i];
    return static_cast<uint32_t>(static_cast<double>(sum) / n);
}

// The frame must be a reference-counted block, since PostFrame retains it for each subscriber.
// Both ways out lower m_nBusy; a new early return must do so too, or OnExit waits for good.
int CCaptureAudio::AudioDataCallback(void *pcm, unsigned int bytes)
{
    // Counted before the switches are read: once OnExit has seen the count at 0 after
    // ServiceDeactive, no callback can still be on its way into the processing.
    m_nBusy.fetch_add(1);
    if (m_bDeactive.load() || !m_bCallbackEnabled.load() || !pcm) {
        m_nBusy.fetch_sub(1);
        return 0;
    }
    const uint32_t channels = m_audioParam.m_nChannels;
    void *resampled = nullptr;
    // The channel check also guards the division below.
    if (m_pResampler && channels > 0) {
        // Into a block of its own: more samples may come out than went in.
        const int inSamples = static_cast<int>(bytes / 2 / channels);
        const size_t outBytes = static_cast<size_t>(m_pResampler->GetMaxOutSamples(inSamples)) * channels * 2;
        // Sized for the most samples the resampler may give, at two bytes each, and at least 2
        // bytes so the request is never for zero.
        resampled = RcAlignedAllocWithContext(nullptr, std::max<size_t>(outBytes, 2), 16);
        const int out = resampled ? m_pResampler->audio_resample(static_cast<int16_t *>(resampled),
                                                                 static_cast<const int16_t *>(pcm), inSamples)
                                  : -1;
        // On success the rest of the method works on the new block; on failure it goes on with the
        // source's own frame.
        if (out >= 0) {
            pcm = resampled;
            bytes = static_cast<unsigned>(out) * channels * 2;
        } else if (resampled) {
            RcRelease(resampled);
            resampled = nullptr;
        }
    }
    // Starts from the last state, which is VAD_NONE until a detector has given a result; up to
    // then neither a voice report nor the host's PCM callback happens.
    int vad = m_nLastVad;
    if (m_pVadDetect && m_bProcessable) {
        // -1 (a frame the detector refused) keeps the last state.
        const int r = m_pVadDetect->GetVadActivity(pcm, static_cast<int>(bytes), static_cast<int>(m_nSampleRate),
                                                   static_cast<int>(channels));
        if (r >= 0)
            vad = r;
    }
    if (m_bProcessable)
        ProcessAecm(pcm, bytes);
    if (m_nDebugFlags & DEBUG_DUMP_PCM)
        DumpAudioFrame(pcm, static_cast<int>(bytes));
    const uint32_t energy = CalculateEnergy(pcm, bytes);
    // One channel of 16 bits at 8000 Hz is 16000 bytes a second, so 640 bytes last 640 * 1000 /
    // 16000 = 40 ms. The product is taken in 64 bits so it cannot overflow, and a zero rate gives
    // 0 ms instead of a division by zero.
    const uint32_t bytesPerSecond = channels * m_audioParam.m_nBitsPerSample / 8 * m_nSampleRate;
    const uint32_t frameMs = bytesPerSecond ? static_cast<uint32_t>(uint64_t(bytes) * 1000 / bytesPerSecond) : 0;
    const uint32_t timestamp = TimeStamp(bytes, frameMs);
    PostFrame(pcm, bytes, timestamp, energy);
    if (m_bEnableAmplitude.load() && m_pAmplitudeAnalyser && m_pChainMgr) {
        // Whole frames are counted, so 40 ms frames report at every fourth (160 ms) and 60 ms
        // frames at every third (180 ms). The excess is dropped, and the level is taken from the
        // current frame alone.
        m_nAmplitudeElapsed += frameMs;
        if (m_nAmplitudeElapsed >= LEVEL_INTERVAL_MS) {
            const int level = m_pAmplitudeAnalyser->GetAudioAmplicute(pcm, bytes, channels, m_audioParam.m_nBitsPerSample / 8);
            PostToManager(AUDIO_LEVEL_MSG, level, AUDIO_LEVEL_SCALE);
            m_nAmplitudeElapsed = 0;
        }
    }
    // The last state moves only along with a report, so without a manager it stays unchanged.
    if (vad != VAD_NONE && vad != m_nLastVad && m_pChainMgr) {
        PostToManager(AUDIO_VAD_MSG, -1, vad);
        m_nLastVad = vad;
    }
    if (m_pfnPcmCallback && vad == 1)
        m_pfnPcmCallback(pcm, bytes, m_audioParam.m_nSampleRate, channels, m_pPcmUser);
    // TimeStamp builds the next stamp on this one, so it must be stored for each frame stamped.
    m_nLastTimestamp = timestamp;
    // Drops this method's own reference, after the last use of the samples; subscribers keep the
    // block alive through theirs.
    if (resampled)
        RcRelease(resampled);
    m_nBusy.fetch_sub(1);
    return 0;
}

// The caller ignores the result: a frame that was not processed is still measured and posted.
int CCaptureAudio::ProcessAecm(void *pcm, unsigned int bytes)
{
    if (!m_pApm || !m_pApm->IsReady())
        return -1;
    const uint32_t now = TuGetTickCount();
    if (TuTickElapsed(now, m_nLastApmLogTick) > APM_LOG_INTERVAL_MS) {
        ORX_LOG_INFO("tick[%u]capture audio run aec ProcessStream", now);
        m_nLastApmLogTick = now;
    }
    return m_pApm->ProcessStream(pcm, static_cast<int>(bytes), static_cast<int>(m_nSampleRate),
                                 static_cast<int>(m_audioParam.m_nChannels), m_nAecmDelay);
}

// Example with 40 ms frames: a first frame at tick 1234 is stamped 1230. The next is stamped 1270;
// at tick 1281 the gap is 51 - 40 = 11, so the stamp stands. At tick 1500 it would be 270 - 40 =
// 230, over the limit, and the stamp becomes 1500.
uint32_t CCaptureAudio::TimeStamp(unsigned int bytes, uint32_t frameMs)
{
    uint32_t now = TuGetTickCount();
    uint32_t timestamp;
    // A stop does not clear this flag, so after a restart the stamps go on from the last one and
    // the drift check makes up for a long pause.
    if (!m_bHaveFirstFrame) {
        m_bHaveFirstFrame = true;
        m_nFirstFrameTick = RoundTick(now);
        timestamp = now = m_nFirstFrameTick;
        ORX_LOG_INFO("capture audio first frame current tick %u, frame size %u, frame time %u ms", m_nFirstFrameTick,
                     bytes, frameMs);
    } else {
        timestamp = m_nLastTimestamp + frameMs;
    }
    // Unsigned subtraction stays right when the tick counter wraps, and the signed cast below lets
    // the gap count in both directions. The first tick cancels out of the comparison, so it need
    // not move when a stamp is reset.
    const uint32_t realDiff = now - m_nFirstFrameTick;
    const uint32_t tsDiff = timestamp - m_nFirstFrameTick;
    if (std::abs(static_cast<int32_t>(realDiff - tsDiff)) > DRIFT_LIMIT_MS) {
        timestamp = RoundTick(now);
        ORX_LOG_INFO("tick %u reset capture audio FirstFrameTick %u, nRealDiffTick %u, nTsDiffTick %u, frame size %u, "
                     "frame time %u ms",
                     now, m_nFirstFrameTick, realDiff, tsDiff, bytes, frameMs);
    }
    return timestamp;
}

void CCaptureAudio::PostFrame(void *pcm, unsigned int bytes, uint32_t timestamp, uint32_t energy)
{
    std::lock_guard<std::mutex> g(m_subscriberLock);
    // Each subscriber gets its own record and reference, so one that fails does not keep the frame
    // from the others.
    for (IOrxTask *task : m_vecSubscribers) {
        auto *rec = static_cast<CAudioCaptureData *>(ACE_OS::malloc(sizeof(CAudioCaptureData)));
        if (!rec) {
            ORX_LOG_ERROR("post audio capture data to encoder failed");
            continue;
        }
        *rec = CAudioCaptureData{pcm, bytes, timestamp, 0, 0, energy};
        // Retained before posting, because the receiver may release its reference on another
        // thread before the post returns.
        RcRetain(pcm);
        CAsyncCtrlMsg msg(AUDIO_CAPTURE_DATA_MSG, rec);
        // A message not taken leaves record and reference here, so both are given back.
        if (m_bDeactive.load() || !task || task->PostOrxMessage(&msg, true) != 0) {
            RcRelease(pcm);
            ACE_OS::free(rec);
            ORX_LOG_ERROR("post audio capture data to encoder failed");
        }
    }
}

// Callers check m_pChainMgr first. A level report carries the level and its scale, a voice report
// -1 and the new state.
void CCaptureAudio::PostToManager(uint32_t type, int32_t first, int32_t second)
{
    static_assert(sizeof(CAudioLevelData) == sizeof(CAudioVadData), "one payload size for both reports");
    auto *payload = static_cast<CAudioVadData *>(ACE_OS::malloc(sizeof(CAudioVadData)));
    if (!payload)
        return;
    *payload = CAudioVadData{first, second};
    CAsyncCtrlMsg msg(type, payload);
    // The manager owns the payload only once the post succeeds.
    if (m_pChainMgr->PostOrxMessage(&msg, true) != 0)
        ACE_OS::free(payload);
}
