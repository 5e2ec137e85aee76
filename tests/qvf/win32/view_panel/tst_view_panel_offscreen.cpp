// The panel without an X server (Qt offscreen), in the node it boots from this program's work
// root: a player window's handle is a memory window of the window layer the size of its cell
// less the border, which a drawer draws into all the same, and whose reports reach the window.
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"

#include "panel_work_root.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QtTest>

#include <memory>
#include <thread>

#include "support/qvf_test_draw.h"

class CViewPanelInternals {
public:
    static CPanelWnd *Panel(CViewPanel &view) { return view.m_pPanelWnd; }
};

namespace {

class HostWnd : public CWndQ {};

typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;

} // namespace

class TstViewPanelOffscreen : public QObject {
    Q_OBJECT

private slots:
    void aPlayerWindowIsAMemoryWindowThatADrawerDrawsInto()
    {
        CViewPanel view;
        view.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
        HostWnd host;
        QVERIFY(host.CreateEx(HWND(0), "host", QRect(0, 0, 640, 480)));
        QVERIFY(view.CreatePanel(host.GetSafeHwnd()) != 0);
        wndmsg::FromHandle(view.GetPanelWnd())->setGeometry(0, 0, 640, 480);
        view.SetLayout(4);
        QCoreApplication::processEvents();
        CPanelWnd *panel = CViewPanelInternals::Panel(view);
        const HWND window = view.GetPlayerWnd(1);
        QVERIFY(orxwin::IsMemoryWindow(window));
        OrxRect client;
        QVERIFY(orxwin::GetClientRect(window, &client));
        QCOMPARE(client.right, 318);
        QCOMPARE(client.bottom, 238);
        panel->SetWndSession(1, 9);
        CGDIDraw draw;
        bool drawn = false;
        std::thread drawer([&] {
            draw.Init(window);
            draw.SetStretchType(DRAW_STRETCH_FILL);
            FramePtr frame(qvftest::MakeDrawFrame(PIC_I420, 320, 240, 81, 90, 240));
            drawn = draw.DoDraw(frame.get());
        });
        drawer.join();
        QVERIFY(drawn);
        CPlayerWnd *player = panel->PlayerOf(1);
        QTRY_VERIFY_WITH_TIMEOUT(player->m_bHasVideo && player->m_nVideoWidth == 320, 10000);
        const std::vector<uint32_t> pixels = orxwin::MemoryWindowPixels(window);
        const uint32_t centre = pixels[size_t(119) * 318 + 159];
        QVERIFY2(((centre >> 16) & 0xFF) > 200 && ((centre >> 8) & 0xFF) < 60, qPrintable(QString::number(centre, 16)));
        draw.UnInit();
        view.DestroyPanel();
        // The memory window went with its player window.
        QVERIFY(!orxwin::IsWindow(window));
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
        TstViewPanelOffscreen test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_offscreen");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_offscreen.moc"
