// A test that needs a path shaped by the kernel runs itself again inside a network namespace of
// its own (`unshare -rn`: an unprivileged user namespace owns it, so no root is needed), whose
// loopback carries a queueing discipline such as netem. The parent checks that such a namespace
// can be had and skips with the reason where it cannot; the child, marked by an environment
// variable, does the work on the shaped loopback.
//
//     const std::string qdisc = "netem rate 4mbit delay 50ms";
//     if (!orxtest::InShapedNamespace("ORX_X_NETEM_CHILD")) {
//         const std::string why = orxtest::ShapedNamespaceUnavailable(qdisc);
//         if (!why.empty())
//             GTEST_SKIP() << why;
//         EXPECT_EQ(0, orxtest::RunThisTestInShapedNamespace(qdisc, "ORX_X_NETEM_CHILD", 150));
//         return;
//     }
//     ... the test, on 127.0.0.1 of the namespace ...
#ifndef TESTS_SUPPORT_ORX_TEST_NETNS_H_
#define TESTS_SUPPORT_ORX_TEST_NETNS_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orxtest {

// (Standalone: orx_test_media.h has a piped child of its own, PipedChild.)
namespace netns_detail {
inline int Run(const std::string &command)
{
    const int rc = std::system(command.c_str());
    return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}
inline std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *f = ::popen(command.c_str(), "r")) {
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}
} // namespace netns_detail

// True in the child that RunThisTestInShapedNamespace started.
inline bool InShapedNamespace(const char *childVar) { return std::getenv(childVar) != nullptr; }

// The shell line that brings the namespace's loopback up and puts qdisc on it (the words after
// `tc qdisc add dev lo root`).
inline std::string ShapeLoopback(const std::string &qdisc)
{
    return "ip link set lo up && tc qdisc add dev lo root " + qdisc;
}

// Empty where a namespace whose loopback takes qdisc can be made here; otherwise why not, with
// the tools' own last line (a missing module shows as "Specified qdisc kind is unknown").
inline std::string ShapedNamespaceUnavailable(const std::string &qdisc)
{
    if (netns_detail::Run("{ command -v unshare && command -v ip && command -v tc; } >/dev/null 2>&1") != 0)
        return "unshare (util-linux) or ip/tc (iproute2) are not installed";
    std::string out = netns_detail::Output("unshare -rn sh -c '" + ShapeLoopback(qdisc) + "' 2>&1 && echo ready");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    if (out.size() >= 5 && out.compare(out.size() - 5, 5, "ready") == 0)
        return "";
    const size_t nl = out.rfind('\n');
    const std::string last = nl == std::string::npos ? out : out.substr(nl + 1);
    return "no network namespace whose loopback takes `" + qdisc +
           "` here (needs unprivileged user namespaces, iproute2 and the qdisc's kernel module): " +
           (last.empty() ? std::string("no message") : last);
}

// In the child: takes the qdisc off the loopback again (the path's limit lifted).
inline bool UnshapeLoopback() { return netns_detail::Run("tc qdisc del dev lo root") == 0; }

// Runs this program again, only the current test, inside a fresh shaped namespace with
// childVar=1, bounded by seconds (then killed); the child's output goes to this one's. Its exit
// status: 0 when the test passed there (or skipped), 124 when it ran out of time.
inline int RunThisTestInShapedNamespace(const std::string &qdisc, const char *childVar, int seconds)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return -1;
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    return netns_detail::Run("timeout -k 5 " + std::to_string(seconds) + " unshare -rn sh -c '" + ShapeLoopback(qdisc) +
                      " && " + childVar + "=1 exec \"" + self + "\" --gtest_filter=" + filter + "'");
}

