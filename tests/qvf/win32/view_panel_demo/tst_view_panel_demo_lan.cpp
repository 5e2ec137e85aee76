// The demo's LAN controls against a real device on a LAN of network namespaces joined by a
// bridge: this program runs itself again in a user-owned namespace (10.78.0.1 on the bridge),
// where the demo's node loads the LAN plug-in and the play plug-ins; the device is
// lan_test_device in "stream" mode (10.78.0.2), a node whose LAN server publishes a test
// pattern. "Set" and "Find" list the device in the LAN box as "state address name"; "LanView"
// from the ">" menu starts nothing while the device reports state 0; once the panel watches it
// in another window a new search finds it with state 2, and "LanView" plays it in the
// active window (screenshot, sampled colours); "StopView" ends that play. Skipped
// (passing, with the reason) where unprivileged namespaces with bridges cannot be had.
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include "../view_panel/panel_work_root.h"
#include "support/orx_test_child.h"
#include "support/orx_test_netns.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char kNamespaceVar[] = "VIEW_PANEL_DEMO_LAN_NETNS";
const char kViewer[] = "10.78.0.1";
const char kDevice[] = "10.78.0.2";

template <typename T>
T *Control(QWidget *w, int id)
{
    return w->findChild<T *>(QString::number(id));
}

// Some sampled pixel of a window of the 2 x 2 layout is coloured (the pattern; an empty window is
// grey). The play bar along the panel's bottom is left out.
bool WindowShowsColour(CViewPanelDemoDlg &dlg, int window)
{
    const int w = (dlg.width() - 200) / 2, h = (dlg.height() - 40) / 2;
    const QRect area(dlg.mapToGlobal(QPoint(200 + (window % 2) * w, (window / 2) * h)), QSize(w, h));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int y = area.top() + 20; y < area.bottom() - 20; y += 20) {
        for (int x = area.left() + 20; x < area.right() - 20; x += 20) {
            const QRgb p = screen.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 100)
                return true;
        }
    }
    return false;
}

// Clicks the ">" button and picks the item of the LAN menu with the given label.
void ChooseFromLanMenu(CViewPanelDemoDlg &dlg, const QString &label)
{
    QTimer::singleShot(50, [label] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions()) {
            if (a->text() == label) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                return;
            }
        }
        menu->close();
    });
    Control<QPushButton>(&dlg, 1058)->click();
}

} // namespace

class TstViewPanelDemoLan : public QObject {
    Q_OBJECT

    std::unique_ptr<orxtest::ChildProcess> m_device;

private slots:
    void initTestCase()
    {
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        QVERIFY(QDir().mkpath(QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots"))));
        QVERIFY(orxtest::MakeBridge("br0", std::string(kViewer) + "/24"));
        m_device.reset(new orxtest::ChildProcess(orxtest::JoinedNamespaceArgv(
            "d1", std::string(kDevice) + "/24",
            {orxtest::InBuild("bin/lan_test_device"), orxtest::InBuild("lib/plugin/lancast.so"), "stream"})));
        QVERIFY(m_device->Started());
        std::string line;
        QVERIFY(m_device->WaitLine("joined", line));
        QVERIFY(orxtest::AttachToBridge("br0", "d0", "d1", m_device->Pid()));
        QVERIFY2(m_device->WaitLine("ready", line, 30000), line.c_str());
    }

    void cleanupTestCase() { m_device.reset(); }

    void findViewAndStop()
    {
        CViewPanelDemoDlg dlg(QCoreApplication::applicationDirPath());
        QVERIFY(dlg.Start());
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        Control<QLineEdit>(&dlg, 1029)->setText(QStringLiteral("bench 1"));
        Control<QPushButton>(&dlg, 1030)->click();
        QPushButton *find = Control<QPushButton>(&dlg, 1032);
        find->click();
        QCOMPARE(find->text(), QStringLiteral("Stop"));
        QComboBox *box = Control<QComboBox>(&dlg, 1031);
        const QString entryTail = QStringLiteral(" %1 court 2").arg(QLatin1String(kDevice));
        QTRY_VERIFY_WITH_TIMEOUT(box->findText(entryTail, Qt::MatchEndsWith) >= 0, 20000);
        const int at = box->findText(entryTail, Qt::MatchEndsWith);
        box->setCurrentIndex(at);
        find->click();
        QCOMPARE(find->text(), QStringLiteral("Find"));
        // The device captures nothing (state 0): "LanView" starts no play.
        QCOMPARE(box->itemText(at), QStringLiteral("0") + entryTail);
        const int window = dlg.panel()->GetActiveWndID();
        ChooseFromLanMenu(dlg, QStringLiteral("LanView"));
        QCOMPARE(dlg.panel()->GetSessionIDByWinID(window), -1);

        // Once someone watches it (this panel, through its export, in another window) the
        // device answers with state 2 and can be viewed.
        const int other = window == 3 ? 2 : 3;
        const int watcher = dlg.panel()->StartLanRealPlay(other, kDevice, "court 2", false, false, false, 0);
        QVERIFY(watcher > 0);
        std::string line;
        QVERIFY(m_device->WaitLine("publish ", line, 20000));
        QCOMPARE(line, std::string("publish ") + kViewer);
        // A new search starts from an empty box.
        find->click();
        QTRY_VERIFY_WITH_TIMEOUT(box->findText(QStringLiteral("2") + entryTail) >= 0, 20000);
        QCOMPARE(box->findText(QStringLiteral("0") + entryTail), -1);
        box->setCurrentIndex(box->findText(QStringLiteral("2") + entryTail));
        find->click();
        ChooseFromLanMenu(dlg, QStringLiteral("LanView"));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.panel()->GetSessionIDByWinID(window) > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(WindowShowsColour(dlg, window), 30000);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            orxtest::InBuild("test-artefacts/screenshots/view_panel_demo_lan.png").c_str()));

        ChooseFromLanMenu(dlg, QStringLiteral("StopView"));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.panel()->GetSessionIDByWinID(window) <= 0, 20000);
        dlg.panel()->StopPlayBySessionID(watcher);
        dlg.close();
    }
};

int main(int argc, char **argv)
{
    if (!std::getenv(kNamespaceVar) && !std::getenv(paneltest::kRootVar)) {
        const std::string why = orxtest::BridgedNamespacesUnavailable();
        if (!why.empty()) {
            std::printf("SKIP: %s\n", why.c_str());
            return 0;
        }
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 1;
        std::string command = "timeout -k 5 150 unshare -rn sh -c 'ip link set lo up && " + std::string(kNamespaceVar) +
                              "=1 exec \"" + self + "\"";
        for (int i = 1; i < argc; ++i)
            command += std::string(" \"") + argv[i] + "\"";
        command += "'";
        const int rc = std::system(command.c_str());
        return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
    }
    const std::string root = paneltest::EnterWorkRoot(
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
        TstViewPanelDemoLan test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_demo_lan");
    std::_Exit(rc);
}

#include "tst_view_panel_demo_lan.moc"
