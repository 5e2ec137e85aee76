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

namespace orxtest {

// (Standalone: orx_test_media.h and orx_test_child.h each have a ChildProcess of their own.)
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

} // namespace orxtest

#endif // TESTS_SUPPORT_ORX_TEST_NETNS_H_
