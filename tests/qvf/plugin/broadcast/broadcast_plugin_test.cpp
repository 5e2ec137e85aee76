// The LAN plug-in module: a node whose plug-in table names lancast starts the broadcast server
// and client, and both answer on loopback (a port given to the client moves the server's socket;
// the client's view request reaches the server there, which asks the UDP source to publish, and
// the stop-view likewise); the module exports only its entry
// and its plug-in class. Its OnInit logs each registration and fails only with the UDP source's: an
// address already taken, and a socket that cannot be made (no descriptor left).
#include "qvf/plugin/broadcast/broadcast_plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "orx/container/orx_service_container.h"
#include "support/orx_test_logcapture.h"
#include "qvf/plugin/broadcast/lan_plugin_node.h"
#include "support/orx_test_paths.h"

namespace {

using lantest::LanPlugInNode;

// A UDP port of 127.0.0.1 that was free a moment ago.
uint16_t FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

PFN_CreateOrxPlugIn OpenModule()
{
    void *module = ::dlopen(LANCAST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << ::dlerror();
    return module ? reinterpret_cast<PFN_CreateOrxPlugIn>(::dlsym(module, "CreateOrxPlugIn")) : nullptr;
}

TEST(LancastPlugIn, ANodeLoadsItAndItsServerAndClientAnswer)
{
    const uint16_t port = FreeUdpPort();
    ASSERT_NE(0, port);
    orx_test::ManualDriver();
    orxtest::LogCapture log(LOG_GRADE_FINE);
    LanPlugInNode node(LANCAST_PLUGIN_PATH, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_BROADCAST_LISTEN_PORT', '" +
                                                std::to_string(port) + "', 0, 0);\n");
    ASSERT_EQ(0, node.InitResult()) << log.Lines();
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    ASSERT_NE(nullptr, d->GetOrxTask(QVF_BROADCAST_SERVER_SERVICE_TYPE, 1));
    ASSERT_NE(nullptr, d->GetOrxTask(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
    const std::string boot = log.Lines();
    EXPECT_NE(std::string::npos, boot.find("CBroadcastServerFactory init successfully")) << boot;
    EXPECT_NE(std::string::npos, boot.find("CBroadcastClientFactory init successfully")) << boot;
    EXPECT_NE(std::string::npos, boot.find("CUDPServiceFactory init successfully")) << boot;
    EXPECT_LT(boot.find("CBroadcastServerFactory init successfully"), boot.find("CBroadcastClientFactory init successfully"));
    EXPECT_LT(boot.find("CBroadcastClientFactory init successfully"), boot.find("CUDPServiceFactory init successfully"));
    EXPECT_NE(nullptr, d->GetOrxTask(QVF_UDP_SOURCE_SERVICE_TYPE, 1));

    // The name opens the server's socket at the configured port; it is forwarded to the client
    // once the server took it.
    CSetCaptureNameReq name;
    name.m_strName = "bench 3";
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_SERVER_SERVICE_TYPE, name));
    ASSERT_TRUE(orx_test::WaitFor([&] { return log.Lines().find("bench 3") != std::string::npos; })) << log.Lines();
    // A new port given to the client moves the server's socket too: the view below reaches it there.
    const uint16_t moved = FreeUdpPort();
    ASSERT_NE(0, moved);
    ASSERT_NE(port, moved);
    CSetBroadcastIPInfo ports;
    ports.m_nPort = moved;
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, ports));
    ASSERT_TRUE(orx_test::WaitFor([&] {
        return log.Lines().find("CSetBroadcastIPInfo from client, port[" + std::to_string(moved) + "]") !=
               std::string::npos;
    })) << log.Lines();

    CQvfViewCaptureDeviceReq view;
    view.m_strIP = "127.0.0.1";
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, view));
    EXPECT_TRUE(orx_test::WaitFor([&] {
        return log.Lines().find("receive CPublishToLanViewerReq from local server, viewer 127.0.0.1") !=
               std::string::npos;
    })) << log.Lines();

    CQvfStopViewCaptureDeviceReq stop;
    stop.m_strIP = "127.0.0.1";
    ASSERT_EQ(0, node.SendFromUi(QVF_BROADCAST_CLIENT_SERVICE_TYPE, stop));
    EXPECT_TRUE(orx_test::WaitFor([&] {
        return log.Lines().find("receive CStopPublishToLanViewerReq from local server, viewer 127.0.0.1") !=
               std::string::npos;
    })) << log.Lines();
}

