// A host program for the boot tests: boots a node from its command line and reports each
// step on standard output, one line each, so that a test can follow it from outside.
//   INIT <result>            after Init
//   SECOND_INIT <result>     after a second Init (with ORX_BOOT_HOST_SECOND_INIT set)
//   READY                    the node runs; SIGTERM or SIGINT stops it
//   HOST_ONINIT / HOST_ONEXIT  the host's own hooks
//   EXIT                     Exit has returned
#include "orx/orx_appmanager.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Say(const char *line, int value = 0, bool withValue = false)
{
    if (withValue)
        std::printf("%s %d\n", line, value);
    else
        std::printf("%s\n", line);
    std::fflush(stdout);
}

class CBootHost : public COrxAppManager {
protected:
    int OnInit() override
    {
        int ret = COrxAppManager::OnInit();
        Say("HOST_ONINIT");
        return ret;
    }
    int OnExit() override
    {
        Say("HOST_ONEXIT");
        return COrxAppManager::OnExit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    CBootHost host;
    int ret = host.Init(argc, argv);
    Say("INIT", ret, true);
    if (ret == 0 && std::getenv("ORX_BOOT_HOST_SECOND_INIT")) {
        Say("SECOND_INIT", host.Init(argc, argv), true);
        ret = -1;
    }
    if (ret != 0) {
        host.Exit();
        Say("EXIT");
        return 1;
    }
    Say("READY");
    host.Run_Loop();
    Say("EXIT");
    return 0;
}
