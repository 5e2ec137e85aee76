// The meeting grid: the cell tables, the 16:9 layout rectangle and the automatic and best-fit
// grids as plain geometry, then the layout widget with its players against the fake SDK's
// journal: placement and pages, the stream each player asks for, the speaker row, maximising by
// double click and Escape in full screen.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutGeometry.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace KVMeetingLayout;

namespace {

KVMeetingUserInfoEx participant(int i)
{
    KVMeetingUserInfoEx user;
    user.strUserDomainCode = QStringLiteral("D1");
    user.strUserID = QStringLiteral("u%1").arg(i);
    user.strUserTokenID = QStringLiteral("tok-u%1").arg(i);
    user.strUserName = QStringLiteral("User %1").arg(i);
    user.nStreamNum = 1;
    user.nMicStatus = 1;
    return user;
}

// Calls of SetPlayProperty with the given property, as argument lists.
QList<QStringList> propertyCalls(int property)
{
    QList<QStringList> calls;
    for (const kvfake::Call &call : kvfake::CallsNamed("SetPlayProperty")) {
        const QStringList args = QString::fromStdString(call.args).split(QLatin1Char(','));
        if (args.value(0).toInt() == property)
            calls << args;
    }
    return calls;
}

// Every pair of cells is disjoint and every cell lies in the grid.
bool tilesWithin(const QList<QRect> &cells, int cols, int rows)
{
    for (int i = 0; i < cells.size(); ++i) {
        if (!QRect(0, 0, cols, rows).contains(cells[i]))
            return false;
        for (int j = i + 1; j < cells.size(); ++j) {
            if (cells[i].intersects(cells[j]))
                return false;
        }
    }
    return true;
}

int area(const QList<QRect> &cells)
{
    int a = 0;
    for (const QRect &c : cells)
        a += c.width() * c.height();
    return a;
}

void doubleClick(QWidget *w)
{
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// A layout widget of the given size with a control bar child, and n players holding a
// participant each.
struct Grid {
    explicit Grid(QSize size, int n, int bar = 0, QWidget *parent = nullptr) : w(parent)
    {
        w.resize(size);
        if (bar > 0) {
            auto *tool = new QWidget(&w);
            tool->setObjectName(QStringLiteral("widgetBottomTool"));
            tool->resize(size.width(), bar);
        }
        w.setItemSize(n);
        for (int i = 0; i < n; ++i)
            w.m_lstPlayers[i]->m_userInfo = participant(i);
    }
    KVMeetingPlayer *p(int i) { return w.m_lstPlayers.at(i); }
    QList<int> visible()
    {
        QList<int> shown;
        for (int i = 0; i < w.m_lstPlayers.size(); ++i) {
            if (!w.m_lstPlayers[i]->isHidden())
                shown << i;
        }
        return shown;
    }
    QList<int> streams()
    {
        QList<int> s;
        for (KVMeetingPlayer *p : w.m_lstPlayers)
            s << p->transcodingLevel();
        return s;
    }
    KVMeetingLayoutWidget w;
};

QList<int> filled(int n, int value) { return QVector<int>(n, value).toList(); }

QList<int> range(int from, int to)
{
    QList<int> r;
    for (int i = from; i < to; ++i)
        r << i;
    return r;
}

} // namespace

class TstKVMeetingLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMeetingCenter::instance();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->strQelIP = QStringLiteral("127.0.0.1");
        KVMineInfo::instance()->nQelPort = 18311;
    }

    void init()
    {
        kvfake::Reset();
        KVVideoSourceInfo::instance()->setPlayTranscoding(true);
        KVVideoSourceInfo::instance()->setHideDisplayMeetingControl(false);
    }

    // Every fixed type tiles its grid exactly; types outside the tables.
    void fixedTypesTileTheirGrid()
    {
        const QList<QPair<int, QSize>> uniform = {{0x101, {1, 1}}, {0x102, {1, 2}}, {0x103, {2, 1}},
                                                  {0x104, {2, 2}}, {0x105, {3, 3}}, {0x106, {3, 4}},
                                                  {0x107, {4, 4}}, {0x108, {5, 5}}, {0x109, {6, 6}},
                                                  {0x10A, {7, 7}}, {0x10B, {8, 8}}, {0x10C, {1, 1}}};
        for (const auto &t : uniform) {
            int cols = -1, rows = -1;
            const QList<QRect> cells = cellsForType(t.first, &cols, &rows);
            QCOMPARE(QSize(cols, rows), t.second);
            QCOMPARE(cells.size(), cols * rows);
            QVERIFY(tilesWithin(cells, cols, rows));
            // Row by row.
            if (cells.size() > 1)
                QCOMPARE(cells[1], cols > 1 ? QRect(1, 0, 1, 1) : QRect(0, 1, 1, 1));
        }
        const QList<QPair<int, int>> bigCell = {{0x201, 3}, {0x202, 3}, {0x203, 3}, {0x204, 3}, {0x205, 4},
                                                {0x206, 5}, {0x207, 6}, {0x208, 7}, {0x209, 8}, {0x20A, 9}};
        for (const auto &t : bigCell) {
            int cols = 0, rows = 0;
            const QList<QRect> cells = cellsForType(t.first, &cols, &rows);
            QCOMPARE(cells.size(), t.second);
            QVERIFY2(tilesWithin(cells, cols, rows), qPrintable(QString::number(t.first, 16)));
            QCOMPARE(area(cells), cols * rows);
        }
        int cols = 0, rows = 0;
        QCOMPARE(cellsForType(0x207, &cols, &rows).first(), QRect(0, 0, 2, 2));
        QCOMPARE(cellsForType(0x20B, &cols, &rows).size(), 0);
        QCOMPARE(cellsForType(0x400, &cols, &rows).size(), 0);
    }

    void layoutRectIsTheLargestCentred169Grid_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("exact 4x4") << QRect(0, 0, 1600, 900) << 4 << 4 << QRect(0, 0, 1600, 900);
        QTest::newRow("wide area, centred across") << QRect(0, 0, 1920, 900) << 4 << 4 << QRect(160, 0, 1600, 900);
        QTest::newRow("tall area, centred down") << QRect(0, 0, 1600, 1200) << 4 << 4 << QRect(0, 150, 1600, 900);
        QTest::newRow("offset area") << QRect(10, 20, 1920, 900) << 3 << 4 << QRect(10 + 360, 20, 1200, 900);
    }
    void layoutRectIsTheLargestCentred169Grid()
    {
        QFETCH(QRect, area);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(QRect, expected);
        QCOMPARE(calcLayoutRect(area, cols, rows), expected);
    }

    // The automatic grid for 0 to 30 participants: n cells (at most 25) tiling part of the grid.
    void automaticGridForEveryCount()
    {
        const QSize target(1600, 900);
        for (int n = 0; n <= 30; ++n) {
            int cols = 0, rows = 0;
            const QList<QRect> cells = autoCells(n, target, &cols, &rows);
            QCOMPARE(cells.size(), std::min(n, 25));
            QVERIFY2(tilesWithin(cells, cols, rows), qPrintable(QString::number(n)));
        }
        int cols = 0, rows = 0;
        QCOMPARE(autoCells(5, target, &cols, &rows),
                 (QList<QRect>{{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}}));
        QCOMPARE(QSize(cols, rows), QSize(3, 3));
        QCOMPARE(autoCells(3, target, &cols, &rows), (QList<QRect>{{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
        QCOMPARE(autoCells(9, target, &cols, &rows).first(), QRect(0, 0, 2, 4));
        QCOMPARE(autoCells(9, target, &cols, &rows).last(), QRect(3, 3, 1, 1));
        QCOMPARE(autoCells(13, target, &cols, &rows).last(), QRect(3, 3, 1, 1));
        QCOMPARE(autoCells(12, target, &cols, &rows).last(), QRect(2, 3, 1, 1));
        QCOMPARE(autoCells(30, target, &cols, &rows), autoCells(25, target, &cols, &rows));
        QCOMPARE(QSize(cols, rows), QSize(5, 5));
    }

    void bestGridWastesTheFewestPixels_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::newRow("no candidates") << 0 << QSize(1600, 900) << 1 << 1;
        QTest::newRow("one") << 1 << QSize(1600, 900) << 1 << 1;
        QTest::newRow("two in 16:9 side by side") << 2 << QSize(1600, 900) << 1 << 2;
        QTest::newRow("two in a tall target stacked") << 2 << QSize(900, 1600) << 2 << 1;
        QTest::newRow("14 in 16:9") << 14 << QSize(1600, 900) << 4 << 4;
        QTest::newRow("20 in 1920x1080") << 20 << QSize(1920, 1080) << 4 << 5;
        QTest::newRow("25") << 25 << QSize(1600, 900) << 5 << 5;
        // Every waste equal: the orientation entered last wins.
        QTest::newRow("tie, last entered") << 6 << QSize(0, 0) << 3 << 2;
    }
    void bestGridWastesTheFewestPixels()
    {
        QFETCH(int, n);
        QFETCH(QSize, target);
        QFETCH(int, rows);
        QFETCH(int, cols);
        QCOMPARE(bestGridForCount(n, target), qMakePair(rows, cols));
    }

    // 0x106: 3 by 4 filled row by row; a 13th participant makes a second page of one player that
    // hides the first page and pauses its drawing; pages wrap only when asked to; a page past the
    // last after participants left is pulled back.
    void uniformGridPagesAndPullsBackAfterLeaving()
    {
        Grid g(QSize(1600, 900), 12);
        QSignalSpy changed(&g.w, &KVMeetingLayoutWidget::layoutInfoChanged);
        QCOMPARE(g.w.setLayoutType(0x106), 12);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(g.w.layoutType(), 0x106);
        QCOMPARE(g.w.layoutRect(), QRect(200, 0, 1200, 900));
        for (int i = 0; i < 12; ++i)
            QCOMPARE(g.p(i)->geometry(), QRect(200 + (i % 3) * 400, (i / 3) * 225, 400, 225));
        QCOMPARE(g.visible(), range(0, 12));
        QCOMPARE(g.w.pageCount(), 1);

        g.w.setItemSize(13);
        g.p(12)->m_userInfo = participant(12);
        // Every player playing, so the journal shows the drawing pause and resume.
        QList<int> sessions;
        for (int i = 0; i < 13; ++i) {
            g.p(i)->clear();
            sessions << g.p(i)->startPlay(participant(i));
            QVERIFY(sessions.last() > 0);
        }
        g.w.setLayoutType(0x106);
        QCOMPARE(g.w.pageCount(), 2);
        QCOMPARE(g.w.itemCount(), 24);
        QCOMPARE(g.visible(), range(0, 12));
        kvfake::Reset();
        g.w.turnPage(3, false);
        QCOMPARE(g.w.currentPage(), 1);
        // Participant 12 alone; the rest of the page are empty tiles.
        QCOMPARE(g.visible(), range(12, 24));
        QCOMPARE(g.p(12)->geometry(), QRect(200, 0, 400, 225));
        // Drawing stops for the twelve players leaving the screen and resumes for the one coming.
        const QList<QStringList> drawing = propertyCalls(7);
        QCOMPARE(drawing.size(), 13);
        QCOMPARE(drawing.first(), (QStringList{"7", QString::number(sessions[0]), "1", "0"}));
        QCOMPARE(drawing.last(),
                 (QStringList{"7", QString::number(sessions[12]), "0", QString::number(qulonglong(g.p(12)->renderWinId()))}));
        g.w.turnPage(3, false);
        QCOMPARE(g.w.currentPage(), 1);
        g.w.turnPage(3, true);
        QCOMPARE(g.w.currentPage(), 0);
        QCOMPARE(g.visible(), range(0, 12));
        QVERIFY(propertyCalls(7).contains(
            QStringList{"7", QString::number(sessions[11]), "0", QString::number(qulonglong(g.p(11)->renderWinId()))}));
        g.w.turnPage(1, true);
        QCOMPARE(g.w.currentPage(), 1);
        g.w.turnPage(2, false);
        QCOMPARE(g.w.currentPage(), 0);
        g.w.turnPage(1, false);
        QCOMPARE(g.w.currentPage(), 0);

        // On page 2, then participant 12 leaves: the page is pulled back to the last one.
        g.w.turnPage(3, false);
        g.p(12)->stopPlay();
        g.p(12)->clear();
        g.w.turnPage(0, false);
        QCOMPARE(g.w.pageCount(), 1);
        QCOMPARE(g.w.currentPage(), 0);
        QCOMPARE(g.visible(), range(0, 12));
        QCOMPARE(changed.count(), 1);
    }

    // No widget of a tile has a native window (the tile, its picture, its row and its loading
    // animation are drawn by the window holding the grid); the render window the SDK draws into
    // must be put where its tile is after every resize, after a resize that only moves tiles,
    // and after the grid moves in its window, or the video drifts away from its tile.
    void renderWindowsFollowTheirTiles()
    {
        QWidget window;
        window.resize(1800, 1000);
        Grid g(QSize(1280, 720), 16, 0, &window);
        g.w.setLayoutType(0x108);
        window.show();
        QCoreApplication::processEvents();
        // Loading animations shown until the SDK answers (no events are handled below).
        for (int i = 0; i < 16; ++i) {
            g.p(i)->clear();
            g.p(i)->startPlay(participant(i));
        }
        const auto check = [&](const QString &when) {
            for (int i : g.visible()) {
                KVMeetingPlayer *p = g.p(i);
                QCOMPARE(p->renderGeometry(), QRect(p->mapTo(&window, QPoint()), p->size()));
                QVERIFY(p->renderWidget()->geometry().contains(p->rect()));
                QCOMPARE(p->isLoadingShown(), i < 16); // the rest of the page are empty tiles
                QCOMPARE(p->isRenderShown(), i < 16);
                // The row at the tile's bottom, also when it moved inside the tile's own resize.
                QCOMPARE(p->labelMic->mapTo(p, QPoint()), QPoint(0, p->height() - 20));
                for (QWidget *drawn : {static_cast<QWidget *>(p), static_cast<QWidget *>(p->renderWidget()),
                                       p->rowWidget, static_cast<QWidget *>(p->labelMic),
                                       static_cast<QWidget *>(p->labelUserName)}) {
                    QVERIFY2(drawn->windowHandle() == nullptr, qPrintable(when));
                }
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(QStringLiteral("tile %1 %2").arg(i).arg(when)));
            }
        };
        for (const QSize &size : {QSize(1400, 800), QSize(1000, 600), QSize(1600, 900)}) {
            g.w.resize(size);
            check(QStringLiteral("at %1x%2").arg(size.width()).arg(size.height()));
        }
        // Wider at the same height: the same cells, centred further right.
        const QRect before = g.p(0)->geometry();
        g.w.resize(1700, 900);
        QCOMPARE(g.p(0)->geometry(), before.translated(50, 0));
        check(QStringLiteral("moved by a resize"));
        g.w.move(30, 40);
        check(QStringLiteral("with the grid moved"));
        // Tiles off the page take their render windows down.
        g.w.setLayoutType(0x104);
        QVERIFY(!g.p(5)->isVisible());
        for (int i = 0; i < 16; ++i)
            QCOMPARE(g.p(i)->isRenderShown(), g.p(i)->isVisible());
    }

    // 0x101: one player over the widget less the bar (not a 16:9 box); double clicks do nothing.
    // The bar's height is kept only while the bar is shown.
    void singleCellCoversTheWidgetLessTheBar()
    {
        Grid g(QSize(1600, 1000), 2, 60);
        QCOMPARE(g.w.setLayoutType(0x101), 1);
        QCOMPARE(g.p(0)->geometry(), QRect(0, 0, 1600, 940));
        QCOMPARE(g.w.pageCount(), 2);
        QSignalSpy changed(&g.w, &KVMeetingLayoutWidget::layoutInfoChanged);
        doubleClick(g.p(0));
        QVERIFY(!g.w.isItemMax());
        QCOMPARE(changed.count(), 0);

        g.w.setLayoutType(0x104);
        QCOMPARE(g.w.layoutRect(), QRect(0, 20, 1600, 900));
        KVVideoSourceInfo::instance()->setHideDisplayMeetingControl(true);
        g.w.setLayoutType(0x101);
        QCOMPARE(g.p(0)->geometry(), QRect(0, 0, 1600, 1000));
    }

    // The tiles are laid out in the grid's own coordinates, wherever the grid stands in its
    // parent (at (100, 80) they went (100, 80) further, past its right and bottom edges).
    void tilesStandInTheGridWhereverItStands()
    {
        QWidget parent;
        parent.resize(1800, 1200);
        Grid g(QSize(1600, 1000), 4, 60, &parent);
        for (int type : {0x101, 0x104, 0x202}) {
            g.w.move(0, 0);
            g.w.setLayoutType(type);
            QList<QRect> atCorner;
            for (int i = 0; i < 4; ++i)
                atCorner << g.p(i)->geometry();
            const QRect layoutAtCorner = g.w.layoutRect();
            g.w.move(100, 80);
            g.w.setLayoutType(type);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(g.p(i)->geometry(), atCorner[i]);
            QCOMPARE(g.w.layoutRect(), layoutAtCorner);
        }
    }

    // The stream each player asks for (0 main, 2 sub), sent to the SDK only for playing players
    // and only when it changes.
    void streamChoice_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("players");
        QTest::addColumn<QList<int>>("streams");
        QTest::newRow("4 cells") << 0x104 << 4 << QList<int>{0, 0, 0, 0};
        QTest::newRow("9 cells") << 0x105 << 9 << filled(9, 2);
        QTest::newRow("0x207 big cell first") << 0x207 << 6 << QList<int>{0, 2, 2, 2, 2, 2};
        QTest::newRow("automatic 5") << 0x400 << 5 << QList<int>{0, 2, 2, 2, 2};
        QTest::newRow("automatic 3") << 0x400 << 3 << QList<int>{0, 0, 0};
    }
    void streamChoice()
    {
        QFETCH(int, type);
        QFETCH(int, players);
        QFETCH(QList<int>, streams);
        Grid g(QSize(1600, 900), players);
        // Player 1 plays, the others hold a participant without a session.
        g.p(1)->clear();
        const int session = g.p(1)->startPlay(participant(1));
        QVERIFY(session > 0);
        kvfake::Reset();
        if (type == 0x400)
            g.w.setAutoLayout(players);
        else
            g.w.setLayoutType(type);
        QCOMPARE(g.streams(), streams);
        const QList<QStringList> sent = propertyCalls(10);
        QCOMPARE(sent.size(), streams[1] == 2 ? 0 : 1);
        if (!sent.isEmpty())
            QCOMPARE(sent[0].mid(0, 2), (QStringList{"10", QString::number(session)}));
        if (type == 0x400)
            g.w.setAutoLayout(players);
        else
            g.w.setLayoutType(type);
        QCOMPARE(propertyCalls(10).size(), sent.size());
    }

    // Three screens: a participant that the second mirror holds among fewer than 5 players asks
    // for the main stream even in a 9-cell grid; one that no mirror holds keeps the sub stream;
    // a crowded mirror does not lower it.
    void mirrorOnAThirdScreenLowersTheStream()
    {
        Grid g(QSize(1600, 900), 9);
        // Set directly: setScreenCount reconciles with the meeting, which has nobody here.
        g.w.m_nScreenCount = 3;
        QCOMPARE(g.w.screenCount(), 3);
        std::vector<std::unique_ptr<KVMeetingPlayer>> mirror;
        for (int i = 0; i < 3; ++i) {
            mirror.emplace_back(new KVMeetingPlayer);
            mirror.back()->m_userInfo = participant(i == 0 ? 4 : 100 + i);
            g.w.m_lstMirrorPlayers2 << mirror.back().get();
        }
        g.w.setLayoutType(0x105);
        QList<int> expected = filled(9, 2);
        expected[4] = 0;
        QCOMPARE(g.streams(), expected);
        for (int i = 3; i < 5; ++i) {
            mirror.emplace_back(new KVMeetingPlayer);
            mirror.back()->m_userInfo = participant(100 + i);
            g.w.m_lstMirrorPlayers2 << mirror.back().get();
        }
        g.w.setLayoutType(0x105);
        QCOMPARE(g.streams(), filled(9, 2));
        g.w.m_lstMirrorPlayers2.clear();
    }

    // 1000 pixels wide: 4 thumbnails per row; three participants put two thumbnails in the
    // middle and the speaker below them; scrolling stops at both ends.
    void speakerRowCentresAndScrolls()
    {
        Grid g(QSize(1000, 600), 3);
        QSignalSpy changed(&g.w, &KVMeetingLayoutWidget::layoutInfoChanged);
        g.w.setSpeakLayout(3);
        QCOMPARE(g.w.layoutType(), 0x800);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(g.w.speakPerRow(), 4);
        QCOMPARE(g.w.speakItemCount(), 2);
        QCOMPARE(g.p(1)->geometry(), QRect(320, 0, 180, 100));
        QCOMPARE(g.p(2)->geometry(), QRect(500, 0, 180, 100));
        QCOMPARE(g.w.speakRowRect(), QRect(320, 0, 360, 100));
        QCOMPARE(g.p(0)->geometry(), QRect(0, 100, 1000, 500));
        QCOMPARE(g.streams(), (QList<int>{0, 2, 2}));
        g.w.nextSpeakItems();
        QCOMPARE(g.w.speakFirst(), 1);

        Grid many(QSize(1000, 600), 10);
        many.w.setSpeakLayout(10);
        QCOMPARE(many.visible(), range(0, 5));
        many.w.prevSpeakItems();
        QCOMPARE(many.w.speakFirst(), 1);
        for (int i = 0; i < 10; ++i)
            many.w.nextSpeakItems();
        QCOMPARE(many.w.speakFirst(), 6);
        QCOMPARE(many.visible(), (QList<int>{0, 6, 7, 8, 9}));
        QCOMPARE(many.p(6)->geometry(), QRect(140, 0, 180, 100));
        for (int i = 0; i < 10; ++i)
            many.w.prevSpeakItems();
        QCOMPARE(many.w.speakFirst(), 1);
        // Back to the grid it came from.
        many.w.restoreLayout(false);
        QCOMPARE(many.w.layoutType(), 0x400);
        QCOMPARE(many.w.cellsPerPage(), 10);
    }

    // A double click maximises a player and a second one restores the grid, each announced;
    // a resize keeps the maximised player filling the widget.
    void doubleClickMaximisesAndRestores()
    {
        Grid g(QSize(1600, 960), 4, 60);
        g.w.show();
        g.w.setLayoutType(0x104);
        QSignalSpy changed(&g.w, &KVMeetingLayoutWidget::layoutInfoChanged);
        doubleClick(g.p(2));
        QVERIFY(g.w.isItemMax());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(g.visible(), QList<int>{2});
        // The widget less the bar, in its own coordinates (a top-level widget here, away from the
        // screen's corner).
        QCOMPARE(g.p(2)->geometry(), QRect(0, 0, 1600, 900));
        QCOMPARE(g.p(2)->transcodingLevel(), 0);
        g.w.resize(1280, 780);
        QCOMPARE(g.p(2)->geometry(), QRect(0, 0, 1280, 720));
        doubleClick(g.p(2));
        QVERIFY(!g.w.isItemMax());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(g.visible(), range(0, 4));
        QCOMPARE(g.p(3)->geometry(), QRect(640, 360, 640, 360));
    }

    // The floating layout keeps the first player in the widget and hands the others to the
    // strip; restoring takes them back into the grid it came from and empties the strip.
    void floatingLayoutAndBack()
    {
        Grid g(QSize(1600, 960), 4, 60);
        g.w.setLayoutType(0x104);
        QSignalSpy changed(&g.w, &KVMeetingLayoutWidget::layoutInfoChanged);
        QCOMPARE(g.w.setFloatLayout(false), 0);
        QCOMPARE(g.w.layoutType(), 0x801);
        QCOMPARE(changed.count(), 1);
        KVMeetingFloatWidget *strip = g.w.floatWidget();
        QVERIFY(strip && strip->isVisible() && strip->isWindow());
        QCOMPARE(strip->items(), g.w.m_lstPlayers.mid(1));
        QCOMPARE(g.p(1)->parentWidget(), static_cast<QWidget *>(strip));
        QCOMPARE(g.p(0)->geometry(), QRect(0, 0, 1600, 900));
        QCOMPARE(g.p(0)->transcodingLevel(), 0);

        g.w.restoreLayout(true);
        QCOMPARE(g.w.layoutType(), 0x104);
        QVERIFY(!strip->isVisible());
        QVERIFY(strip->items().isEmpty());
        for (KVMeetingPlayer *p : g.w.m_lstPlayers)
            QCOMPARE(p->parentWidget(), static_cast<QWidget *>(&g.w));
        QCOMPARE(g.visible(), range(0, 4));

        // Floating mode: the speaker layout becomes the strip with every player.
        g.w.setFloatMode(true);
        g.w.setSpeakLayout(4);
        QCOMPARE(g.w.layoutType(), 0x801);
        QCOMPARE(strip->items(), g.w.m_lstPlayers);
        g.w.setFloatMode(false);
        g.w.restoreLayout(false);
        QCOMPARE(g.w.layoutType(), 0x104);
        QVERIFY(strip->items().isEmpty());
    }

    // An observer's window keeps no height for the bar in the 16:9 rectangle.
    void observerWindowKeepsNoBarHeight()
    {
        for (const bool observer : {false, true}) {
            KVMeetingWidget meeting(nullptr, observer);
            auto *w = new KVMeetingLayoutWidget(&meeting);
            w->setGeometry(0, 0, 1600, 960);
            auto *bar = new QWidget(w);
            bar->setObjectName(QStringLiteral("widgetBottomTool"));
            bar->resize(1600, 60);
            QCOMPARE(w->calcLayoutRect(4, 4), observer ? QRect(0, 30, 1600, 900) : QRect(0, 0, 1600, 900));
            meeting.hide();
        }
    }

    void focusedPlayerBecomesCurrent()
    {
        Grid g(QSize(800, 450), 3);
        QSignalSpy current(&g.w, &KVMeetingLayoutWidget::currentItemChanged);
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(g.p(2), &in);
        QCOMPARE(current.count(), 1);
        QCOMPARE(current[0][0].toInt(), 2);
        QCOMPARE(g.p(2)->focusPolicy(), Qt::StrongFocus);
    }

    void escapeLeavesFullScreenOnly()
    {
        KVMeetingLayoutWidget w;
        QSignalSpy exit(&w, &KVMeetingLayoutWidget::exitFullScreen);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        w.show();
        QCoreApplication::sendEvent(&w, &esc);
        QCOMPARE(exit.count(), 0);
        w.showFullScreen();
        QCoreApplication::sendEvent(&w, &esc);
        QCOMPARE(exit.count(), 1);
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &other);
        QCOMPARE(exit.count(), 1);
    }

    // Volume is clamped and goes to one player or to all.
    void volumeToOneOrAll()
    {
        Grid g(QSize(800, 450), 3);
        g.w.setVolume(150);
        for (KVMeetingPlayer *p : g.w.m_lstPlayers)
            QCOMPARE(p->volume(), 100);
        g.w.setVolume(-5, 1);
        QCOMPARE(g.p(1)->volume(), 0);
        QCOMPARE(g.p(0)->volume(), 100);
        g.w.setVolume(40, 7);
        QCOMPARE(g.p(2)->volume(), 100);
    }
};

QTEST_MAIN(TstKVMeetingLayout)
#include "tst_kvmeetinglayout.moc"
