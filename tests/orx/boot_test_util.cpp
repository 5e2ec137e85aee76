/*
 * Prepares a work root and a port for a host process, then runs that process and follows what it
 * prints. The folder helpers create the conf database and copy plug-ins before the host starts,
 * and the file helpers look at what it leaves behind. CChild forks the program with its standard
 * output tied to a pipe. ReadSome is the single reader of that pipe and cuts the bytes into the
 * finished lines that HasLine, WaitForLine and Lines look at. Output is collected just while
 * WaitForLine or Wait runs, since nothing reads the pipe in the background.
 */
#include "orx/boot_test_util.h"
#include "support/orx_test_paths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace boot_test {

// The last statement ends with a semicolon and a newline, so a caller's SQL can be appended
// directly.
const char *const kSchemaSql =
    "CREATE TABLE T_ORX_PARAM_CONFIG (CONFIG_NAME VARCHAR, CONFIG_VALUE VARCHAR, NODE_TYPE INTEGER, NODE_ID INTEGER);\n"
    "CREATE TABLE T_COMMON_CONFIG (CONFIG_NAME VARCHAR, CONFIG_VALUE VARCHAR, NODE_TYPE INTEGER, NODE_ID INTEGER);\n"
    "CREATE TABLE T_PLUGIN (PLUGIN_NAME VARCHAR, INUSE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER, PRI INTEGER);\n"
    "CREATE TABLE T_LOG_CONFIG (LOG_TYPE_NAME VARCHAR, MAX_FILE_SIZE INTEGER, MAX_BACKUP_INDEX INTEGER,"
    " BUFFERED_IO_GRADE INTEGER, BUFFER_SIZE INTEGER, LOG_GRADE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER);\n"
    "CREATE TABLE T_LISTEN (NODE_TYPE INTEGER, NODE_ID INTEGER, IP_ADDR VARCHAR, PORT INTEGER);\n"
    "CREATE TABLE T_CONNECT (NODE_TYPE INTEGER, NODE_ID INTEGER, CONNECT_NODE_TYPE INTEGER,"
    " CONNECT_NODE_ID INTEGER, LOCAL_IP_ADDR VARCHAR, LOCAL_PORT INTEGER);\n";

namespace {

bool CopyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // The insertion fails when the target could not be opened and also when it moves no
    // characters, so copying an empty file gives false.
    out << in.rdbuf();
    return static_cast<bool>(out);
}

} // namespace

bool MakeConfigDb(const CTempWorkRoot &root, const std::string &sql)
{
    // The folder comes first because the database file cannot be created in a missing one. The
    // schema precedes sql, so sql can insert into its tables.
    return orxtest::MakeDirs(root / "conf") && RunSqlite(root / "conf/orx.db", std::string(kSchemaSql) + sql);
}

bool InstallPlugin(const std::string &name, const std::string &dest)
{
    // Cuts off the file name: "/w/lib/plugin/p.so" gives "/w/lib/plugin". dest must contain a
    // slash.
    std::string dir = dest.substr(0, dest.rfind('/'));
    return orxtest::MakeDirs(dir) && CopyFile(std::string(ORX_TEST_PLUGIN_DIR) + "/" + name + ".so", dest);
}

bool InstallPlugin(const CTempWorkRoot &root, const std::string &name)
{
    return InstallPlugin(name, root / ("lib/plugin/" + name + ".so"));
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    // A last line without a newline is still returned, and an empty file gives no lines.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool WaitForFileText(const std::string &path, const std::string &text, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Reads the file from the start on each round, so text written in two pieces is still
        // found, and a file that does not exist yet simply does not match.
        if (ReadFile(path).find(text) != std::string::npos)
            return true;
        // The deadline is tested after the search, so a time-out of 0 still looks once.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool FileExists(const std::string &path)
{
    struct stat st;
    // Folders count as existing too, and a symbolic link is followed to its target.
    return ::stat(path.c_str(), &st) == 0;
}

unsigned short FreeLoopbackPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    unsigned short port = 0;
    // sin_port is still 0 here, which makes the kernel choose an unused port; getsockname then
    // reads the choice back. A failure leaves port at 0.
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool CanConnect(unsigned short port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // The probe is a real connection that is closed at once, so the listener sees a short-lived
    // peer.
    bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A failed pipe leaves both m_pid and m_fd at -1, the values the other methods take as "no child"
// and "no output".
CChild::CChild(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env)
    : m_pid(-1), m_fd(-1), m_eof(false)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        // putenv keeps the pointer instead of copying, which works because env stays alive in the
        // child until execv. Entries have the form NAME=value.
        for (const std::string &kv : env)
            ::putenv(const_cast<char *>(kv.c_str()));
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execv needs the closing null pointer. It returns just on failure, and _exit(127) then
        // ends the child without running the exit handlers or flushing the stdio buffers inherited
        // from the test.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end above; otherwise the pipe would not report its end after
    // the child exits.
    m_fd = fds[0];
}

CChild::~CChild()
{
    // Killing is followed by waitpid so that no zombie stays behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CChild::ReadSome(int timeoutMs)
{
    if (m_eof || m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    // A time-out leaves m_eof unset, so a caller can tell "nothing yet" from the end of the
    // output.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[4096];
    ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_partial.append(buf, static_cast<size_t>(n));
    size_t pos;
    // With "ab" left over and "c\nde" read, the line "abc" is stored and "de" waits for its
    // newline. A final piece without a newline stays in m_partial.
    while ((pos = m_partial.find('\n')) != std::string::npos) {
        m_lines.push_back(m_partial.substr(0, pos));
        m_partial.erase(0, pos + 1);
    }
    return true;
}

bool CChild::HasLine(const std::string &line)
{
    for (const std::string &l : m_lines)
        if (l == line)
            return true;
    return false;
}

bool CChild::WaitForLine(const std::string &line, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Lines read earlier count, so waiting twice for the same text returns at once the second
    // time.
    while (!HasLine(line)) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0 || m_eof)
            return HasLine(line);
        // Passing the remaining time keeps a child that prints other lines from stretching the
        // deadline.
        ReadSome(left);
    }
    return true;
}

int CChild::Wait(int timeoutMs)
{
    // After the child was reaped, a second call gives -1, not the earlier exit code.
    if (m_pid <= 0)
        return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // The system may reuse a reaped pid, so forgetting it keeps Signal and the destructor
            // from hitting another process.
            m_pid = -1;
            // Output written just before the exit can still sit in the pipe; this moves it into
            // m_lines without waiting.
            while (ReadSome(0)) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        // Reading here also empties the pipe. A child blocked on a full pipe would not reach its
        // exit.
        ReadSome(20);
    }
}

void CChild::Signal(int sig)
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

const std::vector<std::string> &CChild::Lines()
{
    // The reference shows the live list, so later reads can add lines and invalidate iterators
    // into it.
    return m_lines;
}

} // namespace boot_test
