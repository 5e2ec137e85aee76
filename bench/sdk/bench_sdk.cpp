// A local service's replies (45005) reaching the host: through the SDK task (decode, JSON,
// OnMsgCallBack, the host callback) beside a plain task that carries the same: on the same
// service thread and queue as the SDK task, it decodes the reply's record and hands the host's
// callback the same JSON text, written by hand. Both sides take the same one thread hop: the
// sender's thread to the task's, which calls the host. Rounds alternate in one process, warmed.
// Counters: replies a second of each side and their ratio (sdk / plain, goal >= 0.7), sent one
// after another while the task takes them; the same with the replies queued first and the task
// let go on them (drain_*: its thread never sleeps between replies, so its own work decides the
// rate, not wake-ups); and the median and 99th-percentile time from the send to the host
// callback of single replies on each side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_thread_task.h"
#include "qvf/lib/common/service_base.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

namespace {

enum { kPlainType = 9100, kBatch = 20000, kSingles = 300 };

// The host's side of either path: counts the replies and wakes the waiting host thread only
// once its target is reached, so neither side pays a wake-up per reply.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    long n = 0;
    long target = 0; // guarded by m
    void Add()
    {
        std::lock_guard<std::mutex> g(m);
        if (++n == target)
            cv.notify_one();
    }
    void WaitFor(long until)
    {
        std::unique_lock<std::mutex> g(m);
        target = until;
        cv.wait(g, [&] { return n >= until; });
    }
};

Counter g_sdkCount;
Counter g_plainCount;

// Holds a task's thread in its idle step (which it runs before every message) while a batch
// is queued for it.
class CGate {
public:
    void Close() { m_closed.store(true); }
    void Open()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_closed.store(false);
        }
        m_cv.notify_all();
    }
    void Pass()
    {
        if (!m_closed.load(std::memory_order_acquire))
            return;
        std::unique_lock<std::mutex> g(m_mutex);
        m_cv.wait(g, [&] { return !m_closed.load(); });
    }

private:
    std::atomic<bool> m_closed{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

CGate g_gate;

class CGatedSdkTask : public CTTask {
public:
    void OnIdle() override
    {
        g_gate.Pass();
        CTTask::OnIdle();
    }
};

void HostCallback(long, long, char *, void *) { g_sdkCount.Add(); }

void PlainHost(long, long, char *, void *) { g_plainCount.Add(); }

// The SDK task's loop (CServiceBase: an idle step before every message) with the least work
// that gives the host what the SDK gives it: the record decoded, its JSON text (strings
// escaped), one call of the host's callback, which the host may replace from any thread at
// any time (so it is read under a lock, as the SDK reads its own), with a text the host may
// write into.
class CEchoTask : public CServiceBase {
public:
    void OnIdle() override
    {
        if (m_gated)
            g_gate.Pass();
    }
    void SetGated() { m_gated = true; }

    void SetHost(PFN_KVSDK_MSG_CALLBACK callback, void *user)
    {
        std::lock_guard<std::mutex> g(m_hostMutex);
        m_host = callback;
        m_user = user;
    }

    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        if (msg->GetMsgType() != 45005)
            return 0;
        CStartPlayRsp rsp;
        if (QVF_MSG::DecodeBinary(rsp, msg->GetMessageBodyPtr(), msg->GetBodyLen()) != 0)
            return 0;
        // The text laid out by hand into the stack, numbers by to_chars: the least a JSON
        // writer can do.
        char json[1024];
        char *at = json, *const end = json + sizeof json - 1;
        const auto text = [&](const char *t) {
            const size_t n = std::min<size_t>(std::strlen(t), size_t(end - at));
            std::memcpy(at, t, n);
            at += n;
        };
        const auto number = [&](int32_t v) { at = std::to_chars(at, end, v).ptr; };
        const auto quoted = [&](const COrxString &t) {
            static const char hex[] = "0123456789abcdef";
            *at++ = '"';
            for (unsigned i = 0; i < t.length() && end - at > 7; ++i) {
                const unsigned char c = static_cast<unsigned char>(t.c_str()[i]);
                const char *e = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r"
                              : c == '\t' ? "\\t" : c == '\b' ? "\\b" : c == '\f' ? "\\f" : nullptr;
                if (e) {
                    text(e);
                } else if (c < 0x20) {
                    text("\\u00");
                    *at++ = hex[c >> 4];
                    *at++ = hex[c & 15];
                } else {
                    *at++ = static_cast<char>(c);
                }
            }
            *at++ = '"';
        };
        text("{\"m_nServiceSessionID\":");
        number(rsp.m_nServiceSessionID);
        text(",\"m_nCode\":");
        number(rsp.m_nCode);
        text(",\"m_strResult\":");
        quoted(rsp.m_strResult);
        text(",\"m_nEncrypt\":");
        number(rsp.m_nEncrypt);
        text("}");
        *at = '\0';
        PFN_KVSDK_MSG_CALLBACK host;
        void *user;
        {
            std::lock_guard<std::mutex> g(m_hostMutex);
            host = m_host;
            user = m_user;
        }
        if (host)
            host(45005, -1, json, user);
        return 0;
    }

private:
    bool m_gated = false;
    std::mutex m_hostMutex;
    PFN_KVSDK_MSG_CALLBACK m_host = nullptr; // guarded by m_hostMutex
    void *m_user = nullptr;                  // guarded by m_hostMutex
};

