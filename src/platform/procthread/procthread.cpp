/*
 * Runs registered modules on one worker thread and measures byte rates for a send limiter.
 * RunRound walks the module list and returns how long to sleep; Run repeats it and sleeps on
 * m_wake, which RegisterModule, WakeUp and Stop signal. The lock is dropped around calls into a
 * module, so the list may change in the middle of a round. RateStatistics is independent of the
 * thread: it keeps one bucket per millisecond in a ring, and RateLimiter asks it for the current
 * rate before counting more bytes.
 */
#include "platform/procthread/procthread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

std::unique_ptr<ProcessThread> ProcessThread::Create(const char *name)
{
    return std::unique_ptr<ProcessThread>(new ProcessThread(name));
}

ProcessThread::ProcessThread(const char *name) : m_strName(name ? name : "") {}

// Destroying a std::thread that is still joinable would end the program, so the thread is joined
// first.
ProcessThread::~ProcessThread() { Stop(); }

int64_t ProcessThread::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ProcessThread::Start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Joinable means started and not yet joined, so a second Start does nothing, while a Start
    // after Stop launches a new thread.
    if (m_thread.joinable())
        return;
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
}

void ProcessThread::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable())
            return;
        m_bStop = true;
    }
    // The lock is released before the join because Run needs it to see m_bStop and leave. Stop
    // must not be called from a module's Process, as a thread cannot join itself.
    m_wake.notify_all();
    m_thread.join();
}

void ProcessThread::RegisterModule(Module *module)
{
    // Called before the entry is listed, so the module knows its thread before its first Process,
    // and without m_lock, so that calling back into this class does not deadlock.
    module->ProcessThreadAttached(this);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_modules.push_back(Entry{module, -1, false});
        m_bWoken = true;
    }
    m_wake.notify_all();
}

void ProcessThread::DeRegisterModule(Module *module)
{
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // A module deregistering itself from Process on this thread would wait for itself forever,
        // so it skips the wait; RunRound then finds the entry gone.
        if (std::this_thread::get_id() != m_thread.get_id())
            m_idle.wait(guard, [&] { return m_pRunning != module; });
        m_modules.erase(std::remove_if(m_modules.begin(), m_modules.end(),
                                       [&](const Entry &e) { return e.module == module; }),
                        m_modules.end());
    }
    module->ProcessThreadAttached(nullptr);
}

void ProcessThread::WakeUp(Module *module)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto &e : m_modules)
            if (e.module == module)
                e.woken = true;
        m_bWoken = true;
    }
    m_wake.notify_all();
}

int64_t ProcessThread::RunRound()
{
    int64_t sleepMs = 60000;
    std::unique_lock<std::mutex> guard(m_lock);
    // Cleared before the walk, so a wake that arrives during the round is still set at the end and
    // makes the result 0.
    m_bWoken = false;
    for (size_t i = 0; i < m_modules.size(); ++i) {
        Module *module = m_modules[i].module;
        if (m_modules[i].nextRun < 0 && !m_modules[i].woken) {
            guard.unlock();
            int64_t wait = module->TimeUntilNextProcess();
            guard.lock();
            if (i >= m_modules.size() || m_modules[i].module != module)
                continue;  // deregistered meanwhile
            m_modules[i].nextRun = NowMs() + std::max<int64_t>(wait, 0);
        }
        if (m_modules[i].woken || m_modules[i].nextRun <= NowMs()) {
            // Cleared before Process, so a WakeUp during the call sets it again and the module
            // gets another run.
            m_modules[i].woken = false;
            m_pRunning = module;
            guard.unlock();
            module->Process();
            int64_t wait = module->TimeUntilNextProcess();
            guard.lock();
            m_pRunning = nullptr;
            m_idle.notify_all();
            if (i >= m_modules.size() || m_modules[i].module != module)
                continue;
            m_modules[i].nextRun = NowMs() + std::max<int64_t>(wait, 0);
        }
        // With deadlines 1020 and 1050 at time 1000, the sleep is 20 ms.
        sleepMs = m_modules[i].woken ? 0 : std::min(sleepMs, m_modules[i].nextRun - NowMs());
    }
    return m_bWoken ? 0 : std::max<int64_t>(sleepMs, 0);
}

void ProcessThread::ProcessDue() { RunRound(); }

void ProcessThread::Run()
{
    // Named for diagnostics (ps, debuggers); the kernel keeps 15 characters.
    if (!m_strName.empty())
        pthread_setname_np(pthread_self(), m_strName.substr(0, 15).c_str());
    for (;;) {
        int64_t sleepMs = RunRound();
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_bStop)
            return;
        // A wake may arrive after RunRound released the lock; testing m_bWoken here and in the
        // predicate keeps it from being slept through.
        if (sleepMs > 0 && !m_bWoken)
            m_wake.wait_for(guard, std::chrono::milliseconds(sleepMs), [&] { return m_bStop || m_bWoken; });
        if (m_bStop)
            return;
    }
}

// ---------------------------------------------------------------- rate statistics