// ---- Namespaces joined by a bridge (broadcast tests) ----
//
// The test runs itself again inside `unshare -rn` (RunThisTestInNamespace): that namespace holds
// a bridge with an address of its own, and each further namespace is a child started through
// JoinedNamespaceArgv (`unshare -n` under the same user namespace), which waits for its end of a
// veth pair, configures it and execs its program; AttachToBridge makes the pair and puts the
// other end on the bridge. Nothing the test sends can leave these namespaces.
//
//     if (!orxtest::InShapedNamespace("ORX_X_NETNS_CHILD")) {
//         const std::string why = orxtest::BridgedNamespacesUnavailable();
//         if (!why.empty())
//             GTEST_SKIP() << why;
//         EXPECT_EQ(0, orxtest::RunThisTestInNamespace("ORX_X_NETNS_CHILD", 90));
//         return;
//     }
//     ASSERT_TRUE(orxtest::MakeBridge("br0", "10.77.0.1/24"));
//     orxtest::ChildProcess peer(orxtest::JoinedNamespaceArgv("p1", "10.77.0.3/24", {"python3", ...}));
//     ASSERT_TRUE(peer.WaitLine("joined", line));
//     ASSERT_TRUE(orxtest::AttachToBridge("br0", "p0", "p1", peer.Pid()));

// Empty where a user-owned namespace can hold a bridge and veth pairs; otherwise why not.
inline std::string BridgedNamespacesUnavailable()
{
    if (netns_detail::Run("{ command -v unshare && command -v ip; } >/dev/null 2>&1") != 0)
        return "unshare (util-linux) or ip (iproute2) are not installed";
    std::string out = netns_detail::Output(
        "unshare -rn sh -c 'ip link add b0 type bridge && ip link add v0 type veth peer name v1' 2>&1 && echo ready");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    if (out.size() >= 5 && out.compare(out.size() - 5, 5, "ready") == 0)
        return "";
    return "no network namespace with a bridge and veth pairs here (needs unprivileged user namespaces "
           "and the bridge and veth modules): " +
           (out.empty() ? std::string("no message") : out);
}

// As RunThisTestInShapedNamespace, in a namespace whose loopback is up and unshaped.
inline int RunThisTestInNamespace(const char *childVar, int seconds)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return -1;
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    return netns_detail::Run("timeout -k 5 " + std::to_string(seconds) + " unshare -rn sh -c 'ip link set lo up && " +
                             childVar + "=1 exec \"" + self + "\" --gtest_filter=" + filter + "'");
}

// In the test's namespace: a bridge with address (CIDR; its subnet broadcast address set), up,
// and the default route through it, so that 255.255.255.255 goes out there.
inline bool MakeBridge(const std::string &bridge, const std::string &address)
{
    return netns_detail::Run("ip link add " + bridge + " type bridge && ip addr add " + address +
                             " broadcast + dev " + bridge + " && ip link set " + bridge + " up && ip route add default dev " +
                             bridge) == 0;
}

// The command line of a child in a namespace of its own: it prints "joined" once it is there
// (attach its link only then: before, the link would land in the test's namespace), waits (at
// most 10 s) for link to arrive, gives it address (CIDR), brings it and the loopback up, then
// execs argv (no quoting inside its words: test paths and plain options only).
inline std::vector<std::string> JoinedNamespaceArgv(const std::string &link, const std::string &address,
                                                    const std::vector<std::string> &argv)
{
    std::string script = "echo joined; i=0; while ! ip link show " + link + " >/dev/null 2>&1; do i=$((i+1)); "
                         "[ $i -gt 200 ] && exit 3; sleep 0.05; done; ip link set lo up && ip addr add " +
                         address + " broadcast + dev " + link + " && ip link set " + link + " up && exec";
    for (const std::string &a : argv)
        script += " '" + a + "'";
    return {"unshare", "-n", "sh", "-c", script};
}

// Makes the veth pair here/there, moves there into the namespace of pid and puts here on bridge.
inline bool AttachToBridge(const std::string &bridge, const std::string &here, const std::string &there, pid_t pid)
{
    return netns_detail::Run("ip link add " + here + " type veth peer name " + there + " netns " +
                             std::to_string(pid) + " && ip link set " + here + " master " + bridge + " && ip link set " +
                             here + " up") == 0;
}

} // namespace orxtest

#endif // TESTS_SUPPORT_ORX_TEST_NETNS_H_
