/*
 * Plays decoded audio by handing out bytes whenever a player or mixer asks for them. PushFrame
 * queues frames on the service's thread; onAudioDataRequest, on the pulling thread, has
 * MoveDueLocked shift the due ones into m_ring, copies from there and pads with silence. Once
 * EnableNetEq has run, requests are served from the jitter buffer instead and the queue is no
 * longer drained. The player is opened and closed without m_mutex, because its callback takes that
 * mutex.
 */
#include "qvf/lib/render/audio_playout.h"

#include <algorithm>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/apm_wrapper.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/common/tbasic.h"

CAudioPlayout::CAudioPlayout(const CRenderSoundAllocatorMap &players) : m_allocators(players) {}

CAudioPlayout::~CAudioPlayout()
{
    Close();
    if (m_pTiming)
        m_pTiming->Release();
}

void CAudioPlayout::SetTimingInfo(CSharedTimingInfo *timing)
{
    // The new object is retained before the old one is released, so passing the one already held
    // cannot drop its count to zero.
    if (timing)
        timing->Retain();
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_pTiming)
        m_pTiming->Release();
    m_pTiming = timing;
}

// Both factors are at least 1, so callers can divide by the result before a format is known.
// 16-bit mono at 16000 Hz gives 32000.
uint64_t CAudioPlayout::BytesPerSecond() const
{
    const uint64_t rate = static_cast<uint64_t>(std::max(m_nRate.load(), 1));
    return rate * static_cast<uint64_t>(std::max(m_nChannels.load(), 1)) * 2;
}

// Time stamp units to milliseconds: 160 units at 8000 Hz are 20 ms. A frame without a clock rate
// is counted at 8000. The result is cut to 32 bits, so compare two of them by signed difference.
uint32_t CAudioPlayout::MediaMs(const CMediaFrame &f)
{
    const uint32_t rate = f.m_nClockRate ? f.m_nClockRate : 8000;
    return static_cast<uint32_t>(f.m_ullTimeStamp * 1000 / rate);
}

int CAudioPlayout::OpenPlayer(int rate, int channels)
{
    ClosePlayer();
    // The format is stored even when no player gets opened: byte and time sums use it, and
    // SetOwnPlayer(true) or a device change opens from it later.
    m_nRate = rate;
    m_nChannels = channels;
    if (!m_bOwnPlayer)
        return 0;
    SAudioRenderParameter param;
    param.m_nChannels = channels;
    param.m_nSampleRate = rate;
    param.m_nBitsPerSample = 16;
    // Samples in 10 ms, for instance 480 at 48000 Hz.
    param.m_nSamplesPerBlock = rate / 100;
    param.m_strDevice = m_strDevice;
    for (int id = 0; id <= MAX_SOUND_ALLOCATOR_ID && !m_pPlayer; ++id) {
        auto it = m_allocators.find(id);
        if (it == m_allocators.end() || !it->second)
            continue;
        IAudioRender *player = it->second->CreateAudioRender();
        if (!player)
            continue;
        if (player->Init(param) != 0) {
            ORX_LOG_ERROR("[%p] audio player %d Init failed, rate %d channels %d", static_cast<void *>(this), id, rate,
                          channels);
            delete player;
            continue;
        }
        m_pPlayer = player;
    }
    // Remembered so that PushFrame does not walk the allocators again for each frame of a format
    // that has no player.
    m_bNoPlayer = !m_pPlayer;
    if (!m_pPlayer) {
        // Once a session: every frame of the stream would say it again.
        if (!m_bNoPlayerLogged)
            ORX_LOG_ERROR("[%p] no audio player for rate %d channels %d", static_cast<void *>(this), rate, channels);
        m_bNoPlayerLogged = true;
        return -1;
    }
    // Callback and volume are set before StartPlay, so the first request finds its source and a
    // muted session starts silent.
    m_pPlayer->SetAudioCallback(this);
    m_pPlayer->SetVolume(m_bMute ? 0 : static_cast<uint32_t>(m_nVolume));
    m_pPlayer->StartPlay();
    m_bStarted = true;
    return 0;
}