RateStatistics::RateStatistics(int64_t maxWindowMs, float scale)
    : m_buckets(static_cast<size_t>(maxWindowMs > 0 ? maxWindowMs : 1)), m_fScale(scale),
      m_nMaxWindowMs(maxWindowMs > 0 ? maxWindowMs : 1), m_nWindowMs(m_nMaxWindowMs)
{
}

void RateStatistics::Reset()
{
    for (Bucket &b : m_buckets)
        b = Bucket();
    m_nAccumulated = 0;
    m_nSamples = 0;
    m_nOldestTime = -1;
    m_nOldestIndex = 0;
    m_nWindowMs = m_nMaxWindowMs;
}

void RateStatistics::EraseOld(int64_t nowMs)
{
    if (m_nOldestTime < 0)
        return;
    // Expiry follows the maximum window, not the current one, so a shortened window can grow again
    // with its data intact. With 40 ms at time 100, 61 to 100 stay.
    const int64_t newOldest = nowMs - m_nMaxWindowMs + 1;
    if (newOldest <= m_nOldestTime)
        return;
    const int64_t size = static_cast<int64_t>(m_buckets.size());
    // Ends early once no samples remain: the buckets are then all empty, so the start time can
    // jump over a long gap without moving the index.
    while (m_nSamples > 0 && m_nOldestTime < newOldest) {
        Bucket &b = m_buckets[static_cast<size_t>(m_nOldestIndex)];
        m_nAccumulated -= b.sum;
        m_nSamples -= b.samples;
        b = Bucket();
        if (++m_nOldestIndex >= size)
            m_nOldestIndex = 0;
        ++m_nOldestTime;
    }
    m_nOldestTime = newOldest;
}

void RateStatistics::Update(uint32_t count, int64_t nowMs)
{
    if (m_nOldestTime >= 0 && nowMs < m_nOldestTime)
        return;  // before the window: too old to count
    if (m_nOldestTime < 0)
        m_nOldestTime = nowMs;
    EraseOld(nowMs);
    // EraseOld has limited the offset to the ring size minus one, so two live milliseconds never
    // share a bucket.
    const int64_t offset = nowMs - m_nOldestTime;
    const int64_t index = (m_nOldestIndex + offset) % static_cast<int64_t>(m_buckets.size());
    Bucket &b = m_buckets[static_cast<size_t>(index)];
    b.sum += count;
    ++b.samples;
    m_nAccumulated += count;
    ++m_nSamples;
}

bool RateStatistics::Rate(int64_t nowMs, uint32_t &rate)
{
    EraseOld(nowMs);
    if (m_nSamples == 0 || m_nOldestTime < 0)
        return false;
    // The window starts at the first sample until a whole window has passed.
    int64_t active = nowMs - m_nOldestTime + 1;
    if (active > m_nWindowMs)
        active = m_nWindowMs;
    // A lone sample gives no rate until the window is full, as dividing by a few milliseconds
    // would inflate it.
    if (active <= 1 || (m_nSamples <= 1 && active < m_nWindowMs))
        return false;
    // Only what lies inside the current (possibly shorter) window counts.
    uint64_t sum = m_nAccumulated;
    if (m_nWindowMs < m_nMaxWindowMs) {
        sum = 0;
        const int64_t size = static_cast<int64_t>(m_buckets.size());
        for (int64_t t = nowMs - m_nWindowMs + 1; t <= nowMs; ++t) {
            if (t < m_nOldestTime)
                continue;
            sum += m_buckets[static_cast<size_t>((m_nOldestIndex + (t - m_nOldestTime)) % size)].sum;
        }
    }
    // At scale 8000, 500 bytes over 40 ms give 100000 bits per second; the 0.5 rounds to nearest.
    const double r = static_cast<double>(sum) * m_fScale / static_cast<double>(active) + 0.5;
    rate = r >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(r);
    return true;
}

bool RateStatistics::SetWindowSize(int64_t windowMs, int64_t nowMs)
{
    if (windowMs <= 0 || windowMs > m_nMaxWindowMs)
        return false;
    m_nWindowMs = windowMs;
    EraseOld(nowMs);
    return true;
}

bool RateLimiter::TryUseRate(uint32_t bytes, int64_t nowMs)
{
    uint32_t current = 0;
    if (m_stats.Rate(nowMs, current)) {
        // For 250 bytes in a 40 ms window the addition is 50000 bits per second. Refused bytes are
        // not counted, so a later retry can pass once the window has moved on.
        const double wanted = static_cast<double>(current) + static_cast<double>(bytes) * 8000.0 / m_nWindowMs;
        if (wanted > static_cast<double>(m_nMaxRate))
            return false;
    }
    m_stats.Update(bytes, nowMs);
    return true;
}

bool RateLimiter::SetWindowSize(int64_t windowMs, int64_t nowMs)
{
    // A request for 100 ms becomes 40. m_nWindowMs changes only when m_stats accepts the window,
    // because TryUseRate divides by it and the two must agree.
    const int64_t window = std::min<int64_t>(windowMs, WINDOW_MS);
    if (!m_stats.SetWindowSize(window, nowMs))
        return false;
    m_nWindowMs = window;
    return true;
}
