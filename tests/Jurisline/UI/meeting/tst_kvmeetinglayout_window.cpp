// The meeting grid on a private X server of three screens, no window manager: the screen count
// the widget starts with (capped at two, one when the multi-screen switch is off) and its mirror
// windows, screenshots of a 3 x 3 grid and of the speaker layout with placeholder tiles, and the
// tiles seen on the screen under the meeting window's translucent overlay.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/MirrorLayoutEx.h"
#include "Jurisline/UI/meeting/KVUtilsWidget.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <functional>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

#include <X11/Xlib.h>

namespace {

const QColor kTileBackground(9, 22, 51);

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

// The X server's view of a window: mapped and viewable.
bool viewable(WId id)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XWindowAttributes a;
    const bool yes = XGetWindowAttributes(d, static_cast<Window>(id), &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return yes;
}

// A top-level layout widget with a control bar and n named participants.
void fill(KVMeetingLayoutWidget &w, int n)
{
    auto *bar = new QWidget(&w);
    bar->setObjectName(QStringLiteral("widgetBottomTool"));
    bar->setStyleSheet(QStringLiteral("background:rgb(200,200,200);"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setGeometry(0, w.height() - 60, w.width(), 60);
    w.setItemSize(n);
    for (int i = 0; i < n; ++i) {
        KVMeetingUserInfoEx user;
        user.strUserDomainCode = QStringLiteral("D1");
        user.strUserID = QStringLiteral("u%1").arg(i);
        user.strUserName = QStringLiteral("Party %1").arg(i + 1);
        user.nStreamNum = 1;
        w.m_lstPlayers[i]->m_userInfo = user;
    }
}

// A grid of n players filling host, both of size (host not yet shown).
KVMeetingLayoutWidget &gridIn(QWidget &host, const QSize &size, int n)
{
    host.resize(size);
    auto *w = new KVMeetingLayoutWidget(&host);
    w->resize(size);
    fill(*w, n);
    return *w;
}

// Each visible player shows its tile background in the grab of the window.
bool tilesDrawn(KVMeetingLayoutWidget &w, QImage *shot)
{
    *shot = w.screen()->grabWindow(w.window()->winId()).toImage();
    if (shot->width() < w.width())
        return false;
    for (KVMeetingPlayer *p : w.m_lstPlayers) {
        if (!p->isVisible())
            continue;
        const QRect g = p->geometry();
        if (!hasColourNear(*shot, QRect(g.x() + 10, g.y() + 10, 4, 4), kTileBackground))
            return false;
        if (!p->labelUserName->isVisible())
            return false;
    }
    return true;
}

} // namespace

class TstKVMeetingLayoutWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        // The stored switch is off until the user turns it on; these screens are shown with it on.
        KVVideoSourceInfo::instance()->setMultiScreen(1);
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    }