void CAudioPlayout::ClosePlayer()
{
    if (!m_pPlayer)
        return;
    // The player is stopped before it is deleted, so it does not go away while still pulling. Do
    // not call this with m_mutex held: a StopPlay that waits for a running callback would then
    // wait forever.
    m_pPlayer->StopPlay();
    m_pPlayer->UnInit();
    delete m_pPlayer;
    m_pPlayer = nullptr;
    m_bStarted = false;
}

void CAudioPlayout::SetOwnPlayer(bool own)
{
    // Giving up the player keeps rate and channels, so a later true reopens at once. With no rate
    // yet, the first PushFrame or EnableNetEq opens it.
    m_bOwnPlayer = own;
    if (!own)
        ClosePlayer();
    else if (!m_pPlayer && m_nRate > 0)
        OpenPlayer(m_nRate.load(), m_nChannels.load());
}

void CAudioPlayout::PushFrame(CAudioFrame *frame)
{
    if (!frame)
        return;
    const int channels = frame->m_nChannels > 0 && frame->m_nChannels <= 2 ? frame->m_nChannels : 1;
    const int rate = static_cast<int>(frame->m_nClockRate);
    // A bit depth of 0 counts as 16. A clock rate too large for int turns negative in the cast and
    // is refused here as well.
    if (rate < 8000 || rate > 192000 || (frame->m_nBitsPerSample != 0 && frame->m_nBitsPerSample != 16)) {
        ORX_LOG_ERROR("[%p] audio frame of rate %d bits %d not played", static_cast<void *>(this), rate,
                      frame->m_nBitsPerSample);
        // The reference was handed over with the call, so a refused frame is released here.
        frame->Release();
        return;
    }
    PfnCapturePcmCallback pcm = nullptr;
    void *pcmUser = nullptr;
    {
        // The pair is copied under the lock and called after it, so a slow host callback does not
        // hold up the pulling thread.
        std::lock_guard<std::mutex> g(m_mutex);
        pcm = m_pfnPcm;
        pcmUser = m_pPcmUser;
    }
    if (pcm && frame->m_pData && frame->m_nDataLen > 0)
        pcm(frame->m_pData, frame->m_nDataLen, static_cast<unsigned>(rate), static_cast<unsigned>(channels), pcmUser);
    // Without a player the format's next frames do not ask again; a new format does.
    if (!m_pNetEq && (rate != m_nRate || channels != m_nChannels || (m_bOwnPlayer && !m_pPlayer && !m_bNoPlayer)))
        OpenPlayer(rate, channels);
    std::lock_guard<std::mutex> g(m_mutex);
    // The oldest frame makes room: with 200 waiting, the next push releases the front one and the
    // size stays 200.
    if (m_queue.size() >= MAX_QUEUED_FRAMES) {
        m_queue.front()->Release();
        m_queue.pop_front();
    }
    m_queue.push_back(frame);
}

void CAudioPlayout::SetPcmCallback(PfnCapturePcmCallback fn, void *user)
{
    // Function and user change together under the lock, so a pull never sees a new function with
    // the old user.
    std::lock_guard<std::mutex> g(m_mutex);
    m_pfnPcm = fn;
    m_pPcmUser = fn ? user : nullptr;
}

CRenderNetEq *CAudioPlayout::EnableNetEq(int rate)
{
    // The first call fixes the rate; later calls return the same buffer whatever rate they pass.
    // The playout keeps ownership.
    if (m_pNetEq)
        return m_pNetEq.get();
    std::unique_ptr<CRenderNetEq> neteq(new CRenderNetEq(rate));
    ClosePlayer();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_pNetEq = std::move(neteq);
        m_netEqBuf.assign(static_cast<size_t>(m_pNetEq->SamplesPer10Ms()), 0);
        // Starting at the end marks the block as used up, so the first request pulls real audio
        // instead of playing these zeros.
        m_nNetEqPos = m_netEqBuf.size();
    }
    OpenPlayer(m_pNetEq->GetRate(), 1);
    return m_pNetEq.get();
}

