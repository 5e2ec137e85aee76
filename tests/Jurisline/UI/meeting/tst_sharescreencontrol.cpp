// The share bar on a private X server of two screens: where it stands, parking out of the way
// when the cursor leaves and coming back over its tab (the real cursor moved, the intervals
// shrunk), Escape, the hearing's ID, the buttons' object names and a screenshot.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

const QPoint kAway(960, 700);
// Over the tab of a bar parked on the first screen.
const QPoint kOverTab(960, 15);

} // namespace

class TstShareScreenControl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checks every 5 ms, slides in 5 ms.
        kvSetIntervalScale(0.01);
        installSdkCallback();
        KVMeetingCenter::instance()->meetingInfo().strMeetingID = QStringLiteral("20261216");
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }

    void init()
    {
        kvfake::Reset();
        QCursor::setPos(kAway);
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<int>("left");
        QTest::newRow("second screen") << QRect(1920, 0, 1920, 1080) << 2480;
        QTest::newRow("first screen") << QRect(0, 0, 1920, 1080) << 560;
        QTest::newRow("narrower than the bar") << QRect(0, 0, 640, 480) << -80;
        QTest::newRow("odd difference truncates") << QRect(100, 0, 799, 600) << 100;
        QTest::newRow("odd narrower screen") << QRect(0, 0, 797, 600) << -1;
    }

    void placement()
    {
        QFETCH(QRect, screen);
        QFETCH(int, left);
        QCOMPARE(ShareScreenControl::barLeft(screen), left);
    }

    // Placed and slid down at the top of its screen (Xvfb's screens all lie at the origin, so the
    // second screen's left edge of 1920 is a row of the table above).
    void standsAtTheTopOfItsScreen()
    {
        ShareScreenControl bar;
        QCOMPARE(bar.geometry(), QRect(560, 0, 800, 86));
        QVERIFY(bar.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(bar.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(bar.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!bar.hideTimer()->isActive());
        bar.move(100, 300);
        bar.slideDown();
        QTRY_COMPARE(bar.geometry(), QRect(560, 0, 800, 86));
    }

    // Shown with the cursor elsewhere, the bar parks leaving its lowest 28 pixels; leaving it
    // while parked starts nothing; the cursor over the tab brings it down; leaving again parks
    // it again; hidden, it checks nothing.
    void parksAndComesBack()
    {
        ShareScreenControl bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.toolBar->height(), 60);
        QCOMPARE(bar.widgetBottom->height(), 26);
        QTRY_VERIFY(bar.isParked());
        QTRY_COMPARE(bar.geometry(), QRect(560, -58, 800, 86));
        QCOMPARE(bar.geometry().bottom() + 1, 28);
        QVERIFY(!bar.hideTimer()->isActive());
        const std::vector<kvfake::Call> raised = kvfake::CallsNamed("ActiveWindowShow");
        QVERIFY(!raised.empty());
        QCOMPARE(raised.back().args, std::to_string(bar.winId()));
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(QGuiApplication::primaryScreen()
                    ->grabWindow(0, 560, 0, 800, 28)
                    .toImage()
                    .save(kvScreenshotPath(QStringLiteral("sharescreencontrol_parked"))));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&bar, &leave);
        QVERIFY(!bar.hideTimer()->isActive());
        QCOMPARE(bar.geometry(), QRect(560, -58, 800, 86));

        QCursor::setPos(kOverTab);
        QTRY_VERIFY(!bar.isParked());
        QTRY_COMPARE(bar.geometry(), QRect(560, 0, 800, 86));
        QVERIFY(!bar.hideTimer()->isActive());
        QVERIFY(QGuiApplication::primaryScreen()
                    ->grabWindow(0, 560, 0, 800, 86)
                    .toImage()
                    .save(kvScreenshotPath(QStringLiteral("sharescreencontrol"))));

        QCursor::setPos(kAway);
        QTRY_VERIFY(bar.isParked());
        QTRY_COMPARE(bar.geometry().top(), -58);

        bar.hide();
        QVERIFY(!bar.hideTimer()->isActive());
        QCoreApplication::sendEvent(&bar, &leave);
        QVERIFY(!bar.hideTimer()->isActive());
    }

    // Shown under the cursor: every check finds the cursor inside and only restarts the count
    // (the checks driven by hand, as X may also report an enter on mapping).
    void shownUnderTheCursorStays()
    {
        QCursor::setPos(QPoint(900, 40));
        ShareScreenControl bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.hideTimer()->stop();
        for (int i = 0; i < 6; ++i)
            bar.onTimeout();
        QTest::qWait(50);
        QVERIFY(!bar.isParked());
        QCOMPARE(bar.geometry(), QRect(560, 0, 800, 86));
        QVERIFY(kvfake::CallsNamed("ActiveWindowShow").empty() || !bar.isParked());
        // Away, the second check parks it.
        QCursor::setPos(kAway);
        bar.onTimeout();
        QVERIFY(!bar.isParked());
        bar.onTimeout();
        QVERIFY(bar.isParked());
    }

    void escapeLeavesItOpen()
    {
        QCursor::setPos(QPoint(900, 40));
        ShareScreenControl bar;
        bar.show();
        bar.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::keyClick(&bar, Qt::Key_Escape);
        QVERIFY(bar.isVisible());
        QCOMPARE(bar.result(), 0);
        bar.close();
        QVERIFY(!bar.isVisible());
    }

    // The hearing's ID in the tab and the object names the meeting window connects to.
    void idAndButtonNames()
    {
        ShareScreenControl bar;
        QCOMPARE(bar.labelID->text(), QStringLiteral("20261216"));
        QCOMPARE(bar.objectName(), QStringLiteral("ShareScreenControl"));
        const QStringList tools = {"toolVideo",  "toolSelCam",      "toolMicro",    "toolSelMic",
                                   "toolAudio",  "toolSelAudio",    "toolAddUser",  "toolRecord",
                                   "toolMeetingInfo", "toolMeetCtrl", "toolMeetChat", "toolMeetQuit"};
        for (const QString &name : tools)
            QVERIFY2(bar.findChild<QToolButton *>(name), qPrintable(name));
        QCOMPARE(bar.toolVideo->objectName(), QStringLiteral("toolVideo"));
        QCOMPARE(bar.toolMeetQuit->objectName(), QStringLiteral("toolMeetQuit"));
        QVERIFY(bar.findChild<QPushButton *>(QStringLiteral("pushStopShare")));
        QCOMPARE(bar.pushStopShare->text(), QStringLiteral("StopShare"));
        QVERIFY(bar.toolMeetCtrl->isCheckable() && bar.toolMeetChat->isCheckable());
        QVERIFY(!bar.toolMeetQuit->isCheckable());
        QSignalSpy stop(bar.pushStopShare, &QPushButton::clicked);
        bar.pushStopShare->click();
        QCOMPARE(stop.count(), 1);
    }
};

QTEST_MAIN(TstShareScreenControl)
#include "tst_sharescreencontrol.moc"
