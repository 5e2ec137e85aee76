// The panel's full screen on a private Xvfb, in the node the panel boots from this program's work
// root: the panel fills its screen and its windows keep drawing; entering twice changes nothing;
// leaving puts it back exactly where it was in its host; the render windows follow the panel's
// top-level both ways. Which of several monitors it takes is a table (Xvfb's screens all lie at
// the origin, so a second screen to the right exists only there).
#include "panel_work_root.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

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
    std::_Exit(rc);
}

#include "tst_view_panel_fullscreen.moc"