void CAudioPlayout::SetVolume(int volume)
{
    // Clamped to 0..100, so 150 becomes 100. While muted the value is only stored, and
    // SetMute(false) applies it.
    m_nVolume = std::min(std::max(volume, 0), static_cast<int>(VOLUME_FULL));
    if (m_pPlayer && !m_bMute)
        m_pPlayer->SetVolume(static_cast<uint32_t>(m_nVolume));
}

void CAudioPlayout::SetMute(bool mute)
{
    m_bMute = mute;
    if (m_pPlayer)
        m_pPlayer->SetVolume(mute ? 0 : static_cast<uint32_t>(m_nVolume));
}

void CAudioPlayout::SetPause(bool pause)
{
    // The player keeps running and gets silence; what is queued or in the ring stays for the
    // resume.
    std::lock_guard<std::mutex> g(m_mutex);
    m_bPaused = pause;
}

void CAudioPlayout::SetOutputDevice(const COrxString &device)
{
    m_strDevice = device;
    // Without a known format only the name is kept for the next open. A session whose last open
    // found no player tries again here.
    if (m_pPlayer || (m_bOwnPlayer && m_nRate > 0))
        OpenPlayer(m_nRate.load(), m_nChannels.load());
}

void CAudioPlayout::ReleaseQueueLocked()
{
    for (CAudioFrame *f : m_queue)
        f->Release();
    m_queue.clear();
    m_ring.clear();
    // The next due frame then sets the head times afresh. The first and last media times are kept,
    // so the play time survives a Clear.
    m_bHaveHead = false;
}

void CAudioPlayout::Clear()
{
    std::lock_guard<std::mutex> g(m_mutex);
    ReleaseQueueLocked();
    if (m_pNetEq)
        m_pNetEq->Reset();
}

void CAudioPlayout::Close()
{
    // The player goes first, so its pulls have ended before the frames are released. A second
    // Close finds nothing to do.
    ClosePlayer();
    std::lock_guard<std::mutex> g(m_mutex);
    ReleaseQueueLocked();
}

void CAudioPlayout::MoveDueLocked(uint32_t now)
{
    // Room for RING_MS of 16-bit stereo: 48000 Hz gives 384000 bytes. Mono therefore fits twice
    // that time.
    const size_t cap = static_cast<size_t>(m_nRate > 0 ? m_nRate.load() : 48000) * 2 * 2 * RING_MS / 1000;
    // Only the front is tested, so a frame not yet due also holds back those behind it.
    while (!m_queue.empty() && TuTickDiff(now, m_queue.front()->m_nPts) >= 0) {
        CAudioFrame *f = m_queue.front();
        m_queue.pop_front();
        // The head times describe the ring's first byte, so a frame sets them only when it starts
        // an empty ring; otherwise its bytes follow older ones.
        if (!m_bHaveHead || m_ring.empty()) {
            m_nHeadMs = MediaMs(*f);
            m_nHeadPts = f->m_nPts;
            m_bHaveHead = true;
        }
        // A frame that does not fit is dropped whole, which keeps the ring free of cut samples.
        if (f->m_pData && f->m_nDataLen && m_ring.size() + f->m_nDataLen <= cap)
            m_ring.insert(m_ring.end(), f->m_pData, f->m_pData + f->m_nDataLen);
        f->Release();
    }
}

