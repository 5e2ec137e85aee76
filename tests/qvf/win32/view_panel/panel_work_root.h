// A panel test program runs from bin/ of a work root of its own, where the panel library boots
// its node (the parent of the program's folder): EnterWorkRoot lays the root out in a new
// temporary folder (conf/orx.db made with the sqlite3 tool from the configuration schema and
// sql), copies the running program into its bin/ and runs that copy in place of this process,
// with VIEW_PANEL_TEST_ROOT naming the root. In the copy it answers the root at once. LeaveWorkRoot
// removes the root (keeping its logs among the test artefacts when the run failed). EndProgram
// ends the program with its status and the sanitizers' verdict.
#ifndef TESTS_QVF_WIN32_VIEW_PANEL_PANEL_WORK_ROOT_H_
#define TESTS_QVF_WIN32_VIEW_PANEL_PANEL_WORK_ROOT_H_

#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace paneltest {

constexpr const char *kRootVar = "VIEW_PANEL_TEST_ROOT";

// The root in the copy; "" when this process could not be replaced (the caller fails). plugins
// are file names of the build's lib/plugin/ copied into the root's lib/plugin/.
inline std::string EnterWorkRoot(char **argv, const std::string &sql, const std::vector<std::string> &plugins = {})
{
    if (const char *root = std::getenv(kRootVar))
        return root;
    const char *tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/view-panel-test.XXXXXX";
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0 || !::mkdtemp(&root[0]))
        return std::string();
    const std::filesystem::path program(std::string(self.data(), size_t(n)));
    const std::string copy = root + "/bin/" + program.filename().string();
    std::error_code ec;
    if (!orxtest::MakeDirs(root + "/bin") || !orxtest::MakeDirs(root + "/conf") ||
        !orxtest::RunSqlite(root + "/conf/orx.db", std::string(orxtest::ConfigSchema()) + sql) ||
        !std::filesystem::copy_file(program, copy, ec) || !orxtest::MakeDirs(root + "/lib/plugin") ||
        !std::all_of(plugins.begin(), plugins.end(), [&](const std::string &name) {
            return std::filesystem::copy_file(orxtest::InBuild("lib/plugin/" + name), root + "/lib/plugin/" + name, ec);
        })) {
        std::fprintf(stderr, "the work root %s was not laid out\n", root.c_str());
        std::filesystem::remove_all(root, ec);
        return std::string();
    }
    ::setenv(kRootVar, root.c_str(), 1);
    ::execv(copy.c_str(), argv);
    std::perror("execv");
    std::filesystem::remove_all(root, ec);
    return std::string();
}

inline void LeaveWorkRoot(const std::string &root, bool failed, const char *name)
{
    std::error_code ec;
    if (failed) {
        const std::filesystem::path logs = orxtest::InBuild(std::string("test-artefacts/") + name + "_log");
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
}

// Ends a program whose panel node still runs (its threads are not joined, so the static
// destructors must not run): at once, with rc, and failed when the leak check that exit would
// have made finds a leak (23, as at exit). A thread sanitizer's reports are written to their
// files as they happen, where run_qtest.sh finds them whatever this status says.
[[noreturn]] inline void EndProgram(int rc)
{
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0 && rc == 0)
        rc = 23;
#endif
    std::fflush(nullptr);
    std::_Exit(rc);
}

} // namespace paneltest

#endif // TESTS_QVF_WIN32_VIEW_PANEL_PANEL_WORK_ROOT_H_
