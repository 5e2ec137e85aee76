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
#include <vector>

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

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_SOUND_H_
