// Platform messages between a local task and a peer node over the long connection (OTP
// accepting end on loopback, the peer node echoing every frame back to the task), beside the
// same frames over a plain TCP socket pair with the same echoing peer, in alternating rounds of
// one run: messages (a batch in flight; the plain sender, like ours, queues frames for a
// writer thread that sends all that is queued in one call) and round trips one at a time (the
// plain sender writes at once; p50/p99). Counters give each side and the ratio (ours / plain).
// On the way back the plain reader, like our reactor thread, only reads: it hands each frame
// to a consumer thread through a locked queue, as the reactor hands ours to the task's own
// thread, and the consumer counts it (the "direct" counters of the round trip are the same
// pair with the reader counting, which skips the hand-over that a task's receiver makes).
// The RoundTripAlone runs are for counting system calls and are not a comparison by themselves.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/orx_thread_task.h"
#include "orx/protocol/otp/orx_otp_service.h"

#include "bench_pair.h"
#include "bench_node.h"

namespace {

enum { BODY = 256, BATCH = 2000, TASK_TYPE = 1950, PEER_TYPE = 7001, PEER_ID = 5 };

using orxbench::Node;

struct Counter {
    std::mutex m;
    std::condition_variable cv;
    long n = 0;
    void Add()
    {
        std::lock_guard<std::mutex> g(m);
        ++n;
        cv.notify_one();
    }
    void WaitFor(long target)
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return n >= target; });
    }
};

class CEchoTask : public COrxMqThreadTask {
public:
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        (void)msg;
        got.Add();
        return 0;
    }
    Counter got;
};

uint32_t Rd32(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// The peer: reads whole frames and writes each back with source and destination swapped
// (for the plain pair the bytes simply go back).
void EchoPeer(int fd, bool swap)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string held;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        held.append(buf, static_cast<size_t>(n));
        std::string out;
        size_t pos = 0;
        while (held.size() - pos >= 4 && held.size() - pos >= Rd32(held.data() + pos)) {
            const uint32_t len = Rd32(held.data() + pos);
            std::string f = held.substr(pos, len);
            if (swap && len >= 24) {
                const int type = static_cast<int>(Rd32(f.data() + 4));
                if (type == 21 || type == 30) {
                    pos += len;
                    continue;
                }
                std::string src = f.substr(8, 8);
                f.replace(8, 8, f.substr(16, 8));
                f.replace(16, 8, src);
            }
            out += f;
            pos += len;
        }
        held.erase(0, pos);
        if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            break;
    }
    ::close(fd);
}

int Listen(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(fd, 4);
    return fd;
}

int ConnectTo(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

// The long connection: the task at (1950, 1) sends to the peer node, the echo comes back to it.
struct LongConnect {
    CEchoTask *task = nullptr;
    std::thread peer;
    LongConnect()
    {
        Node();
        RegistOrxReactorServiceContainer(nullptr, 2, 1);
        task = new CEchoTask;
        CDispatcherCenter::LazyInstance()->RegistOrxTask(task, TASK_TYPE, 1, true);
        uint16_t port = 0;
        int listener = Listen(port);
        int peerFd = ConnectTo(port);
        int accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        auto *service = new CServerOrxOtpService;
        service->m_hSocket = accepted;
        service->Init();
        // The peer's shake-hand, then its answer read before echoing starts.
        char req[28] = {};
        const uint32_t len = htonl(28), type = htonl(19);
        const uint16_t pt = htons(PEER_TYPE), pi = htons(PEER_ID);
        std::memcpy(req, &len, 4);
        std::memcpy(req + 4, &type, 4);
        std::memcpy(req + 8, &pt, 2);
        std::memcpy(req + 10, &pi, 2);
        ::send(peerFd, req, sizeof req, MSG_NOSIGNAL);
        char ack[25];
        ::recv(peerFd, ack, sizeof ack, MSG_WAITALL);
        peer = std::thread(EchoPeer, peerFd, true);
    }
    void Send()
    {
        COrxMsg *msg = ORX::NewOrxMsg(BODY);
        msg->SetMsgType(46100);
        msg->SetSrcMsgAddr(COrxMsgAddr(1831, 1, TASK_TYPE, 1));
        msg->SetDesMsgAddr(COrxMsgAddr(PEER_TYPE, PEER_ID, 1, 1));
        std::memset(msg->GetMessageBodyPtr(), 'm', BODY);
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        COrxDispatcherReadGuard g(d->GetRWLock());
        if (d->PostOrxMsgToTask(msg, PEER_TYPE, PEER_ID, true) != 0)
            ORX::FreeOrxMsg(msg);
    }
};

LongConnect &TheLongConnect()
{
    static LongConnect *lc = new LongConnect; // lives to the end of the program
    return *lc;
}

struct PlainPair {
    int fd = -1;
    std::thread peer;
    std::thread reader;
    std::thread writer;
    std::thread consumer;
    Counter got;
    std::mutex m;
    std::condition_variable queued;
    std::string pending;  // frames for the writer
    // Frames read, for the consumer (a receiving task's queue).
    std::mutex inMutex;
    std::condition_variable inReady;
    std::vector<std::string> inbox;
    const bool handOver;
    explicit PlainPair(bool handOver_) : handOver(handOver_)
    {
        uint16_t port = 0;
        int listener = Listen(port);
        fd = ConnectTo(port);
        int accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peer = std::thread(EchoPeer, accepted, false);
        reader = std::thread([this] {
            std::string held;
            char buf[65536];
            for (;;) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                held.append(buf, static_cast<size_t>(n));
                size_t pos = 0;
                while (held.size() - pos >= 4 && held.size() - pos >= Rd32(held.data() + pos)) {
                    const uint32_t len = Rd32(held.data() + pos);
                    if (handOver) {
                        std::string frame = held.substr(pos, len);
                        bool wake;
                        {
                            std::lock_guard<std::mutex> g(inMutex);
                            wake = inbox.empty();
                            inbox.push_back(std::move(frame));
                        }
                        if (wake)
                            inReady.notify_one();
                    } else {
                        got.Add();
                    }
                    pos += len;
                }
                held.erase(0, pos);
            }
        });
        if (handOver)
            consumer = std::thread([this] {
                std::vector<std::string> taken;
                for (;;) {
                    {
                        std::unique_lock<std::mutex> g(inMutex);
                        inReady.wait(g, [this] { return !inbox.empty(); });
                        taken.swap(inbox);
                    }
                    for (size_t i = 0; i < taken.size(); ++i)
                        got.Add();
                    taken.clear();
                }
            });
        writer = std::thread([this] {
            std::string out;
            for (;;) {
                {
                    std::unique_lock<std::mutex> g(m);
                    queued.wait(g, [this] { return !pending.empty(); });
                    out.swap(pending);
                }
                if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                    return;
                out.clear();
            }
        });
    }
    static std::string Frame()
    {
        std::string f(24 + BODY, 'm');
        const uint32_t len = htonl(24 + BODY);
        std::memcpy(&f[0], &len, 4);
        return f;
    }
    // Written at once (round trips).
    void Send()
    {
        const std::string f = Frame();
        ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    }
    // Queued for the writer thread (throughput).
    void Queue()
    {
        const std::string f = Frame();
        bool wake;
        {
            std::lock_guard<std::mutex> g(m);
            wake = pending.empty();
            pending += f;
        }
        if (wake)
            queued.notify_one();
    }
};

