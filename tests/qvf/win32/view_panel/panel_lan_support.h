// What the panel's LAN test programs share: a LAN of network namespaces joined by a bridge,
// where this program (run again in a user-owned namespace, 10.78.0.1 on the bridge) boots a
// node with the LAN and play plug-ins, and lan_test_device in "stream" mode (10.78.0.2) is the
// device. RunLanTest is such a program's whole main: the namespace (or a skip, passing, with the
// reason where namespaces with bridges cannot be had), the work root, the Qt test object.
// StartLanDevice starts the device on the bridge; the caller owns it. Test thread only.
#ifndef TESTS_QVF_WIN32_VIEW_PANEL_PANEL_LAN_SUPPORT_H_
#define TESTS_QVF_WIN32_VIEW_PANEL_PANEL_LAN_SUPPORT_H_

#include "panel_work_root.h"
#include "support/orx_test_child.h"
#include "support/orx_test_netns.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QtTest>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace paneltest {

constexpr const char *kLanViewer = "10.78.0.1";
constexpr const char *kLanDevice = "10.78.0.2";

// The device on bridge br0 (link d1 in its namespace, d0 on the bridge), publishing once it
// said "ready"; "" when it runs, else what failed.
inline std::string StartLanDevice(std::unique_ptr<orxtest::ChildProcess> &device)
{
    if (!orxtest::MakeBridge("br0", std::string(kLanViewer) + "/24"))
        return "no bridge br0";
    device.reset(new orxtest::ChildProcess(orxtest::JoinedNamespaceArgv(
        "d1", std::string(kLanDevice) + "/24",
        {orxtest::InBuild("bin/lan_test_device"), orxtest::InBuild("lib/plugin/lancast.so"), "stream"})));
    if (!device->Started())
        return "the device did not start";
    std::string line;
    if (!device->WaitLine("joined", line))
        return "the device did not join its namespace";
    if (!orxtest::AttachToBridge("br0", "d0", "d1", device->Pid()))
        return "the device's link is not on the bridge";
    if (!device->WaitLine("ready", line, 30000))
        return "the device is not ready: " + line;
    return std::string();
}

// The whole main of a LAN test program: namespaceVar marks the run inside the namespace, name
// names the kept logs of a failed run.
template <class Test>
int RunLanTest(int argc, char **argv, const char *namespaceVar, const char *name)
{
    if (!std::getenv(namespaceVar) && !std::getenv(kRootVar)) {
        const std::string why = orxtest::BridgedNamespacesUnavailable();
        if (!why.empty()) {
            std::printf("SKIP: %s\n", why.c_str());
            return 0;
        }
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 1;
        std::string command = "timeout -k 5 150 unshare -rn sh -c 'ip link set lo up && " + std::string(namespaceVar) +
                              "=1 exec \"" + self + "\"";
        for (int i = 1; i < argc; ++i)
            command += std::string(" \"") + argv[i] + "\"";
        command += "'";
        const int rc = std::system(command.c_str());
        return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
    }
    const std::string root = EnterWorkRoot(
        argv,
        std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
            "CREATE TABLE T_PLUGIN (PLUGIN_NAME VARCHAR, INUSE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER, "
            "PRI INTEGER);"
            "INSERT INTO T_PLUGIN VALUES ('lancast', 1, 1831, 1, 1);"
            "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 2);"
            "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 3);"
            "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 4);",
        {"lancast.so", "playchain.so", "ffdecd.so", "gdipaintd.so"});
    if (root.empty())
        return 1;
    int rc = 0;
    {
        QApplication app(argc, argv);
        Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    LeaveWorkRoot(root, rc != 0, name);
    EndProgram(rc);
}

} // namespace paneltest

#endif // TESTS_QVF_WIN32_VIEW_PANEL_PANEL_LAN_SUPPORT_H_
