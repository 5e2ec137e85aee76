/*
 * Checks free helper functions for numbers, text, byte order, directories, sockets, address hashes
 * and timers, often with tables of inputs and exact results. The socket and directory tests run
 * against the real system: they use loopback ports and temporary directories, and count the
 * process's open descriptors to show that a failed call leaks none. The timer test works through a
 * COrxAppManager installed for its duration, and the last test collects log lines through a hook
 * under a mutex. Working directory, app manager and log hook are process-wide, so the test that
 * sets one resets it at the end.
 */
#include "orx/orx_comm_func.h"
#include "orx/base/orx_string.h"
#include "support/orx_test_workroot.h"

#include <ace/INET_Addr.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(CommFunc, PrimeNumbers)
{
    // The result is the smallest prime not below n: 8 skips 9 and 10 and gives 11, while a prime
    // such as 7919 gives itself. 4294967291 is the largest prime that fits in 32 bits, so one more
    // has no answer and gives 0.
    const struct {
        uint32_t n, prime;
    } cases[] = {{0, 2},       {1, 2},         {2, 2},         {3, 3},        {4, 5},
                 {8, 11},      {9, 11},        {1024, 1031},   {10240, 10243}, {65535, 65537},
                 {7919, 7919}, {7920, 7927},   {4294967291u, 4294967291u},     {4294967292u, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ORX::OrxGetPrimeNumber(c.n), c.prime) << c.n;
}

TEST(CommFunc, ItoaFreeLength)
{
    char buf[32];
    struct Case {
        long long v;
        // Selects the overload under test, since v is held as long long for every row and has to
        // be cast down to reach the narrower ones.
        int width; // 8, 16, 32, 64
        const char *text;
    } cases[] = {{0, 8, "0"},
                 {-128, 8, "-128"},
                 {127, 8, "127"},
                 {-32768, 16, "-32768"},
                 {32767, 16, "32767"},
                 {INT_MIN, 32, "-2147483648"},
                 {INT_MAX, 32, "2147483647"},
                 {LLONG_MIN, 64, "-9223372036854775808"},
                 {LLONG_MAX, 64, "9223372036854775807"},
                 {-1, 64, "-1"},
                 {10, 32, "10"}};
    for (const auto &c : cases) {
        // Filling the buffer with 'x' makes a missing terminator show: the text would run on into
        // the filler and the comparison would fail.
        std::memset(buf, 'x', sizeof buf);
        int n = 0;
        switch (c.width) {
        case 8: n = ORX::OrxItoa(buf, static_cast<signed char>(c.v)); break;
        case 16: n = ORX::OrxItoa(buf, static_cast<short>(c.v)); break;
        case 32: n = ORX::OrxItoa(buf, static_cast<int>(c.v)); break;
        default: n = ORX::OrxItoa(buf, c.v); break;
        }
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.text;
    }
    // int64_t and long long are distinct types of the same size here, so this reaches another
    // overload than the default branch above. The result is 20 characters: a sign and 19 digits.
    int64_t v = INT64_MIN; // long on this platform
    EXPECT_EQ(ORX::OrxItoa(buf, v), 20);
    EXPECT_STREQ(buf, "-9223372036854775808");
}

TEST(CommFunc, ItoaFixedWidth)
{
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    ORX::OrxItoa(buf, -5, 2);
    // With a width given, the terminator lands at that index: width 2 puts '-' and '5' at 0 and 1
    // and the NUL at 2. Comparing three bytes includes the NUL.
    EXPECT_EQ(std::string(buf, 3), std::string("-5\0", 3));

    std::memset(buf, 'x', sizeof buf);
    // The digits are right-aligned in the width: for width 3 the 7 goes to index 2 and the NUL to
    // index 3, with no padding written before it.
    ORX::OrxItoa(buf, 7, 3);
    EXPECT_EQ(std::string(buf, 4), std::string("xx7\0", 4)); // indexes 0 and 1 untouched

    std::memset(buf, 'x', sizeof buf);
    // The lowest value of a signed type is the hard case, because its positive counterpart does
    // not fit the type: 128 is no signed char.
    ORX::OrxItoa(buf, static_cast<signed char>(-128), 4);
    EXPECT_STREQ(buf, "-128");
    ORX::OrxItoa(buf, static_cast<short>(0), 1);
    EXPECT_STREQ(buf, "0");
    // The width equals the length of the text exactly, 19 digits plus the sign, so nothing is left
    // unwritten in front.
    ORX::OrxItoa(buf, LLONG_MIN, 20);
    EXPECT_STREQ(buf, "-9223372036854775808");

    // The inline families the codecs call directly.
    EXPECT_EQ(OrxUtoa_i(buf, static_cast<uint64_t>(UINT64_MAX)), 20);
    EXPECT_STREQ(buf, "18446744073709551615");
    EXPECT_EQ(OrxItoa_i(buf, static_cast<int16_t>(0)), 1);
    EXPECT_STREQ(buf, "0");
    OrxUtoa_i(buf, 4294967295u, 10);
    EXPECT_STREQ(buf, "4294967295");
}

TEST(CommFunc, IsNumberic)
{
    const std::string yes = "0123456789+-.eE";
    // Runs through every byte value, so the bytes from 128 up, negative where char is signed, are
    // covered too. The accepted set is that of the characters in a decimal number with sign, point
    // and exponent; their order is not checked.
    for (int c = 0; c < 256; ++c) {
        bool expect = c != 0 && yes.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(ORX::IsNumberic(static_cast<char>(c)), expect) << c;
    }
}

TEST(CommFunc, ByteOrder)
{
    double one = 1.0;
    // The conversion works in place. 1.0 has the bit pattern 0x3FF0000000000000, so after it the
    // bytes in memory must start with 3F F0, whatever the order of the host.
    ORX::OrxHtonx(one);
    const unsigned char expect[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&one, expect, 8), 0);
    ORX::OrxNtohx(one);
    EXPECT_EQ(one, 1.0);

    uint64_t u = 0x0102030405060708ull;
    ORX::OrxHtonx(u);
    const unsigned char be[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(&u, be, 8), 0);

    const int64_t ints[] = {0, 1, -1, INT64_MIN, INT64_MAX, 0x1234567890ABCDEFll};
    for (int64_t v : ints) {
        int64_t x = v;
        ORX::OrxHtonx(x);
        ORX::OrxNtohx(x);
        EXPECT_EQ(x, v);
        // The same value goes through the long long overload as well, which is a separate type
        // from int64_t here.
        long long y = v;
        ORX::OrxHtonx(y);
        ORX::OrxNtohx(y);
        EXPECT_EQ(y, v);
    }
    const double doubles[] = {0.0, -0.0, 3.141592653589793, -1e300, 5e-324};
    for (double v : doubles) {
        double x = v;
        ORX::OrxHtonx(x);
        ORX::OrxNtohx(x);
        // Bytes are compared, not values, because -0.0 == 0.0 holds and would hide a lost sign
        // bit. 5e-324 is the smallest denormal, whose only set bit must come back in place.
        EXPECT_EQ(std::memcmp(&x, &v, 8), 0);
    }
    float f = 1.0f;
    ORX::OrxHtonx(f);
    const unsigned char fb[4] = {0x3F, 0x80, 0, 0};
    EXPECT_EQ(std::memcmp(&f, fb, 4), 0);
    ORX::OrxNtohx(f);
    EXPECT_EQ(f, 1.0f);
}

