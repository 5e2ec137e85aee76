// The sample node: a small host that boots an orx node from its command line
//     orx_node -t <node type> -n <node id> -h <work root>
// and runs it until SIGINT (Ctrl-C) or SIGTERM stops it. scripts/run.sh starts it on a copy
// of sample/workroot made in the build tree.
#include "orx/orx_appmanager.h"
#include "orx/log/orx_log.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>

namespace {

class CSampleNode : public COrxAppManager {
protected:
    int OnInit() override
    {
        if (COrxAppManager::OnInit() != 0)
            return -1;
        ORX_LOG_INFO("sample node: host start-up done.");
        return 0;
    }
    int OnExit() override
    {
        ORX_LOG_INFO("sample node: host stopping.");
        return COrxAppManager::OnExit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // A stop during the boot waits until the node's handlers are registered (Init unblocks
    // the signals then), so it ends in an orderly exit whenever it comes.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    CSampleNode node;
    if (node.Init(argc, argv) != 0) {
        std::fprintf(stderr, "orx_node: the node did not start: %s\n", node.GetBootError().c_str());
        std::fprintf(stderr, "usage: orx_node -t <node type> -n <node id> -h <work root>\n");
        node.Exit();
        return 1;
    }
    const char *root = node.GetWorkRoot();
    std::printf("orx_node: node %d-%d is up (work root %s); Ctrl-C stops it.\n", node.GetNodeType(),
                node.GetNodeID(), root ? root : "");
    std::fflush(stdout);
    node.Run_Loop();
    std::printf("orx_node: node stopped.\n");
    return 0;
}