    void screenCountIsCappedAndFollowsTheSwitch()
    {
        QCOMPARE(QGuiApplication::screens().size(), 3);
        {
            KVMeetingLayoutWidget w;
            QCOMPARE(w.screenCount(), 2);
            QVERIFY(w.m_pMirror1 && w.m_pMirror2);
            QVERIFY(w.m_pMirror1->windowFlags() & Qt::WindowStaysOnTopHint);
            QVERIFY(w.m_pMirror1->windowFlags() & Qt::FramelessWindowHint);
            const int primary = int(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
            QVERIFY(w.m_pMirror1->screenIndex() != primary && w.m_pMirror2->screenIndex() != primary);
            QVERIFY(w.m_pMirror1->screenIndex() != w.m_pMirror2->screenIndex());
            QVERIFY(!w.m_pMirror1->isVisible());
        }
        KVVideoSourceInfo::instance()->setMultiScreen(false);
        {
            KVMeetingLayoutWidget w;
            QCOMPARE(w.screenCount(), 1);
            QVERIFY(!w.m_pMirror1 && !w.m_pMirror2);
        }
        KVVideoSourceInfo::instance()->setMultiScreen(true);
    }

    void gridOfNineScreenshot()
    {
        QWidget host;
        KVMeetingLayoutWidget &w = gridIn(host, QSize(1280, 780), 9);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(w.setLayoutType(0x105), 9);
        QCOMPARE(w.layoutType(), 0x105);
        QCOMPARE(w.m_lstPlayers[8]->geometry(), QRect(2 * 426, 2 * 240, 426, 240));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(tilesDrawn(w, &shot), 20000);
        // The bar stays below the grid.
        QVERIFY(hasColourNear(shot, QRect(600, 750, 4, 4), QColor(200, 200, 200)));
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetinglayout_grid9"))));
    }

    void speakerLayoutScreenshot()
    {
        QWidget host;
        KVMeetingLayoutWidget &w = gridIn(host, QSize(1000, 660), 4);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        w.setSpeakLayout(4);
        QCOMPARE(w.speakRowRect(), QRect(230, 0, 540, 100));
        QCOMPARE(w.m_lstPlayers[0]->geometry(), QRect(0, 100, 1000, 500));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(tilesDrawn(w, &shot), 20000);
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetinglayout_speaker"))));
    }

    // Re-placing the grid moves each tile's row to the tile's new bottom inside the tile's own
    // resize, without asking for its own repaint: the screen must still show the rows in their
    // new places and nothing left where they were, when the grid shrinks, when only the tiles
    // change (another layout in the same grid) and when it grows.
    void rowsFollowTheTilesOnScreen()
    {
        QWidget host;
        KVMeetingLayoutWidget &w = gridIn(host, QSize(1280, 780), 9);
        QWidget *bar = w.findChild<QWidget *>(QStringLiteral("widgetBottomTool"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(w.setLayoutType(0x105), 9);
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(tilesDrawn(w, &shot), 20000);
        const auto names = [&w] {
            QList<QRect> rects;
            for (int i = 0; i < 9; ++i) {
                const QLabel *name = w.m_lstPlayers[i]->labelUserName;
                rects.append(QRect(name->mapTo(&w, QPoint()), name->size()));
            }
            return rects;
        };
        const auto resize = [&](const QSize &size) {
            w.resize(size);
            bar->setGeometry(0, size.height() - 60, size.width(), 60);
        };
        const QSize presence = kvBundlePicture(QStringLiteral("Image2/unbe_present_icon_01.png")).size();
        struct Step {
            const char *name;
            std::function<void()> run;
        };
        const Step steps[] = {{"shrunk", [&] { resize(QSize(960, 600)); }},
                              {"other_layout", [&] { QCOMPARE(w.setLayoutType(0x106), 12); }},
                              {"grown", [&] {
                                   resize(QSize(1280, 780));
                                   QCOMPARE(w.setLayoutType(0x105), 9);
                               }}};
        for (const Step &step : steps) {
            const QList<QRect> before = names();
            step.run();
            const QList<QRect> after = names();
            for (int i = 0; i < 9; ++i) {
                const QRect tile = w.m_lstPlayers[i]->geometry();
                QCOMPARE(after[i].topLeft(), QPoint(tile.x() + 20, tile.bottom() - 19));
            }
            // The participants' tiles (0x106 adds three empty ones).
            const auto shown = [&] {
                shot = w.screen()->grabWindow(host.winId()).toImage();
                if (shot.width() < w.width())
                    return false;
                for (int i = 0; i < 9; ++i) {
                    const QRect tile = w.m_lstPlayers[i]->geometry();
                    if (!hasColourNear(shot, QRect(tile.x() + 10, tile.y() + 10, 4, 4), kTileBackground) ||
                        !hasColourNear(shot, after[i], Qt::white))
                        return false;
                    // Where the name was no white is left, if a tile covers that place now and
                    // neither a row nor a tile's presence picture (light on the dark ground) lies
                    // on it.
                    bool inTile = false, underPicture = false;
                    for (int j = 0; j < 9; ++j) {
                        const QRect other = w.m_lstPlayers[j]->geometry();
                        inTile = inTile || other.contains(before[i]);
                        QRect picture(QPoint(), presence);
                        picture.moveCenter(other.center());
                        underPicture = underPicture || picture.adjusted(-2, -2, 2, 2).intersects(before[i]);
                    }
                    bool underRow = false;
                    for (const QRect &r : after)
                        underRow = underRow || r.intersects(before[i]);
                    if (inTile && !underRow && !underPicture && hasColourNear(shot, before[i], Qt::white))
                        return false;
                }
                return true;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(shown(), step.name, 20000);
            QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetinglayout_grid9_%1").arg(QLatin1String(step.name)))));
        }
    }

    // The meeting window lays a translucent top-level overlay (the watermark) over the grid. On a
    // bare X server nothing blends it in: while it draws nothing it must let the tiles through,
    // as the screen itself (not the grid's own window) shows them; also after the full screen's
    // flags (stays on top, and back), which make its X window anew.
    void tilesShowThroughAnIdleOverlayOnBareX()
    {
        QWidget host;
        KVMeetingLayoutWidget &w = gridIn(host, QSize(640, 420), 4);
        host.move(0, 0);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(w.setLayoutType(0x104), 4);
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(tilesDrawn(w, &shot), 20000);
        KVUtilsWidget overlay;
        const QRect area(w.mapToGlobal(QPoint()), w.size());
        overlay.setRecordStatus(5, area.x(), area.y(), area.width(), area.height(), false, false);
        // The root window's contents where the grid stands (a grab of the screen, cheap enough
        // to repeat: only the grid's area).
        const QPoint onScreen = area.topLeft() - host.screen()->geometry().topLeft();
        const auto seen = [&] {
            shot = host.screen()->grabWindow(0, onScreen.x(), onScreen.y(), area.width(), area.height()).toImage();
            if (shot.size() != area.size())
                return false;
            for (KVMeetingPlayer *p : w.m_lstPlayers) {
                const QPoint g = p->mapTo(&w, QPoint(10, 10));
                if (!hasColourNear(shot, QRect(g, QSize(4, 4)), kTileBackground))
                    return false;
            }
            return true;
        };
        const struct {
            const char *name;
            Qt::WindowFlags flags;
        } steps[] = {
            {"first", overlay.windowFlags()},
            {"on_top", Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint},
            {"back", Qt::Dialog | Qt::FramelessWindowHint},
        };
        for (const auto &step : steps) {
            overlay.setWindowFlags(step.flags);
            overlay.show();
            QVERIFY2(QTest::qWaitForWindowExposed(&overlay), step.name);
            QVERIFY2(overlay.geometry().contains(area.center()), step.name);
            // Exposed can still be the window before: the X window it has now is on the screen
            // and painted before the screen is read.
            QTRY_VERIFY2_WITH_TIMEOUT(viewable(overlay.windowHandle()->winId()), step.name, 5000);
            overlay.repaint();
            const bool shown = QTest::qWaitFor(seen, 5000);
            QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetinglayout_bare_x_overlay_%1").arg(QLatin1String(step.name)))));
            QVERIFY2(shown, step.name);
        }
    }
};

QTEST_MAIN(TstKVMeetingLayoutWindow)
#include "tst_kvmeetinglayout_window.moc"
