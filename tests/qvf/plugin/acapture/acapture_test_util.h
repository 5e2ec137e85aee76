// Doubles and a rig of the audio capture service tests: a subscriber and a chain manager that
// keep what is posted to them, the node's configuration keys, and a capture rig around one
// CCaptureAudio reading a memory microphone or ALSA's file plug-in.
#ifndef TESTS_QVF_PLUGIN_ACAPTURE_ACAPTURE_TEST_UTIL_H_
#define TESTS_QVF_PLUGIN_ACAPTURE_ACAPTURE_TEST_UTIL_H_

#include <ace/OS_NS_stdlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "orx/base/orx_node_state.h"
#include "orx/configure/orx_configure.h"
#include "orx/boot_test_util.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "platform/pcmin/pcm_in.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/plugin/acapture/acapture.h"
#include "qvf/plugin_api/audio_render_interface.h"
#include "support/orx_test_tasks.h"

namespace acaptest {

// Takes the 45308 records and keeps a copy of each; like an encoder it frees the record and
// releases the frame at once (the service's pool is 16 frames), unless hold is set.
class CSubscriber : public orx_test::CFakeTask {
public:
    struct Frame {
        CAudioCaptureData rec;  // pPcm only compared, never read after the post
        std::string bytes;
        int32_t count;  // the block's count as it arrived
    };
    ~CSubscriber() override { Clear(); }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (refuse || !append || msg->GetMsgType() != AUDIO_CAPTURE_DATA_MSG)
            return -1;
        auto *rec = static_cast<CAudioCaptureData *>(msg->GetData());
        std::lock_guard<std::mutex> g(m_mutex);
        m_frames.push_back({*rec, std::string(static_cast<const char *>(rec->pPcm), rec->nBytes), RcGetRetainCount(rec->pPcm)});
        if (hold) {
            m_held.push_back(rec);
        } else {
            RcRelease(rec->pPcm);
            ACE_OS::free(rec);
        }
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frames.size();
    }
    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frames;
    }
    CAudioCaptureData Rec(size_t i)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frames.at(i).rec;
    }
    std::string Bytes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::string s;
        for (const Frame &f : m_frames)
            s += f.bytes;
        return s;
    }
    // Hands the held records over (the receiver frees them).
    std::vector<CAudioCaptureData *> TakeHeld()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<CAudioCaptureData *> out;
        out.swap(m_held);
        return out;
    }
    void Clear()
    {
        for (CAudioCaptureData *r : TakeHeld()) {
            RcRelease(r->pPcm);
            ACE_OS::free(r);
        }
    }
    std::atomic<bool> refuse{false};
    std::atomic<bool> hold{false};

private:
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::vector<CAudioCaptureData *> m_held;
};

// Keeps the level and activity reports.
class CManager : public orx_test::CFakeTask {
public:
    struct Report {
        uint32_t type;
        int32_t first, second;
        size_t afterFrames;  // the subscriber's count when it came, when one is watched
    };
    CSubscriber *watch = nullptr;
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool) override
    {
        auto *p = static_cast<CAudioVadData *>(msg->GetData());
        std::lock_guard<std::mutex> g(m_mutex);
        reports.push_back({msg->GetMsgType(), p->m_nSessionId, p->m_nVadActivity, watch ? watch->Count() : 0});
        ACE_OS::free(p);
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<Report> Of(uint32_t type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Report> out;
        for (const Report &r : reports)
            if (r.type == type)
                out.push_back(r);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Report> reports;
};

// A node work root whose configuration keys the test sets.
class CConfig {
public:
    CConfig()
    {
        orx_test::TestNode();
        EXPECT_TRUE(boot_test::MakeConfigDb(m_root, ""));
        COrxNodeState::SetWorkRoot(m_root.Path().c_str());
        // The process's configuration object keeps the database it opened first, an earlier
        // test's: a fresh one reads this root's, so the keys set here are the keys read.
        delete COrxConfigure::instance();
        COrxConfigure::instance(COrxConfigure::create());
    }
    void Set(const std::string &key, int value)
    {
        EXPECT_TRUE(orxtest::RunSqlite(m_root / "conf/orx.db", "DELETE FROM T_ORX_PARAM_CONFIG WHERE CONFIG_NAME = '" +
                                                                   key + "'; INSERT INTO T_ORX_PARAM_CONFIG VALUES ('" +
                                                                   key + "', '" + std::to_string(value) + "', 0, 0);"));
    }
    const std::string &Path() const { return m_root.Path(); }

private:
    boot_test::CTempWorkRoot m_root;
};

inline int DeviceIndex(const std::string &name)
{
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

inline CCaptureParameters Params(int device, int rate, int channels = 1, int aecm = 0, int agc = 0, int ns = 0)
{
    CCaptureParameters p;
    p.m_nAudioDevice = device;
    p.m_nSampleRate = rate;
    p.m_nChannels = channels;
    p.m_nBitsPerSample = 16;
    p.m_nAecm = aecm;
    p.m_nAgc = agc;
    p.m_nNs = ns;
    return p;
}

// Interleaved 16-bit samples of a sine, the same on every channel.
inline std::vector<int16_t> Tone(int rate, int channels, size_t frames, double hz, double amp, size_t from = 0)
{
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * hz * double(i + from) / rate)));
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    return out;
}

// A far-end session of the mixer: a sine, block after block.
class CToneSource : public IAudioRenderCallback {
public:
    CToneSource(double hz, double amp) : m_hz(hz), m_amp(amp) {}
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t) override
    {
        const std::vector<int16_t> s = Tone(16000, 1, length / 2, m_hz, m_amp, m_n);
        m_n += length / 2;
        std::memcpy(buffer, s.data(), length);
        return 0;
    }

private:
    double m_hz, m_amp;
    size_t m_n = 0;
};

inline std::string Bytes(const std::vector<int16_t> &s) { return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 2); }

inline std::vector<int16_t> Samples(const void *p, size_t bytes)
{
    std::vector<int16_t> s(bytes / 2);
    std::memcpy(s.data(), p, s.size() * 2);
    return s;
}

}  // namespace acaptest

#endif  // TESTS_QVF_PLUGIN_ACAPTURE_ACAPTURE_TEST_UTIL_H_