std::string ReplyBody(const char *result = "")
{
    CStartPlayRsp rsp;
    rsp.m_nServiceSessionID = 5;
    rsp.m_strResult = result;
    std::string body(QVF_MSG::BinarySize(rsp), '\0');
    QVF_MSG::EncodeBinary(rsp, &body[0]);
    return body;
}

COrxMsg *ReplyMsg(const std::string &body, short taskType)
{
    COrxMsg *m = QVF_MSG::NewRecordMsg(body.size(), 45005, QVF_TASK_PLAY_CHAIN, 1, QVF_MSG::ServiceAddr(taskType, 1));
    std::memcpy(m->GetMessageBodyPtr(), body.data(), body.size());
    return m;
}

std::string g_seen;
void Keep(long, long, char *json, void *) { g_seen = json; }

// Both sides hand the host the same text, escapes and all; a peer that wrote less would be
// timed for less.
void CheckSameText(CKvPlayerSdk *sdk)
{
    const std::string body = ReplyBody("a\"b\\c\td\x01\xC3\xA9 started");
    COrxMsg *m = ReplyMsg(body, kPlainType);
    CTTask task; // not registered: its handler only
    task.SetSdk(sdk);
    sdk->SetCBFunc(&Keep, nullptr);
    task.OnOrxServiceMessage(m);
    const std::string ours = g_seen;
    sdk->SetCBFunc(&HostCallback, nullptr);
    task.SetSdk(nullptr);
    CEchoTask echo;
    echo.SetHost(&Keep, nullptr);
    echo.OnOrxServiceMessage(m);
    ORX::FreeOrxMsg(m);
    if (ours.empty() || ours != g_seen) {
        std::fprintf(stderr, "the plain task's text differs from the SDK's:\n%s\n%s\n", ours.c_str(), g_seen.c_str());
        std::abort();
    }
}

void Send(const std::string &body, short taskType)
{
    COrxMsg *m = ReplyMsg(body, taskType);
    int16_t index = 0;
    while (CDispatcherCenter::LazyInstance()->RouteOrxMessage(m, index, true) != 0)
        std::this_thread::yield(); // a full queue: the receiver catches up
}

struct Sides {
    Sides()
    {
        orxbench::Node();
        auto *task = new CGatedSdkTask;
        sender.reset(new CKvSdkSenderOf<CTTask>(task));
        sdk.reset(new CKvPlayerSdk(sender.get()));
        sdk->SetCBFunc(&HostCallback, nullptr);
        task->SetSdk(sdk.get());
        CheckSameText(sdk.get());
        task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID);
        auto *echo = new CEchoTask;
        echo->SetGated();
        echo->SetHost(&PlainHost, nullptr);
        CDispatcherCenter::LazyInstance()->RegistOrxTask(echo, kPlainType, 1, true);
    }
    std::unique_ptr<IKvSdkSender> sender;
    std::unique_ptr<CKvPlayerSdk> sdk; // never freed: the task may still hold it at exit
};

// One node-side set-up for the whole program (the tasks keep their addresses).
Sides &TheSides()
{
    static Sides *sides = new Sides;
    return *sides;
}