TEST(CommFunc, CaseInsensitiveComparison)
{
    // Only ASCII letters fold. The pairs C4/E4 and '['/'{' differ by 0x20 just as 'A' and 'a' do,
    // so a comparison that merely masks that bit would wrongly call them equal.
    const struct {
        const char *a;
        unsigned alen;
        const char *b;
        unsigned blen;
        bool equal;
    } cases[] = {{"Content-Length", 14, "content-length", 14, true},
                 {"abc", 3, "abcd", 4, false},
                 {"", 0, "", 0, true},
                 {"\xC4", 1, "\xE4", 1, false},
                 {"A\0b", 3, "a\0B", 3, true}, // NULs are ordinary bytes
                 {"abcX", 3, "ABCY", 3, true}, // only the given lengths count
                 {"[", 1, "{", 1, false}};
    for (const auto &c : cases)
        EXPECT_EQ(ORX::OrxNCaseIsStringEqual(c.a, c.alen, c.b, c.blen), c.equal) << c.a << "|" << c.b;
}

TEST(CommFunc, SafeCloseFile)
{
    ACE_HANDLE h = ACE_INVALID_HANDLE;
    ORX::OrxSafeCloseFile(h);
    EXPECT_EQ(h, ACE_INVALID_HANDLE);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    h = fds[0];
    ORX::OrxSafeCloseFile(h);
    EXPECT_EQ(h, ACE_INVALID_HANDLE);
    // F_GETFD fails on a closed descriptor, which shows that the call closed it and did not just
    // reset the variable. It must be asked before anything else is opened, as the system hands out
    // the lowest free number again.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    close(fds[1]);
}

