// A test that needs a process of its own (an environment read once at start, a file system
// mounted for it) runs itself again: the parent starts this program with only the current test,
// marked by an environment variable, and checks its exit status; the child does the work.
//
//     if (!orxtest::InRerun("ORX_X_CHILD")) {
//         EXPECT_EQ(0, orxtest::RunThisTestAgain("ORX_X_CHILD", 60, "FONTCONFIG_FILE=" + conf));
//         return;
//     }
//     ... the test, in the child ...
//
// launcher goes in front of the child's shell (e.g. "unshare -rm" for a mount namespace owned by
// an unprivileged user namespace) and before is a shell line the child's shell runs first (e.g. a
// mount); neither may hold a single quote.
#ifndef TESTS_SUPPORT_ORX_TEST_RERUN_H_
#define TESTS_SUPPORT_ORX_TEST_RERUN_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orxtest {

// True in the child that RunThisTestAgain started.
inline bool InRerun(const char *childVar) { return std::getenv(childVar) != nullptr; }

// Runs this program again, only the current test, with childVar=1 and env (words NAME=value) in
// its environment, bounded by seconds (then killed); the child's output goes to this one's. Its
// exit status: 0 when the test passed there (or skipped), 124 when it ran out of time, -1 when it
// could not start.
inline int RunThisTestAgain(const char *childVar, int seconds, const std::string &env = "",
                            const std::string &launcher = "", const std::string &before = "")
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return -1;
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string line = (before.empty() ? std::string() : before + " && ") + childVar + "=1 " + env +
                             " exec \"" + self + "\" --gtest_filter=" + filter;
    const int rc = std::system(("timeout -k 5 " + std::to_string(seconds) + " " + launcher + " sh -c '" + line + "'")
                                   .c_str());
    return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

} // namespace orxtest

#endif // TESTS_SUPPORT_ORX_TEST_RERUN_H_
