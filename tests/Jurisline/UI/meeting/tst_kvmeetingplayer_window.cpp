// A meeting tile shown on a private X server: its render window is an X window of its own (the
// id the SDK draws into), covering the tile while a session plays; the presence picture sits in
// the middle while nothing plays and the bottom row shows the microphone icon, the name in white
// and the role in green. Saved as screenshots. Video drawn into the render window the way the
// SDK's drawer does it stays under the row and the loading animation.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "platform/window/orx_window.h"
#include "platform/ximage/ximage.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// A participant of domain D1 on stream 1, token "tok-<id>".
KVMeetingUserInfoEx participant(const QString &id, const QString &name)
{
    KVMeetingUserInfoEx user;
    user.strUserDomainCode = QStringLiteral("D1");
    user.strUserID = id;
    user.strUserTokenID = QStringLiteral("tok-") + id;
    user.strUserName = name;
    user.nStreamNum = 1;
    return user;
}

// Whether any pixel of the rectangle is within 40 of the colour in each channel.
// A row label's rectangle in its tile's coordinates (the labels sit in the tile's row widget).
QRect inTile(const QWidget *label) { return QRect(label->mapTo(label->window(), QPoint()), label->size()); }

// Where a picture of `side` pixels centred in an area of `size` may have its top-left corner
// (a few pixels either way).
QRect middleOf(const QSize &size, int side)
{
    return QRect((size.width() - side) / 2 - 2, (size.height() - side) / 2 - 2, 5, 5);
}

bool hasColourNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40 &&
                qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

// What the X server knows of a window.
struct XWindowState {
    bool exists = false;
    WId parent = 0;
    QRect geometry;
    bool viewable = false;
};

XWindowState xWindowState(WId id)
{
    static Display *display = orxwin::OpenDisplay();
    XWindowState state;
    XWindowAttributes attrs;
    XSync(display, False);
    orxwin::TakeXError(display);
    if (!XGetWindowAttributes(display, static_cast<Window>(id), &attrs) || orxwin::TakeXError(display) != 0)
        return state;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, static_cast<Window>(id), &root, &parent, &children, &count) && children)
        XFree(children);
    state.exists = true;
    state.parent = static_cast<WId>(parent);
    state.geometry = QRect(attrs.x, attrs.y, attrs.width, attrs.height);
    state.viewable = attrs.map_state == IsViewable;
    return state;
}

} // namespace

class TstKVMeetingPlayerWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    }

    void tileWithNameRoleMicrophoneAndPresence()
    {
        KVMeetingCenter::instance()->setUserStreamState(QStringLiteral("li"), 1);
        KVMeetingUserInfoEx judge = participant(QStringLiteral("li"), QStringLiteral("Judge Li"));
        judge.nMicStatus = 1;

        KVMeetingPlayer player;
        player.resize(480, 270);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        const int session = player.startPlay(judge);
        QVERIFY(session > 0);
        player.setUserRole(0x11);
        player.setPlayMediaFlags(3);

        // The SDK was handed the render widget's own X window.
        const WId window = player.renderWinId();
        QVERIFY(window != 0 && window != player.winId());
        QCOMPARE(kvfake::CallsNamed("StartPlayMedia").size(), size_t(1));
        QVERIFY(kvfake::CallsNamed("StartPlayMedia")[0].args.find("," + std::to_string(window) + ",") !=
                std::string::npos);
        QVERIFY(player.isLoadingShown());
        // The loading animation in the middle of the tile, over the render window (a frame of
        // the bundle's animation).
        QImage loadingShot;
        QTRY_VERIFY_WITH_TIMEOUT((loadingShot = player.screen()->grabWindow(player.winId()).toImage(),
                                  loadingShot.width() >= 480 &&
                                      kvShowsBundlePicture(loadingShot, middleOf(loadingShot.size(), 15),
                                                           QStringLiteral("Image/loading.gif"))),
                                 10000);
        QVERIFY(loadingShot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_loading"))));
        QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::Emit(45005, session,
                     "{\"m_nCode\":0,\"m_nServiceSessionID\":" + std::to_string(session) + "}");
        kvfake::WaitIdle();
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(player.playStatus(), int(KVPlayPannel::Playing));
        QVERIFY(!player.isLoadingShown());
        QCOMPARE(player.renderWidget()->presencePicture(), QStringLiteral(":/Image2/be_present_icon.png"));

        // What the X server shows, the row over the render window included.
        const int row = 270 - 20;
        QCOMPARE(inTile(player.labelMic), QRect(0, row, 20, 20));
        QCOMPARE(inTile(player.labelUserName).x(), 20);
        QCOMPARE(inTile(player.labelUserRole).x(), inTile(player.labelUserName).right() + 1);
        QImage shot;
        const QColor background(9, 22, 51);
        // The presence picture, or the plain ground, in the middle; the microphone mark at the
        // row's start.
        const auto shown = [&](bool presence) {
            shot = player.screen()->grabWindow(player.winId()).toImage();
            return shot.width() >= 480 &&
                   kvShowsBundlePicture(shot, QRect(0, row - 1, 3, 3), QStringLiteral("Image/yuyin_kong.png")) &&
                   hasColourNear(shot, inTile(player.labelUserName), Qt::white) &&
                   hasColourNear(shot, inTile(player.labelUserRole), QColor(21, 188, 131)) &&
                   kvShowsBundlePicture(shot, middleOf(shot.size(), 64), QStringLiteral("Image2/be_present_icon.png")) ==
                       presence &&
                   (presence || hasColourNear(shot, QRect(240 - 4, 135 - 4, 8, 8), background)) &&
                   hasColourNear(shot, QRect(20, 20, 4, 4), background);
        };
        // Playing: the render window covers the tile, plain until the SDK draws into it.
        QTRY_VERIFY_WITH_TIMEOUT(xWindowState(window).viewable, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(false), 20000);
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_tile_playing"))));
        // Stopped: the render window is taken down and the presence picture shows.
        kvfake::Emit(45011, session, "{\"m_nCode\":0,\"m_nServiceSessionID\":" + std::to_string(session) + "}");
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(player.playStatus(), int(KVPlayPannel::PlayStop), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!xWindowState(window).viewable, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(true), 20000);
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_tile"))));
    }

    // The SDK's drawer fills the render window with video; the row and, while it is shown, the
    // loading animation are not in the render window's shape and stay visible over it, also
    // after a resize moves the row. Once playing, the middle is video again.
    void rowAndLoadingStayAboveTheVideo()
    {
        const KVMeetingUserInfoEx user = participant(QStringLiteral("wu"), QStringLiteral("Clerk Wu"));
        KVMeetingPlayer player;
        player.resize(480, 270);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        const int session = player.startPlay(user);
        player.setUserRole(0x10);
        player.setMicStatus(1);
        QVERIFY(player.isLoadingShown());

        const QColor video(200, 30, 30);
        CXImagePainter drawer;
        QImage shot;
        // One frame of video over the whole render window, then what the X server shows.
        const auto drawAndGrab = [&] {
            const QSize area = player.size();
            QVERIFY(drawer.Fill(static_cast<OrxHwnd>(player.renderWinId()), OrxRect{0, 0, area.width(), area.height()},
                                0xC81E1E));
            shot = player.screen()->grabWindow(player.winId()).toImage();
        };
        const auto overlaysOnTop = [&] {
            drawAndGrab();
            const int row = player.height() - 20;
            const QRect middle(player.width() / 2 - 4, player.height() / 2 - 4, 8, 8);
            return shot.width() >= player.width() && hasColourNear(shot, QRect(20, 20, 8, 8), video) &&
                   kvShowsBundlePicture(shot, QRect(0, row - 1, 3, 3), QStringLiteral("Image/yuyin_kong.png")) &&
                   hasColourNear(shot, inTile(player.labelUserName), Qt::white) &&
                   hasColourNear(shot, inTile(player.labelUserRole), QColor(21, 188, 131)) &&
                   !hasColourNear(shot, QRect(0, row, inTile(player.labelUserRole).right() + 1, 20), video) &&
                   kvShowsBundlePicture(shot, middleOf(player.size(), 15), QStringLiteral("Image/loading.gif")) &&
                   !hasColourNear(shot, middle, video);
        };
        QTRY_VERIFY_WITH_TIMEOUT(overlaysOnTop(), 20000);
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_over_video"))));
        QVERIFY(player.renderShape().contains(QPoint(20, 20)));
        QVERIFY(!player.renderShape().intersects(inTile(player.labelMic) | inTile(player.labelUserRole)));
        player.resize(400, 300);
        QTRY_VERIFY_WITH_TIMEOUT(overlaysOnTop(), 20000);
        // Only the render widget has a window of its own.
        QVERIFY(player.labelUserName->windowHandle() == nullptr);

        QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::Emit(45005, session, "{\"m_nCode\":0,\"m_nServiceSessionID\":" + std::to_string(session) + "}");
        kvfake::WaitIdle();
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QVERIFY(!player.isLoadingShown());
        QTRY_VERIFY_WITH_TIMEOUT((drawAndGrab(), hasColourNear(shot, QRect(196, 146, 8, 8), video)), 20000);

        // The server link goes down: over the frozen picture the tile says so, as does a tile made
        // meanwhile, until the client is registered again.
        const auto connection = [&](int state) {
            handled.clear();
            kvfake::Emit(45035, 0, "{\"m_nConnectStatus\":" + std::to_string(state) + "}");
            kvfake::WaitIdle();
            QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        };
        connection(0);
        QVERIFY(player.labelConnection->isVisible());
        QVERIFY(player.labelConnection->text().contains(QStringLiteral("Connection to the server lost")));
        const QRect notice = player.labelConnection->geometry();
        QVERIFY(!player.renderShape().intersects(notice));
        QTRY_VERIFY_WITH_TIMEOUT((drawAndGrab(), hasColourNear(shot, notice.adjusted(2, 2, -2, -2), QColor(120, 20, 20)) &&
                                                     hasColourNear(shot, notice, Qt::white)),
                                 20000);
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_connection_lost"))));
        {
            KVMeetingPlayer later;
            QVERIFY(!later.labelConnection->isHidden());
        }
        connection(1);
        QVERIFY(player.labelConnection->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT((drawAndGrab(), hasColourNear(shot, QRect(196, 146, 8, 8), video)), 20000);
    }

    // The render window is an X window of the tile's own inside its top-level's window: it
    // follows the tile when it is hidden and shown, handed to another top-level window (as the
    // mirror and floating windows take tiles) and when the window holding it loses its X window
    // (a top-level made a child); the SDK keeps drawing into the same id throughout. It goes
    // with the tile.
    void renderWindowFollowsItsTileAcrossWindows()
    {
        const KVMeetingUserInfoEx user = participant(QStringLiteral("zhao"), QStringLiteral("Lawyer Zhao"));
        QWidget first;
        first.resize(640, 400);
        auto *player = new KVMeetingPlayer(&first);
        player->setGeometry(40, 30, 320, 180);
        // Playing before its window is first shown: the render window goes into a window Qt
        // has only just made.
        QVERIFY(player->startPlay(user) > 0);
        const WId id = player->renderWinId();
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        const auto placed = [&](QWidget *top, const QRect &rect, bool viewable) {
            const XWindowState x = xWindowState(id);
            return x.exists && x.parent == top->winId() && x.geometry == rect && x.viewable == viewable;
        };
        QTRY_VERIFY_WITH_TIMEOUT(placed(&first, QRect(40, 30, 320, 180), true), 10000);
        player->hide();
        QTRY_VERIFY_WITH_TIMEOUT(placed(&first, QRect(40, 30, 320, 180), false), 10000);
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(placed(&first, QRect(40, 30, 320, 180), true), 10000);

        // Made first: the second window ends as its child.
        QWidget third;
        third.resize(800, 600);
        QWidget second;
        second.resize(500, 300);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        player->setParent(&second);
        player->move(10, 20);
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(placed(&second, QRect(10, 20, 320, 180), true), 10000);

        third.show();
        QVERIFY(QTest::qWaitForWindowExposed(&third));
        const WId secondWindow = second.winId();
        second.setParent(&third);
        second.move(100, 50);
        second.show();
        QVERIFY(second.internalWinId() != secondWindow);
        QTRY_VERIFY_WITH_TIMEOUT(placed(&third, QRect(110, 70, 320, 180), true), 10000);
        QCOMPARE(player->renderWinId(), id);

        delete player;
        QTRY_VERIFY_WITH_TIMEOUT(!xWindowState(id).exists, 10000);
    }
};

QTEST_MAIN(TstKVMeetingPlayerWindow)
#include "tst_kvmeetingplayer_window.moc"
