// Layout switches of the panel: 16 player windows, each with a test picture drawn by the GDI
// drawer, switched 1 -> 4 -> 9 -> 16 -> 258 and resized at each switch (ours), beside 16 plain
// widgets each carrying one child window of the window layer that moves with it, in a
// QGridLayout switched between the same cell counts and resized alike (peer). Each step counts
// with the queued calls it leaves for the event loop's next turn (the render windows' moves,
// shapes and maps go out there, once per turn); painting stays out of both. Rounds alternate.
// Runs on the X display it is given (QT_QPA_PLATFORM=xcb, e.g. under xvfb-run): the render
// windows exist only on X.
#include "bench_pair.h"
#include "platform/wndmsg/wndmsg.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"

#include <QApplication>
#include <QGridLayout>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// After Qt: Xlib's macros clash with its names.
#include "support/qvf_test_draw.h"

namespace {

constexpr int kWindows = 16;
constexpr int kCodes[] = {1, 4, 9, 16, 258};
constexpr int kCells[] = {1, 4, 9, 16, 2};
constexpr int kStepsPerRound = 50;

QApplication *App()
{
    static int argc = 1;
    static char name[] = "bench_view_panel_layout";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

QSize StepSize(int i) { return QSize(1280 + (i % 10) * 32, 720 + (i % 7) * 18); }

// The peer's cells: plain widgets with a child window of the window layer each.
struct PeerGrid {
    QWidget top;
    QGridLayout *layout = nullptr;
    std::vector<QWidget *> cells;
    std::vector<std::unique_ptr<CRenderWindow>> windows;

    void Make()
    {
        layout = new QGridLayout(&top);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < kWindows; ++i) {
            cells.push_back(new QWidget(&top));
            windows.emplace_back(new CRenderWindow);
        }
        Switch(kWindows);
        top.resize(StepSize(0));
        top.show();
        for (int i = 0; i < kWindows; ++i) {
            windows[size_t(i)]->Create(cells[size_t(i)], 1, 0x646464);
            windows[size_t(i)]->SetInUse(true);
            windows[size_t(i)]->SetDrawing(true);
        }
    }
    void Switch(int count)
    {
        for (QWidget *w : cells)
            layout->removeWidget(w);
        const int side = int(std::ceil(std::sqrt(double(count))));
        for (int i = 0; i < kWindows; ++i) {
            if (i < count)
                layout->addWidget(cells[size_t(i)], i / side, i % side);
            cells[size_t(i)]->setVisible(i < count);
        }
    }
};

void BM_LayoutSwitches(benchmark::State &state)
{
    App();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display (QT_QPA_PLATFORM=xcb)");
        return;
    }
    CWndQ host;
    host.CreateEx(HWND(0), "bench host", QRect(0, 0, 1280, 720));
    CViewPanel view;
    view.CreatePanel(host.GetSafeHwnd());
    auto *panel = dynamic_cast<CPanelWnd *>(wndmsg::FromHandle(view.GetPanelWnd()));
    if (!panel) {
        state.SkipWithError("no panel");
        return;
    }
    panel->setGeometry(0, 0, 1280, 720);
    view.SetLayout(16);
    QCoreApplication::processEvents();
    std::vector<std::unique_ptr<CGDIDraw>> drawers;
    for (int id = 0; id < kWindows; ++id) {
        panel->SetWndSession(id, 100 + id);
        QCoreApplication::processEvents();
        const HWND window = view.GetPlayerWnd(id);
        drawers.emplace_back(new CGDIDraw);
        CGDIDraw *draw = drawers.back().get();
        std::thread drawer([&] {
            draw->Init(window);
            draw->SetStretchType(DRAW_STRETCH_FILL);
            std::unique_ptr<CYUVFrame, qvftest::FrameRelease> picture(
                qvftest::MakeDrawFrame(PIC_I420, 320, 240, uint8_t(40 + id * 10), 128, 128));
            draw->DoDraw(picture.get());
        });
        drawer.join();
    }
    PeerGrid peer;
    peer.Make();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    orxbench::CPair perStep;
    for (auto _ : state) {
        double start = orxbench::ThreadCpu();
        for (int i = 1; i <= kStepsPerRound; ++i) {
            view.SetLayout(kCodes[i % 5]);
            panel->resize(StepSize(i));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        const double ours = orxbench::ThreadCpu() - start;
        start = orxbench::ThreadCpu();
        for (int i = 1; i <= kStepsPerRound; ++i) {
            peer.Switch(kCells[i % 5]);
            peer.top.resize(StepSize(i));
            peer.layout->activate();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        const double theirs = orxbench::ThreadCpu() - start;
        perStep.Add(ours, theirs);
        QCoreApplication::processEvents();
    }
    perStep.Report(state, "us_per_switch", double(kStepsPerRound) * double(state.iterations()), 1e6);
    for (auto &d : drawers)
        d->UnInit();
}

BENCHMARK(BM_LayoutSwitches)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