class RecurMkdir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tmp.Path().empty());
        root = m_tmp.Path();
    }
    bool IsDir(const std::string &p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool Exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }
    orxtest::TempDir m_tmp{"orx_mkdir"};
    std::string root;
};

TEST_F(RecurMkdir, LevelsBySeparator)
{
    EXPECT_EQ(ORX::OrxRecurMkdir(root + "/a/b/"), 0);
    EXPECT_TRUE(IsDir(root + "/a/b"));

    // Text after the last separator is taken as a file name and not created: c and d are made,
    // f.log is not.
    EXPECT_EQ(ORX::OrxRecurMkdir(root + "/c/d/f.log"), 0);
    EXPECT_TRUE(IsDir(root + "/c/d"));
    EXPECT_FALSE(Exists(root + "/c/d/f.log"));

    // Backslashes separate levels as well, also mixed with slashes.
    EXPECT_EQ(ORX::OrxRecurMkdir(root + "\\e\\f/g\\"), 0);
    EXPECT_TRUE(IsDir(root + "/e/f/g"));

    // No separator or a single one: nothing to create.
    EXPECT_EQ(ORX::OrxRecurMkdir("C:"), 0);
    // The part before the first separator, "C:", is skipped and the part after the last, "a",
    // counts as a file name, so no level remains and the call succeeds.
    EXPECT_EQ(ORX::OrxRecurMkdir("C:\\a"), 0);
    EXPECT_FALSE(Exists("C:"));
}

