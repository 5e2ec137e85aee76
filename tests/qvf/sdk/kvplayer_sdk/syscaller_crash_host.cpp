// A host for the crash tests: syscaller_crash_host WORK_ROOT [abort]. Publishes the work root,
// makes the system helpers (which install the crash handler) and then fails: a null pointer
// dereference, or abort().
#include <cstdlib>
#include <cstring>

#include "orx/base/orx_node_state.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

// Under the address sanitizer the host's own fault handlers are let in, as a real host's would be.
extern "C" const char *__asan_default_options() { return "allow_user_segv_handler=1"; }

// A real load from address 0, not the undefined-behaviour sanitizer's report of it.
__attribute__((no_sanitize("undefined"), noinline)) int LoadFromNull()
{
    volatile int *nowhere = nullptr;
    return *nowhere;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    COrxNodeState::SetWorkRoot(argv[1]);
    CSysCaller sys(nullptr);
    if (argc > 2 && std::strcmp(argv[2], "abort") == 0)
        std::abort();
    return LoadFromNull();
}
