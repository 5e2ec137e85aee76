// Doubles of the play-chain manager tests: tone providers that keep what they wrote, a player
// wrapper that records the calls and the blocks its player is handed (around a real player or
// a thread of its own that pulls), and dsplayd's sound allocator taken from its module the way a
// manager gets it.
#ifndef TESTS_QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_TEST_DOUBLES_H_
#define TESTS_QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_TEST_DOUBLES_H_

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/audio_render_interface.h"
#include "qvf/plugin_api/play_plugin_entry.h"
#include "support/orx_test_tasks.h"

namespace playchaintest {

// A 16-bit mono sine of the given amplitude; keeps every block it wrote.
class CToneProvider : public IAudioRenderCallback {
public:
    CToneProvider(double hz, double amplitude, int rate = 16000) : m_hz(hz), m_amp(amplitude), m_rate(rate) {}
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t) override
    {
        auto *s = reinterpret_cast<int16_t *>(buffer);
        for (uint32_t i = 0; i < length / 2; ++i)
            s[i] = static_cast<int16_t>(std::lround(m_amp * std::sin(2 * M_PI * m_hz * double(m_n++) / m_rate)));
        std::lock_guard<std::mutex> g(m_mutex);
        m_blocks.emplace_back(reinterpret_cast<const char *>(buffer), length);
        return 0;
    }
    std::vector<std::string> Blocks()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_blocks;
    }
    size_t Calls()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_blocks.size();
    }

private:
    double m_hz, m_amp;
    int m_rate;
    uint64_t m_n = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_blocks;
};

// What the recording players saw, shared by every player of one allocator.
struct CPlayerLog {
    std::mutex mutex;
    std::vector<SAudioRenderParameter> inits;
    std::vector<std::string> blocks;  // what the mixer handed the player
    int setups = 0, starts = 0, stops = 0, releases = 0, uninits = 0, made = 0, deleted = 0;

    std::vector<std::string> Blocks()
    {
        std::lock_guard<std::mutex> g(mutex);
        return blocks;
    }
    size_t BlockCount()
    {
        std::lock_guard<std::mutex> g(mutex);
        return blocks.size();
    }
};

// Records every call. Around a real player, the real one plays and the blocks it asks for
// are recorded on the way; without one, StartPlay runs a thread that pulls block after block
// as fast as it can until StopPlay.
class CRecordingPlayer : public IAudioRender, private IAudioRenderCallback {
public:
    CRecordingPlayer(CPlayerLog &log, IAudioRender *real) : m_log(log), m_pReal(real)
    {
        std::lock_guard<std::mutex> g(m_log.mutex);
        ++m_log.made;
    }
    ~CRecordingPlayer() override
    {
        StopPlay();
        delete m_pReal;
        std::lock_guard<std::mutex> g(m_log.mutex);
        ++m_log.deleted;
    }
    int32_t ReservedOp2(int32_t v) override
    {
        Count(m_log.setups);
        return m_pReal ? m_pReal->ReservedOp2(v) : 0;
    }
    int32_t Init(const SAudioRenderParameter &param) override
    {
        {
            std::lock_guard<std::mutex> g(m_log.mutex);
            m_log.inits.push_back(param);
        }
        m_nBlock = static_cast<uint32_t>(param.m_nChannels * param.m_nSamplesPerBlock * param.m_nBitsPerSample / 8);
        return m_pReal ? m_pReal->Init(param) : 0;
    }
    int32_t StartPlay() override
    {
        Count(m_log.starts);
        if (m_pReal)
            return m_pReal->StartPlay();
        if (!m_thread.joinable()) {
            m_bRun = true;
            m_thread = std::thread([this] {
                std::vector<uint8_t> block(m_nBlock);
                while (m_bRun.load())
                    onAudioDataRequest(block.data(), m_nBlock, 0);
            });
        }
        return 0;
    }
    int32_t StopPlay() override
    {
        Count(m_log.stops);
        if (m_pReal)
            return m_pReal->StopPlay();
        m_bRun = false;
        if (m_thread.joinable())
            m_thread.join();
        return 0;
    }
    bool IsPlaying() override { return m_pReal ? m_pReal->IsPlaying() : m_thread.joinable(); }
    int32_t SetVolume(uint32_t v) override { return m_pReal ? m_pReal->SetVolume(v) : 0; }
    void SetAudioCallback(IAudioRenderCallback *callback) override
    {
        m_pTarget = callback;
        if (m_pReal)
            m_pReal->SetAudioCallback(this);
    }
    void ReleaseDevice(int32_t v) override
    {
        Count(m_log.releases);
        StopPlay();
        if (m_pReal)
            m_pReal->ReleaseDevice(v);
    }
    void UnInit() override
    {
        Count(m_log.uninits);
        StopPlay();
        if (m_pReal)
            m_pReal->UnInit();
    }

    // Keeps only the first blocks, so that a long run stays small.
    static constexpr size_t kKeptBlocks = 400;

private:
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) override
    {
        const int32_t rc = m_pTarget ? m_pTarget->onAudioDataRequest(buffer, length, flags) : 0;
        std::lock_guard<std::mutex> g(m_log.mutex);
        if (m_log.blocks.size() < kKeptBlocks)
            m_log.blocks.emplace_back(reinterpret_cast<const char *>(buffer), length);
        return rc;
    }
    void Count(int &counter)
    {
        std::lock_guard<std::mutex> g(m_log.mutex);
        ++counter;
    }

    CPlayerLog &m_log;
    IAudioRender *m_pReal;
    IAudioRenderCallback *m_pTarget = nullptr;
    uint32_t m_nBlock = 0;
    std::atomic<bool> m_bRun{false};
    std::thread m_thread;
};

// Makes recording players, around the real allocator's players when one is given.
class CRecordingAllocator : public IAudioRenderAllocator {
public:
    explicit CRecordingAllocator(IAudioRenderAllocator *real = nullptr) : m_pReal(real) {}
    IAudioRender *CreateAudioRender() override
    {
        if (decline)
            return nullptr;
        return new CRecordingPlayer(log, m_pReal ? m_pReal->CreateAudioRender() : nullptr);
    }
    CPlayerLog log;
    bool decline = false;

private:
    IAudioRenderAllocator *m_pReal;
};

// dsplayd's sound allocator, handed over by the module's own entry to a manager double; the
// module stays loaded for the process, as in a node.
inline IAudioRenderAllocator *DsplaydAllocator(const char *modulePath)
{
    class CManager : public orx_test::CFakeTask {
    public:
        int PostOrxMessage(CSynchCtrlMsg *msg, bool) override
        {
            auto *rec = static_cast<CAllocatorRegistration *>(msg->GetData());
            if (msg->GetMsgType() == EN_REGISTER_SOUND_ALLOCATOR && rec->nAllocatorId == 0)
                allocator = static_cast<IAudioRenderAllocator *>(rec->pAllocator);
            return 0;
        }
        using orx_test::CFakeTask::PostOrxMessage;
        IAudioRenderAllocator *allocator = nullptr;
    };
    void *module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    auto create = reinterpret_cast<PFN_CreateOrxPlugIn>(dlsym(module, "CreateOrxPlugIn"));
    static IOrxPlugIn *const plugin = create ? create() : nullptr;
    if (!plugin)
        return nullptr;
    CManager manager;
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (dispatcher->RegistOrxTask(&manager, QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 1, false) != 0)
        return nullptr;
    plugin->OnInit();
    dispatcher->UnRegistOrxTask(QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 1, false);
    return manager.allocator;
}

}  // namespace playchaintest

#endif  // TESTS_QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_TEST_DOUBLES_H_
