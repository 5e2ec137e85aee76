// Sound doubles: ALSA configurations written into a test's temporary folder (a PCM "orxtest"
// through ALSA's file plug-in over null, so no sound card is needed; for capture also a PCM
// "orxtestin" that reads a file byte for byte), and a recording player callback that writes a
// sine and keeps what it wrote and when.
#ifndef TESTS_SUPPORT_QVF_TEST_SOUND_H_
#define TESTS_SUPPORT_QVF_TEST_SOUND_H_

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvf/plugin_api/audio_render_interface.h"

namespace qvftest {

// Writes <folder>/asoundrc defining the PCM "orxtest" (raw bytes into <folder>/<file>) and
// points this process's ALSA at it; call before the first ALSA use (each test case runs in a
// process of its own).
inline std::string UseAlsaFileConfig(const std::string &folder, const std::string &file = "out.raw")
{
    const std::string conf = folder + "/asoundrc";
    std::ofstream out(conf);
    out << "pcm.orxtest {\n  type file\n  slave.pcm \"null\"\n  file \"" << folder << "/" << file
        << "\"\n  format \"raw\"\n  hint { show on description \"orx test capture\" }\n}\n";
    out.close();
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf).c_str(), 1);
    return folder + "/" + file;
}

// As UseAlsaFileConfig, and the capture PCM "orxtestin", which reads <folder>/<infile> from its
// start at every open (zeros past its end). ALSA's null capture is not paced: the file comes in
// as fast as it is read. With defaultInfile, ALSA's "default" PCM reads that file the same way.
inline void UseAlsaCaptureConfig(const std::string &folder, const std::string &infile = "in.raw",
                                 const std::string &defaultInfile = "")
{
    const std::string conf = folder + "/asoundrc";
    std::ofstream out(conf);
    out << "pcm.orxtest {\n  type file\n  slave.pcm \"null\"\n  file \"" << folder
        << "/out.raw\"\n  format \"raw\"\n}\n";
    out << "pcm.orxtestin {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" << folder << "/"
        << infile << "\"\n  format \"raw\"\n  hint { show on description \"orx test microphone\" }\n}\n";
    if (!defaultInfile.empty())
        out << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" << folder << "/"
            << defaultInfile << "\"\n  format \"raw\"\n}\n";
    out.close();
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf).c_str(), 1);
}

// A player callback writing a 16-bit sine (mono or interleaved, the same sample on every
// channel) and keeping what it wrote, when, from which thread, and at which write offset.
class CRecordingCallback : public IAudioRenderCallback {
public:
    CRecordingCallback(int rate, int channels, double hz = 1000.0) : m_rate(rate), m_channels(channels), m_hz(hz) {}

    // offsetOf, when set, is asked for the player's write offset during each call.
    std::function<uint32_t()> offsetOf;

    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) override
    {
        auto *s = reinterpret_cast<int16_t *>(buffer);
        for (uint32_t i = 0; i < length / 2 / static_cast<uint32_t>(m_channels); ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * m_hz * m_n++ / m_rate)));
            for (int c = 0; c < m_channels; ++c)
                s[i * static_cast<uint32_t>(m_channels) + static_cast<uint32_t>(c)] = v;
        }
        size_t calls;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_written.append(reinterpret_cast<const char *>(buffer), length);
            m_times.push_back(std::chrono::steady_clock::now());
            m_threads.push_back(std::this_thread::get_id());
            m_flags.push_back(flags);
            if (offsetOf)
                m_offsets.push_back(offsetOf());
            calls = m_times.size();
        }
        if (onCall)
            onCall(calls);
        return 0;
    }

    // Runs inside each call with the number of calls so far.
    std::function<void(size_t)> onCall;

    size_t Calls()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_times.size();
    }
    std::string Written()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_written;
    }
    std::vector<std::chrono::steady_clock::time_point> Times()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_times;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_threads;
    }
    std::vector<uint32_t> Offsets()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_offsets;
    }
    std::vector<uint32_t> Flags()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_flags;
    }

private:
    int m_rate;
    int m_channels;
    double m_hz;
    uint64_t m_n = 0;
    std::mutex m_mutex;
    std::string m_written;
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::vector<std::thread::id> m_threads;
    std::vector<uint32_t> m_offsets;
    std::vector<uint32_t> m_flags;
};

// A FIFO for ALSA's file plug-in to write into, read by a thread that keeps only the byte count,
// the loudest 16-bit sample and the first second or so of sound: from the first sample above
// 1000, the samples that are not silence (0), at most kKeptSamples. ALSA's null slave is not
// paced, so a renderer that fills its device with silence would write gigabytes into a plain
// file, and the silence a starved player writes between its blocks would break up the sound.
class CPcmFifoTap {
public:
    explicit CPcmFifoTap(const std::string &path) : m_path(path)
    {
        ::unlink(path.c_str());
        // A player still closing its sound device when the tap goes writes to a pipe without a
        // reader: its write should fail, not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path.c_str(), 0600) != 0)
            return;
        // Read-write, so the open neither blocks nor sees an end while no writer is there.
        m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~CPcmFifoTap()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    enum { kKeptSamples = 96000 };
    bool Ok() const { return m_fd >= 0; }
    uint64_t Bytes() const { return m_bytes.load(); }
    int Peak() const { return m_peak.load(); }
    std::vector<int16_t> Sound() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_sound;
    }

private:
    void Run()
    {
        std::vector<uint8_t> buf(1 << 16);
        int carry = -1;  // a sample's first byte left from the last read
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buf.data(), buf.size());
            if (n <= 0)
                continue;
            int peak = m_peak.load();
            std::lock_guard<std::mutex> g(m_mutex);
            for (ssize_t i = 0; i < n; ++i) {
                if (carry < 0) {
                    carry = buf[static_cast<size_t>(i)];
                    continue;
                }
                const int16_t v = static_cast<int16_t>(carry | (buf[static_cast<size_t>(i)] << 8));
                peak = std::max(peak, std::abs(static_cast<int>(v)));
                carry = -1;
                if (v != 0 && (!m_sound.empty() || std::abs(static_cast<int>(v)) > 1000) && m_sound.size() < kKeptSamples)
                    m_sound.push_back(v);
            }
            m_peak = peak;
            m_bytes += static_cast<uint64_t>(n);
        }
    }

    std::string m_path;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<int> m_peak{0};
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_sound;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_SOUND_H_
