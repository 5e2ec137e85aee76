// A download service on a reactor container of its own, with a probe task as the chain's
// notification address that keeps every message the service sends it. Requests go to the
// service's intake on its thread; ticks are handed out by hand.
#ifndef TESTS_QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_FETCH_HARNESS_H_
#define TESTS_QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_FETCH_HARNESS_H_

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/service/test_container.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"
#include <gtest/gtest.h>

#include "support/orx_test_tasks.h"

namespace fetchtest {

using namespace orx_test;

struct Received {
    int type;
    std::string body;
};

class FetchHarness {
public:
    enum { kMarker = 31998 };
    FetchHarness()
    {
        static std::atomic<short> ids{1};
        m_id = ids++;
        std::string tmpl = ::testing::TempDir() + "rtspfetch_XXXXXX";
        if (::mkdtemp(&tmpl[0]))
            dir = tmpl;
        TestNode();
        ManualDriver();
        m_hooks.onMsg = [this](COrxMsg *msg) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_received.push_back(Received{msg->GetMsgType(),
                                          std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen())});
            return 0;
        };
        std::atomic<bool> ready{false};
        m_hooks.onInit = [&ready] {
            ready = true;
            return 0;
        };
        m_chain = new CProbeMqTask(&m_hooks);
        CDispatcherCenter::LazyInstance()->RegistOrxTask(m_chain, 15264, m_id, true);
        WaitFor([&] { return ready.load(); });
        m_hooks.onInit = nullptr;
        m_container = new CTestContainer<COrxReactorThreadTask>;
        CDispatcherCenter::LazyInstance()->RegistOrxTask(m_container, 233, m_id, true);
        svc = new CRtspfetchService;
        svc->SetTaskType(RTSPFETCH_TASK_TYPE);
        svc->SetTaskID(m_id);
        COrxMsgAddr notify;
        notify.SetTaskType(15264);
        notify.SetTaskID(m_id);
        svc->SetNotifyAddr(notify);
        CHandOverFactory factory(svc);
        int rc = -1;
        RunOn(m_container, [&] { rc = m_container->Host(&factory); });
        hosted = rc == 0;
    }
    ~FetchHarness()
    {
        Exit();
        m_container->SyncExit();
        EndTask(m_chain, m_hooks);
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    // Service exit (TEARDOWNs of the running downloads) and destruction.
    void Exit()
    {
        if (!svc)
            return;
        RunOn(m_container, [&] {
            svc->OnExit();
            delete svc;
        });
        svc = nullptr;
    }

    // A start request into the intake; without a download path the files go to dir/dl.mp4.
    int Send(CStartPlayReq rec)
    {
        if (rec.m_strParam3.empty())
            rec.m_strParam3 = (dir + "/dl.mp4").c_str();
        return SendRecord(rec);
    }
    template <class T>
    int Send(const T &rec)
    {
        return SendRecord(rec);
    }
    // A record as a message from the chain manager into the intake; the intake's result.
    template <class T>
    int SendRecord(const T &rec)
    {
        std::string body(QVF_MSG::BinarySize(rec), '\0');
        QVF_MSG::EncodeBinary(rec, &body[0]);
        return SendRaw(T::kMsgType, body);
    }
    int SendRaw(int type, const std::string &body)
    {
        COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
        msg->SetMsgType(type);
        msg->GetSrcMsgAddr().SetTaskType(15264);
        msg->GetSrcMsgAddr().SetTaskID(m_id);
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
        int rc = DeliverOn(m_container, svc, msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // The intake's answer to the type-registration query.
    std::vector<int> QueryTypes()
    { return QueryServiceTypes(m_container, svc); }

    // One tick, handled by the service's thread before this returns.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            ManualDriver()->Tick();
            RunOn(m_container, [] {});
        }
    }
    void OnThread(std::function<void()> fn) { RunOn(m_container, std::move(fn)); }

    // Waits until everything the service sent the chain so far has arrived: the service posts
    // on its own thread, so a marker posted after a pass of that thread queues behind it.
    void Flush()
    {
        const size_t markers = Messages(kMarker).size() + 1;
        RunOn(m_container, [] {});
        COrxMsg *msg = ORX::NewOrxMsg(0);
        msg->SetMsgType(kMarker);
        if (m_chain->PostOrxMessage(msg, true) != 0)
            ORX::FreeOrxMsg(msg);
        WaitFor([&] { return Messages(kMarker).size() >= markers; });
    }

    std::vector<Received> Messages(int type = 0)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Received> out;
        for (const Received &r : m_received)
            if (type == 0 || r.type == type)
                out.push_back(r);
        return out;
    }
    template <class T>
    std::vector<T> Records()
    {
        std::vector<T> out;
        for (const Received &r : Messages(T::kMsgType)) {
            T rec;
            if (QVF_MSG::DecodeBinary(rec, r.body.data(), static_cast<uint32_t>(r.body.size())) == 0)
                out.push_back(rec);
        }
        return out;
    }
    template <class T>
    bool WaitRecords(size_t n, int ms = 15000)
    {
        return WaitFor([&] { return Records<T>().size() >= n; }, ms);
    }

    CRtspfetchService *svc = nullptr;
    bool hosted = false;
    std::string dir;  // this harness's temporary folder

private:
    short m_id;
    ProbeHooks m_hooks;
    CProbeMqTask *m_chain = nullptr;
    CTestContainer<COrxReactorThreadTask> *m_container = nullptr;
    std::mutex m_mutex;
    std::vector<Received> m_received;
};

// A start request for url (start and end time in seconds, speed 1).
inline CStartPlayReq StartReq(const std::string &url, int32_t sessionId = 7, uint32_t start = 0, uint32_t end = 3600)
{
    CStartPlayReq req;
    req.m_nServiceSessionID = sessionId;
    req.m_nPlayType = QVF_PLAY_RTSPFETCH_URL;
    req.m_strUrl = url.c_str();
    req.m_nOption1 = static_cast<int32_t>(start);
    req.m_nOption2 = static_cast<int32_t>(end);
    req.m_fSpeed = 1.0f;
    return req;
}

} // namespace fetchtest

#endif