TEST_F(RecurMkdir, RelativeAndFailures)
{
    // The relative paths below resolve against the working directory, which belongs to the whole
    // process; the last line moves it away from this test's directory again.
    ASSERT_EQ(chdir(root.c_str()), 0);
    // The text before the first separator is never created.
    EXPECT_EQ(ORX::OrxRecurMkdir("logs\\x\\"), -1);
    // With logs missing, making logs/x has no parent and fails. Once logs exists, the same call
    // succeeds.
    EXPECT_FALSE(Exists(root + "/logs"));
    ASSERT_EQ(mkdir((root + "/logs").c_str(), 0755), 0);
    EXPECT_EQ(ORX::OrxRecurMkdir("logs\\x\\"), 0);
    EXPECT_TRUE(IsDir(root + "/logs/x"));

    // A file in the way counts as present; a level below it cannot be made.
    FILE *f = fopen((root + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(ORX::OrxRecurMkdir(root + "/file/"), 0);
    EXPECT_EQ(ORX::OrxRecurMkdir(root + "/file/sub/"), -1);
    ASSERT_EQ(chdir("/"), 0);
}

// Counts the entries of /proc/self/fd without "." and "..". The descriptor of the directory stream
// itself is counted each time, so the number is one too high, but two calls can still be compared.
int CountOpenFds()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

TEST(OpenPort, BindsNonBlockingWithoutAddressReuse)
{
    ACE_HANDLE h = ORX::OpenPort(COrxString("127.0.0.1"), 0);
    ASSERT_NE(h, ACE_INVALID_HANDLE);
    EXPECT_TRUE(fcntl(h, F_GETFL) & O_NONBLOCK);
    // Starts at -1 so that the 0 expected below can only have come from getsockopt.
    int reuse = -1;
    socklen_t len = sizeof reuse;
    ASSERT_EQ(getsockopt(h, SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
    EXPECT_EQ(reuse, 0);
    sockaddr_in sa{};
    len = sizeof sa;
    ASSERT_EQ(getsockname(h, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    EXPECT_EQ(ntohl(sa.sin_addr.s_addr), INADDR_LOOPBACK);
    // Port 0 let the system choose, so the real port is read back from the bound socket. The same
    // sa serves as the destination of the datagram further down.
    uint16_t port = ntohs(sa.sin_port);
    EXPECT_NE(port, 0);

    // Nobody else gets the same unicast port while it is held.
    int before = CountOpenFds();
    EXPECT_EQ(ORX::OpenPort(COrxString("127.0.0.1"), port), ACE_INVALID_HANDLE);
    // The refused attempt had to open a socket before it could fail to bind; an equal count shows
    // that it was closed again.
    EXPECT_EQ(CountOpenFds(), before);

    // A datagram to it arrives.
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(tx, "ping", 4, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 4);
    char buf[8];
    ssize_t n = -1;
    // The socket is non-blocking, so recv returns -1 at once while nothing has arrived. 200 tries
    // with 5 ms between them give the datagram about a second.
    for (int i = 0; i < 200 && n < 0; ++i) {
        n = recv(h, buf, sizeof buf, 0);
        if (n < 0)
            usleep(5000);
    }
    EXPECT_EQ(n, 4);
    close(tx);
    close(h);
}

TEST(OpenPort, AnyAddressAndPortZeroPicksAPort)
{
    ACE_HANDLE h = ORX::OpenPort(COrxString("0.0.0.0"), 0);
    ASSERT_NE(h, ACE_INVALID_HANDLE);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(h, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    EXPECT_NE(ntohs(sa.sin_port), 0);
    close(h);
}

TEST(OpenPort, FailsCleanly)
{
    int before = CountOpenFds();
    // Not an address of this machine (TEST-NET-1), and not an address at all.
    EXPECT_EQ(ORX::OpenPort(COrxString("192.0.2.1"), 40000), ACE_INVALID_HANDLE);
    // errno has to carry the bind error out through the cleanup, so it is checked before another
    // call can change it.
    EXPECT_EQ(errno, EADDRNOTAVAIL);
    EXPECT_EQ(ORX::OpenPort(COrxString("no.such.host.invalid"), 40000), ACE_INVALID_HANDLE);
    EXPECT_EQ(CountOpenFds(), before);
}

TEST(SocketAddr, LocalAndRemote)
{
    int fds[2];
    int srv = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    // The backlog lets connect complete before accept is called, which is why one thread can play
    // both sides. The port was left 0 in bind, so getsockname fills sa with the real one for
    // connect.
    ASSERT_EQ(listen(srv, 1), 0);
    socklen_t len = sizeof sa;
    getsockname(srv, reinterpret_cast<sockaddr *>(&sa), &len);
    fds[0] = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fds[0], reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    fds[1] = accept(srv, nullptr, nullptr);

    ACE_INET_Addr local, remote;
    ASSERT_EQ(ORX::OrxGetLocalAddr(local, fds[0]), 0);
    ASSERT_EQ(ORX::OrxGetRemoteAddr(remote, fds[0]), 0);
    EXPECT_EQ(remote.get_port_number(), ntohs(sa.sin_port));
    EXPECT_EQ(remote.get_type(), AF_INET);
    EXPECT_EQ(local.get_ip_address(), INADDR_LOOPBACK);
    ACE_INET_Addr peerOfServer;
    ASSERT_EQ(ORX::OrxGetRemoteAddr(peerOfServer, fds[1]), 0);
    // The two ends must agree: what the server side sees as its peer is the local address of the
    // client.
    EXPECT_EQ(peerOfServer.get_port_number(), local.get_port_number());

    // A socket that is not connected: -1 with errno, the object's size left alone.
    ACE_INET_Addr untouched;
    int size = untouched.get_size();
    EXPECT_EQ(ORX::OrxGetRemoteAddr(untouched, srv), -1);
    // srv only listens, so it has a local address but no peer, and asking for the peer gives
    // ENOTCONN.
    EXPECT_EQ(errno, ENOTCONN);
    EXPECT_EQ(untouched.get_size(), size);
    close(fds[0]);
    close(fds[1]);
    close(srv);
}

} // namespace

#include "orx/protocol/orx_ip_addr.h"

#include <ace/ACE.h>

namespace {

TEST(IpAddrHash, TextJoinedWithPortDigits)
{
    const struct {
        const char *addr;
        uint16_t port;
        const char *joined;
    } cases[] = {{"127.0.0.1", 80, "127.0.0.180"},
                 {"127.0.0.1", 65535, "127.0.0.165535"},
                 {"127.0.0.1", 0, "127.0.0.10"},
                 {"", 7, "7"}};
    for (const auto &c : cases)
        EXPECT_EQ(PROT_COMM::COrxIpAddr(c.addr, c.port).hash(),
                  static_cast<unsigned int>(ACE::hash_pjw(c.joined, std::strlen(c.joined))))
            << c.joined;
    // The collision the joined text makes; the table still tells them apart by equality.
    PROT_COMM::COrxIpAddr a("1.2.3.4", 50), b("1.2.3.45", 0);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == b);
    // A long text (heap string) hashes the same as its inline twin would.
    std::string longText(300, 'h');
    EXPECT_EQ(PROT_COMM::COrxIpAddr(longText.c_str(), 1).hash(),
              static_cast<unsigned int>(ACE::hash_pjw((longText + "1").c_str(), longText.size() + 1)));
}

} // namespace

#include "orx/orx_appmanager.h"
#include "orx/log/orx_log_impl.h"

#include <ace/Timer_Queue.h>

#include <mutex>
#include <vector>

namespace {

// Stands in as the target of timers that are an hour or more away and so do not fire during the
// test.
class Ticker : public ACE_Event_Handler {
public:
    int handle_timeout(const ACE_Time_Value &, const void *) override { return 0; }
};

TEST(CancelTimer, OnTheNodeReactor)
{
    COrxAppManager app;
    // Makes app the process-wide manager, whose reactor OrxCancelTimer uses. It is a local object,
    // so the pointer is cleared before the test returns.
    COrxAppManager::Instance(&app);
    Ticker handler;
    int none = -1;
    // An id of -1 means no timer is set; cancelling it counts as success.
    EXPECT_EQ(ORX::OrxCancelTimer(none), 0);
    EXPECT_EQ(none, -1);

    long id = app.GetReactor().schedule_timer(&handler, nullptr, ACE_Time_Value(3600));
    ASSERT_NE(id, -1);
    int timerId = static_cast<int>(id);
    EXPECT_EQ(ORX::OrxCancelTimer(timerId), 0);
    EXPECT_EQ(timerId, -1);
    EXPECT_TRUE(app.GetReactor().timer_queue()->is_empty());

    app.GetReactor().schedule_timer(&handler, nullptr, ACE_Time_Value(3600));
    app.GetReactor().schedule_timer(&handler, nullptr, ACE_Time_Value(7200));
    // Cancelling by handler removes every timer of that handler and returns how many there were,
    // here two.
    EXPECT_EQ(ORX::OrxCancelTimer(&handler), 2);
    EXPECT_TRUE(app.GetReactor().timer_queue()->is_empty());

    // While the node exits nothing is touched.
    id = app.GetReactor().schedule_timer(&handler, nullptr, ACE_Time_Value(3600));
    timerId = static_cast<int>(id);
    app.SetAppExited();
    EXPECT_EQ(ORX::OrxCancelTimer(timerId), -1);
    EXPECT_EQ(timerId, static_cast<int>(id));
    EXPECT_EQ(ORX::OrxCancelTimer(&handler), -1);
    EXPECT_FALSE(app.GetReactor().timer_queue()->is_empty());
    // The helper refuses from now on, so the reactor is asked directly; otherwise it would keep a
    // pointer to the local handler.
    app.GetReactor().cancel_timer(&handler);
    COrxAppManager::Instance(nullptr);
}

std::mutex g_linesMutex;
std::vector<std::string> g_lines;

// Copies the line by its given length, so the stored text stays valid after the hook returns and
// needs no terminator. The mutex allows calls from other threads.
void Capture(int, const char *line, unsigned length)
{
    std::lock_guard<std::mutex> g(g_linesMutex);
    g_lines.emplace_back(line, length);
}

TEST(OpenPort, FailureIsLoggedOnTheRunLog)
{
    OrxLogSetLineHook(&Capture);
    EXPECT_EQ(ORX::OpenPort(COrxString("192.0.2.1"), 40001), ACE_INVALID_HANDLE);
    // The hook is removed before the lines are read, so nothing new is added while the count is
    // checked.
    OrxLogSetLineHook(nullptr);
    std::lock_guard<std::mutex> g(g_linesMutex);
    ASSERT_EQ(g_lines.size(), 1u);
    const std::string &line = g_lines[0];
    EXPECT_NE(line.find(", ERROR, orx_comm_func.cpp,"), std::string::npos) << line;
    std::string expect = ": Failed to bind, last_error:" + std::to_string(EADDRNOTAVAIL) +
                         ", ipaddr:192.0.2.1, port:40001.\r\n";
    // Only the end of the line is compared, since what stands before it is not fixed by this test.
    EXPECT_EQ(line.substr(line.size() - expect.size()), expect);
}

} // namespace
