#include "platform/procthread/procthread.h"

#include <algorithm>
#include <chrono>

std::unique_ptr<ProcessThread> ProcessThread::Create(const char *name)
{
    return std::unique_ptr<ProcessThread>(new ProcessThread(name));
}

ProcessThread::ProcessThread(const char *name) : m_strName(name ? name : "") {}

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
    m_wake.notify_all();
    m_thread.join();
}

void ProcessThread::RegisterModule(Module *module)
{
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
        sleepMs = m_modules[i].woken ? 0 : std::min(sleepMs, m_modules[i].nextRun - NowMs());
    }
    return m_bWoken ? 0 : std::max<int64_t>(sleepMs, 0);
}

void ProcessThread::ProcessDue() { RunRound(); }

void ProcessThread::Run()
{
    for (;;) {
        int64_t sleepMs = RunRound();
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_bStop)
            return;
        if (sleepMs > 0 && !m_bWoken)
            m_wake.wait_for(guard, std::chrono::milliseconds(sleepMs), [&] { return m_bStop || m_bWoken; });
        if (m_bStop)
            return;
    }
}
