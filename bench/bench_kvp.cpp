// Kvp frames per second from a Kvp client service to a Kvp server service over loopback TCP,
// beside a plain blocking socket pair on loopback moving the same bytes (one send per frame,
// one reader thread), in one run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/protocol/kvp/kvp_service.h"
#include "bench_node.h"

namespace {

// RUN_CODE must differ from the message types the base services handle, because CBenchService
// takes such messages before they reach the base class.
enum { BODY = 256, BATCH = 2000, RUN_CODE = 45950 };

using orxbench::Node;

// n counts frames since the start and is not reset, so the targets given to WaitFor are running
// totals as well.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    long n = 0;
    void Add(long k)
    {
        std::lock_guard<std::mutex> g(m);
        n += k;
        cv.notify_one();
    }
    void WaitFor(long target)
    {
        std::unique_lock<std::mutex> g(m);
        // The condition is checked before sleeping, so frames that arrived before the call are not
        // missed.
        cv.wait(g, [&] { return n >= target; });
    }
};

// Runs closures on the service's thread (the sender waits).
template <class Base>
class CBenchService : public Base {
public:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (msg->GetMsgType() == RUN_CODE) {
            (*static_cast<std::function<void()> *>(msg->GetData()))();
            return 0;
        }
        return Base::OnCtrlMsg(msg);
    }
    void Run(std::function<void()> fn)
    {
        CSynchCtrlMsg msg(RUN_CODE, &fn, nullptr, 30);
        this->PostOrxMessage(&msg, true);
    }
};

class CBenchServer : public CBenchService<CKvpServerService> {
public:
    // Counts the frame without looking at its content.
    int OnKvpMessage(uint32_t, const char *, uint32_t, uint32_t) override
    {
        received.Add(1);
        return 0;
    }
    Counter received;
};

class CBenchClient : public CBenchService<CKvpClientService> {
public:
    int OnKvpMessage(uint32_t, const char *, uint32_t, uint32_t) override { return 0; }
};

// Port 0 lets the kernel choose, and the choice is returned through port. The socket listens
// before the return, so a connect can complete before accept is called.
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

void BM_KvpClientToServer(benchmark::State &state)
{
    Node();
    auto *server = new CBenchServer;
    auto *client = new CBenchClient;
    CDispatcherCenter::LazyInstance()->RegistOrxTask(server, 1901, 0, true);
    CDispatcherCenter::LazyInstance()->RegistOrxTask(client, 1902, 0, true);
    server->Run([&] { server->SetHBInterval(0); });
    client->Run([&] { client->SetHBInterval(0); });

    uint16_t port = 0;
    int listener = Listen(port);
    const PROT_COMM::COrxIpAddr addr("127.0.0.1", port);
    client->Run([&] { client->DoConnect(addr, nullptr, client->AllocHandleID(), 0); });
    // Blocks until the client's connection arrives; the accepted socket is then handed over on the
    // server's own thread.
    int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    server->Run([&] { server->OnAccept(accepted); });
    uint32_t handleId = 0;
    // Asks the client's thread until it has a handler for the address; 0 serves as "not there
    // yet".
    while (handleId == 0) {
        client->Run([&] {
            if (CKvpHandler *h = client->GetHandlerByIpaddr(addr))
                handleId = h->GetHandleID();
        });
    }

    const std::string body(BODY, 'k');
    long sent = 0;
    for (auto _ : state) {
        // The whole batch is sent from one closure, so the switch to the client's thread is paid
        // once per 2000 frames.
        client->Run([&] {
            for (int i = 0; i < BATCH; ++i)
                client->SendMessageByHandle(body, 35, handleId);
        });
        sent += BATCH;
        // sent is a running total: the third iteration waits for 6000 frames.
        server->received.WaitFor(sent);
    }
    state.SetItemsProcessed(sent);
    // Counts 256 + 8 = 264 bytes per frame, the frameLen of the plain socket pair.
    state.SetBytesProcessed(sent * (BODY + 8));
    client->SyncExit();
    server->SyncExit();
}
BENCHMARK(BM_KvpClientToServer)->UseRealTime();

void BM_PlainBlockingSocketPair(benchmark::State &state)
{
    uint16_t port = 0;
    int listener = Listen(port);
    int writer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(writer, reinterpret_cast<sockaddr *>(&a), sizeof a);
    int reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);

    const size_t frameLen = BODY + 8;
    std::string frame(frameLen, 'k');
    Counter received;
    std::thread readerThread([&] {
        char buf[65536];
        size_t carry = 0;
        ssize_t n;
        while ((n = ::recv(reader, buf, sizeof buf, 0)) > 0) {
            // TCP keeps no frame borders, so leftover bytes are carried over: 600 bytes are 2
            // frames with 72 left, and 200 more make 272, one frame with 8 left.
            carry += static_cast<size_t>(n);
            received.Add(static_cast<long>(carry / frameLen));
            carry %= frameLen;
        }
    });
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            ::send(writer, frame.data(), frame.size(), MSG_NOSIGNAL);
        sent += BATCH;
        received.WaitFor(sent);
    }
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * static_cast<long>(frameLen));
    ::shutdown(writer, SHUT_RDWR);
    ::close(writer);
    // The shutdown above ends the reader's recv loop, so join can return; the reader socket is
    // closed after that, when the thread no longer uses it.
    readerThread.join();
    ::close(reader);
}
// Real time, because this thread spends part of each iteration waiting for the reader.
BENCHMARK(BM_PlainBlockingSocketPair)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
