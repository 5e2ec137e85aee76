// The node a benchmark's tasks run in: node 1831-1 made once per process and never freed
// (tasks may still reach it while the program ends).
#ifndef BENCH_BENCH_NODE_H_
#define BENCH_BENCH_NODE_H_

#include "orx/orx_appmanager.h"

namespace orxbench {

inline COrxAppManager *Node()
{
    static COrxAppManager *app = [] {
        auto *a = new COrxAppManager;
        a->SetNodeType(1831);
        a->SetNodeID(1);
        COrxAppManager::Instance(a);
        return a;
    }();
    return app;
}

} // namespace orxbench

#endif // BENCH_BENCH_NODE_H_
