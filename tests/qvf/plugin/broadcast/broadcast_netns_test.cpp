// The LAN plug-in between network namespaces joined by a bridge: the viewer (this process, its
// node with the plug-in, in the test's namespace 10.77.0.1), a device (lan_test_device, a node
// with the plug-in, 10.77.0.2) and a silent peer (lan_netns_peer.py, 10.77.0.3) that prints what
// reaches it. A real search goes to 255.255.255.255:4985, to the bridge's broadcast address and
// to the valid line of "fake_lan_ip.txt"; the device's answer reaches the searching task; view and
// stop-view reach the device's UDP source; a view of the silent peer is resent, one datagram per
// resend, on the viewer's clock moved by hand, until it is given up by name. Skipped where
// unprivileged namespaces, bridges or python3 cannot be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/broadcast/lan_plugin_node.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_netns.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace {

using lantest::LanPlugInNode;

const char kChildVar[] = "ORX_LANCAST_NETNS_CHILD";
const char kViewer[] = "10.77.0.1";
const char kDevice[] = "10.77.0.2";
const char kSilent[] = "10.77.0.3";

struct PeerDatagram {
    std::string src, dst;
    uint32_t id = 0, type = 0;
};

// The silent peer's next datagram line; false when none came within ms.
bool NextDatagram(orxtest::ChildProcess &peer, PeerDatagram &d, int ms = 10000)
{
    std::string line;
    if (!peer.WaitLine("dgram ", line, ms))
        return false;
    std::istringstream in(line.substr(6));
    in >> d.src >> d.dst >> d.id >> d.type;
    return true;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Restores the current folder ("fake_lan_ip.txt" is read from there) and the clock.
struct Restore {
    ~Restore()
    {
        TuSetClockSource(clock);
        if (!dir.empty())
            (void)::chdir(dir.c_str());
    }
    std::string dir;
    ITuClockSource *clock = nullptr;
};

TEST(LancastNamespaces, SearchFindsTheDeviceViewReachesItAndASilentPeerGetsOneDatagramPerResend)
{
    if (!orxtest::InShapedNamespace(kChildVar)) {
        std::string why = orxtest::BridgedNamespacesUnavailable();
        if (why.empty() && std::system("command -v python3 >/dev/null 2>&1") != 0)
            why = "python3 is not installed";
        if (!why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(0, orxtest::RunThisTestInNamespace(kChildVar, 100));
        return;
    }
    ASSERT_TRUE(orxtest::MakeBridge("br0", std::string(kViewer) + "/24"));
    orxtest::ChildProcess device(
        orxtest::JoinedNamespaceArgv("d1", std::string(kDevice) + "/24", {LAN_TEST_DEVICE_PATH, LANCAST_PLUGIN_PATH}));
    orxtest::ChildProcess peer(orxtest::JoinedNamespaceArgv(
        "p1", std::string(kSilent) + "/24", {"python3", std::string(ORX_TEST_SOURCE_DIR) + "/lan_netns_peer.py"}));
    ASSERT_TRUE(device.Started() && peer.Started());
    std::string line;
    ASSERT_TRUE(device.WaitLine("joined", line) && peer.WaitLine("joined", line));
    ASSERT_TRUE(orxtest::AttachToBridge("br0", "d0", "d1", device.Pid()));
    ASSERT_TRUE(orxtest::AttachToBridge("br0", "p0", "p1", peer.Pid()));
    ASSERT_TRUE(peer.WaitLine("ready", line, 15000));
    ASSERT_TRUE(device.WaitLine("ready", line, 30000)) << line;

    // The viewer: its search file in its current folder, its clock moved by hand.
    orxtest::TempDir folder("lancast_netns");
    {
        std::ofstream file(folder / "fake_lan_ip.txt");
        file << kSilent << "\nnot-an-address\n";
    }
    CManualClockSource clock;  // outlives its use by the restore below
    clock.SetTickMs(100000);
    Restore restore;
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    restore.dir = cwd;
    ASSERT_EQ(0, ::chdir(folder.Path().c_str()));
    restore.clock = TuSetClockSource(&clock);
    orx_test::ManualDriver();
    orxtest::LogCapture log(LOG_GRADE_INFO);
    LanPlugInNode node(LANCAST_PLUGIN_PATH);
    ASSERT_EQ(0, node.InitResult()) << log.Lines();

    // Search: the device answers the searching task with its address; the silent peer hears the
    // find at each destination, once.
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, CQvfFindCaptureDeviceReq()));
    EXPECT_TRUE(LanPlugInNode::WaitRecord<CQvfFindCaptureDeviceRsp>(node.ui, [](const CQvfFindCaptureDeviceRsp &r) {
        return r.m_strIP == kDevice && r.m_strName == "court 2" && r.m_strInfo == "hall";
    })) << log.Lines();
    std::vector<std::string> destinations;
    PeerDatagram d;
    while (destinations.size() < 3 && NextDatagram(peer, d))
        if (d.type == EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ && d.src == kViewer)
            destinations.push_back(d.dst);
    std::sort(destinations.begin(), destinations.end());
    EXPECT_EQ((std::vector<std::string>{"10.77.0.255", kSilent, "255.255.255.255"}), destinations);
    EXPECT_NE(std::string::npos, log.Lines().find("skips a line of fake_lan_ip.txt"));
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, CQvfStopFindCaptureDeviceReq()));

    // View and stop-view reach the device's UDP source with this viewer's address.
    CQvfViewCaptureDeviceReq view;
    view.m_strIP = kDevice;
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, view));
    EXPECT_TRUE(device.WaitLine("publish ", line)) << log.Lines();
    EXPECT_EQ(std::string("publish ") + kViewer, line);
    CQvfStopViewCaptureDeviceReq stop;
    stop.m_strIP = kDevice;
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, stop));
    EXPECT_TRUE(device.WaitLine("stop ", line)) << log.Lines();
    EXPECT_EQ(std::string("stop ") + kViewer, line);

    // The silent peer: every resend the viewer logs is one more view datagram there, until the
    // request is given up.
    view.m_strIP = kSilent;
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, view));
    uint32_t viewId = 0;
    while (viewId == 0 && NextDatagram(peer, d))
        if (d.type == EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ)
            viewId = d.id;
    ASSERT_NE(0u, viewId);
    // The layer names a resent request by its type.
    const std::string resent = "send data again, msg id 4933,";
    const std::string givenUp =
        std::string("OnRequestTimeOut EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ[4933] send to ") + kSilent;
    size_t resends = 0;
    for (int step = 0; step < 40 && log.Lines().find(givenUp) == std::string::npos; ++step) {
        clock.AdvanceMs(1000);
        // Polled gently: the client's thread writes its lines under the capture's lock.
        for (int i = 0; i < 300; ++i) {
            const std::string lines = log.Lines();
            if (Count(lines, resent) > resends || lines.find(givenUp) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        resends = Count(log.Lines(), resent);
    }
    ASSERT_NE(std::string::npos, log.Lines().find(givenUp)) << log.Lines();
    EXPECT_GE(resends, 5u);

    // A text to the peer after the give-up arrives behind every view datagram.
    CQvfCommonUDPMsg text;
    text.m_strIP = kSilent;
    text.m_strContent = "marker";
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, text));
    size_t views = 1;  // the first, read above
    bool marker = false;
    while (!marker && NextDatagram(peer, d)) {
        marker = d.type == EN_QVF_COMMON_UDP_MSG_REQ;
        views += d.type == EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ && d.id == viewId;
    }
    ASSERT_TRUE(marker);
    EXPECT_EQ(1 + resends, views);
}

} // namespace
