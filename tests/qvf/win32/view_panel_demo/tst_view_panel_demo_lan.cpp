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

#include "../view_panel/panel_lan_support.h"
#include "support/orx_test_paths.h"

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
#include <memory>
#include <string>

namespace {

using paneltest::kLanDevice;
using paneltest::kLanViewer;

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
        const std::string failed = paneltest::StartLanDevice(m_device);
        QVERIFY2(failed.empty(), failed.c_str());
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
        const QString entryTail = QStringLiteral(" %1 court 2").arg(QLatin1String(kLanDevice));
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
        const int watcher = dlg.panel()->StartLanRealPlay(other, kLanDevice, "court 2", false, false, false, 0);
        QVERIFY(watcher > 0);
        std::string line;
        QVERIFY(m_device->WaitLine("publish ", line, 20000));
        QCOMPARE(line, std::string("publish ") + kLanViewer);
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
    return paneltest::RunLanTest<TstViewPanelDemoLan>(argc, argv, "VIEW_PANEL_DEMO_LAN_NETNS",
                                                      "tst_view_panel_demo_lan");
}

#include "tst_view_panel_demo_lan.moc"