double Rate(Counter &c, short type, const std::string &body)
{
    const long start = c.n;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
        Send(body, type);
    c.WaitFor(start + kBatch);
    return kBatch / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The batch queued while the task's thread waits in its idle step, then let go: replies a
// second from the release to the last host call.
double Drain(Counter &c, short type, const std::string &body)
{
    long start;
    {
        std::lock_guard<std::mutex> g(c.m);
        start = c.n;
    }
    g_gate.Close();
    for (int i = 0; i < kBatch; ++i)
        Send(body, type);
    const auto t0 = std::chrono::steady_clock::now();
    g_gate.Open();
    c.WaitFor(start + kBatch);
    return kBatch / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Single(Counter &c, short type, const std::string &body)
{
    long start;
    {
        std::lock_guard<std::mutex> g(c.m);
        start = c.n;
    }
    const auto t0 = std::chrono::steady_clock::now();
    Send(body, type);
    c.WaitFor(start + 1);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double P99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() * 99 / 100];
}

void BM_RepliesToTheHost(benchmark::State &state)
{
    TheSides();
    const std::string body = ReplyBody();
    Rate(g_sdkCount, CTTask::SDK_TASK_TYPE, body); // warm both
    Rate(g_plainCount, kPlainType, body);
    Drain(g_sdkCount, CTTask::SDK_TASK_TYPE, body);
    Drain(g_plainCount, kPlainType, body);
    std::vector<double> sdkRates, plainRates, sdkDrain, plainDrain, sdkLat, plainLat;
    for (auto _ : state) {
        sdkRates.push_back(Rate(g_sdkCount, CTTask::SDK_TASK_TYPE, body));
        plainRates.push_back(Rate(g_plainCount, kPlainType, body));
        sdkDrain.push_back(Drain(g_sdkCount, CTTask::SDK_TASK_TYPE, body));
        plainDrain.push_back(Drain(g_plainCount, kPlainType, body));
        for (int i = 0; i < kSingles; ++i) {
            sdkLat.push_back(Single(g_sdkCount, CTTask::SDK_TASK_TYPE, body));
            plainLat.push_back(Single(g_plainCount, kPlainType, body));
        }
    }
    state.counters["sdk_per_s"] = Median(sdkRates);
    state.counters["plain_per_s"] = Median(plainRates);
    state.counters["ratio"] = Median(sdkRates) / Median(plainRates);
    state.counters["drain_sdk_per_s"] = Median(sdkDrain);
    state.counters["drain_plain_per_s"] = Median(plainDrain);
    state.counters["drain_ratio"] = Median(sdkDrain) / Median(plainDrain);
    state.counters["sdk_p50_us"] = Median(sdkLat);
    state.counters["sdk_p99_us"] = P99(sdkLat);
    state.counters["plain_p50_us"] = Median(plainLat);
    state.counters["plain_p99_us"] = P99(plainLat);
}
BENCHMARK(BM_RepliesToTheHost)->Iterations(11)->Unit(benchmark::kMillisecond);

// The handlers alone, on the calling thread, without queues or wake-ups: the SDK task's work
// for one reply (its idle routine's pass, which the service runs before every message; decode,
// JSON text, OnMsgCallBack, the host callback) beside the plain task's (decode, JSON text by
// hand, the host function). Nanoseconds a reply on each side and their ratio
// (plain / sdk: the share of the echo's rate the SDK's handler allows).
void BM_HandlerOnly(benchmark::State &state)
{
    Sides *sides = &TheSides();
    const std::string body = ReplyBody();
    COrxMsg *sdkMsg = ReplyMsg(body, CTTask::SDK_TASK_TYPE);
    COrxMsg *plainMsg = ReplyMsg(body, kPlainType);
    CTTask task; // not registered: its handler only
    task.SetSdk(sides->sdk.get());
    CEchoTask echo;
    echo.SetHost(&PlainHost, nullptr);
    enum { kRound = 20000 };
    std::vector<double> sdkNs, plainNs;
    auto time = [](auto &&handle) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRound; ++i)
            handle();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kRound;
    };
    for (auto _ : state) {
        sdkNs.push_back(time([&] {
            task.OnIdle(); // the service runs it before every message
            task.OnOrxServiceMessage(sdkMsg);
        }));
        plainNs.push_back(time([&] { echo.OnOrxServiceMessage(plainMsg); }));
    }
    task.SetSdk(nullptr);
    ORX::FreeOrxMsg(sdkMsg);
    ORX::FreeOrxMsg(plainMsg);
    state.counters["sdk_ns"] = Median(sdkNs);
    state.counters["plain_ns"] = Median(plainNs);
    state.counters["ratio"] = Median(plainNs) / Median(sdkNs);
}
BENCHMARK(BM_HandlerOnly)->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
