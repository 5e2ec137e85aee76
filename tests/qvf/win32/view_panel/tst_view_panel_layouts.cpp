// The panel's layouts, play bar and layout popup on a private Xvfb, in the node the panel boots
// from this program's work root; real pointer input through xdotool. Every layout code as its
// cells (grids above 16 x 16 refused with one line); windows placed on integer edges, insets cut
// out of the window below them (screenshots with drawn pictures); activation, maximise and swap
// with their notices; the look-ups with ids out of range; the play bar's buttons, progress
// control and time tip; the popup's variants of the current family; the shared colours and
// background picture, the title-bar buttons, title text and mute icons.
#include "qvf/win32/view_panel/button_set_active.h"
#include "qvf/win32/view_panel/play_bar_dlg.h"
#include "qvf/win32/view_panel/progress_control.h"
#include "qvf/win32/view_panel/set_layout_on_bar_dlg.h"

#include "panel_work_root.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QBitmap>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <thread>

// After Qt: Xlib's macros clash with its names.
#include "panel_gui_support.h"
#include "support/qvf_test_draw.h"

using namespace paneltest;

namespace {

// Checks the panel's geometry, notices and painting from outside, by asking the X server for
// window places and screen pixels as well as by reading the widgets' own fields. initTestCase()
// boots the node once for the whole process, and after that the tests that need a panel build it
// in the shared m_panel. cleanup() takes that panel and its drawers down after each test function
// or data row. Pictures are drawn from a short-lived thread, and pointer input arrives through the
// X server, so results are waited for rather than read at once. Colours and the background picture
// outlive a panel, so the test that changes them also puts them back.
typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;

// Writes a layout as one comparable string: columns x rows, then left,top,right,bottom per cell in
// grid units, with right and bottom exclusive. Two halves side by side read "2x2 0,0,1,2 1,0,2,2".
// The cell order is part of the text, so a layout with the right cells in the wrong order fails
// too.
std::string CellsText(const CLayoutInfo &layout)
{
    std::string out = std::to_string(layout.m_nColumns) + "x" + std::to_string(layout.m_nRows);
    for (const OrxRect &c : layout.m_listCells)
        out += " " + std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
               std::to_string(c.bottom);
    return out;
}

// Builds the expected text of a plain square grid through CellsText(), row by row from the top
// left. For side 3 it begins "3x3 0,0,1,1 1,0,2,1 2,0,3,1 0,1,1,2".
std::string GridText(int side)
{
    CLayoutInfo grid;
    grid.m_nColumns = grid.m_nRows = side;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            grid.m_listCells.push_back(OrxRect{c, r, c + 1, r + 1});
    return CellsText(grid);
}

// The X window a render window sits in, and its place there.
struct XPlace {
    // Stays 0 when the place could not be read, which matches no real window in a comparison.
    Window parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Asks the server over a connection of its own, so it sees only what the server has already
// processed. Call Settle() after a change before relying on the answer.
XPlace LookUp(OrxHwnd window)
{
    XPlace place;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return place;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, static_cast<Window>(window), &a)) {
        // X gives the position relative to the parent window, not to the screen.
        place.x = a.x;
        place.y = a.y;
        place.width = a.width;
        place.height = a.height;
        Window root = 0, *children = nullptr;
        unsigned n = 0;
        // Only the parent is wanted, but Xlib allocates the list of children as well and the
        // caller must free it. The list is null for a window without children.
        XQueryTree(d, static_cast<Window>(window), &root, &place.parent, &children, &n);
        if (children)
            XFree(children);
    }
    XCloseDisplay(d);
    return place;
}

} // namespace

