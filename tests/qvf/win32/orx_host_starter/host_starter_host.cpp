// A host for the starter tests, copied beside the starter library in a work root (it finds the
// library beside itself): host_starter_host MODE [NODE_TYPE]. Says what it sees on standard
// output, one line each, then ends without stopping the node (the starter offers no stop).
//   boot [type]     create, register, SetNodeType when given, ActiveOrxThread twice:
//                   ACTIVE <r>, TYPE <node type>, ROOT <work root>, AGAIN <r>, THREADS <n> <n>
//   unregistered    create, ActiveOrxThread without registering: ACTIVE <r>, SINGLETON <null|set>
//   serve           boot, ACTIVE <r>, then wait until killed (the node writes its logs meanwhile)
//   crash           boot, hold a secret on the heap, fail with a null load on the main thread
//   crash-blocked   as crash, with folders named as this crash's zip (this second and the next
//                   few) already in dump/
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "orx/base/orx_node_state.h"
#include "orx/orx_appmanager.h"
#include "qvf/win32/orx_host_starter/orx_host_starter.h"

// Under the address and thread sanitizers the crash handler is let in, and a host without one
// dies by the signal, as it would without the sanitizer.
extern "C" const char *__asan_default_options() { return "allow_user_segv_handler=1:handle_segv=0"; }
extern "C" const char *__tsan_default_options() { return "allow_user_segv_handler=1:handle_segv=0"; }

namespace {

// A real load from address 0, not the undefined-behaviour sanitizer's report of it.
__attribute__((no_sanitize("undefined"), noinline)) int LoadFromNull()
{
    volatile int *nowhere = nullptr;
    return *nowhere;
}

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int CountThreads()
{
    int n = 0;
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (dirent *e = ::readdir(dir))
            n += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

// The folder of this program (where the starter library lies too).
std::string OwnFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string s = path;
    return s.substr(0, s.find_last_of('/'));
}

void BlockZips()
{
    const std::string dump = OwnFolder() + "/dump";
    ::mkdir(dump.c_str(), 0700);
    const time_t now = ::time(nullptr);
    for (int ahead = 0; ahead < 5; ++ahead) {
        const time_t t = now + ahead;
        struct tm tm;
        ::localtime_r(&t, &tm);
        char name[128];
        std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%lx-%lx.zip", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned long>(::getpid()),
                      static_cast<unsigned long>(::gettid()));
        ::mkdir((dump + "/" + name).c_str(), 0700);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "boot";
    COrxHostStarter *starter = COrxHostStarter::create();
    if (mode == "unregistered") {
        Say("ACTIVE " + std::to_string(starter->ActiveOrxThread()));
        Say(std::string("SINGLETON ") + (COrxHostStarter::instance() ? "set" : "null"));
        std::_Exit(0);
    }
    COrxHostStarter::instance(starter);
    if (argc > 2)
        COrxHostStarter::SetNodeType(std::atoi(argv[2]));
    const int active = COrxHostStarter::instance()->ActiveOrxThread();
    Say("ACTIVE " + std::to_string(active));
    if (mode == "boot") {
        Say("TYPE " + std::to_string(COrxNodeState::NodeType()) + " " +
            std::to_string(COrxAppManager::Instance() ? COrxAppManager::Instance()->GetNodeType() : -1));
        Say("ROOT " + COrxNodeState::WorkRoot());
        const int before = CountThreads();
        const int again = starter->ActiveOrxThread();
        const int after = CountThreads();
        Say("AGAIN " + std::to_string(again));
        Say("THREADS " + std::to_string(before) + " " + std::to_string(after));
        std::_Exit(0);
    }
    if (mode == "serve")
        for (;;)
            ::pause();
    if (mode == "crash-blocked")
        BlockZips();
    // Held on the heap until the crash: it must not reach the dump.
    std::string *secret = new std::string("heap-secret-");
    for (int i = 0; i < 8; ++i)
        secret->append("Zq7Wx");
    Say("SECRET " + std::to_string(secret->size()));
    return LoadFromNull() + static_cast<int>(secret->size());
}
