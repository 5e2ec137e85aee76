// The sample node program under a shake-hand flood on its long-connection listener, as a peer
// on 127.0.0.1 can make one without any secret: four loops of connect, shake-hand and close.
// The node keeps its log for the operator (a bounded number of lines a second), answers a
// legitimate shake-hand meanwhile, closes what the peer closed, and gives the flood's memory
// back once it is over.
#include "orx/boot_test_util.h"
#include "support/orx_test_crowd.h"
#include "support/orx_test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace boot_test;

namespace {

using Clock = std::chrono::steady_clock;

const int kFloodSeconds = 6;
const int kHeadTimeout = 2;  // seconds, the node's setting in this test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitized = true;  // the sanitizers' allocators keep freed memory on purpose
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif

std::string NodeRows(unsigned short port)
{
    return "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_HEAD_TIMEOUT', '" +
           std::to_string(kHeadTimeout) +
           "', 0, 0);\n"
           // The sample's grades: FINE in the run log.
           "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('INTERFACE', 20, 20, 2, 0, 3, 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('STATISTIC', 20, 20, 2, 0, 3, 0, 0);\n"
           "INSERT INTO T_LISTEN VALUES (1831, 1, '127.0.0.1', " +
           std::to_string(port) + ");\n";
}

// Bytes of every file under dir.
uint64_t TreeBytes(const std::string &dir)
{
    uint64_t total = 0;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        const std::string path = dir + "/" + name;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        total += S_ISDIR(st.st_mode) ? TreeBytes(path) : static_cast<uint64_t>(st.st_size);
    }
    ::closedir(d);
    return total;
}

uint64_t ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

int OpenFiles(pid_t pid)
{
    int n = 0;
    DIR *d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d)
        return -1;
    while (dirent *e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string ShakeHandFrame(short type, short id)
{
    unsigned char f[28] = {};
    const uint32_t len = htonl(28), msgType = htonl(19);
    const uint16_t t = htons(static_cast<uint16_t>(type)), i = htons(static_cast<uint16_t>(id));
    std::memcpy(f, &len, 4);
    std::memcpy(f + 4, &msgType, 4);
    std::memcpy(f + 8, &t, 2);
    std::memcpy(f + 10, &i, 2);
    return std::string(reinterpret_cast<char *>(f), sizeof f);
}

// Connects, shakes hands as (type, id) and closes: the answer's acceptance byte, or -1 when
// none came within waitMs.
int ShakeHandOnce(unsigned short port, short type, short id, int waitMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int accepted = -1;
    const std::string frame = ShakeHandFrame(type, id);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
        std::string got;
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        while (got.size() < 25) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) != 1)
                break;
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        if (got.size() >= 25)
            accepted = got[24];
    }
    if (fd >= 0)
        ::close(fd);
    return accepted;
}

} // namespace

TEST(NodeUnderFlood, AShakeHandFloodKeepsTheLogServesPeersAndGivesItsMemoryBack)
{
    ASSERT_TRUE(orx_test::RaiseFdLimit(4096));
    CTempWorkRoot root;
    const unsigned short port = FreeLoopbackPort();
    ASSERT_TRUE(MakeConfigDb(root, NodeRows(port)));
    CChild node(orxtest::InBuild("bin/orx_node"), {"-t", "1831", "-n", "1", "-h", root.Path()});
    ASSERT_TRUE(WaitUntil([&] { return CanConnect(port); }, 30000));
    const pid_t pid = node.Pid();

    // At rest after one real peer came and went.
    ASSERT_EQ(1, ShakeHandOnce(port, 7100, 1, 5000));
    int filesAtRest = OpenFiles(pid);
    ASSERT_TRUE(WaitUntil([&] { return (filesAtRest = OpenFiles(pid)) <= 30; }, 5000)) << filesAtRest;
    const uint64_t rssBefore = ResidentKb(pid);
    const uint64_t logBefore = TreeBytes(root / "log");

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> connects{0};
    std::vector<std::thread> loops;
    for (int k = 0; k < 4; ++k)
        loops.emplace_back([&, k] {
            while (!stop.load()) {
                ShakeHandOnce(port, 7001, static_cast<short>(k + 1), 1000);
                ++connects;
            }
        });
    // A legitimate peer shakes hands now and then during the flood, as a new node each time.
    std::vector<double> answerMs;
    int refused = 0;
    uint64_t rssDuring = rssBefore;
    const auto floodEnd = Clock::now() + std::chrono::seconds(kFloodSeconds);
    for (short id = 2; Clock::now() < floodEnd; ++id) {
        const auto t0 = Clock::now();
        const int answer = ShakeHandOnce(port, 7100, id, 5000);
        answerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        refused += answer == 1 ? 0 : 1;
        rssDuring = std::max(rssDuring, ResidentKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    for (std::thread &t : loops)
        t.join();
    ASSERT_GT(connects.load(), 200u) << "the flood did not get going";

    // What the peers closed is closed here within the head time-out.
    int filesAfter = 0;
    EXPECT_TRUE(WaitUntil([&] { return (filesAfter = OpenFiles(pid)) <= filesAtRest; }, kHeadTimeout * 1000 + 3000))
        << filesAfter << " open files, " << filesAtRest << " at rest";

    // Back at rest: the connections' services are gone and the heap given back. The node's own
    // timers run in real time here (services go 10 s after their end, the monitor checks
    // every 10 s): bounded by 45 s.
    uint64_t rssAfter = 0;
    const uint64_t grown = rssDuring > rssBefore ? rssDuring - rssBefore : 0;
    const uint64_t allowed = std::max<uint64_t>(2048, grown / 4);
    const bool returned = WaitUntil([&] { return (rssAfter = ResidentKb(pid)) <= rssBefore + allowed; }, 45000);
    const uint64_t logBytes = TreeBytes(root / "log") - logBefore;

    std::sort(answerMs.begin(), answerMs.end());
    const double median = answerMs.empty() ? 0 : answerMs[answerMs.size() / 2];
    const double worst = answerMs.empty() ? 0 : answerMs.back();
    std::printf("flood: %llu connects in %d s; log %llu bytes (%llu bytes a minute); legitimate shake-hands %zu, "
                "answer median %.1f ms, worst %.1f ms; resident %llu kB before, %llu kB during, %llu kB after\n",
                static_cast<unsigned long long>(connects.load()), kFloodSeconds,
                static_cast<unsigned long long>(logBytes),
                static_cast<unsigned long long>(logBytes * 60 / kFloodSeconds), answerMs.size(), median, worst,
                static_cast<unsigned long long>(rssBefore), static_cast<unsigned long long>(rssDuring),
                static_cast<unsigned long long>(rssAfter));

    // A few lines a second per kind, whatever the flood's pace (unlimited, each connect wrote
    // a few hundred bytes).
    EXPECT_LT(logBytes, 32u * 1024 * kFloodSeconds);
    EXPECT_EQ(0, refused) << "of " << answerMs.size();
    if (!kSanitized) {
        EXPECT_TRUE(returned) << rssAfter << " kB after, " << rssBefore << " kB before, " << rssDuring
                              << " kB during";
        EXPECT_LT(rssAfter, rssBefore + 20 * 1024);
    }
    node.Signal(SIGTERM);
    EXPECT_EQ(0, node.Wait(30000));
}
