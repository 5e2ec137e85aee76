// The panel's player windows and their decorations on a private Xvfb, in the node the panel boots
// from this program's work root (see panel_work_root.h); real pointer input through xdotool.
// A drawer (the GDI drawer, from its own thread) draws into a player window inside its active
// border; without video the window shows the audio-only picture, the background picture or the
// background brush; clicks on drawn video post activation, maximise, drop, selections mapped to
// video pixels and right clicks; a reset clears the window; title bar, information bar, stream
// information, the two-state button and the volume bar behave as their users rely on; the panel
// activates, maximises and restores, and swaps windows on a drop.
#include "qvf/win32/view_panel/button_set_active.h"
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/stream_info_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel/volume_bar_wnd.h"

#include "panel_work_root.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <thread>

// After Qt: Xlib's macros clash with its names.
#include "panel_gui_support.h"
#include "support/qvf_test_draw.h"

namespace {

typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;
using namespace paneltest;

} // namespace

class TstViewPanelPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    PanelHost m_panel;

    CPanelWnd *Panel() { return m_panel.Panel(); }
    CPlayerWnd *Player(int id) { return m_panel.Player(id); }
    QPoint Global(int id, const QPoint &local) { return m_panel.Global(id, local); }

    // A host of 800 x 600 with a panel of four windows (400 x 300 each).
    void MakePanel() { QVERIFY(m_panel.Make(800, 600, 4)); }

    // The drawers of the windows, kept while the test runs (one that goes lets its window go).
    std::map<int, std::unique_ptr<CGDIDraw>> m_drawers;

    // Draws a picture of one colour into the window of the id from a thread of its own.
    bool DrawOnce(int id, uint8_t y, uint8_t u, uint8_t v)
    {
        std::unique_ptr<CGDIDraw> &draw = m_drawers[id];
        const HWND window = Player(id)->GetSafeHwnd();
        bool drawn = false;
        std::thread drawer([&] {
            if (!draw) {
                draw.reset(new CGDIDraw);
                draw->Init(window);
                draw->SetStretchType(DRAW_STRETCH_FILL);
            }
            FramePtr frame(qvftest::MakeDrawFrame(PIC_I420, 320, 240, y, u, v));
            drawn = draw->DoDraw(frame.get());
        });
        drawer.join();
        return drawn;
    }

    // A session for the window of the id and a picture drawn into it until it shows.
    bool DrawInto(int id, uint8_t y, uint8_t u, uint8_t v)
    {
        CPlayerWnd *player = Player(id);
        if (player->m_nSessionID < 0)
            Panel()->SetWndSession(id, 100 + id);
        // Mapped on the server before the drawer looks at it.
        if (!QTest::qWaitFor([&] {
                OrxRect r;
                return orxwin::GetClientRect(player->GetSafeHwnd(), &r) && r.right > 0;
            }, 10000))
            return false;
        // The first picture goes to a window still shaped away: once it shows, once more.
        if (!DrawOnce(id, y, u, v) ||
            !QTest::qWaitFor([&] { return player->m_bHasVideo && player->Render().IsShown(); }, 10000))
            return false;
        Settle();
        const bool drawn = DrawOnce(id, y, u, v);
        Settle();
        return drawn;
    }

    std::vector<UINT> ChildMsgs()
    {
        std::vector<UINT> out;
        for (const auto &m : Panel()->m_vecChildMsgs)
            out.push_back(m.m_nMsg);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cwd.isValid());
        QDir::setCurrent(m_cwd.path());
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
        QVERIFY2(Xdo({"getmouselocation"}), "xdotool is needed");
    }

    void cleanup()
    {
        m_drawers.clear();
        m_panel.Reset();
        Settle();
    }

    void aDrawerDrawsInsideTheActiveBorderAndReportsItsVideo()
    {
        MakePanel();
        orxtest::LogCapture log(LOG_GRADE_INFO);
        QVERIFY(DrawInto(0, 81, 90, 240));  // red
        CPlayerWnd *player = Player(0);
        QCOMPARE(player->m_nVideoWidth, 320);
        QCOMPARE(player->m_nVideoHeight, 240);
        // The picture fills the render window, which is the cell less its border.
        QCOMPARE(player->m_rcVideo.right - player->m_rcVideo.left, 398);
        QCOMPARE(player->m_rcVideo.bottom - player->m_rcVideo.top, 298);
        const std::string lines = log.Take();
        QVERIFY(lines.find("OnVideoFrameSizeChanged WinID[0] SessionID[100] Width[320] Height[240]") !=
                std::string::npos);
        QVERIFY(lines.find("OnVideoRectChanged WinID[0] SessionID[100] Rect[0,0,398,298]") != std::string::npos);
        Screenshot("view_panel_player_video.png");
        QVERIFY(Near(ScreenPixel(Global(0, QPoint(200, 150))), qRgb(255, 0, 0)));
        QCOMPARE(ScreenPixel(Global(0, QPoint(0, 150))), QRgb(0xC8C8C8));
        QCOMPARE(ScreenPixel(Global(0, QPoint(200, 299))), QRgb(0xC8C8C8));
        // Window 1 is not active: its border is black.
        QCOMPARE(ScreenPixel(Global(1, QPoint(0, 150))), QRgb(0x000000));
        // The drawer lets the window go: the pictures show again.
        orxwin::PostWindowMessage(player->GetSafeHwnd(), 0x87F0, 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!player->m_bHasVideo, 10000);
        Settle();
        QCOMPARE(ScreenPixel(Global(0, QPoint(200, 150))), QRgb(0x646464));
    }

    void withoutVideoAWindowShowsItsPictureOrTheBrush()
    {
        // No pictures beside the program: the background brush.
        MakePanel();
        QCOMPARE(ScreenPixel(Global(1, QPoint(200, 150))), QRgb(0x646464));
        Screenshot("view_panel_player_brush.png");
        m_panel.Reset();
        QVERIFY(!PanelShared().Exists());
        // With them: the background picture without a session, the audio-only picture once a
        // session's start was confirmed and no video is drawn.
        QVERIFY(QDir().mkpath("image"));
        QImage background(32, 32, QImage::Format_RGB32), audio(32, 32, QImage::Format_RGB32);
        background.fill(QColor(0x20, 0x40, 0xC0));
        audio.fill(QColor(0x10, 0xA0, 0x30));
        QVERIFY(background.save("image/bg.png") && audio.save("image/audio_only.png"));
        MakePanel();
        Panel()->SetWndSession(2, 7);
        Player(2)->SetPlaying(true);
        Panel()->SetWndSession(3, 8);  // started, not confirmed
        Settle();
        Screenshot("view_panel_player_pictures.png");
        QCOMPARE(ScreenPixel(Global(1, QPoint(200, 150))), QRgb(0x2040C0));
        QCOMPARE(ScreenPixel(Global(2, QPoint(200, 150))), QRgb(0x10A030));
        QCOMPARE(ScreenPixel(Global(3, QPoint(200, 150))), QRgb(0x2040C0));
        m_panel.Reset();
        QVERIFY(QFile::remove("image/bg.png") && QFile::remove("image/audio_only.png"));
    }

    void clicksOnDrawnVideoPostWhatTheUserDid()
    {
        MakePanel();
        QVERIFY(DrawInto(0, 81, 90, 240));
        QVERIFY(DrawInto(1, 41, 240, 110));
        for (int id : {0, 1}) {
            // The video as the drawer would report it, in render-window coordinates.
            const HWND h = Player(id)->GetSafeHwnd();
            orxwin::PostWindowMessage(h, 0x87E2, 640, 480);
            orxwin::PostWindowMessage(h, 0x87E1, 10 | 20 << 16, 330 | 260 << 16);
        }
        QTRY_COMPARE_WITH_TIMEOUT(Player(1)->m_rcVideo.bottom, 260, 10000);
        Player(0)->SetActive(true);
        const HWND h0 = Player(0)->GetSafeHwnd(), h1 = Player(1)->GetSafeHwnd();
        struct Row {
            const char *name;
            int id;
            int mode;
            std::function<bool()> act;
            std::vector<std::pair<UINT, WPARAM>> expect;
            std::vector<int32_t> select;  // of the selection posted, when one is expected
            int modeAfter;
        };
        // Render-window point (170, 140) is (171, 141) in the player window. Rows press at least
        // 10 pixels from the last press, so no two of them make a double click.
        const QPoint mapped(171, 141);
        const std::vector<Row> rows = {
            {"double click, mode 0, inactive window", 1, 0, [&] { return DoubleClick(Global(1, QPoint(60, 60))); },
             {{0x87E7, 1}, {0x87C2, h1}, {0x87E8, 1}}, {}, 0},
            {"2-pixel drag, mode 1", 0, 1, [&] { return Drag(Global(0, mapped), Global(0, mapped + QPoint(2, 2))); },
             {{0x87C2, h0}}, {}, 1},
            {"drag, mode 1", 0, 1, [&] { return Drag(Global(0, mapped + QPoint(10, 10)), Global(0, QPoint(330, 260))); },
             {{0x87EA, 0}, {0x87C2, h0}}, {340, 260, 638, 478}, 1},
            {"point, mode 2", 0, 2, [&] { return Click(Global(0, mapped)); }, {{0x87EB, 0}, {0x87C2, h0}},
             {320, 240, 320, 240}, 1},
            {"point outside the video, mode 2", 0, 2, [&] { return Click(Global(0, QPoint(6, 6))); },
             {{0x87C2, h0}}, {}, 2},
            {"drop onto another window", 0, 0, [&] { return Drag(Global(0, mapped), Global(1, QPoint(60, 60))); },
             {{0x87C2, h1}}, {}, 0},
            {"drop outside every window", 0, 0,
             [&] { return Drag(Global(0, mapped + QPoint(20, 0)), QPoint(900, 700)); },
             {{0x87C2, 0}}, {}, 0},
            {"right click, active window", 0, 0, [&] { return Click(Global(0, mapped), 3); }, {{0x87F3, 0}}, {}, 0},
            {"right click, inactive window", 1, 0, [&] { return Click(Global(1, mapped), 3); }, {{0x87E7, 1}}, {},
             0},
        };
        for (const Row &row : rows) {
            // The panel acts on what came before: each row starts from window 0 active, in place,
            // nothing maximised.
            Panel()->SetMaximizeWndID(Panel()->m_nMaximizeWndID, false);
            if (Panel()->GetScreenIDByWinID(0) != 0)
                Panel()->SwapPlayerWndByScreenID(0, Panel()->GetScreenIDByWinID(0));
            Panel()->SetActiveWndID(0);
            Settle();
            Player(row.id)->m_nClickMode = row.mode;
            Panel()->m_vecChildMsgs.clear();
            QVERIFY2(row.act(), row.name);
            // Compared below, whatever came.
            (void)QTest::qWaitFor([&] { return Panel()->m_vecChildMsgs.size() >= row.expect.size(); }, 10000);
            Settle();
            std::vector<std::pair<UINT, WPARAM>> got;
            for (const auto &m : Panel()->m_vecChildMsgs)
                got.emplace_back(m.m_nMsg, m.m_wParam);
            QString text = row.name;
            for (const auto &g : got)
                text += QString(" %1/%2").arg(g.first, 0, 16).arg(qulonglong(g.second), 0, 16);
            for (const auto &m : Panel()->m_vecChildMsgs)
                if (m.m_nMsg == 0x87EA || m.m_nMsg == 0x87EB)
                    text += QString(" [%1 %2 %3 %4]").arg(m.m_select[0]).arg(m.m_select[1]).arg(m.m_select[2]).arg(m.m_select[3]);
            QVERIFY2(got == row.expect, qPrintable(text));
            for (const auto &m : Panel()->m_vecChildMsgs)
                if (m.m_nMsg == 0x87EA || m.m_nMsg == 0x87EB)
                    QVERIFY2(std::vector<int32_t>(m.m_select, m.m_select + 4) == row.select, row.name);
            // A point selection falls back to rectangles; a point outside the video keeps the mode.
            QVERIFY2(Player(row.id)->m_nClickMode == row.modeAfter, row.name);
            // A point that does not map leaves zeros.
            if (row.mode == 2 && row.select.empty())
                QVERIFY2(std::vector<int32_t>(Player(0)->m_rcSelect, Player(0)->m_rcSelect + 4) ==
                             std::vector<int32_t>(4, 0),
                         row.name);
        }
    }

    // What the clicks do to the panel: a click activates, a double click maximises and a second
    // one restores (never in a one-window layout), a drop swaps the drop target with the active
    // window (not onto the active window itself, nor outside every window), a right click on the
    // active window reaches the host.
    void theWindowsCommandsChangeThePanel()
    {
        MakePanel();
        RecordingWnd *host = m_panel.host.get();
        auto positions = [&] {
            std::vector<int> out;
            for (int id = 0; id < 4; ++id)
                out.push_back(Panel()->GetScreenIDByWinID(id));
            return out;
        };
        QVERIFY(Click(Global(2, QPoint(60, 60))));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_nActiveWndID, 2, 10000);
        QVERIFY(Player(2)->m_bActive && !Player(0)->m_bActive);

        QVERIFY(DoubleClick(Global(2, QPoint(80, 60))));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_nMaximizeWndID, 2, 10000);
        Settle();
        QCOMPARE(Player(2)->geometry(), Panel()->rect());
        QVERIFY(!Player(0)->isVisible());
        Screenshot("view_panel_maximised.png");
        QVERIFY(DoubleClick(Global(2, QPoint(200, 200))));
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_nMaximizeWndID, -1, 10000);
        Settle();
        QCOMPARE(Player(2)->geometry(), QRect(0, 300, 400, 300));
        QCOMPARE(host->Of(WM_PANEL_MAXIMIZE_WND).size(), size_t(2));

        // Drops: onto window 3 swaps it with the active window 2; onto window 2 itself, or
        // outside every window, nothing.
        QCOMPARE(positions(), (std::vector<int>{0, 1, 2, 3}));
        Panel()->m_vecChildMsgs.clear();
        QVERIFY(Drag(Global(2, QPoint(100, 100)), Global(3, QPoint(100, 100))));
        QTRY_COMPARE_WITH_TIMEOUT(positions(), (std::vector<int>{0, 1, 3, 2}), 10000);
        Settle();
        QCOMPARE(Player(2)->geometry(), QRect(400, 300, 400, 300));
        QCOMPARE(host->Of(WM_PANEL_SWAP_WND).size(), size_t(1));
        for (const QPoint &to : {Global(2, QPoint(140, 140)), QPoint(900, 700)}) {
            Panel()->m_vecChildMsgs.clear();
            QVERIFY(Drag(Global(2, QPoint(120, 120)), to));
            QTRY_COMPARE_WITH_TIMEOUT(Panel()->m_vecChildMsgs.size(), size_t(1), 10000);
            Settle();
            QCOMPARE(positions(), (std::vector<int>{0, 1, 3, 2}));
        }
        QCOMPARE(host->Of(WM_PANEL_SWAP_WND).size(), size_t(1));

        QVERIFY(Click(Global(2, QPoint(100, 160)), 3));
        QTRY_COMPARE_WITH_TIMEOUT(host->Of(CPlayerWnd::WM_PLAYER_RIGHT_CLICK).size(), size_t(1), 10000);
        QCOMPARE(host->Of(CPlayerWnd::WM_PLAYER_RIGHT_CLICK)[0].wParam, WPARAM(2));

        // One window: a double click maximises nothing.
        m_panel.view->SetLayout(1);
        Settle();
        Panel()->m_vecChildMsgs.clear();
        QVERIFY(DoubleClick(Global(0, QPoint(300, 300))));
        QTRY_VERIFY_WITH_TIMEOUT(!Panel()->m_vecChildMsgs.empty() &&
                                     Panel()->m_vecChildMsgs.back().m_nMsg == CPlayerWnd::WM_PLAYER_MAXIMIZE,
                                 10000);
        Settle();
        QCOMPARE(Panel()->m_nMaximizeWndID, -1);
        QCOMPARE(host->Of(WM_PANEL_MAXIMIZE_WND).size(), size_t(2));
    }

    void aPostedSelectionKeepsItsValuesWhateverTheWindowDoesNext()
    {
        MakePanel();
        CPlayerWnd *player = Player(0);
        QTest::qWait(0);
        player->SetActive(true);
        player->m_nClickMode = 2;
        player->m_nVideoWidth = 640;
        player->m_nVideoHeight = 480;
        player->m_rcVideo = OrxRect{10, 20, 330, 260};
        // Both selections are made before the panel handles the first.
        QTest::mouseClick(player, Qt::LeftButton, Qt::NoModifier, QPoint(171, 141));
        player->m_nClickMode = 2;
        QTest::mouseClick(player, Qt::LeftButton, Qt::NoModifier, QPoint(11, 21));
        // The window's own selection was overwritten by the second one.
        QCOMPARE(std::vector<int32_t>(player->m_rcSelect, player->m_rcSelect + 4), (std::vector<int32_t>{0, 0, 0, 0}));
        player->DestroyWindow();
        Settle();
        std::vector<std::vector<int32_t>> selections;
        for (const auto &m : Panel()->m_vecChildMsgs)
            if (m.m_nMsg == 0x87EB)
                selections.emplace_back(m.m_select, m.m_select + 4);
        QCOMPARE(selections, (std::vector<std::vector<int32_t>>{{320, 240, 320, 240}, {0, 0, 0, 0}}));
    }

    void aResetClearsTheWindow()
    {
        MakePanel();
        QVERIFY(DrawInto(3, 81, 90, 240));
        CPlayerWnd *player = Player(3);
        player->SetPlaying(true);
        player->m_nClickMode = 2;
        player->m_nVolume = 30;
        player->m_bMute = true;
        player->SetOverlayText("court 3");
        QTRY_VERIFY_WITH_TIMEOUT(player->m_InfoBar.isVisible(), 10000);
        QVERIFY(Xdo(At(Global(3, QPoint(200, 150)))));
        QTRY_VERIFY_WITH_TIMEOUT(player->m_TitleBar.isVisible(), 10000);
        Panel()->SetWndSession(3, -1);
        Settle();
        QVERIFY(!player->m_bPlaying);
        QCOMPARE(player->m_nClickMode, 0);
        QCOMPARE(player->m_nVolume, 100);
        QVERIFY(!player->m_bMute);
        QVERIFY(!player->m_TitleBar.isVisible());
        QVERIFY(!player->m_InfoBar.isVisible());
        QCOMPARE(player->windowTitle(), QStringLiteral("KVPlayerWnd03-"));
        QVERIFY(!player->Render().IsMapped());
        // Off the screen: a drawer finds no client area to draw into.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                OrxRect r;
                return orxwin::GetClientRect(player->GetSafeHwnd(), &r) && r.right == 0;
            }(),
            10000);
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
        TstViewPanelPlayer test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_player");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_player.moc"