int32_t CAudioPlayout::onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t)
{
    if (!buffer)
        return 0;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_bPaused) {
        std::memset(buffer, 0, length);
        return 0;
    }
    if (m_pNetEq) {
        // Mono 10 ms pulls cut to the block's length.
        auto *out = reinterpret_cast<int16_t *>(buffer);
        const size_t samples = length / 2;
        // At 16000 Hz a pull gives 160 samples. A first request for 200 uses one pull and 40
        // samples of a second; the other 120 wait for the next request.
        for (size_t i = 0; i < samples; ++i) {
            if (m_nNetEqPos >= m_netEqBuf.size()) {
                m_pNetEq->Pull(m_netEqBuf.data());
                m_nNetEqPos = 0;
                if (m_pfnPcm)
                    m_pfnPcm(m_netEqBuf.data(), static_cast<unsigned>(m_netEqBuf.size() * 2),
                             static_cast<unsigned>(m_pNetEq->GetRate()), 1, m_pPcmUser);
                if (m_pVad)
                    DetectVoiceLocked(m_netEqBuf.data(), m_netEqBuf.size(), m_pNetEq->GetRate());
            }
            out[i] = m_netEqBuf[m_nNetEqPos++];
        }
        if (length & 1)
            buffer[length - 1] = 0;
        return 0;
    }
    const uint32_t now = TuGetTickCount();
    MoveDueLocked(now);
    const size_t n = std::min<size_t>(length, m_ring.size());
    if (n > 0) {
        std::memcpy(buffer, m_ring.data(), n);
        m_ring.erase(m_ring.begin(), m_ring.begin() + static_cast<std::ptrdiff_t>(n));
        // Heard once what the player holds ahead of this block has played.
        if (m_pTiming && m_bHaveHead)
            m_pTiming->PublishAudioReference(m_nHeadPts, now + (m_pPlayer ? m_pPlayer->GetOutputDelayMs() : 0));
        // A media time before the first (stamps that began again) begins the count again.
        if (!m_bHaveFirst || static_cast<int32_t>(m_nHeadMs - m_nFirstMs) < 0) {
            m_bHaveFirst = true;
            m_nFirstMs = m_nHeadMs;
        }
        m_nLastMs = m_nHeadMs;
        // The head moves on by what was taken: 640 bytes at 32000 bytes per second are 20 ms, so
        // the next request inside the same frame is stamped 20 ms later.
        const uint32_t played = static_cast<uint32_t>(static_cast<uint64_t>(n) * 1000 / BytesPerSecond());
        m_nHeadMs += played;
        m_nHeadPts += played;
    }
    // Silence for the shortfall does not move the head times, as no stream audio was used.
    if (n < length)
        std::memset(buffer + n, 0, length - n);
    return 0;
}

void CAudioPlayout::EnableVad()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_pVad)
        return;
    std::unique_ptr<CVadDetect> vad(new CVadDetect);
    // On failure m_pVad stays empty, blocks skip the detection and the activity stays 0.
    if (vad->InitVad() != 0) {
        ORX_LOG_ERROR("audio render: voice detector not available");
        return;
    }
    m_pVad = std::move(vad);
    m_nVadQuietMs = 0;
}

void CAudioPlayout::DetectVoiceLocked(const int16_t *block, size_t samples, int rate)
{
    // -1 (a rate the detector does not take) leaves the state as it is.
    const int r = m_pVad->GetVadActivity(block, static_cast<int>(samples * 2), rate, 1);
    if (r < 0)
        return;
    const int was = m_nVad.load();
    if (r > 0) {
        m_nVadQuietMs = 0;
        m_nVad.store(1);
    } else if (was == 1) {
        m_nVadQuietMs += 10;
        if (m_nVadQuietMs >= VAD_HANGOVER_MS)
            m_nVad.store(0);
    }
    if (m_nVad.load() != was && m_onVad)
        m_onVad();
}

void CAudioPlayout::SetVadListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_onVad = std::move(listener);
}

uint32_t CAudioPlayout::GetBufferedMs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_pNetEq)
        return m_pNetEq->GetBufferedMs();
    // Counts frames not yet due along with the ring: 3200 and 6400 bytes at 32000 per second make
    // 300 ms.
    uint64_t bytes = m_ring.size();
    for (CAudioFrame *f : m_queue)
        bytes += f->m_nDataLen;
    return static_cast<uint32_t>(bytes * 1000 / BytesPerSecond());
}

bool CAudioPlayout::GetPlayedMediaMs(uint32_t &first, uint32_t &last)
{
    std::lock_guard<std::mutex> g(m_mutex);
    first = m_nFirstMs;
    last = m_nLastMs;
    return m_bHaveFirst;
}