class TstViewPanelLayouts : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    // The panel under test with its recording host. A test builds it with Make(), and cleanup()
    // resets it, so no window ids, sessions or notes carry over to the next test.
    PanelHost m_panel;
    // One drawer per window id, made on the first Draw() for that id and kept for later pictures.
    // A drawer is bound to the window handle it was initialised with, so it must not be reused for
    // another panel.
    std::map<int, std::unique_ptr<CGDIDraw>> m_drawers;

    CPanelWnd *Panel() { return m_panel.Panel(); }
    CPlayerWnd *Player(int id) { return m_panel.Player(id); }

    // A picture of one colour drawn into the window of the id until it shows there.
    bool Draw(int id, uint8_t y, uint8_t u, uint8_t v)
    {
        // The id is a window id, not a position on the panel; the two differ after a swap.
        CPlayerWnd *player = Player(id);
        // A negative session means that the window is not in use. It then gets 100 + id, so
        // windows drawn into side by side have different sessions.
        if (player->m_nSessionID < 0)
            Panel()->SetWndSession(id, 100 + id);
        // The drawer is initialised with this window, so the server must first report a client
        // area with some width. The wait also keeps the event loop running while that happens.
        if (!QTest::qWaitFor([&] {
                OrxRect r;
                return orxwin::GetClientRect(player->GetSafeHwnd(), &r) && r.right > 0;
            }, 10000))
            return false;
        // The first round may have to create the drawer; the second draws again through the same
        // drawer, after the window has shown a picture and settled.
        for (int round = 0; round < 2; ++round) {
            // operator[] puts an empty pointer into the map for a new id. The reference lets the
            // thread below fill that very slot.
            std::unique_ptr<CGDIDraw> &draw = m_drawers[id];
            const HWND window = player->GetSafeHwnd();
            bool drawn = false;
            // The drawing happens off the GUI thread. The captures by reference are sound only
            // because the thread is joined before any of these locals goes out of scope.
            std::thread drawer([&] {
                if (!draw) {
                    draw.reset(new CGDIDraw);
                    draw->Init(window);
                    draw->SetStretchType(DRAW_STRETCH_FILL);
                }
                // All pixels have the same Y, U and V, and the stretch type fills the window, so
                // any point inside it can be sampled for the colour.
                FramePtr frame(qvftest::MakeDrawFrame(PIC_I420, 320, 240, y, u, v));
                drawn = draw->DoDraw(frame.get());
            });
            // The GUI thread is blocked here and handles no events until the drawing returns.
            drawer.join();
            // The wait runs the event loop, which the join above held up, so that the window can
            // take note of the picture.
            if (!drawn || !QTest::qWaitFor([&] { return player->Render().IsShown(); }, 10000))
                return false;
            Settle();
        }
        return true;
    }

    // The host's notes of the given kinds, in the order they came. Other messages are left out, so
    // a test can compare a whole sequence exactly. lParam is not included; tests read it through
    // the host's Of().
    std::vector<std::pair<UINT, WPARAM>> HostNotes(std::initializer_list<UINT> msgs)
    {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (const auto &n : m_panel.host->notes)
            if (std::find(msgs.begin(), msgs.end(), n.msg) != msgs.end())
                out.emplace_back(n.msg, n.wParam);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cwd.isValid());
        // Relative paths lead into the temporary directory from here on; the background picture
        // test writes its image/bg.png there.
        QDir::setCurrent(m_cwd.path());
        // A view on the stack is enough for booting: m_bInit is static, so the result is still
        // there for the panels made after this one is destroyed.
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
        // Asking for the pointer's place changes nothing, and a missing tool fails here, before
        // any test. Qt Test runs no test function when initTestCase() fails.
        QVERIFY2(Xdo({"getmouselocation"}), "xdotool is needed");
    }

    // Qt Test calls this after each test function and each data row, also after a failed one.
    void cleanup()
    {
        // The drawers go first because they hold handles of windows that the reset below destroys.
        m_drawers.clear();
        m_panel.Reset();
        // Parks the pointer near the bottom right corner of the 1920 x 1080 screen, so that the
        // next test does not begin with it where the last click or drag left it.
        MoveTo(QPoint(1900, 1060));
        Settle();
    }

    // The low byte of a code is the number of windows and the second byte the variant: 771 is
    // 0x303, variant 3 for three windows. Codes without a special arrangement become the smallest
    // square grid that holds them. An empty cells column stands for a code that is refused.
    void everyLayoutCodeGivesItsCells_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("cells");
        auto row = [](int code, const std::string &cells) {
            QTest::newRow(std::to_string(code).c_str()) << code << QString::fromStdString(cells);
        };
        row(1, "1x1 0,0,1,1");
        row(2, "2x2 0,0,1,2 1,0,2,2");
        // The first cell covers the whole 6 x 6 grid and the second lies on top of it, one unit
        // wide and high at the bottom left: a picture in picture.
        row(258, "6x6 0,0,6,6 0,5,1,6");
        row(514, "6x6 0,0,6,6 5,5,6,6");
        row(3, "3x2 0,0,2,2 2,0,3,1 2,1,3,2");
        row(259, "3x2 0,0,1,1 0,1,1,2 1,0,3,2");
        row(515, "2x3 0,0,2,2 0,2,1,3 1,2,2,3");
        row(771, "2x3 0,0,1,1 1,0,2,1 0,1,2,3");
        row(1027, "6x6 0,0,6,6 0,5,1,6 5,5,6,6");
        row(4, "2x2 0,0,1,1 1,0,2,1 0,1,1,2 1,1,2,2");
        row(260, "4x3 0,0,3,3 3,0,4,1 3,1,4,2 3,2,4,3");
        row(5, "5x4 0,0,4,4 4,0,5,1 4,1,5,2 4,2,5,3 4,3,5,4");
        row(6, "3x3 0,0,2,2 2,0,3,1 2,1,3,2 0,2,1,3 1,2,2,3 2,2,3,3");
        row(262, "4x3 0,0,2,2 2,0,4,2 0,2,1,3 1,2,2,3 2,2,3,3 3,2,4,3");
        // Seven windows get the same eight cells as code 8, so the number of cells can be greater
        // than the number in the code.
        row(7, "4x4 0,0,3,3 3,0,4,1 3,1,4,2 3,2,4,3 0,3,1,4 1,3,2,4 2,3,3,4 3,3,4,4");
        row(8, "4x4 0,0,3,3 3,0,4,1 3,1,4,2 3,2,4,3 0,3,1,4 1,3,2,4 2,3,3,4 3,3,4,4");
        row(9, GridText(3));
        row(265, "4x3 0,0,2,2 2,0,3,1 3,0,4,1 2,1,3,2 3,1,4,2 0,2,1,3 1,2,2,3 2,2,3,3 3,2,4,3");
        // Ten windows do not fit into 3 x 3, so the grid is 4 x 4 with 16 cells.
        row(10, GridText(4));
        row(16, GridText(4));
        row(25, GridText(5));
        // The low byte is 0 here, so the whole value counts as the number of windows. 16 x 16 is
        // the largest grid accepted.
        row(256, GridText(16));
        row(257, "1x1 0,0,1,1");  // low byte 1: the one-window layout
        row(0x70001, "1x1 0,0,1,1");  // bits above the second byte do not count
        // Codes below 1 are refused without a log line, unlike the two large ones below.
        row(0, "");
        row(-3, "");
        // The square root of 512 is about 22.6, so a side of 23 would be needed.
        row(512, "");    // 23 x 23
        row(65535, "");  // 256 x 256
    }

    // Each row starts from layout 4, so a refused code shows as four windows still in place and an
    // accepted one as the cells of its row.
    void everyLayoutCodeGivesItsCells()
    {
        QFETCH(int, code);
        QFETCH(QString, cells);
        QVERIFY(m_panel.Make(640, 480, 4));
        // Created after the panel, so lines logged while the panel was being made cannot count for
        // or against the code under test.
        orxtest::LogCapture log;
        m_panel.view->SetLayout(code);
        Settle();
        if (cells.isEmpty()) {
            // Nothing changes: still the four windows of layout 4.
            QCOMPARE(m_panel.view->GetLayout(), 4);
            QCOMPARE(Panel()->PlayerCount(), 4);
            const bool refused = log.Lines().find("needs a grid above 16 x 16 windows") != std::string::npos;
            // Only a code of 1 or more that needs too large a grid leaves the line; 0 and -3 must
            // leave none.
            QCOMPARE(refused, code >= 1);
            return;
        }
        QCOMPARE(QString::fromStdString(CellsText(m_panel.view->GetLayoutInfo())), cells);
        const int count = m_panel.view->GetLayout();
        // Windows are added when a layout needs them but not removed when it needs fewer. Going
        // from layout 4 to code 1 keeps four windows, with ids 1 to 3 hidden.
        QCOMPARE(Panel()->PlayerCount(), std::max(4, count));
        for (int id = 0; id < Panel()->PlayerCount(); ++id)
            QCOMPARE(Player(id)->isVisible(), id < count);
        QVERIFY(log.Lines().find("WARNING") == std::string::npos);
    }

    void aLayoutRecordAboveTheLimitIsRefused()
    {
        QVERIFY(m_panel.Make(640, 480, 4));
        orxtest::LogCapture log;
        CLayoutInfo huge;
        // 17 x 17 makes 289 cells. They are all the same cell, because it is their number that
        // must be refused, whatever their places.
        huge.m_nColumns = huge.m_nRows = 17;
        huge.m_listCells.assign(17 * 17, OrxRect{0, 0, 1, 1});
        m_panel.view->SetLayoutInfo(huge);
        // The refusal leaves the layout as a whole untouched; no part of the record is taken over.
        QCOMPARE(m_panel.view->GetLayout(), 4);
        QCOMPARE(Panel()->PlayerCount(), 4);
        QVERIFY(log.Lines().find("289 cells are above 256 windows") != std::string::npos);
        // 256 cells are taken.
        huge.m_nColumns = huge.m_nRows = 16;
        huge.m_listCells.resize(256);
        m_panel.view->SetLayoutInfo(huge);
        QCOMPARE(m_panel.view->GetLayout(), 256);
    }

    void insetsAreCutOutOfTheWindowBelowThem()
    {
        // 800 / 6 is 133.3, cut to a width of 133, and five sixths of 600 is 500, which leaves a
        // height of 100. These are the inset's numbers below.
        QVERIFY(m_panel.Make(800, 600, 258));
        QVERIFY(Draw(0, 81, 90, 240));   // red, the large window
        QVERIFY(Draw(1, 145, 54, 34));   // green, the inset at the bottom left
        // The inset: one unit of six at the bottom left.
        QCOMPARE(Player(1)->geometry(), QRect(0, 500, 133, 100));
        // The mask is in the large window's own coordinates. That window starts at the panel's
        // origin, so the hole has the same numbers as the inset's geometry.
        QCOMPARE(Player(0)->mask(), QRegion(Player(0)->rect()) - QRegion(0, 500, 133, 100));
        Screenshot("view_panel_layout_258.png");
        QVERIFY(Near(ScreenPixel(m_panel.Global(0, QPoint(400, 300))), qRgb(255, 0, 0)));
        QVERIFY(Near(ScreenPixel(m_panel.Global(1, QPoint(60, 50))), qRgb(0, 255, 0), 60));
        m_panel.view->SetLayout(16);
        Settle();
        // Qt returns an empty region for a widget without a mask, so this means that the window is
        // whole again, not that nothing of it shows.
        QVERIFY(Player(0)->mask().isEmpty());
        Screenshot("view_panel_layout_16.png");
    }

    void windowsSitOnIntegerEdgesAndHiddenActiveWindowsHandOver()
    {
        // 1001 does not divide by four: the edges at 250.25, 500.5 and 750.75 are cut to 250, 500
        // and 750, and the last column takes the rest, 251 pixels.
        QVERIFY(m_panel.Make(1001, 600, 16));
        Panel()->SetWndSession(3, 9);  // a render window in use, to read its place on the server
        Settle();
        std::vector<int> edges;
        for (int col = 0; col < 4; ++col)
            edges.push_back(Player(col)->geometry().left());
        // The right edge of the last column closes the list. left + width is used because
        // QRect::right() is one less than the edge.
        edges.push_back(Player(3)->geometry().left() + Player(3)->geometry().width());
        QCOMPARE(edges, (std::vector<int>{0, 250, 500, 750, 1001}));
        // The render window covers the cell less its border, in the panel's top-level.
        const XPlace place = LookUp(Player(3)->GetSafeHwnd());
        // The parent is the host's X window, since the panel is a child widget there and the
        // render windows sit directly in the top-level.
        QCOMPARE(place.parent, static_cast<Window>(m_panel.host->winId()));
        // The cell starts at 750 and is 251 wide. A border of one pixel on both sides gives x 751
        // and width 249.
        QCOMPARE(place.x, 751);
        QCOMPARE(place.width, 249);
        // A hidden active window hands the activation to position 0.
        m_panel.view->SetLayout(9);
        m_panel.view->SetActiveWndID(5);
        Settle();
        // Drops the notes of the two calls above, so the comparison below sees only what the
        // change to one window causes.
        m_panel.host->notes.clear();
        m_panel.view->SetLayout(1);
        Settle();
        // Comparing the whole list also proves that the hand-over is announced once only.
        QCOMPARE(HostNotes({WM_PANEL_ACTIVE_WND}), (std::vector<std::pair<UINT, WPARAM>>{{WM_PANEL_ACTIVE_WND, 0}}));
        QCOMPARE(m_panel.host->Of(WM_PANEL_ACTIVE_WND)[0].lParam, LPARAM(0));
        for (int id = 1; id < 9; ++id)
            QVERIFY(!Player(id)->isVisible());
        QCOMPARE(m_panel.view->GetActiveWndID(), 0);
        // A layout applied while a window is maximised restores it first.
        m_panel.view->SetLayout(4);
        m_panel.view->SetMaximizeWndID(2, true);
        Settle();
        // The maximise notice itself is dropped here, so the first note below has to come from the
        // layout change.
        m_panel.host->notes.clear();
        m_panel.view->SetLayout(9);
        Settle();
        QVERIFY(!m_panel.host->notes.empty());
        // The restore has to be the first note of all, ahead of anything the new layout reports.
        // lParam is 0 for a restore and 1 for a maximise.
        QCOMPARE(m_panel.host->notes[0].msg, UINT(WM_PANEL_MAXIMIZE_WND));
        QCOMPARE(m_panel.host->notes[0].wParam, WPARAM(2));
        QCOMPARE(m_panel.host->notes[0].lParam, LPARAM(0));
    }

    void activateMaximiseAndSwapNotifyTheHost()
    {
        QVERIFY(m_panel.Make(800, 600, 4));
        m_panel.host->notes.clear();
        m_panel.view->SetActiveWndID(1);
        m_panel.view->SetMaximizeWndID(1, true);
        Settle();
        // Maximised: only that window shows, over the whole area.
        QVERIFY(Player(1)->isVisible() && !Player(0)->isVisible());
        QCOMPARE(Player(1)->geometry(), QRect(0, 0, 800, 600));
        m_panel.view->SetMaximizeWndID(1, false);
        // Positions 1 and 2 trade places: window 1 goes from the top right to the bottom left
        // cell, which starts at 0,300 and measures 400 x 300.
        m_panel.view->SwapPlayerWndByScreenID(1, 2);
        Settle();
        QVERIFY(Player(0)->isVisible());
        QCOMPARE(Player(1)->geometry(), QRect(0, 300, 400, 300));
        // The order counts as well. The swap first reports an activation with 2 and then itself,
        // with the two swapped numbers in wParam and lParam.
        QCOMPARE(HostNotes({WM_PANEL_ACTIVE_WND, WM_PANEL_MAXIMIZE_WND, WM_PANEL_SWAP_WND}),
                 (std::vector<std::pair<UINT, WPARAM>>{{WM_PANEL_ACTIVE_WND, 1},
                                                       {WM_PANEL_MAXIMIZE_WND, 1},
                                                       {WM_PANEL_MAXIMIZE_WND, 1},
                                                       {WM_PANEL_ACTIVE_WND, 2},
                                                       {WM_PANEL_SWAP_WND, 1}}));
        const auto maximise = m_panel.host->Of(WM_PANEL_MAXIMIZE_WND);
        QCOMPARE(maximise[0].lParam, LPARAM(1));
        QCOMPARE(maximise[1].lParam, LPARAM(0));
        QCOMPARE(m_panel.host->Of(WM_PANEL_SWAP_WND)[0].lParam, LPARAM(2));
        // Nothing: a position beyond the cells, a swap of one id with itself, ids out of range.
        m_panel.view->SetLayout(2);
        Settle();
        m_panel.host->notes.clear();
        // Layout 2 has only positions 0 and 1. Window 3 still exists from layout 4 but is hidden,
        // so the cells, not the number of windows, set the limit here.
        m_panel.view->SetMaximizeWndID(3, true);
        m_panel.view->SwapPlayerWndByWinID(2, 2);
        m_panel.view->SwapPlayerWndByWinID(-1, 2);
        m_panel.view->SwapPlayerWndByScreenID(0, 4);
        m_panel.view->SetActiveWndID(9);
        Settle();
        QVERIFY(HostNotes({WM_PANEL_ACTIVE_WND, WM_PANEL_MAXIMIZE_WND, WM_PANEL_SWAP_WND}).empty());
        QVERIFY(!m_panel.view->StopPlayByWinID(1));  // no session
    }

    void swappingIntoPictureInPictureMovesTheHole()
    {
        QVERIFY(m_panel.Make(800, 600, 4));
        m_panel.view->SetLayout(258);
        Settle();
        QVERIFY(!Player(0)->mask().isEmpty());
        // Position 3 lies beyond the two cells of this layout, so a hidden window is swapped in
        // and window 0 becomes hidden.
        m_panel.view->SwapPlayerWndByScreenID(0, 3);
        Settle();
        // Window 3 is the large one now, with the hole; window 0 is whole again.
        QCOMPARE(m_panel.view->GetWinIDByScreenID(0), 3);
        QCOMPARE(m_panel.view->GetScreenIDByWinID(0), 3);
        QVERIFY(!Player(3)->mask().isEmpty());
        QVERIFY(Player(0)->mask().isEmpty());
    }

    void lookUpsAnswerOutOfRangeValues()
    {
        QVERIFY(m_panel.Make(800, 600, 4));
        Panel()->SetWndSession(2, 17);
        // Makes ids and positions differ: window 2 is at position 1 and window 1 at position 2.
        // Without the swap, an answer that confused the two would still pass.
        m_panel.view->SwapPlayerWndByScreenID(1, 2);
        struct Row {
            const char *name;
            int got;
            int want;
        };
        // All answers are collected before the first is checked. An id, position or session that
        // does not exist gives -1.
        const std::vector<Row> rows = {
            {"window at position 1", m_panel.view->GetWinIDByScreenID(1), 2},
            {"window at position -1", m_panel.view->GetWinIDByScreenID(-1), -1},
            {"window at position 4", m_panel.view->GetWinIDByScreenID(4), -1},
            {"position of window 2", m_panel.view->GetScreenIDByWinID(2), 1},
            {"position of window 4", m_panel.view->GetScreenIDByWinID(4), -1},
            {"position of window -7", m_panel.view->GetScreenIDByWinID(-7), -1},
            {"window of session 17", m_panel.view->GetWinIDBySessionID(17), 2},
            {"window of session 18", m_panel.view->GetWinIDBySessionID(18), -1},
            {"session of window 2", m_panel.view->GetSessionIDByWinID(2), 17},
            {"session of window 9", m_panel.view->GetSessionIDByWinID(9), -1},
        };
        for (const Row &row : rows)
            QVERIFY2(row.got == row.want, row.name);
    }

    // The colours and the background picture are the process's: another panel paints with them
    // at its next repaint, the caller's windows at once; the active border without an active
    // window repaints nothing; a picture that does not load leaves none.
    void theAppearanceSettersChangeEveryPanelAndRepaintTheCallers()
    {
        QVERIFY(m_panel.Make(640, 480, 4));
        PanelHost other;
        QVERIFY(other.Make(320, 240, 1));
        // Moves the second panel clear of the first, as the checks read pixels from the screen and
        // a covered window would show the other's colour.
        other.host->move(760, 40);
        Settle();
        const QPoint mine = Player(1)->mapToGlobal(QPoint(100, 100));
        const QPoint theirs = other.Player(0)->mapToGlobal(QPoint(100, 100));
        QVERIFY(Near(ScreenPixel(mine), 0x646464, 8) && Near(ScreenPixel(theirs), 0x646464, 8));

        // A COLORREF keeps red in its lowest byte, the other way round from QRgb, so 0x0000E0
        // appears as 0xE00000 on the screen.
        m_panel.view->SetPlayerBackgroundColor(0x0000E0);  // COLORREF: red
        Settle();
        QVERIFY(Near(ScreenPixel(mine), 0xE00000, 8));
        QVERIFY(Near(ScreenPixel(theirs), 0x646464, 8));
        // The new colour is already in force for this panel; it only lacked a repaint.
        other.Player(0)->update();
        Settle();
        QVERIFY(Near(ScreenPixel(theirs), 0xE00000, 8));
        Screenshot("view_panel_appearance_background.png");

        // Window 0 is active (light border); without an active window nothing repaints.
        const QPoint border = Player(0)->mapToGlobal(QPoint(0, 50));
        QVERIFY(Near(ScreenPixel(border), 0xC8C8C8, 8));
        // Set directly in the field, so that window 0 itself is not told and still paints itself
        // with the active border.
        Panel()->m_nActiveWndID = -1;
        m_panel.view->SetActivePlayerBorderColor(0x00E000);
        Settle();
        QVERIFY(Near(ScreenPixel(border), 0xC8C8C8, 8));
        // Shows that the colour had been stored above although nothing was repainted.
        Player(0)->update();
        Settle();
        QVERIFY(Near(ScreenPixel(border), 0x00E000, 8));
        Panel()->m_nActiveWndID = 0;
        // Sets the process-wide colour back, as later panels would otherwise be painted with it.
        m_panel.view->SetActivePlayerBorderColor(0xC8C8C8);
        QVERIFY(Near(ScreenPixel(Player(1)->mapToGlobal(QPoint(0, 50))), 0x000000, 8));
        m_panel.view->SetPlayerBorderColor(0xE0E0E0);
        Settle();
        QVERIFY(Near(ScreenPixel(Player(1)->mapToGlobal(QPoint(0, 50))), 0xE0E0E0, 8));
        m_panel.view->SetPlayerBorderColor(0x000000);

        // The background picture, then none once its file is gone.
        QVERIFY(QDir().mkpath("image"));
        QImage blue(64, 64, QImage::Format_RGB32);
        blue.fill(QColor(0x20, 0x40, 0xE0));
        QVERIFY(blue.save("image/bg.png"));
        m_panel.view->RefreshBgPic();
        Settle();
        QVERIFY(Near(ScreenPixel(mine), 0x2040E0, 8));
        QVERIFY(QFile::remove("image/bg.png"));
        // With the file gone, the windows fall back to the background colour set earlier, the red
        // and not the original grey.
        m_panel.view->RefreshBgPic();
        Settle();
        QVERIFY(Near(ScreenPixel(mine), 0xE00000, 8));
        m_panel.view->SetPlayerBackgroundColor(0x646464);
        // cleanup() resets only m_panel, so the second panel is closed here.
        other.Reset();
    }

    // The volume button off every window and off the windows made later; the title text and the
    // mute icons of one window; ids out of range change nothing.
    void titleBarButtonsTextAndMute()
    {
        QVERIFY(m_panel.Make(640, 480, 4));
        // -1 stands for all windows, and also settles which buttons the windows made later will
        // get.
        m_panel.view->ShowPlayerTitleBarButton(-1, 5, false);
        for (int id = 0; id < 4; ++id)
            QVERIFY(!Player(id)->m_TitleBar.m_mapVisible[5]);
        QVERIFY(Player(0)->m_TitleBar.m_mapVisible[1]);
        m_panel.view->SetLayout(9);
        QCOMPARE(Panel()->PlayerCount(), 9);
        // A window made later lacks the button altogether, while the older windows keep it hidden.
        // count() is used because operator[] on the map would insert the missing entry.
        QCOMPARE(Player(8)->m_TitleBar.m_mapCommand.count(5), size_t(0));
        QCOMPARE(Player(8)->m_TitleBar.m_mapCommand.count(1), size_t(1));
        // One window's button; one it does not have is ignored.
        m_panel.view->ShowPlayerTitleBarButton(2, 1, false);
        m_panel.view->ShowPlayerTitleBarButton(8, 5, true);
        QVERIFY(!Player(2)->m_TitleBar.m_mapVisible[1] && Player(3)->m_TitleBar.m_mapVisible[1]);
        QCOMPARE(Player(8)->m_TitleBar.m_mapVisible.count(5), size_t(0));
        m_panel.view->ShowPlayerTitleBarButton(-1, 5, true);

        Panel()->SetWndTitleText(1, "Court 3");
        QCOMPARE(Player(1)->m_TitleBar.m_strTitle, QString("Court 3"));
        Panel()->SetWndMute(1, true);
        QVERIFY(Player(1)->m_bMute);
        // Kept for comparison with the icon after unmuting, which must also match that of window
        // 2, which was never muted.
        const HICON muted = Player(1)->m_TitleBar.m_mapIcon1[5];
        Panel()->SetWndMute(1, false);
        QVERIFY(!Player(1)->m_bMute);
        QVERIFY(Player(1)->m_TitleBar.m_mapIcon1[5] != muted);
        QCOMPARE(Player(1)->m_TitleBar.m_mapIcon1[5], Player(2)->m_TitleBar.m_mapIcon1[5]);
        // There are nine windows, so 9 is the first id past the end. The calls only have to return
        // without harm.
        for (int bad : {-1, 9, 100}) {
            Panel()->SetWndTitleText(bad, "x");
            Panel()->SetWndMute(bad, true);
        }
    }

    void thePlayBarPlacesItsButtonsAndReportsFinishedClicks()
    {
        QVERIFY(m_panel.Make(600, 300, 1));
        // Hiding a bar that was never shown must not create one.
        m_panel.view->ShowPlayBar(false);
        QVERIFY(!Panel()->PlayBar());
        m_panel.view->ShowPlayBar(true);
        CPlayBarDlg *bar = Panel()->PlayBar();
        m_panel.view->ShowPlayBar(true);
        QCOMPARE(Panel()->PlayBar(), bar);
        Settle();
        QCOMPARE(bar->geometry(), QRect(0, 276, 600, 24));
        QCOMPARE(Player(0)->geometry(), QRect(0, 0, 600, 276));
        const int y = (24 - 20) / 2;
        // The buttons are placed from the right: 600 - 4 - 22 = 574, and each further one is 22 +
        // 4 = 26 pixels to the left.
        QCOMPARE(bar->m_mapButtonRect[1], QRect(574, y, 22, 20));
        QCOMPARE(bar->m_mapButtonRect[2], QRect(548, y, 22, 20));
        QCOMPARE(bar->m_mapButtonRect[3], QRect(522, y, 22, 20));
        QCOMPARE(bar->m_mapButtonRect[4], QRect(496, y, 22, 20));
        QCOMPARE(bar->Progress()->geometry(), QRect(2, 2, 488, 20));
        // Button 2 hidden: 3 and 4 move right, the progress control widens by 26.
        m_panel.view->ShowPlayBarBtn(2, false);
        QCOMPARE(bar->m_mapButtonRect[3], QRect(548, y, 22, 20));
        QCOMPARE(bar->m_mapButtonRect[4], QRect(522, y, 22, 20));
        QCOMPARE(bar->Progress()->width(), 514);
        m_panel.view->ShowPlayBarBtn(2, true);
        Screenshot("view_panel_play_bar.png");
        // Pressed and released elsewhere: nothing. The pause button asks and waits for the answer.
        const QPoint pause = bar->mapToGlobal(bar->m_mapButtonRect[3].center());
        Panel()->m_vecChildMsgs.clear();
        // The press is at x 532 on the pause button and the release at 472, over the progress
        // control. Neither a pause nor a seek may come of it.
        QVERIFY(Drag(pause, pause - QPoint(60, 0)));
        Settle();
        QVERIFY(Panel()->m_vecChildMsgs.empty());
        QVERIFY(Click(pause));
        // The click travels through the X server, so the message arrives some time later and is
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(1), 10000);
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_nMsg, UINT(CPlayBarDlg::WM_PLAYBAR_PAUSE));
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_wParam, WPARAM(1));
        // The click only asks. The bar changes its state when SetPauseState() brings the answer,
        // and from then on a click asks for the opposite, wParam 0.
        QVERIFY(!bar->m_bPaused);
        bar->SetPauseState(true);
        Panel()->m_vecChildMsgs.clear();
        QVERIFY(Click(pause + QPoint(1, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(1), 10000);
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_wParam, WPARAM(0));
        // While the host drives the playback, a pause click asks the host.
        RecordingWnd *host = m_panel.host.get();
        Panel()->SetMultiFileUpdateProcess(true);
        QVERIFY(Click(pause));
        QTRY_COMPARE_WITH_TIMEOUT(host->Of(WM_PANEL_PAUSE_REQUEST).size(), size_t(1), 10000);
        QCOMPARE(host->Of(WM_PANEL_PAUSE_REQUEST)[0].wParam, WPARAM(1));
        Panel()->SetMultiFileUpdateProcess(false);
        // Stretch: the type of every session and of later plays.
        QCOMPARE(Panel()->m_KvPlayer.StretchType(), 1);
        QVERIFY(Click(bar->mapToGlobal(bar->m_mapButtonRect[2].center())));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_KvPlayer.StretchType(), 0, 10000);
        QCOMPARE(bar->m_nStretchType, 0);
        // Full screen and back through the bar's first button.
        QVERIFY(Click(bar->mapToGlobal(bar->m_mapButtonRect[1].center())));
        QTRY_VERIFY_WITH_TIMEOUT(Panel()->IsFullScreen(), 10000);
        Settle();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(Panel()->frameGeometry(), screen);
        // The bar follows the panel's new size: on a screen 1080 high it starts at 1056.
        QCOMPARE(bar->mapToGlobal(QPoint(0, 0)), QPoint(0, screen.height() - 24));
        Screenshot("view_panel_play_bar_full_screen.png");
        QVERIFY(Click(bar->mapToGlobal(bar->m_mapButtonRect[1].center())));
        QTRY_VERIFY_WITH_TIMEOUT(!Panel()->IsFullScreen(), 10000);
        Settle();
        QCOMPARE(Panel()->parentWidget(), static_cast<QWidget *>(host));
        QCOMPARE(bar->geometry(), QRect(0, 276, 600, 24));
    }

    void theProgressControlSeeksOnReleaseOnly()
    {
        QVERIFY(m_panel.Make(600, 300, 1));
        m_panel.view->ShowPlayBar(true);
        Settle();
        CPlayBarDlg *bar = Panel()->PlayBar();
        CProgressControl *progress = bar->Progress();
        const QRect track = progress->TrackRect();
        // Turns an x inside the control into a screen point at mid-height of the track. Values
        // below 0 or above the width give points outside the control.
        auto at = [&](int x) { return progress->mapToGlobal(QPoint(x, track.center().y())); };
        // Total 0: no played part, no position from a press, no seek.
        bar->SetProgress(0, 0);
        Panel()->m_vecChildMsgs.clear();
        QVERIFY(Drag(at(track.left() + 100), at(track.left() + 150)));
        Settle();
        QCOMPARE(progress->m_dPos, 0.0);
        QVERIFY(Panel()->m_vecChildMsgs.empty());
        // Released left of the track: 0; right of it: the total.
        bar->SetProgress(7200, 3725.9);
        // The fraction is cut off, not rounded: 3725 seconds are 1 hour, 2 minutes and 5 seconds.
        QCOMPARE(CProgressControl::TimeText(int(progress->m_dPos)) + " / " + CProgressControl::TimeText(7200),
                 QStringLiteral("01:02:05 / 02:00:00"));
        // The drag starts on the track and ends 40 pixels left of the control, so the position has
        // to be limited to 0.
        QVERIFY(Drag(at(track.left() + 50), QPoint(at(0).x() - 40, at(0).y())));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(1), 10000);
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_nMsg, UINT(CProgressControl::WM_PROGRESS_SEEK));
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_wParam, WPARAM(0));
        QVERIFY(Drag(at(track.left() + 50), at(progress->width() + 30)));
        // The messages are not cleared between the drags, so the expected size grows by one with
        // each release.
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(2), 10000);
        QCOMPARE(Panel()->m_vecChildMsgs[1].m_wParam, WPARAM(7200));
        // While the user drags, the panel's progress does not move the thumb.
        QVERIFY(Press(at(track.left() + track.width() / 2)));
        Settle();
        QVERIFY(progress->m_bDragging);
        const double held = progress->m_dPos;
        // Without the guard, this playback update would pull the thumb to second 10 under the
        // user's pointer.
        bar->SetProgress(7200, 10);
        QCOMPARE(progress->m_dPos, held);
        QVERIFY(MoveTo(at(track.left() + track.width() / 4)));
        QTRY_VERIFY_WITH_TIMEOUT(progress->m_Tip.isVisible(), 10000);
        QVERIFY(Release(at(track.left() + track.width() / 4)));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(3), 10000);
        QVERIFY(!progress->m_Tip.isVisible());
        // While the host drives the playback, a seek asks the host for the second.
        Panel()->SetMultiFileUpdateProcess(true);
        QVERIFY(Drag(at(track.left() + 50), at(progress->width() + 30)));
        QTRY_COMPARE_WITH_TIMEOUT(m_panel.host->Of(WM_PANEL_SEEK_REQUEST).size(), size_t(1), 10000);
        QCOMPARE(m_panel.host->Of(WM_PANEL_SEEK_REQUEST)[0].wParam, WPARAM(7200));
    }

    void theTimeTipStaysOnItsScreen()
    {
        CTipToolCtrl tip;
        // An empty text is turned down before a window is made for the tip.
        QCOMPARE(tip.ShowTip(QString(), QPoint(100, 100)), -1);
        QVERIFY(!tip.IsWindow());
        QCOMPARE(tip.ShowTip("00:01:00", QPoint(10, 300)), 0);
        // The tip is 53 wide and centred: 10 - 26 would be -16, so it is held at 0. It starts 26
        // pixels above the given point.
        QCOMPARE(tip.geometry(), QRect(0, 274, 53, 16));
        QCOMPARE(tip.ShowTip("00:01:00", QPoint(1910, 300)), 0);
        // Centred it would reach from 1884 to 1937, past the edge at 1920, so it is moved left to
        // end there.
        QCOMPARE(tip.geometry(), QRect(1920 - 53, 274, 53, 16));
        QCOMPARE(tip.ShowTip("00:01:00", QPoint(500, 300)), 0);
        QCOMPARE(tip.geometry(), QRect(474, 274, 53, 16));
        tip.HideTip();
        QVERIFY(!tip.isVisible());
    }

    void theLayoutPopupShowsTheCurrentFamily()
    {
        QVERIFY(m_panel.Make(600, 400, 1));
        m_panel.view->ShowPlayBar(true);
        Settle();
        CPlayBarDlg *bar = Panel()->PlayBar();
        CSetLayOutOnBarDlg *popup = bar->LayoutPopup();
        m_panel.view->SetLayout(259);
        std::vector<int> codes, states;
        // The popup's content follows the layout even while it is closed, so it can be read
        // without opening it.
        for (const auto &e : popup->Shown()) {
            codes.push_back(e.m_nCode);
            states.push_back(e.m_pButton->m_nState);
        }
        QCOMPARE(codes, (std::vector<int>{3, 259, 515, 771, 1027}));
        // State 0 marks the button of the current layout, here 259, and 1 the others.
        QCOMPARE(states, (std::vector<int>{1, 0, 1, 1, 1}));
        QCOMPARE(bar->m_nPopupButtonCount, 5);
        // These two layouts have no variants to choose from, so the popup is left without buttons.
        for (int code : {7, 16}) {
            m_panel.view->SetLayout(code);
            QCOMPARE(popup->ShownCount(), 0);
            QCOMPARE(bar->m_nPopupButtonCount, 0);
        }
        // Opened by the layout button, above it; one button per variant in a column.
        m_panel.view->SetLayout(3);
        const QPoint layoutButton = bar->mapToGlobal(bar->m_mapButtonRect[4].center());
        QVERIFY(Click(layoutButton));
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        // 22 pixels per variant. The third button therefore starts at 2 x 22 + 2 = 46.
        QCOMPARE(popup->height(), 22 * 5);
        QCOMPARE(popup->Shown()[2].m_pButton->geometry(), QRect(1, 46, 20, 20));
        Settle();
        Screenshot("view_panel_layout_popup.png");
        // The selected variant reports nothing; another one its code.
        Panel()->m_vecChildMsgs.clear();
        // Entry 0 is code 3, the layout in force. The click must leave the popup open too, as the
        // next one goes to another button in it.
        QVERIFY(Click(popup->Shown()[0].m_pButton->mapToGlobal(QPoint(10, 10))));
        Settle();
        QVERIFY(Panel()->m_vecChildMsgs.empty());
        QVERIFY(Click(popup->Shown()[3].m_pButton->mapToGlobal(QPoint(10, 10))));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(1), 10000);
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_nMsg, UINT(CSetLayOutOnBarDlg::WM_LAYOUT_SELECTED));
        QCOMPARE(Panel()->m_vecChildMsgs[0].m_wParam, WPARAM(771));
        // The panel takes the layout, which closes the popup.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 10000);
        // The selection has moved from code 3 to 771, so the popup has taken in the layout that
        // its own click brought about.
        QCOMPARE(popup->Shown()[3].m_pButton->m_nState, 0);
        QCOMPARE(popup->Shown()[0].m_pButton->m_nState, 1);
        QVERIFY(!bar->m_bLayoutPopupShown);
    }
};

int main(int argc, char **argv)
{
    const std::string root = paneltest::EnterWorkRoot(
        argv, std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql());
    // An empty root means that the work root could not be entered; the program ends before any Qt
    // object exists.
    if (root.empty())
        return 1;
    int rc = 0;
    {
        // The block destroys the test first and then the application, both before the work root is
        // left.
        QApplication app(argc, argv);
        TstViewPanelLayouts test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_layouts");
    // The test result has to leave through this call: main() has no return after it, and running
    // off its end would mean 0.
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_layouts.moc"
