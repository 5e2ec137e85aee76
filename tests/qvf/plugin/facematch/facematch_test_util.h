// A rig of the face matching tests: the service on its own task thread in the test node, the
// tick clock driven by hand, an alarm receiver, face frames whose references the test watches,
// a processor of scripted scores, black-list files written by python3 and the trace lines.
#ifndef TESTS_QVF_PLUGIN_FACEMATCH_FACEMATCH_TEST_UTIL_H_
#define TESTS_QVF_PLUGIN_FACEMATCH_FACEMATCH_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/facematch/facematch.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_chain.h"

namespace fmtest {

// The trace lines of the common library while one lives.
class TraceCapture {
public:
    TraceCapture() { m_prev = tbasic_set_log_callback(&Hook); Lines().clear(); }
    ~TraceCapture() { tbasic_set_log_callback(m_prev); }
    static int Count(const std::string &what)
    {
        std::lock_guard<std::mutex> g(Mutex());
        int n = 0;
        for (const std::string &l : Lines())
            n += l.find(what) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void Hook(int, const char *line)
    {
        std::lock_guard<std::mutex> g(Mutex());
        Lines().push_back(line);
    }
    static std::mutex &Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &Lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    TBasicLogCallback m_prev;
};

// An I420 face frame with its own payload; the test keeps a reference to watch the count.
class CTestFaceFrame : public CFaceFrame {
public:
    CTestFaceFrame(uint32_t w, uint32_t h, std::vector<SFaceInfo> faces, const uint8_t *bytes = nullptr)
    {
        m_buf.assign(static_cast<size_t>(w) * h * 3 / 2, 0x80);
        if (bytes)
            std::memcpy(m_buf.data(), bytes, m_buf.size());
        else
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
                m_buf[i] = static_cast<uint8_t>((i * 7) ^ (i / w * 13));
        m_pData = m_buf.data();
        m_nDataLen = static_cast<uint32_t>(m_buf.size());
        m_nWidth = w;
        m_nHeight = h;
        m_nType = PIC_I420;
        m_vecFaces = std::move(faces);
    }

private:
    ~CTestFaceFrame() override = default;
    std::vector<uint8_t> m_buf;
};

// What a scripted processor did; scores are chosen by the black-list feature's first byte.
struct Script {
    std::vector<float> scores{0.9f};
    bool initResult = true;
    std::atomic<int> made{0}, deleted{0}, inits{0}, uninits{0}, extracts{0}, matches{0};
    std::vector<int> propertyInCallback;
    std::vector<SFaceInfo> faces;
};
inline Script *&CurrentScript()
{
    static Script *s = nullptr;
    return s;
}

class CScriptedProcessor : public IFaceFeatureProcessor {
public:
    CScriptedProcessor() { ++CurrentScript()->made; }
    ~CScriptedProcessor() override { ++CurrentScript()->deleted; }
    bool Init() override
    {
        ++CurrentScript()->inits;
        return CurrentScript()->initResult;
    }
    void UnInit() override { ++CurrentScript()->uninits; }
    int GetProcessorKind() override { return 9; }
    bool ExtractFeature(CYUVFrame *frame, SFaceInfo face) override
    {
        Script *s = CurrentScript();
        ++s->extracts;
        s->faces.push_back(face);
        s->propertyInCallback.push_back(tbasic_get_system_property(CFacematch::PROP_FACE_PASS));
        const uint8_t feature[4] = {1, 2, 3, 4};
        if (m_cb && frame)
            m_cb->OnFaceFeatureExtracted(face, feature, 4);
        return true;
    }
    bool MatchFeature(const uint8_t *, int, const uint8_t *b, int sizeB, float *score) override
    {
        Script *s = CurrentScript();
        ++s->matches;
        if (sizeB < 1 || b[0] >= s->scores.size())
            return false;
        *score = s->scores[b[0]];
        return true;
    }
    void SetDataCallback(IFaceFeatureDataCallback *cb) override { m_cb = cb; }

private:
    IFaceFeatureDataCallback *m_cb = nullptr;
};
inline IFaceFeatureProcessor *MakeScripted() { return new CScriptedProcessor; }

class CThreadedFacematch : public CFacematch {
public:
    explicit CThreadedFacematch(std::atomic<bool> *destroyed) : m_pDestroyed(destroyed) {}
    ~CThreadedFacematch() override { m_pDestroyed->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CFacematch::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_pDestroyed;
};

// One black-list file to write: path, header text ("-" none), items (see black_list.py).
struct ListFile {
    std::string path;
    std::string version;
    std::vector<std::string> items;
};

// Writes the files with one run of python3; true when written.
inline bool WriteBlackLists(const std::vector<ListFile> &files)
{
    std::string cmd = std::string("python3 -S ") + ORX_TEST_SOURCE_DIR + "/black_list.py";
    for (size_t k = 0; k < files.size(); ++k) {
        cmd += (k ? " :: '" : " '") + files[k].path + "' '" + files[k].version + "'";
        for (const std::string &i : files[k].items)
            cmd += " '" + i + "'";
    }
    return orxtest::RunCommand(cmd) == 0;
}

inline bool WriteBlackList(const std::string &path, const std::string &version, const std::vector<std::string> &items)
{
    return WriteBlackLists({{path, version, items}});
}

inline CFaceGroupItem Group(const std::string &code, const std::string &path)
{
    CFaceGroupItem g;
    g.m_strFirst = code.c_str();
    g.m_strSecond = path.c_str();
    return g;
}

// The service (15300, 1) on its thread; alarms go to the peer (15301, 4).
class Rig {
public:
    enum { TYPE = 15300, ID = 1, ALARM_TYPE = 15301, ALARM_ID = 4 };
    explicit Rig(CFacematch::ProcessorMaker maker = &MakeScripted) : alarms(ALARM_TYPE, ALARM_ID)
    {
        orx_test::ManualDriver();
        orx_test::TestNode();
        m_prevClock = TuSetClockSource(&clock);
        clock.SetTickMs(100000);
        CFacematch::SetProcessorMaker(maker);
        svc = new CThreadedFacematch(&destroyed);
        EXPECT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(svc, TYPE, ID, true));
    }
    ~Rig()
    {
        if (svc) {
            svc->ServiceDeactive();
            svc->SyncExit();
            EXPECT_TRUE(orx_test::WaitFor([&] { return destroyed.load(); }));
        }
        CFacematch::SetProcessorMaker(nullptr);
        TuSetClockSource(m_prevClock);
        tbasic_set_system_property(CFacematch::PROP_FACE_PASS, 0);
    }
    void OnService(std::function<void()> fn) { ASSERT_EQ(0, orx_test::RunOn(svc, std::move(fn))); }
    void Drain()
    {
        OnService([] {});
    }
    // The request through the service's intake; its result.
    int Enable(CEnableFaceProcessReq req)
    {
        req.m_nAlarmReceiver = CEnableFaceProcessReq::PackTask(ALARM_TYPE, ALARM_ID);
        COrxMsg *msg = qvftest::ChainRecordMsg(req, ALARM_TYPE, ALARM_ID, TYPE, ID);
        int rc = -2;
        OnService([&] { rc = svc->OnOrxServiceMessage(msg); });
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    int Enable(const std::vector<CFaceGroupItem> &groups, const std::string &folder = "", int interval = 500)
    {
        CEnableFaceProcessReq req;
        req.m_bEnable = true;
        req.m_nParam = interval;
        req.m_strSnapshotPath = folder.c_str();
        req.m_lstBlackList = groups;
        return Enable(req);
    }
    // Posts frame as the capture service does (one reference for the service) and waits until
    // it is handled; the test's own reference stays.
    void Post(CYUVFrame *frame)
    {
        frame->Retain();
        CAsyncCtrlMsg msg(CFacematch::MSG_FACE_FRAME, frame);
        ASSERT_EQ(0, svc->PostOrxMessage(&msg, true));
        Drain();
    }
    std::vector<CFaceAlarmNotify> Alarms() { return alarms.Take<CFaceAlarmNotify>(); }

    CManualClockSource clock;
    qvftest::CChainPeer alarms;
    std::atomic<bool> destroyed{false};
    CThreadedFacematch *svc = nullptr;

private:
    ITuClockSource *m_prevClock = nullptr;
};

}  // namespace fmtest

#endif  // TESTS_QVF_PLUGIN_FACEMATCH_FACEMATCH_TEST_UTIL_H_
