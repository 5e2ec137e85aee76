// A host for the crash tests: syscaller_crash_host WORK_ROOT [abort]. Publishes the work root,
// makes the system helpers (which install the crash handler) and then fails: a null pointer
// dereference, or abort().
#include <cstdlib>
#include <cstring>

#include "orx/base/orx_node_state.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    COrxNodeState::SetWorkRoot(argv[1]);
    CSysCaller sys(nullptr);
    if (argc > 2 && std::strcmp(argv[2], "abort") == 0)
        std::abort();
    volatile int *nowhere = nullptr;
    return *nowhere;
}
