// Helpers of the boot tests: temporary work roots with a configuration database made by the
// sqlite3 tool, test plug-ins, a child host process followed through its output, and
// loopback ports.
#ifndef TESTS_ORX_BOOT_TEST_UTIL_H_
#define TESTS_ORX_BOOT_TEST_UTIL_H_

#include <string>
#include <vector>

#include <sys/types.h>

#include "support/orx_test_workroot.h"

namespace boot_test {

// The tables of a node configuration database.
extern const char *const kSchemaSql;

// A fresh work root under the system's temporary folder, removed by the destructor
// (ORX_TEST_KEEP_WORKROOT keeps it).
class CTempWorkRoot : public orxtest::TempDir {
public:
    CTempWorkRoot() : orxtest::TempDir("orx_boot") {}
};

using orxtest::RunSqlite;
// Makes conf/orx.db under the work root from the schema plus sql.
bool MakeConfigDb(const CTempWorkRoot &root, const std::string &sql);

// Copies the test plug-in <name>.so built in the test tree to dest (folders created).
bool InstallPlugin(const std::string &name, const std::string &dest);
// Copies it into lib/plugin of the work root.
bool InstallPlugin(const CTempWorkRoot &root, const std::string &name);

// Reads a whole file; empty when missing.
std::string ReadFile(const std::string &path);
std::vector<std::string> ReadLines(const std::string &path);
// Waits (at most timeoutMs) until the file holds text.
bool WaitForFileText(const std::string &path, const std::string &text, int timeoutMs);
bool FileExists(const std::string &path);

// A port on 127.0.0.1 that was free a moment ago.
unsigned short FreeLoopbackPort();
// True when something accepts connections on 127.0.0.1:port.
bool CanConnect(unsigned short port);

// A child process whose standard output is read line by line.
class CChild {
public:
    CChild(const std::string &program, const std::vector<std::string> &args,
           const std::vector<std::string> &env = {});
    ~CChild(); // kills the child when it still runs

    // Waits for a line equal to line (earlier lines are kept); false on time-out or end.
    bool WaitForLine(const std::string &line, int timeoutMs);
    // Waits for the child to end: its exit code, or -1 on time-out (the child is killed)
    // or a death by signal.
    int Wait(int timeoutMs);
    void Signal(int sig);
    pid_t Pid() const { return m_pid; }
    // Every line read so far, with what is left of the output after the child ended.
    const std::vector<std::string> &Lines();
    bool HasLine(const std::string &line);

private:
    bool ReadSome(int timeoutMs);

    pid_t m_pid;
    int m_fd;
    std::string m_partial;
    std::vector<std::string> m_lines;
    bool m_eof;
};

} // namespace boot_test

#endif
