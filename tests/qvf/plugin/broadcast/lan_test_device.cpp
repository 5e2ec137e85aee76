// A capture device for the namespace tests: lan_test_device PLUGIN_PATH boots a node with the LAN
// plug-in, names its capture "court 2" (its server's socket opens at 4985), prints "ready", then
// one line per request its server made of its UDP source (read from the source's log lines):
//     publish VIEWER_IP      (a new viewer, 45387)
//     stop VIEWER_IP         (a viewer left, 45388)
// It runs until its parent ends (or 120 s); the test ends it earlier.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>
#include <string>
#include <thread>

#include "qvf/plugin/broadcast/lan_plugin_node.h"
#include "support/orx_test_logcapture.h"

namespace {

// The test ends the device with SIGTERM: at once, without the node's orderly stop.
void EndNow(int)
{
    ::_exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lan_test_device PLUGIN_PATH\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const pid_t parent = ::getppid();
    orx_test::ManualDriver();
    orxtest::LogCapture log(LOG_GRADE_INFO);
    lantest::LanPlugInNode node(argv[1]);
    if (node.InitResult() != 0) {
        std::printf("failed %s\n", log.Lines().c_str());
        return 1;
    }
    CSetCaptureNameReq name;
    name.m_strName = "court 2";
    name.m_strInfo = "hall";
    // The server forwards the name to the client once it took it, with its socket open.
    if (node.SendFromUi(QVF_BROADCAST_SERVER_SERVICE_TYPE, name) != 0 ||
        !orx_test::WaitFor([&] { return log.Lines().find("name: court 2") != std::string::npos; })) {
        std::printf("failed %s\n", log.Lines().c_str());
        return 1;
    }
    struct sigaction term {};
    term.sa_handler = EndNow;
    ::sigaction(SIGTERM, &term, nullptr);
    std::printf("ready\n");

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const std::string publishLine = "receive CPublishToLanViewerReq from local server, viewer ";
    const std::string stopLine = "receive CStopPublishToLanViewerReq from local server, viewer ";
    size_t seen = 0;
    while (::getppid() == parent && std::chrono::steady_clock::now() < end) {
        const std::string lines = log.Lines();
        for (size_t eol; (eol = lines.find('\n', seen)) != std::string::npos; seen = eol + 1) {
            std::string line = lines.substr(seen, eol - seen);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            for (const auto &kind : {std::make_pair(publishLine, "publish"), std::make_pair(stopLine, "stop")}) {
                const size_t at = line.find(kind.first);
                if (at != std::string::npos)
                    std::printf("%s %s\n", kind.second, line.substr(at + kind.first.size()).c_str());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