TEST(LancastPlugIn, ExportsOnlyItsEntryAndItsPlugInClass)
{
    void *module = ::dlopen(LANCAST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    EXPECT_NE(nullptr, ::dlsym(module, "CreateOrxPlugIn"));
    EXPECT_NE(nullptr, ::dlsym(module, "_ZN16CBroadcastPlugIn6OnInitEv"));
    EXPECT_NE(nullptr, ::dlsym(module, "_ZTV16CBroadcastPlugIn"));
    for (const char *hidden : {"_ZN23CBroadcastClientService6OnInitEv", "_ZN23CBroadcastServerService6OnInitEv",
                               "_ZN23CBroadcastClientFactory16CreateOrxServiceEv",
                               "_ZN19CMediaSourceDemuxer4InitEv", "_ZN17CUDPSourceService6OnInitEv"})
        EXPECT_EQ(nullptr, ::dlsym(module, hidden)) << hidden;
}

// A registration that fails is logged and the others still go ahead; the plug-in's result is
// the UDP source's: the client's address taken first (the plug-in starts), then, loaded again,
// the server's and the UDP source's held by the first load (it fails).
TEST(LancastPlugIn, ARegistrationThatFailsIsLoggedAndTheUdpSourceDecidesThePlugInsResult)
{
    orx_test::TestNode();
    orx_test::ManualDriver();
    PFN_CreateOrxPlugIn create = OpenModule();
    ASSERT_NE(nullptr, create);
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 2, 1));  // a bare node reads no container count
    orx_test::CFakeTask squatter;
    ASSERT_EQ(0, d->RegistOrxTask(&squatter, QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1, false));

    orxtest::LogCapture log(LOG_GRADE_FINE);
    IOrxPlugIn *first = create();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, first->OnInit());
    std::string lines = log.Take();
    const size_t server = lines.find("CBroadcastServerFactory init successfully");
    const size_t client = lines.find("CBroadcastClientFactory init failed");
    const size_t source = lines.find("CUDPServiceFactory init successfully");
    ASSERT_NE(std::string::npos, server) << lines;
    ASSERT_NE(std::string::npos, client) << lines;
    ASSERT_NE(std::string::npos, source) << lines;
    EXPECT_LT(server, client);
    EXPECT_LT(client, source);
    IOrxTask *serverTask = d->GetOrxTask(QVF_BROADCAST_SERVER_SERVICE_TYPE, 1);
    ASSERT_NE(nullptr, serverTask);
    ASSERT_NE(nullptr, d->GetOrxTask(QVF_UDP_SOURCE_SERVICE_TYPE, 1));

    // Loaded again with the client's address free: the running server and UDP source keep theirs.
    d->UnRegistOrxTask(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1, false);
    IOrxPlugIn *second = create();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(0, second->OnInit());  // and it freed itself
    lines = log.Take();
    EXPECT_NE(std::string::npos, lines.find("CBroadcastServerFactory init failed")) << lines;
    EXPECT_NE(std::string::npos, lines.find("CBroadcastClientFactory init successfully")) << lines;
    EXPECT_NE(std::string::npos, lines.find("CUDPServiceFactory init failed")) << lines;
    EXPECT_EQ(serverTask, d->GetOrxTask(QVF_BROADCAST_SERVER_SERVICE_TYPE, 1));
    EXPECT_NE(nullptr, d->GetOrxTask(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
    EXPECT_EQ(0, first->OnExit());
    // Kept for the process's life, as the plug-in manager keeps what it loaded (its services
    // still point to it).
    static IOrxPlugIn *volatile s_loaded = nullptr;
    s_loaded = first;
}

// The lowest free descriptors are the last ones allowed, room for the client's tick pipe only:
// its socket cannot be made. The plug-in's result is still the UDP source's.
TEST(LancastPlugIn, AClientSocketThatCannotBeMadeIsNamed)
{
#ifdef ORX_TEST_VPTR_CHECK
    // The sanitizer's vptr check probes memory through a pipe of its own, which the lowered limit
    // refuses when the tick thread is made: it then reports every object as invalid.
    GTEST_SKIP() << "the vptr check needs descriptors of its own";
#endif
    orx_test::TestNode();
    orx_test::ManualDriver();
    PFN_CreateOrxPlugIn create = OpenModule();
    ASSERT_NE(nullptr, create);
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    // The container exists before the limit; the server's address is taken, so it opens nothing.
    ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 2, 1));
    orx_test::CFakeTask squatter;
    ASSERT_EQ(0, d->RegistOrxTask(&squatter, QVF_BROADCAST_SERVER_SERVICE_TYPE, 1, false));
    IOrxPlugIn *plugin = create();
    ASSERT_NE(nullptr, plugin);

    orxtest::LogCapture log(LOG_GRADE_FINE);
    const int a = ::dup(0), b = ::dup(0);
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    ::close(a);
    ::close(b);
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(b) + 1;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
    const int rc = plugin->OnInit();
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));

    EXPECT_EQ(rc == 0, d->GetOrxTask(QVF_UDP_SOURCE_SERVICE_TYPE, 1) != nullptr);
    const std::string lines = log.Lines();
    EXPECT_NE(std::string::npos, lines.find("CBroadcastServerFactory init failed")) << lines;
    EXPECT_NE(std::string::npos, lines.find("CBroadcastClientService failed to create the socket")) << lines;
    EXPECT_NE(std::string::npos, lines.find("CBroadcastClientFactory init failed")) << lines;
    EXPECT_EQ(nullptr, d->GetOrxTask(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
    d->UnRegistOrxTask(QVF_BROADCAST_SERVER_SERVICE_TYPE, 1, false);
}

} // namespace
