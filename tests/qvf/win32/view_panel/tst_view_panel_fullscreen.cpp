// The panel's full screen on a private Xvfb, in the node the panel boots from this program's work
// root: the panel fills its screen and its windows keep drawing; entering twice changes nothing;
// leaving puts it back exactly where it was in its host; the render windows follow the panel's
// top-level both ways. Which of several monitors it takes is a table. On the Xvfb's two screens
// side by side: Escape held leaves full screen on the primary monitor only; a click into the
// panel gives it the focus.
#include "panel_work_root.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

// After Qt: Xlib's macros clash with its names.
#include "panel_gui_support.h"
#include "support/qvf_test_draw.h"

using namespace paneltest;

namespace {

typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;

// The X window a window sits in.
Window ParentOf(OrxHwnd window)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, static_cast<Window>(window), &root, &parent, &children, &n);
    if (children)
        XFree(children);
    XCloseDisplay(d);
    return parent;
}

} // namespace

class TstViewPanelFullScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    std::unique_ptr<CGDIDraw> m_draw[2];

    // One picture of one colour drawn into the window until it shows there.
    bool Draw(CPlayerWnd *player, int slot, uint8_t y, uint8_t u, uint8_t v)
    {
        const HWND window = player->GetSafeHwnd();
        bool drawn = false;
        std::thread drawer([&] {
            if (!m_draw[slot]) {
                m_draw[slot].reset(new CGDIDraw);
                m_draw[slot]->Init(window);
                m_draw[slot]->SetStretchType(DRAW_STRETCH_FILL);
            }
            FramePtr frame(qvftest::MakeDrawFrame(PIC_I420, 320, 240, y, u, v));
            drawn = m_draw[slot]->DoDraw(frame.get());
        });
        drawer.join();
        if (!drawn || !QTest::qWaitFor([&] { return player->Render().IsShown(); }, 10000))
            return false;
        Settle();
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cwd.isValid());
        QDir::setCurrent(m_cwd.path());
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
    }

    void theNearestMonitorIsTheOneOverlappedMost_data()
    {
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<int>("monitor");
        QTest::newRow("inside the right") << QRect(2120, 150, 800, 600) << 1;
        QTest::newRow("inside the left") << QRect(100, 100, 800, 600) << 0;
        QTest::newRow("mostly right") << QRect(1800, 100, 800, 600) << 1;
        QTest::newRow("mostly left") << QRect(1300, 100, 800, 600) << 0;
        QTest::newRow("beyond the right") << QRect(4000, 100, 800, 600) << 1;
        QTest::newRow("above the left") << QRect(100, -900, 800, 600) << 0;
    }

    void theNearestMonitorIsTheOneOverlappedMost()
    {
        QFETCH(QRect, panel);
        QFETCH(int, monitor);
        const QList<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
        QCOMPARE(CPanelWnd::NearestMonitor(panel, monitors), monitor);
        QCOMPARE(CPanelWnd::NearestMonitor(panel, {}), -1);
        // The window's own monitor wins only a tie: here on screens over the same area.
        QCOMPARE(CPanelWnd::NearestMonitor(panel, monitors, 1 - monitor), monitor);
        const QList<QRect> stacked = {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
        QCOMPARE(CPanelWnd::NearestMonitor(panel, stacked), 0);
        QCOMPARE(CPanelWnd::NearestMonitor(panel, stacked, 1), 1);
    }

    void thePanelFillsItsScreenAndComesBackExactly()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        RecordingWnd host;
        QVERIFY(host.CreateEx(HWND(0), "host", QRect(200, 150, 900, 700)));
        CViewPanel view;
        QVERIFY(view.CreatePanel(host.GetSafeHwnd()) != 0);
        CPanelWnd *panel = CViewPanelInternals::Panel(view);
        const QRect inHost(30, 40, 800, 600);
        panel->setGeometry(inHost);
        view.SetLayout(4);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        Settle();
        CPlayerWnd *first = panel->PlayerOf(0), *second = panel->PlayerOf(1);
        panel->SetWndSession(0, 100);
        panel->SetWndSession(1, 101);
        QVERIFY(QTest::qWaitFor([&] {
            OrxRect r;
            return orxwin::GetClientRect(first->GetSafeHwnd(), &r) && r.right > 0 &&
                   orxwin::GetClientRect(second->GetSafeHwnd(), &r) && r.right > 0;
        }, 10000));
        QVERIFY(Draw(first, 0, 81, 90, 240));   // red
        QVERIFY(Draw(second, 1, 145, 54, 34));  // green

        view.SetFullScreen(true);
        Settle();
        QVERIFY(panel->IsFullScreen());
        QVERIFY(panel->isWindow());
        QCOMPARE(panel->frameGeometry(), screen);
        // Every render window now sits in the panel's own top-level.
        for (int id = 0; id < panel->PlayerCount(); ++id)
            QCOMPARE(ParentOf(panel->PlayerOf(id)->GetSafeHwnd()), static_cast<Window>(panel->winId()));
        QCOMPARE(first->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(second->geometry(), QRect(960, 0, 960, 540));
        // The drawers go on drawing into the same windows.
        QVERIFY(Draw(first, 0, 81, 90, 240));
        QVERIFY(Draw(second, 1, 145, 54, 34));
        QVERIFY(Near(ScreenPixel(first->mapToGlobal(QPoint(480, 270))), qRgb(255, 0, 0)));
        QVERIFY(Near(ScreenPixel(second->mapToGlobal(QPoint(480, 270))), qRgb(0, 255, 0), 60));
        Screenshot("view_panel_full_screen.png");

        // A second entry changes nothing.
        const WId top = panel->winId();
        view.SetFullScreen(true);
        Settle();
        QCOMPARE(panel->winId(), top);
        QCOMPARE(panel->frameGeometry(), screen);

        view.SetFullScreen(false);
        Settle();
        QVERIFY(!panel->IsFullScreen());
        QCOMPARE(panel->parentWidget(), static_cast<QWidget *>(&host));
        QCOMPARE(panel->geometry(), inHost);
        QCOMPARE(first->mapToGlobal(QPoint(0, 0)), host.mapToGlobal(inHost.topLeft()));
        for (int id = 0; id < panel->PlayerCount(); ++id)
            QCOMPARE(ParentOf(panel->PlayerOf(id)->GetSafeHwnd()), static_cast<Window>(host.winId()));
        QVERIFY(Draw(first, 0, 81, 90, 240));
        QVERIFY(Draw(second, 1, 145, 54, 34));
        QVERIFY(Near(ScreenPixel(first->mapToGlobal(QPoint(200, 150))), qRgb(255, 0, 0)));
        QVERIFY(Near(ScreenPixel(second->mapToGlobal(QPoint(200, 150))), qRgb(0, 255, 0), 60));
        Screenshot("view_panel_full_screen_restored.png");
        m_draw[0].reset();
        m_draw[1].reset();
    }

    // Escape held down (xdotool keydown: the X server's key state, read without focus) leaves
    // full screen at the next tick of the Escape timer when the panel fills the primary monitor,
    // and is ignored on the second monitor; a tick without Escape changes nothing. The timer
    // runs only in full screen. Ticks by hand.
    void escapeLeavesFullScreenOnlyOnThePrimaryMonitor_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::newRow("primary monitor") << true;
        QTest::newRow("second monitor") << false;
    }

    void escapeLeavesFullScreenOnlyOnThePrimaryMonitor()
    {
        QFETCH(bool, primary);
        QScreen *screen = QGuiApplication::primaryScreen();
        for (QScreen *s : QGuiApplication::screens())
            if (!primary && s != screen)
                screen = s;
        QVERIFY2(primary || screen != QGuiApplication::primaryScreen(), "the Xvfb has one screen");
        const QRect monitor = screen->geometry();
        RecordingWnd host;
        QVERIFY(host.CreateEx(HWND(0), "host", QRect(monitor.topLeft() + QPoint(100, 100), QSize(800, 600))));
        // The Xvfb's screens lie over each other: the host says which one it is on.
        host.windowHandle()->setScreen(screen);
        CViewPanel view;
        QVERIFY(view.CreatePanel(host.GetSafeHwnd()) != 0);
        CPanelWnd *panel = CViewPanelInternals::Panel(view);
        panel->setGeometry(0, 0, 800, 600);
        view.SetLayout(4);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        Settle();
        QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_FULLSCREEN_ESC));

        view.SetFullScreen(true);
        Settle();
        QVERIFY(panel->IsFullScreen());
        QCOMPARE(panel->frameGeometry(), monitor);
        QCOMPARE(panel->windowHandle()->screen(), screen);
        QVERIFY(panel->HasTimer(CPanelWnd::TIMER_FULLSCREEN_ESC));
        panel->OnTimer(CPanelWnd::TIMER_FULLSCREEN_ESC);
        QVERIFY(panel->IsFullScreen());

        QCOMPARE(std::system("xdotool keydown Escape"), 0);
        // Waited for without the event loop, so that only the tick below can see the key.
        bool down = false;
        for (int i = 0; i < 400 && !down; ++i) {
            down = orxwin::IsKeyDown(orxwin::KEYSYM_ESCAPE);
            if (!down)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        panel->OnTimer(CPanelWnd::TIMER_FULLSCREEN_ESC);
        const bool leftFullScreen = !panel->IsFullScreen();
        QCOMPARE(std::system("xdotool keyup Escape"), 0);
        QVERIFY(down);
        QCOMPARE(leftFullScreen, primary);
        Settle();
        if (primary) {
            QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_FULLSCREEN_ESC));
            QCOMPARE(panel->parentWidget(), static_cast<QWidget *>(&host));
            QCOMPARE(panel->geometry(), QRect(0, 0, 800, 600));
        } else {
            QCOMPARE(panel->frameGeometry(), monitor);
            screen->grabWindow(0).save(QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots")) +
                                       "/view_panel_escape_ignored_on_second_monitor.png");
            view.SetFullScreen(false);
            Settle();
            QVERIFY(!panel->HasTimer(CPanelWnd::TIMER_FULLSCREEN_ESC));
        }
    }

    // A click into the panel gives it the keyboard focus.
    void aClickIntoThePanelGivesItTheFocus()
    {
        PanelHost h;
        QVERIFY(h.Make(400, 300, 1));
        h.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.host.get()));
        h.host->setFocus(Qt::OtherFocusReason);
        QVERIFY(!h.Panel()->hasFocus());
        QTest::mouseClick(h.Panel(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(h.Panel()->hasFocus());
    }
};

int main(int argc, char **argv)
{
    const std::string root = paneltest::EnterWorkRoot(
        argv, std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql());
    if (root.empty())
        return 1;
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstViewPanelFullScreen test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_fullscreen");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_fullscreen.moc"
