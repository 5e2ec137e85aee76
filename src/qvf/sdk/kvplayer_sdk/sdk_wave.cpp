// The SDK's wave-file playing: one sound at a time in the process, as the system sound call
// did. A call first stops the sound that plays; a null path only stops it. The file is read
// whole (at most kWaveMaxFileBytes, a regular file only) and checked before anything plays, so
// a broken file answers false at once, asynchronous or not. The samples go to the default
// device of the PCM output layer on a thread of the player's own; a synchronous call waits for
// that thread to finish the sound (or to be stopped by another call).
//
// A loop plays until the next call; it never blocks its caller, even without the async flag
// (the system call required the async flag with a loop; a loop that blocked could never end).
//
// Threads: calls are serialised by m_control; a playback's state is its thread's, except the
// stop flag and its descriptor, and the done flag under the playback's own mutex.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "platform/pcmout/pcm_out.h"
#include "qvf/sdk/kvplayer_sdk/sdk_wave_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvsdk::SWaveInfo;

enum {
    kBlockMs = 20,         // one block of the device's ring
    kBlocks = 8,           // blocks in the ring
    kStallMs = 2000,       // a device that takes nothing for this long has failed
};

// Reads a regular file of at most kWaveMaxFileBytes; false (with the reason) otherwise.
bool ReadWholeFile(const char *path, std::vector<uint8_t> &out, std::string &why)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        why = "not a regular file";
    else if (st.st_size > kvsdk::kWaveMaxFileBytes) {
        why = "larger than " + std::to_string(kvsdk::kWaveMaxFileBytes) + " bytes";
        ok = false;
    }
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // A file that shrank while being read is read as far as it goes.
        out.resize(got);
    }
    ::close(fd);
    return ok;
}

struct SWavePlayback {
    std::vector<uint8_t> file; // owns the bytes info points into
    SWaveInfo info;
    bool loop = false;
    std::unique_ptr<IPcmOutDevice> device;
    uint32_t blockBytes = 0;
    int stopFd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;

    std::mutex mutex;
    std::condition_variable cv;
    bool done = false; // guarded by mutex
    bool ok = false;   // guarded by mutex

    ~SWavePlayback()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }
    void Stop()
    {
        stop.store(true);
        const uint64_t one = 1;
        (void)!::write(stopFd, &one, sizeof one);
    }
    // Waits up to ms for the stop; true when stopped.
    bool Sleep(int ms)
    {
        pollfd p{stopFd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0 || stop.load();
    }
    // The next block from pos: samples, then silence after the end (or the start again in a loop).
    void Fill(std::vector<uint8_t> &block, size_t &pos)
    {
        const uint8_t silence = info.bitsPerSample == 8 ? 0x80 : 0;
        size_t at = 0;
        while (at < block.size()) {
            if (pos == info.dataBytes) {
                if (!loop)
                    break;
                pos = 0;
            }
            const size_t n = std::min(block.size() - at, info.dataBytes - pos);
            std::memcpy(block.data() + at, info.data + pos, n);
            at += n;
            pos += n;
        }
        std::memset(block.data() + at, silence, block.size() - at);
    }
    bool Run();
    void Finish(bool result)
    {
        device.reset(); // closed before anyone hears that the sound ended
        std::lock_guard<std::mutex> lock(mutex);
        ok = result;
        done = true;
        cv.notify_all();
    }
};

