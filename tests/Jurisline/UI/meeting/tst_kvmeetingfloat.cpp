// The players outside the meeting window, on a private X server of three screens: the floating
// strip (rows in view, the neighbours kept drawing and the rest paused, scrolling, collapse,
// dragging, the speaker title) and the mirror windows (the second-screen copy, the three-screen
// assignment and the cell tables), with screenshots of the strip and of a mirror window.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/MirrorLayoutEx.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

namespace {

KVMeetingUserInfoEx participant(int i)
{
    KVMeetingUserInfoEx user;
    user.strUserDomainCode = QStringLiteral("D1");
    user.strUserID = QStringLiteral("u%1").arg(i);
    user.strUserTokenID = QStringLiteral("tok-u%1").arg(i);
    user.strUserName = QStringLiteral("Party %1").arg(i);
    user.nStreamNum = 1;
    return user;
}

KVMeetingUserInfoEx me()
{
    KVMeetingUserInfoEx user;
    user.strUserDomainCode = QStringLiteral("D1");
    user.strUserID = QStringLiteral("me");
    user.strUserName = QStringLiteral("Me");
    user.nStreamNum = 1;
    return user;
}

// SetPlayProperty calls of property 7 (drawing paused 1 / resumed 0) as "session:value".
QStringList drawingCalls()
{
    QStringList calls;
    for (const kvfake::Call &call : kvfake::CallsNamed("SetPlayProperty")) {
        const QStringList args = QString::fromStdString(call.args).split(QLatin1Char(','));
        if (args.value(0) == QLatin1String("7"))
            calls << args.value(1) + QLatin1Char(':') + args.value(2);
    }
    return calls;
}

QStringList ids(const QList<KVMeetingPlayer *> &players)
{
    QStringList out;
    for (const KVMeetingPlayer *p : players)
        out << p->m_userInfo.strUserID;
    return out;
}

// A layout widget whose n players each hold a present participant, registered as the
// participant's first player.
void fill(KVMeetingLayoutWidget &w, int n)
{
    w.resize(1600, 900);
    w.setItemSize(n);
    for (int i = 0; i < n; ++i) {
        KVMeetingPlayer *p = w.m_lstPlayers[i];
        p->m_userInfo = participant(i);
        p->m_bCreatedByLayout = false;
        w.m_mapUserPlayers.insert(p->m_userInfo, {p});
    }
}

// Mouse events with the screen position a top-level window at pos() gives them.
void dragTo(QWidget *w, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent move(QEvent::MouseMove, local, local, w->pos() + local, Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

void press(QWidget *w, QPoint local)
{
    QMouseEvent event(QEvent::MouseButtonPress, local, local, w->pos() + local, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Every pair of rectangles is disjoint and each lies inside bounds.
bool tiled(const QList<QRect> &rects, const QRect &bounds)
{
    for (int i = 0; i < rects.size(); ++i) {
        if (!bounds.contains(rects[i]))
            return false;
        for (int j = i + 1; j < rects.size(); ++j) {
            if (rects[i].intersects(rects[j]))
                return false;
        }
    }
    return true;
}

} // namespace

class TstKVMeetingFloat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMeetingCenter::instance();
        // The stored switch is off until the user turns it on; these screens are shown with it on.
        KVVideoSourceInfo::instance()->setMultiScreen(1);
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        QCOMPARE(QGuiApplication::screens().size(), 3);
        QCOMPARE(QGuiApplication::primaryScreen(), QGuiApplication::screens().first());
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    }

    void init()
    {
        kvfake::Reset();
        KVMeetingCenter::instance()->meetingInfo() = KVMeetingInfo();
    }

    // Seven participants with room for four rows: rows 0-3 shown, row 4 ready, rows 5 and 6
    // paused; scrolling moves that window and stops at the ends; collapse and expand; dragging
    // keeps the margin; a screenshot of the strip.
    void stripRowsScrollingAndDragging()
    {
        KVMeetingLayoutWidget w;
        fill(w, 8);
        QList<int> sessions;
        for (int i = 0; i < 8; ++i) {
            w.m_lstPlayers[i]->clear();
            sessions << w.m_lstPlayers[i]->startPlay(participant(i));
            QVERIFY(sessions.last() > 0);
        }
        // Every player drawing in the grid first.
        w.setAutoLayout(8);
        w.setFloatLayout(false);
        KVMeetingFloatWidget *strip = w.floatWidget();
        QVERIFY(strip);
        QCOMPARE(strip->visibleItems(), 6);
        // A margin of 150 leaves room for (1080 - 300 - 30) / 154 = 4 rows.
        strip->setMargin(150);
        strip->clearItems();
        kvfake::Reset();
        w.setFloatLayout(false);
        QCOMPARE(strip->visibleItems(), 4);
        QVERIFY(strip->isVisible());
        QVERIFY(strip->isWindow());
        QVERIFY(strip->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(strip->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(strip->pos(), QPoint(1920 - 150 - 272, 100));
        const QList<KVMeetingPlayer *> rows = strip->items();
        QCOMPARE(rows, w.m_lstPlayers.mid(1));
        const auto shown = [&rows]() {
            QList<int> r;
            for (int i = 0; i < rows.size(); ++i) {
                if (!rows[i]->isHidden())
                    r << i;
            }
            return r;
        };
        QCOMPARE(shown(), (QList<int>{0, 1, 2, 3}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rows[i]->geometry(), QRect(0, 30 + i * 154, 272, 154));
        QCOMPARE(strip->height(), 30 + 4 * 154);
        // Rows 5 and 6 (players 6 and 7) stop drawing; row 4 keeps drawing while hidden.
        QCOMPARE(drawingCalls(), (QStringList{QString::number(sessions[6]) + ":1", QString::number(sessions[7]) + ":1"}));
        for (KVMeetingPlayer *p : rows)
            QCOMPARE(p->transcodingLevel(), 2);

        kvfake::Reset();
        strip->scrollUpItem();
        QCOMPARE(strip->firstItem(), 1);
        QCOMPARE(shown(), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(rows[4]->geometry(), QRect(0, 30 + 3 * 154, 272, 154));
        // Row 0 stays ready above the window; row 5 comes ready below it.
        QCOMPARE(drawingCalls(), (QStringList{QString::number(sessions[6]) + ":0"}));

        // The ends: further scrolls change nothing.
        strip->scrollUpItem();
        strip->scrollUpItem();
        QCOMPARE(strip->firstItem(), 3);
        kvfake::Reset();
        strip->scrollUpItem();
        QCOMPARE(strip->firstItem(), 3);
        QCOMPARE(shown(), (QList<int>{3, 4, 5, 6}));
        QVERIFY(drawingCalls().isEmpty());
        for (int i = 0; i < 3; ++i)
            strip->scrollDownItem();
        QCOMPARE(shown(), (QList<int>{0, 1, 2, 3}));
        kvfake::Reset();
        strip->scrollDownItem();
        QCOMPARE(strip->firstItem(), 0);
        QCOMPARE(shown(), (QList<int>{0, 1, 2, 3}));
        QVERIFY(drawingCalls().isEmpty());
        // The wheel: away from the user scrolls up.
        QWheelEvent wheel(QPointF(10, 100), QPointF(strip->pos() + QPoint(10, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip, &wheel);
        QCOMPARE(strip->firstItem(), 1);
        strip->scrollDownItem();

        QVERIFY(QTest::qWaitForWindowExposed(strip));
        const QImage shot = strip->screen()->grabWindow(strip->winId()).toImage();
        QCOMPARE(shot.size(), QSize(272, 30 + 4 * 154));
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingfloat_strip"))));

        strip->showMinimizedNormal();
        QVERIFY(strip->isCollapsed());
        QCOMPARE(strip->height(), 30);
        strip->showMinimizedNormal();
        QVERIFY(!strip->isCollapsed());
        QCOMPARE(strip->height(), 30 + 4 * 154);

        // Dragging: a target near the origin does not move it; far toward an edge stops the
        // margin away from it.
        const QPoint start = strip->pos();
        press(strip, QPoint(10, 10));
        dragTo(strip, QPoint(2, 2) - start + QPoint(10, 10));
        QCOMPARE(strip->pos(), start);
        dragTo(strip, QPoint(10, 10) - start + QPoint(60, 20));
        QCOMPARE(strip->pos(), QPoint(150, 150));
        dragTo(strip, QPoint(1900, 1070) - strip->pos());
        QCOMPARE(strip->pos(), QPoint(1920 - 150 - 272, 1080 - 150 - strip->height()));
        // The cursor off the screen's area moves nothing; a move without the button neither.
        const QPoint parked = strip->pos();
        dragTo(strip, QPoint(1919, 500) - strip->pos());
        dragTo(strip, QPoint(500, 500) - strip->pos(), Qt::NoButton);
        QCOMPARE(strip->pos(), parked);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(strip->pos() + QPoint(10, 10)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &release);
        dragTo(strip, QPoint(500, 500) - strip->pos());
        QCOMPARE(strip->pos(), parked);
    }

    void speakerTitle()
    {
        // Tick every 100 ms, names kept 300 ms.
        kvSetIntervalScale(0.1);
        KVMeetingFloatWidget strip;
        const QString toSpeak = KVMeetingFloatWidget::tr("to speak");
        strip.setSpeaker(QString(), QStringLiteral("Nobody"));
        strip.setSpeaker(QStringLiteral("u2"), QStringLiteral("Bob"));
        strip.setSpeaker(QStringLiteral("u1"), QStringLiteral("Ann"));
        strip.showSpeaker();
        QCOMPARE(strip.titleText(), QStringLiteral("Ann、Bob") + toSpeak);
        QTRY_COMPARE_WITH_TIMEOUT(strip.titleText(), QString(), 5000);

        // A long list is cut to the room the buttons leave.
        for (int i = 0; i < 12; ++i)
            strip.setSpeaker(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("P%1").arg(i));
        strip.showSpeaker();
        const QString title = strip.titleText();
        QVERIFY2(title.startsWith(QStringLiteral("P0、P1、")), qPrintable(title));
        QVERIFY(!title.endsWith(toSpeak));
        QVERIFY(strip.findChild<QLabel *>(QStringLiteral("labTitle"))->fontMetrics().horizontalAdvance(title) <=
                strip.width() - 80);
        kvSetIntervalScale(0.001);
    }

    // Two screens: every participant again on the second screen, the first 25 of 30 in cells;
    // an absent participant gets a placeholder of its own; a mirror window screenshot.
    void secondScreenCopy()
    {
        KVMeetingLayoutWidget w;
        QCOMPARE(w.screenCount(), 2);
        QVERIFY(w.m_pMirror1);
        fill(w, 30);
        w.m_lstPlayers[3]->m_bCreatedByLayout = true;
        QCOMPARE(w.mirrorToSecondScreen(), 0);
        QCOMPARE(ids(w.m_lstMirrorPlayers1), ids(w.m_lstPlayers));
        KVMeetingPlayer *absent = w.m_lstMirrorPlayers1[3];
        QVERIFY(absent->m_bCreatedByLayout);
        QCOMPARE(w.m_mapUserPlayers.value(participant(3)).size(), 1);
        QCOMPARE(w.m_mapUserPlayers.value(participant(0)), (QList<KVMeetingPlayer *>{w.m_lstPlayers[0], w.m_lstMirrorPlayers1[0]}));
        QVERIFY(w.m_pMirror1->isVisible());
        QCOMPARE(w.m_pMirror1->geometry(), QGuiApplication::screens().at(w.m_pMirror1->screenIndex())->geometry());
        QList<QRect> cells;
        for (int i = 0; i < 30; ++i) {
            KVMeetingPlayer *p = w.m_lstMirrorPlayers1[i];
            QCOMPARE(p->parentWidget(), static_cast<QWidget *>(w.m_pMirror1));
            QCOMPARE(!p->isHidden(), i < 25);
            if (i < 25)
                cells << p->geometry();
        }
        // The stream request goes to the participant's first player; the placeholder asks itself.
        QCOMPARE(w.m_lstPlayers[0]->transcodingLevel(), 2);
        QCOMPARE(absent->transcodingLevel(), 2);
        QVERIFY(tiled(cells, w.m_pMirror1->rect()));

        // Again: the present participants keep their mirror players, the placeholder is renewed.
        const QList<KVMeetingPlayer *> before = w.m_lstMirrorPlayers1;
        QPointer<KVMeetingPlayer> old(absent);
        w.mirrorToSecondScreen();
        QCOMPARE(w.m_lstMirrorPlayers1[0], before[0]);
        QVERIFY(w.m_lstMirrorPlayers1[3] != absent);
        QTRY_VERIFY(old.isNull());

        // Back to one screen: the mirror empties and goes away.
        w.m_nScreenCount = 1;
        w.mirrorToSecondScreen();
        QVERIFY(w.m_lstMirrorPlayers1.isEmpty());
        QVERIFY(!w.m_pMirror1->isVisible());

        // Five on the mirror: a screenshot.
        KVMeetingLayoutWidget small;
        fill(small, 5);
        small.mirrorToSecondScreen();
        QVERIFY(QTest::qWaitForWindowExposed(small.m_pMirror1));
        const QImage shot = small.m_pMirror1->screen()->grabWindow(small.m_pMirror1->winId()).toImage();
        QCOMPARE(shot.size(), QSize(1920, 1080));
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingfloat_mirror"))));
    }

    // The automatic tables on the first mirror window: every cell inside the window, no two
    // overlapping; an incomplete last row of a uniform table centred; the big-cell tables
    // (3, 5 to 13) placed as they are.
    void mirrorCellTables()
    {
        KVMeetingLayoutWidget w;
        w.resize(1600, 900);
        const QRect window = w.m_pMirror1->rect();
        for (int n = 1; n <= 25; ++n) {
            w.m_lstMirrorPlayers1.clear();
            for (int i = 0; i < n; ++i)
                w.mirrorPlayer(participant(1000 * n + i), 1);
            QCOMPARE(w.autoLayoutMirror(), n);
            QList<QRect> cells;
            for (KVMeetingPlayer *p : w.m_lstMirrorPlayers1)
                cells << p->geometry();
            QVERIFY2(tiled(cells, window), qPrintable(QStringLiteral("n = %1").arg(n)));
            int cols = 0;
            int rows = 0;
            const QList<QRect> table = KVMeetingLayout::autoCells(n, w.size(), &cols, &rows);
            const QRect area = KVMeetingLayout::calcLayoutRect(window, cols, rows);
            const int cellW = area.width() / cols;
            bool uniform = true;
            for (const QRect &c : table)
                uniform = uniform && c.size() == QSize(1, 1);
            const int inLast = n % cols;
            for (int i = 0; i < n; ++i) {
                int offset = 0;
                if (uniform && i >= n - inLast)
                    offset = (area.width() - inLast * cellW) / 2;
                QCOMPARE(cells[i].x(), area.x() + table[i].x() * cellW + offset);
            }
            if (uniform && inLast) {
                const int left = cells[n - inLast].left() - area.left();
                const int right = area.right() - cells[n - 1].right();
                QVERIFY(qAbs(left - right) <= 1);
            }
            QCOMPARE(w.m_lstMirrorPlayers1[0]->transcodingLevel(), n < 5 ? 0 : 2);
        }
    }

    // Three screens: which participants go to which further screen, by who shares.
    void threeScreenAssignment_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("mine");    // index of the own player, -1 none
        QTest::addColumn<int>("sharer");  // index of the sharing player, -1 nobody
        QTest::addColumn<int>("keynote"); // index of the keynote speaker, -1 none
        QTest::addColumn<QStringList>("screen1");
        QTest::addColumn<QStringList>("screen2");
        QTest::addColumn<QList<int>>("off");
        const QStringList none;
        QTest::newRow("nobody, 1") << 1 << -1 << -1 << -1 << QStringList{"u0"} << QStringList{"u0"} << QList<int>{};
        QTest::newRow("nobody, 2") << 2 << -1 << -1 << -1 << QStringList{"u1"} << QStringList{"u1"} << QList<int>{1};
        QTest::newRow("nobody, 3") << 3 << 1 << -1 << -1 << QStringList{"u0"} << QStringList{"me"} << QList<int>{0, 1};
        QTest::newRow("nobody, 5") << 5 << 2 << -1 << -1 << QStringList{"u0", "u1", "me", "u3", "u4"}
                                   << QStringList{"me"} << QList<int>{1, 2, 3, 4};
        QTest::newRow("own, 1") << 1 << 0 << 0 << -1 << QStringList{"me"} << QStringList{"me"} << QList<int>{0};
        QTest::newRow("own, 2") << 2 << 1 << 1 << -1 << QStringList{"u0"} << QStringList{"me"} << QList<int>{0, 1};
        QTest::newRow("own, 3") << 3 << 0 << 0 << -1 << QStringList{"me", "u1", "u2"} << QStringList{"me"}
                                << QList<int>{0, 1, 2};
        QTest::newRow("own, 4, keynote") << 4 << 0 << 0 << 2 << QStringList{"me", "u1", "u2", "u3"} << QStringList{"u2"}
                                         << QList<int>{0, 1, 2, 3};
        QTest::newRow("other, 2") << 2 << 0 << 1 << -1 << none << none << QList<int>{};
        QTest::newRow("other, 3") << 3 << 0 << 1 << -1 << QStringList{"me"} << QStringList{"me"} << QList<int>{0};
        QTest::newRow("other, 4") << 4 << 0 << 1 << -1 << QStringList{"me"} << QStringList{"u1"} << QList<int>{0};
    }

    void threeScreenAssignment()
    {
        QFETCH(int, count);
        QFETCH(int, mine);
        QFETCH(int, sharer);
        QFETCH(int, keynote);
        QFETCH(QStringList, screen1);
        QFETCH(QStringList, screen2);
        QFETCH(QList<int>, off);

        KVMeetingLayoutWidget w;
        QVERIFY(w.m_pMirror1 && w.m_pMirror2);
        fill(w, count);
        KVMeetingInfo &meeting = KVMeetingCenter::instance()->meetingInfo();
        meeting.strDomainCode = QStringLiteral("D1");
        meeting.strMeetingID = QStringLiteral("M1");
        for (int i = 0; i < count; ++i) {
            KVMeetingPlayer *p = w.m_lstPlayers[i];
            if (i == mine) {
                w.m_mapUserPlayers.remove(p->m_userInfo);
                p->m_userInfo = me();
                w.m_mapUserPlayers.insert(p->m_userInfo, {p});
            }
            if (i == keynote)
                p->m_userInfo.nRoleFlags |= 0x100000;
            KVMeetingUserInfo joined = p->m_userInfo;
            if (i == sharer) {
                joined.nRoleFlags |= 0x100;
                meeting.strDesktopSharerUserID = joined.strUserID;
                meeting.strDesktopSharerDomainCode = joined.strUserDomainCode;
            }
            meeting.lstJoinUser << joined;
        }
        w.m_nScreenCount = 3;
        w.distributeToScreens();
        QCOMPARE(ids(w.m_lstMirrorPlayers1), screen1);
        QCOMPARE(ids(w.m_lstMirrorPlayers2), screen2);
        QList<int> hidden;
        for (int i = 0; i < count; ++i) {
            if (!w.m_lstPlayers[i]->isLayoutVisible())
                hidden << i;
        }
        QCOMPARE(hidden, off);
        QCOMPARE(w.m_pMirror1->isVisible(), !screen1.isEmpty());
        QCOMPARE(w.m_pMirror2->isVisible(), !screen2.isEmpty());
        for (KVMeetingPlayer *p : w.m_lstMirrorPlayers2)
            QCOMPARE(p->parentWidget(), static_cast<QWidget *>(w.m_pMirror2));
    }

    // A mirror with five players: a best-fit grid of 2 rows of 3 on the 16:9 screen, the last
    // two centred under the first row.
    void mirrorOfFive()
    {
        KVMeetingLayoutWidget w;
        fill(w, 5);
        w.m_nScreenCount = 3;
        w.distributeToScreens();
        QCOMPARE(w.m_lstMirrorPlayers1.size(), 5);
        const QList<QRect> expected = {QRect(0, 180, 640, 360), QRect(640, 180, 640, 360), QRect(1280, 180, 640, 360),
                                       QRect(320, 540, 640, 360), QRect(960, 540, 640, 360)};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w.m_lstMirrorPlayers1[i]->geometry(), expected[i]);
        QCOMPARE(w.m_lstPlayers[0]->transcodingLevel(), 2);
        QCOMPARE(w.MirrorEx(3), 0);
    }

    // Mirror windows come when the screen count grows past the windows there are.
    void mirrorWindowsFollowTheScreenCount()
    {
        KVVideoSourceInfo::instance()->setMultiScreen(false);
        KVMeetingLayoutWidget w;
        KVVideoSourceInfo::instance()->setMultiScreen(true);
        QVERIFY(!w.m_pMirror1 && !w.m_pMirror2);
        // (Xvfb's screens all report the origin 0, 0; equal left edges go in screen order.)
        const QList<QScreen *> screens = QGuiApplication::screens();
        w.setScreenCount(2);
        QVERIFY(w.m_pMirror1 && !w.m_pMirror2);
        QCOMPARE(w.m_pMirror1->screenIndex(), 1);
        QCOMPARE(w.m_pMirror1->geometry(), screens[1]->geometry());
        w.setScreenCount(3);
        QVERIFY(w.m_pMirror2);
        QCOMPARE(w.m_pMirror2->screenIndex(), 2);
        QCOMPARE(w.m_pMirror2->geometry(), screens[2]->geometry());
        fill(w, 5);
        w.distributeToScreens();
        QCOMPARE(ids(w.m_lstMirrorPlayers2), QStringList{"me"});
        QCOMPARE(w.m_lstMirrorPlayers2[0]->parentWidget(), static_cast<QWidget *>(w.m_pMirror2));
        QVERIFY(!w.m_lstMirrorPlayers2[0]->isHidden());
    }
};

QTEST_MAIN(TstKVMeetingFloat)
#include "tst_kvmeetingfloat.moc"