PlainPair &ThePlainPair()
{
    static PlainPair *pp = new PlainPair(true);
    return *pp;
}

// The reader counting what it reads itself.
PlainPair &TheDirectPair()
{
    static PlainPair *pp = new PlainPair(false);
    return *pp;
}

void BM_LongConnect_Throughput(benchmark::State &state)
{
    LongConnect &lc = TheLongConnect();
    PlainPair &pp = ThePlainPair();
    long oursDone = lc.task->got.n, plainDone = pp.got.n;
    auto ours = [&] {
        for (int i = 0; i < BATCH; ++i)
            lc.Send();
        lc.task->got.WaitFor(oursDone += BATCH);
    };
    auto plain = [&] {
        for (int i = 0; i < BATCH; ++i)
            pp.Queue();
        pp.got.WaitFor(plainDone += BATCH);
    };
    ours();  // warm
    plain();
    orxbench::CPair time;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        ours();
        double t1 = orxbench::Now();
        plain();
        double t2 = orxbench::Now();
        time.Add(t1 - t0, t2 - t1);
    }
    const double n = static_cast<double>(state.iterations()) * BATCH;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "message_ns", n, 1e9);
}

void BM_LongConnect_RoundTrip(benchmark::State &state)
{
    LongConnect &lc = TheLongConnect();
    PlainPair &pp = ThePlainPair();
    PlainPair &dp = TheDirectPair();
    long oursDone = lc.task->got.n, plainDone = pp.got.n, directDone = dp.got.n;
    orxbench::CPairSamples rt, direct;
    lc.Send();  // warm
    lc.task->got.WaitFor(++oursDone);
    pp.Send();
    pp.got.WaitFor(++plainDone);
    dp.Send();
    dp.got.WaitFor(++directDone);
    for (auto _ : state) {
        double t0 = orxbench::Now();
        lc.Send();
        lc.task->got.WaitFor(++oursDone);
        double t1 = orxbench::Now();
        pp.Send();
        pp.got.WaitFor(++plainDone);
        double t2 = orxbench::Now();
        dp.Send();
        dp.got.WaitFor(++directDone);
        double t3 = orxbench::Now();
        rt.ours.push_back(t1 - t0);
        rt.peer.push_back(t2 - t1);
        direct.ours.push_back(t1 - t0);
        direct.peer.push_back(t3 - t2);
    }
    rt.Report(state, "rt_us", 1e6);
    direct.Report(state, "direct_rt_us", 1e6);
}

// One side alone, a fixed number of round trips in one iteration: for counting system calls
// from outside (strace -f -c on two runs with different counts; the difference over the
// difference of counts is the calls per round trip, set-up cancelled out).
void BM_LongConnect_RoundTripAlone(benchmark::State &state)
{
    const bool ours = state.range(0) == 0;
    const long n = state.range(1);
    for (auto _ : state) {
        if (ours) {
            LongConnect &lc = TheLongConnect();
            long done = lc.task->got.n;
            for (long i = 0; i < n; ++i) {
                lc.Send();
                lc.task->got.WaitFor(++done);
            }
        } else {
            PlainPair &pp = ThePlainPair();
            long done = pp.got.n;
            for (long i = 0; i < n; ++i) {
                pp.Send();
                pp.got.WaitFor(++done);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_LongConnect_Throughput)->UseRealTime();
BENCHMARK(BM_LongConnect_RoundTrip)->UseRealTime();
BENCHMARK(BM_LongConnect_RoundTripAlone)
    ->ArgNames({"plain", "n"})
    ->ArgsProduct({{0, 1}, {1000, 3000}})
    ->Iterations(1)
    ->UseRealTime();

} // namespace
BENCHMARK_MAIN();