// Writes the samples block by block, then waits until the device played what it holds.
bool SWavePlayback::Run()
{
    std::vector<uint8_t> block(blockBytes);
    size_t pos = 0;
    uint32_t queued = 0;
    bool started = false;
    auto stalledSince = std::chrono::steady_clock::now();
    while (!stop.load() && (pos < info.dataBytes || (loop && info.dataBytes > 0))) {
        if (queued >= kBlocks) {
            if (!started) {
                started = true;
                if (device->Play() != PCMOUT_OK)
                    return false;
            }
            const EPcmOutWait w = device->Wait(stopFd, kBlockMs * kBlocks);
            if (w == PCMOUT_WAIT_STOP)
                break;
            if (w == PCMOUT_WAIT_TIMEOUT) {
                if (std::chrono::steady_clock::now() - stalledSince > std::chrono::milliseconds(kStallMs)) {
                    ORX_LOG_ERROR("PlayWaveFile: the sound device takes no samples");
                    return false;
                }
                continue;
            }
        }
        Fill(block, pos);
        const int32_t rc = device->WriteBlock(block.data(), blockBytes);
        if (rc != PCMOUT_OK) {
            ORX_LOG_ERROR("PlayWaveFile: writing to the sound device failed: %s", PcmOutResultName(rc));
            return false;
        }
        ++queued;
        stalledSince = std::chrono::steady_clock::now();
    }
    if (stop.load())
        return true;
    if (!started && device->Play() != PCMOUT_OK)
        return false;
    // Drained when the play cursor meets the write cursor; bounded by the ring's length and more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBlockMs * kBlocks + kStallMs);
    for (;;) {
        uint32_t play = 0, write = 0;
        if (device->GetCurrentPosition(&play, &write) != PCMOUT_OK || play == write)
            break;
        if (std::chrono::steady_clock::now() > until || Sleep(kBlockMs / 2))
            break;
    }
    device->Stop();
    return true;
}

class CWavePlayer {
public:
    ~CWavePlayer()
    {
        std::lock_guard<std::mutex> lock(m_control);
        StopCurrent();
    }

    bool Play(const char *path, bool async, bool loop)
    {
        std::shared_ptr<SWavePlayback> pb;
        {
            std::lock_guard<std::mutex> lock(m_control);
            StopCurrent();
            if (!path)
                return true;
            pb = Open(path, loop);
            if (!pb)
                return false;
            SWavePlayback *raw = pb.get();
            pb->thread = std::thread([raw] { raw->Finish(raw->Run()); });
            m_current = pb;
        }
        if (async || loop)
            return true;
        std::unique_lock<std::mutex> lock(pb->mutex);
        pb->cv.wait(lock, [&] { return pb->done; });
        return pb->ok;
    }

private:
    static std::shared_ptr<SWavePlayback> Open(const char *path, bool loop)
    {
        auto pb = std::make_shared<SWavePlayback>();
        std::string why;
        if (!ReadWholeFile(path, pb->file, why)) {
            ORX_LOG_ERROR("PlayWaveFile %s: %s", path, why.c_str());
            return nullptr;
        }
        const kvsdk::EWaveStatus st = kvsdk::ParseWave(pb->file.data(), pb->file.size(), pb->info);
        if (st != kvsdk::WAVE_OK) {
            ORX_LOG_ERROR("PlayWaveFile %s: %s", path, kvsdk::WaveStatusText(st));
            return nullptr;
        }
        pb->loop = loop;
        pb->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int32_t rc = PCMOUT_OK;
        std::string alsaText;
        if (pb->stopFd >= 0)
            pb->device = PcmOutCreate(nullptr, &rc, &alsaText);
        if (!pb->device) {
            ORX_LOG_ERROR("PlayWaveFile %s: no sound device: %s %s", path, PcmOutResultName(rc), alsaText.c_str());
            return nullptr;
        }
        SPcmOutFormat format;
        format.channels = pb->info.channels;
        format.sampleRate = pb->info.sampleRate;
        format.bitsPerSample = pb->info.bitsPerSample;
        const uint32_t frames = std::max(1, pb->info.sampleRate * kBlockMs / 1000);
        pb->blockBytes = frames * format.BlockAlign();
        rc = pb->device->CreateBuffer(format, pb->blockBytes, kBlocks, 1);
        if (rc != PCMOUT_OK) {
            ORX_LOG_ERROR("PlayWaveFile %s: the sound device refuses %d channels, %d Hz, %d bits: %s", path,
                          format.channels, format.sampleRate, format.bitsPerSample, PcmOutResultName(rc));
            return nullptr;
        }
        return pb;
    }

    // Caller holds m_control.
    void StopCurrent()
    {
        if (!m_current)
            return;
        m_current->Stop();
        if (m_current->thread.joinable())
            m_current->thread.join();
        m_current.reset();
    }

    std::mutex m_control;
    std::shared_ptr<SWavePlayback> m_current; // guarded by m_control
};

CWavePlayer &WavePlayer()
{
    static CWavePlayer player;
    return player;
}

} // namespace

bool CKvPlayerSdk::PlayWaveFile(const char *path, bool async, bool loop)
{
    return WavePlayer().Play(path, async, loop);
}
