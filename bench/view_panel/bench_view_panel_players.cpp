// Sixteen players: the panel in layout 16 plays a 720p clip by file play in every window (ours),
// beside the same sixteen start requests sent from a plain task of the same node into sixteen
// child windows of the window layer, without the panel (peer). The node of a work root of its
// own loads the play-chain manager, the decoder and the drawer. The figure is the process's CPU
// time per second of playing, measured over the same stretch of each side's play after a warm-up;
// rounds alternate. The panel's share is its routing, repaints and listeners, not the drawing.
// Runs on the X display it is given (QT_QPA_PLATFORM=xcb, e.g. under xvfb-run).
#include "bench_pair.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/wndmsg/wndmsg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"
#include "panel_work_root.h"
#include "support/orx_test_tasks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPlayers = 16;
constexpr int kWarmMs = 2000;
constexpr int kMeasureMs = 4000;
constexpr int kPeerType = 31077;

std::string g_clip;

QApplication *App()
{
    static int argc = 1;
    static char name[] = "bench_view_panel_players";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

// Runs the event loop for ms; the process CPU seconds it took.
double CpuOver(int ms)
{
    const double start = orxbench::ProcessCpu();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return orxbench::ProcessCpu() - start;
}

double OursRound()
{
    CWndQ host;
    host.CreateEx(HWND(0), "bench host", QRect(0, 0, 1280, 720));
    CViewPanel view;
    view.CreatePanel(host.GetSafeHwnd());
    wndmsg::FromHandle(view.GetPanelWnd())->setGeometry(0, 0, 1280, 720);
    view.SetLayout(16);
    CpuOver(200);
    for (int id = 0; id < kPlayers; ++id)
        view.StartPlayFile(id, g_clip, "p", true, false, 0);
    CpuOver(kWarmMs);
    const double cpu = CpuOver(kMeasureMs);
    view.StopPlayBySessionID(-1);
    CpuOver(300);
    return cpu;
}

double PeerRound(orx_test::CProbeMqTask *sender)
{
    QWidget top;
    auto *grid = new QGridLayout(&top);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    std::vector<QWidget *> cells;
    std::vector<std::unique_ptr<CRenderWindow>> windows;
    for (int i = 0; i < kPlayers; ++i) {
        cells.push_back(new QWidget(&top));
        grid->addWidget(cells.back(), i / 4, i % 4);
    }
    top.resize(1280, 720);
    top.show();
    CpuOver(200);
    for (int i = 0; i < kPlayers; ++i) {
        windows.emplace_back(new CRenderWindow);
        windows.back()->Create(cells[size_t(i)], 1, 0x646464);
        windows.back()->SetInUse(true);
        windows.back()->SetDrawing(true);
    }
    CpuOver(200);
    static int session = 100000;
    std::vector<int> sessions;
    for (int i = 0; i < kPlayers; ++i) {
        CStartPlayReq req;
        req.m_nServiceSessionID = ++session;
        req.m_nPlayType = QVF_PLAY_LOCAL_FILE;
        req.m_strUrl = g_clip.c_str();
        req.m_hWnd.m_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(windows[size_t(i)]->Handle()));
        req.m_nAudioEnable = 0;
        req.m_nProductType = 1;
        sessions.push_back(req.m_nServiceSessionID);
        orx_test::RunOn(sender, [&] { SendTypedMsg(sender, req, QVF_MSG::LocalRequestDest(45004, 0)); });
    }
    CpuOver(kWarmMs);
    const double cpu = CpuOver(kMeasureMs);
    for (int s : sessions) {
        CStopPlayReq stop;
        stop.m_nServiceSessionID = s;
        stop.m_nBxnSessionID = -1;
        orx_test::RunOn(sender, [&] { SendTypedMsg(sender, stop, QVF_MSG::LocalRequestDest(45010, 0)); });
    }
    CpuOver(300);
    return cpu;
}

void BM_SixteenPlayers(benchmark::State &state)
{
    App();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display (QT_QPA_PLATFORM=xcb)");
        return;
    }
    CViewPanel booter;
    booter.InitOrx();
    if (!CViewPanel::m_bInit) {
        state.SkipWithError("the node did not boot");
        return;
    }
    static orx_test::ProbeHooks hooks;
    hooks.onMsg = [](COrxMsg *) { return 0; };
    auto *sender = new orx_test::CProbeMqTask(&hooks);
    CDispatcherCenter::LazyInstance()->RegistOrxTask(sender, kPeerType, 1, true);

    orxbench::CPair perSecond;
    for (auto _ : state) {
        const double ours = OursRound();
        const double peer = PeerRound(sender);
        perSecond.Add(ours, peer);
    }
    perSecond.Report(state, "cpu_s_per_play_s", double(kMeasureMs) / 1000.0 * double(state.iterations()), 1.0);
}

BENCHMARK(BM_SixteenPlayers)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    const std::string root = paneltest::EnterWorkRoot(
        argv,
        std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
            "CREATE TABLE T_PLUGIN (PLUGIN_NAME VARCHAR, INUSE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER, "
            "PRI INTEGER);"
            "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 2);"
            "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 3);"
            "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 4);",
        {"playchain.so", "ffdecd.so", "gdipaintd.so"});
    if (root.empty())
        return 1;
    g_clip = root + "/clip720.mp4";
    if (std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=30 -c:v libx264 "
                     "-preset ultrafast -g 25 -bf 0 -pix_fmt yuv420p '" + g_clip + "' </dev/null")
                        .c_str()) != 0)
        return 1;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    paneltest::LeaveWorkRoot(root, false, "bench_view_panel_players");
    std::_Exit(0);
}
