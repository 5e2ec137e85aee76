// A node booted inside the test process on a thread of its own, as a host runs it: Init with
// the given command line, then the node's loop until the runner is destroyed. onInit runs as
// the host's OnInit (on the node thread, before the plug-ins load).
#ifndef TESTS_SUPPORT_ORX_TEST_NODERUNNER_H_
#define TESTS_SUPPORT_ORX_TEST_NODERUNNER_H_

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orx/orx_appmanager.h"

namespace orxtest {

class NodeRunner {
public:
    explicit NodeRunner(const std::vector<std::string> &args, std::function<void()> onInit = {})
        : m_args(args), m_node(std::move(onInit))
    {
        std::promise<int> started;
        std::future<int> result = started.get_future();
        m_thread = std::thread([this, &started] {
            std::vector<char *> argv;
            static char program[] = "node_runner";
            argv.push_back(program);
            for (std::string &a : m_args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            int ret = m_node.Init(static_cast<int>(m_args.size() + 1), argv.data());
            started.set_value(ret);
            if (ret == 0)
                m_node.Run_Loop();
            else
                m_node.Exit();
        });
        m_nInitResult = result.get();
    }
    ~NodeRunner()
    {
        m_node.RequestStop();
        m_thread.join();
    }
    NodeRunner(const NodeRunner &) = delete;
    NodeRunner &operator=(const NodeRunner &) = delete;

    int InitResult() const { return m_nInitResult; }

private:
    class CHost : public COrxAppManager {
    public:
        explicit CHost(std::function<void()> onInit) : m_onInit(std::move(onInit)) {}
        int OnInit() override
        {
            if (m_onInit)
                m_onInit();
            return COrxAppManager::OnInit();
        }

    private:
        std::function<void()> m_onInit;
    };

    std::vector<std::string> m_args;
    CHost m_node;
    std::thread m_thread;
    int m_nInitResult = -1;
};

} // namespace orxtest

#endif // TESTS_SUPPORT_ORX_TEST_NODERUNNER_H_
