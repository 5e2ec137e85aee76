// The panel on a LAN of network namespaces joined by a bridge: this program runs itself again in
// a user-owned namespace (10.78.0.1 on the bridge), where the panel's node loads the LAN plug-in
// and the play plug-ins; the device is lan_test_device in "stream" mode (10.78.0.2), a node with
// the LAN plug-in whose UDP source publishes a test pattern. A search brings the device's name to
// the host (0x87CD), a LAN play draws the device's pictures in window 0 (screenshot, sampled
// colours), and stopping the play stops the device's publishing. Skipped (passing, with the
// reason) where unprivileged namespaces with bridges cannot be had.
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"

#include "panel_lan_support.h"
#include "qvf/message/qvf_msg_broadcast.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// After Qt: Xlib's macros clash with its names.
#include "panel_gui_support.h"

using namespace paneltest;

namespace {

// The names of the devices the host was told of.
class LanHost : public CWndQ {
public:
    std::vector<std::string> found;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_PANEL_LAN_DEVICE_FOUND) {
            const auto *rsp = reinterpret_cast<const CQvfFindCaptureDeviceRsp *>(wParam);
            found.push_back(std::string(rsp->m_strIP.c_str()) + " " + rsp->m_strName.c_str());
        }
        return 0;
    }
};

// Some pixel of the points is coloured (the test pattern; the empty window is grey).
bool ShowsColour(const CPlayerWnd *player)
{
    for (int x = 20; x < player->width() - 20; x += 20) {
        const QRgb p = ScreenPixel(player->mapToGlobal(QPoint(x, player->height() / 2)));
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 100)
            return true;
    }
    return false;
}

} // namespace

class TstViewPanelLan : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<orxtest::ChildProcess> m_device;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
        const std::string failed = paneltest::StartLanDevice(m_device);
        QVERIFY2(failed.empty(), failed.c_str());
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
    }

    void cleanupTestCase() { m_device.reset(); }

    void aDeviceIsFoundPlaysAndStops()
    {
        LanHost host;
        QVERIFY(host.CreateEx(HWND(0), "host", QRect(40, 40, 640, 480)));
        CViewPanel view;
        QVERIFY(view.CreatePanel(host.GetSafeHwnd()) != 0);
        CPanelWnd *panel = CViewPanelInternals::Panel(view);
        panel->setGeometry(0, 0, 640, 480);
        view.SetLayout(4);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        Settle();

        // This machine's server opens its socket once it has a capture name.
        QVERIFY(view.SetMyCaptureName("bench 1"));
        QVERIFY(view.StartSearchLanCaptureDevice());
        const std::string device = std::string(kLanDevice) + " court 2";
        QTRY_VERIFY_WITH_TIMEOUT(std::count(host.found.begin(), host.found.end(), device) > 0, 20000);
        QVERIFY(view.StopSearchLanCaptureDevice());

        const int session = view.StartLanRealPlay(0, kLanDevice, "court 2", true, false, false, 0);
        QVERIFY(session > 0);
        std::string line;
        QVERIFY(m_device->WaitLine("publish ", line, 20000));
        QCOMPARE(line, std::string("publish ") + kLanViewer);
        CPlayerWnd *first = panel->PlayerOf(0);
        QTRY_VERIFY_WITH_TIMEOUT(first->Render().IsShown() && ShowsColour(first), 30000);
        Screenshot("view_panel_lan_playing.png");

        QVERIFY(view.StopPlayBySessionID(session));
        QVERIFY(m_device->WaitLine("stop ", line, 20000));
        QCOMPARE(line, std::string("stop ") + kLanViewer);
    }
};

int main(int argc, char **argv)
{
    return paneltest::RunLanTest<TstViewPanelLan>(argc, argv, "VIEW_PANEL_LAN_NETNS", "tst_view_panel_lan");
}

#include "tst_view_panel_lan.moc"
