// The player windows' decorations and the volume bar on a private Xvfb, in the node the panel
// boots from this program's work root; real pointer input through xdotool. The title bar lays its
// buttons out from both ends and hides its title when too narrow, follows the pointer from one
// playing window to the next, reports only clicks that end on a button, and hides when another
// program's window covers its window's top edge; the information bar measures its text, hides
// with its window or while covered, and keeps its colours apart from the colour key; the stream
// information window closes on its mark and moves when dragged; the two-state button reports
// only its first click; the volume bar maps track positions to volumes and reports them; the
// title-bar commands reach the host and act on the panel.
#include "qvf/win32/view_panel/button_set_active.h"
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/stream_info_wnd.h"
#include "qvf/win32/view_panel/title_bar_wnd.h"
#include "qvf/win32/view_panel/volume_bar_wnd.h"

#include "panel_work_root.h"
#include "qvf/message/qvf_local_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

// After Qt: Xlib's macros clash with its names.
#include "panel_gui_support.h"

using namespace paneltest;

namespace {

// How many pixels of the image inside rect are (almost) the title's colour.
int TitlePixels(const QImage &image, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += Near(image.pixel(x, y) & 0xFFFFFF, 0xFAFAFA, 40) ? 1 : 0;
    return n;
}

} // namespace

class TstViewPanelDecorations : public QObject {
    Q_OBJECT

    QTemporaryDir m_cwd;
    PanelHost m_panel;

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
        m_panel.Reset();
        MoveTo(QPoint(1900, 1060));
        Settle();
    }

    void theTitleBarLaysItsButtonsOutFromBothEnds()
    {
        // The bars paint with the panels' shared brush.
        PanelShared().Make();
        RecordingWnd owner;
        QVERIFY(owner.CreateEx(HWND(0), "owner", QRect(0, 0, 300, 200)));
        CTitleBarWnd bar;
        bar.m_nIndex = 3;
        QVERIFY(bar.Create(&owner));
        QCOMPARE(bar.objectName(), QStringLiteral("KVTitleBarWnd03"));
        for (int id : {0, 1, 2, 5, 6})
            bar.AddButton(id, 0x8800 + id, PanelIcon(1000), PanelIcon(1001), false);
        QCOMPARE(bar.m_vecButtonID, (std::vector<int>{0, 6, 5, 2, 1}));
        bar.m_strTitle = QStringLiteral("Courtroom 3 — hearing 2024-117");
        struct Row {
            int width;
            std::map<int, int> left;  // button id -> left edge, -1 no room
            int textWidth;
        };
        const std::vector<Row> rows = {
            {200, {{0, 4}, {6, 106}, {5, 130}, {2, 154}, {1, 178}}, 78},
            {203, {{0, 4}, {6, 109}, {5, 133}, {2, 157}, {1, 181}}, 81},
            {70, {{0, 4}, {6, -1}, {5, -1}, {2, 24}, {1, 48}}, -52},
        };
        for (const Row &row : rows) {
            bar.resize(row.width, CTitleBarWnd::BAR_HEIGHT);
            bar.LayoutButtons();
            for (const auto &button : row.left) {
                const QRect r = bar.m_mapRect[button.first];
                QCOMPARE(button.second < 0 ? -1 : r.left(), button.second);
                if (button.second >= 0)
                    QCOMPARE(r.size(), QSize(20, 20));
            }
            QCOMPARE(bar.m_rcText.width(), row.textWidth);
            // The title is painted only with more than 80 pixels of room.
            const QImage painted = bar.grab().toImage();
            if (row.textWidth > 80)
                QVERIFY(TitlePixels(painted, bar.m_rcText) > 0);
            else if (row.textWidth > 0)
                QCOMPARE(TitlePixels(painted, bar.m_rcText), 0);
        }
        // A hidden button leaves its slot to the next one.
        bar.m_mapVisible[5] = false;
        bar.resize(200, CTitleBarWnd::BAR_HEIGHT);
        bar.LayoutButtons();
        QVERIFY(bar.m_mapRect[5].isEmpty());
        QCOMPARE(bar.m_mapRect[6].left(), 130);
        PanelShared().Delete();
    }

    void theTitleBarFollowsThePointerOverPlayingWindowsAndReportsFinishedClicks()
    {
        QVERIFY(m_panel.Make(800, 600, 4));
        m_panel.Playing(0);
        m_panel.Playing(1);
        CTitleBarWnd &first = m_panel.Player(0)->m_TitleBar;
        CTitleBarWnd &second = m_panel.Player(1)->m_TitleBar;
        QVERIFY(MoveTo(m_panel.Global(0, QPoint(200, 150))));
        QTRY_VERIFY_WITH_TIMEOUT(first.isVisible(), 10000);
        QCOMPARE(CTitleBarWnd::ShownBar(), &first);
        QVERIFY(first.HasTimer(CTitleBarWnd::FOLLOW_TIMER));
        QCOMPARE(first.geometry(), QRect(m_panel.Global(0, QPoint(1, 1)), QSize(398, 24)));
        // The close button, rightmost: pressed, moved off, released elsewhere: nothing.
        const QPoint close = first.mapToGlobal(first.m_mapRect[1].center());
        m_panel.Panel()->m_vecChildMsgs.clear();
        QVERIFY(Press(close));
        QVERIFY(Release(close - QPoint(60, 0)));
        Settle();
        QVERIFY(m_panel.Panel()->m_vecChildMsgs.empty());
        QCOMPARE(first.m_nPressedID, -1);
        // Pressed and released on it: its command, state 0 and the window's index.
        QVERIFY(Click(close));
        QTRY_COMPARE_WITH_TIMEOUT(m_panel.Panel()->m_vecChildMsgs.size(), size_t(1), 10000);
        const auto cmd = m_panel.Panel()->m_vecChildMsgs[0];
        QCOMPARE(cmd.m_nMsg, UINT(0x87C4));
        QCOMPARE(cmd.m_wParam, WPARAM(0x87CC));
        QCOMPARE(cmd.m_lParam, LPARAM(0 << 16));
        // On to the next window: the first bar goes as the second shows.
        QVERIFY(MoveTo(m_panel.Global(1, QPoint(200, 150))));
        QTRY_VERIFY_WITH_TIMEOUT(second.isVisible() && !first.isVisible(), 10000);
        QCOMPARE(CTitleBarWnd::ShownBar(), &second);
        QVERIFY(!first.HasTimer(CTitleBarWnd::FOLLOW_TIMER));
        // Another program's window over the second window's top edge hides its bar.
        {
            ForeignWindow cover(QRect(m_panel.Global(1, QPoint(150, -10)), QSize(60, 20)));
            QTRY_VERIFY_WITH_TIMEOUT(!second.isVisible(), 10000);
            QVERIFY(!second.HasTimer(CTitleBarWnd::FOLLOW_TIMER));
        }
        // A window that is not playing shows none; leaving the panel hides it.
        QVERIFY(MoveTo(m_panel.Global(2, QPoint(200, 150))));
        Settle();
        QVERIFY(!m_panel.Player(2)->m_TitleBar.isVisible());
        QVERIFY(MoveTo(m_panel.Global(1, QPoint(200, 150))));
        QTRY_VERIFY_WITH_TIMEOUT(second.isVisible(), 10000);
        QVERIFY(MoveTo(QPoint(1900, 1060)));
        QTRY_VERIFY_WITH_TIMEOUT(!second.isVisible(), 10000);
        QCOMPARE(CTitleBarWnd::ShownBar(), static_cast<CTitleBarWnd *>(nullptr));
    }

    // The title-bar commands clicked for real: each reaches the host (command, window id,
    // state); close on a window without a session stops nothing; two clicks on one window's
    // volume button open and close the volume bar under it, one on another window's moves it
    // there; any other command closes it; a host-defined command is logged as unknown.
    void theTitleBarCommandsReachTheHostAndActOnThePanel()
    {
        QVERIFY(m_panel.Make(800, 600, 4));
        CPanelWnd *panel = m_panel.Panel();
        RecordingWnd *host = m_panel.host.get();
        // Shown bars, no sessions.
        for (int id : {0, 1})
            m_panel.Player(id)->SetPlaying(true);
        m_panel.view->AddPlayerTitleButton(1, 6, 0x8800, nullptr, nullptr, false);
        auto click = [&](int id, UINT command) {
            CTitleBarWnd &bar = m_panel.Player(id)->m_TitleBar;
            if (!MoveTo(m_panel.Global(id, QPoint(200, 150))) ||
                !QTest::qWaitFor([&] { return bar.isVisible(); }, 10000))
                return false;
            const size_t before = host->Of(command).size();
            for (const auto &b : bar.m_mapCommand)
                if (UINT(b.second) == command)
                    return Click(bar.mapToGlobal(bar.m_mapRect[b.first].center())) &&
                           QTest::qWaitFor([&] { return host->Of(command).size() > before; }, 10000);
            return false;
        };
        auto hostGot = [&](UINT command) {
            std::vector<std::pair<WPARAM, LPARAM>> out;
            for (const auto &n : host->Of(command))
                out.emplace_back(n.wParam, n.lParam);
            host->notes.clear();
            return out;
        };
        using Got = std::vector<std::pair<WPARAM, LPARAM>>;

        QVERIFY(click(0, 0x87CC));
        QCOMPARE(hostGot(0x87CC), (Got{{0, 0}}));
        QVERIFY(m_panel.Player(0)->m_bPlaying);

        QVERIFY(click(0, 0x87CB));
        CVolumeBarWnd *volume = panel->VolumeBar();
        QVERIFY(volume && volume->isVisible());
        QCOMPARE(panel->VolumeBarWndID(), 0);
        QRect button;
        m_panel.Player(0)->m_TitleBar.GetVolumeButtonRect(button);
        QCOMPARE(volume->geometry(), QRect(QPoint(button.left() - 1, button.bottom() + 2),
                                           QPoint(button.right() + 1, button.bottom() + 92)));
        Settle();
        Screenshot("view_panel_volume_bar_open.png");
        QVERIFY(click(0, 0x87CB));
        QTRY_VERIFY_WITH_TIMEOUT(!volume->isVisible(), 10000);
        QCOMPARE(panel->VolumeBarWndID(), -1);
        QCOMPARE(hostGot(0x87CB), (Got{{0, 0}, {0, 0}}));
        QVERIFY(click(0, 0x87CB));
        QVERIFY(click(1, 0x87CB));
        QTRY_COMPARE_WITH_TIMEOUT(panel->VolumeBarWndID(), 1, 10000);
        QVERIFY(volume->isVisible());
        m_panel.Player(1)->m_TitleBar.GetVolumeButtonRect(button);
        QCOMPARE(volume->geometry().topLeft(), QPoint(button.left() - 1, button.bottom() + 2));

        QVERIFY(click(1, 0x87C6));
        QVERIFY(!volume->isVisible());
        QCOMPARE(panel->VolumeBarWndID(), -1);
        QCOMPARE(panel->StreamInfoWndID(), 1);
        host->notes.clear();

        orxtest::LogCapture log(LOG_GRADE_ERROR);
        QVERIFY(click(1, 0x8800));
        QCOMPARE(hostGot(0x8800), (Got{{1, 0}}));
        QVERIFY(log.Lines().find("Unknow msg type:34816") != std::string::npos);
    }

    void theInformationBarShowsItsTextWhileItsWindowIsShownAndUncovered()
    {
        QVERIFY(m_panel.Make(800, 600, 4));
        CPlayerWnd *player = m_panel.Player(2);
        CInfoBarWnd &bar = player->m_InfoBar;
        // Stored while not playing, shown once playing.
        player->SetOverlayText("Court 2 — witness");
        Settle();
        QVERIFY(!bar.isVisible());
        m_panel.Playing(2);
        player->SetOverlayText("Court 2 — witness");
        QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 10000);
        QVERIFY(bar.m_rcText.width() > 0 && bar.m_rcText.height() > 0);
        const QRect r = player->GetWindowRect();
        QCOMPARE(bar.geometry().left(), r.left() + 2);
        QCOMPARE(bar.geometry().bottom(), r.bottom() - 2);
        QVERIFY(bar.HasTimer(CInfoBarWnd::FOLLOW_TIMER));
        QVERIFY(bar.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(bar.windowOpacity(), 180.0 / 255.0);
        Settle();
        Screenshot("view_panel_info_bar.png");
        // Only the text shows: its colour (dark red) is there, the white around it is not.
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, bar.x(), bar.y(), bar.width(),
                                                                         bar.height()).toImage();
        int text = 0, white = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y) & 0xFFFFFF;
                text += Near(p, qRgb(0x80, 0, 0), 40) ? 1 : 0;
                white += p == 0xFFFFFF ? 1 : 0;
            }
        QVERIFY(text > 0);
        QCOMPARE(white, 0);
        // Covered at its corner: gone while covered, back without a call.
        {
            ForeignWindow cover(QRect(bar.geometry().topLeft() - QPoint(5, 5), QSize(40, 40)));
            QTRY_VERIFY_WITH_TIMEOUT(!bar.isVisible(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 10000);
        // Hidden with its window.
        m_panel.view->SetLayout(1);
        QTRY_VERIFY_WITH_TIMEOUT(!bar.isVisible(), 10000);
        m_panel.view->SetLayout(4);
        QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 10000);
        // An empty text measures to nothing.
        bar.m_strText.clear();
        bar.MeasureText(300, 200);
        QCOMPARE(bar.m_rcText, QRect(0, 0, 0, 0));
        // Colours: 0xRRGGBB into GDI's 0x00BBGGRR; white, the colour key, becomes almost white.
        const std::vector<std::pair<int, COLORREF>> colours = {
            {0x0000FF, 0x00FF0000}, {0xFF0000, 0x000000FF}, {0x123456, 0x00563412}, {0xFFFFFF, 0x00FEFEFE},
            {0x000000, 0x00000000}};
        for (const auto &c : colours) {
            player->SetOverlayTextFont("WenQuanYi Micro Hei", 14, c.first);
            QCOMPARE(bar.m_clrText, c.second);
        }
        QCOMPARE(bar.m_nFontHeight, 14);
    }

    void theStreamInformationWindowClosesOnItsMarkAndMovesWhenDragged()
    {
        RecordingWnd owner;
        QVERIFY(owner.CreateEx(HWND(0), "owner", QRect(100, 100, 400, 300)));
        owner.setFocusPolicy(Qt::ClickFocus);
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        CStreamInfoWnd info;
        QVERIFY(info.Create(&owner));
        CGetMediaInfoRsp media;
        media.m_nFrameRate = 25;
        media.m_nBitRate = 512;
        media.m_strVideoType = "H264";
        media.m_nVideoWidth = 640;
        media.m_nVideoHeight = 480;
        media.m_fLostPacketRate = 0.25f;
        info.SetMediaInfo(media);
        QVERIFY(info.m_strText.startsWith(" FPS: 25\n Bitrate: 512Kbps\n Video: H264\n W x H: 640x480\n"));
        QVERIFY(info.m_strText.endsWith(" LostNum: 0\n LostRate: 0.250"));
        info.move(600, 200);
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        QVERIFY(!info.isActiveWindow());
        // A drag on its body moves it by as much.
        QVERIFY(Drag(QPoint(650, 300), QPoint(700, 340)));
        QTRY_COMPARE_WITH_TIMEOUT(info.pos(), QPoint(650, 240), 10000);
        // Its mark closes it and gives the focus back.
        QVERIFY(Click(info.mapToGlobal(QPoint(CStreamInfoWnd::WIDTH - 10, 10))));
        QTRY_VERIFY_WITH_TIMEOUT(!info.isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(owner.hasFocus(), 10000);
    }

    void theTwoStateButtonReportsOnlyItsFirstClick()
    {
        RecordingWnd owner;
        QVERIFY(owner.CreateEx(HWND(0), "owner", QRect(100, 100, 200, 100)));
        CButtonSetActive button(1001, 1000);
        QVERIFY(button.CreateEx(&owner, "layout button", QRect(1, 2, 40, 20)));
        button.m_hOwner = owner.GetSafeHwnd();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QVERIFY(Click(button.mapToGlobal(QPoint(10, 10))));
        QTRY_COMPARE_WITH_TIMEOUT(owner.Of(CButtonSetActive::WM_BUTTON_CLICKED).size(), size_t(1), 10000);
        QCOMPARE(button.m_nState, 0);
        const auto note = owner.Of(CButtonSetActive::WM_BUTTON_CLICKED)[0];
        QCOMPARE(note.wParam, WPARAM(0));
        QCOMPARE(note.lParam, reinterpret_cast<LPARAM>(&button));
        QVERIFY(Click(button.mapToGlobal(QPoint(10, 10))));
        Settle();
        QCOMPARE(owner.Of(CButtonSetActive::WM_BUTTON_CLICKED).size(), size_t(1));
        QVERIFY(!button.m_bCaptured);
    }

    void theVolumeBarMapsTheTrackToVolumesAndReportsThem()
    {
        RecordingWnd owner;
        QVERIFY(owner.CreateEx(HWND(0), "owner", QRect(100, 100, 300, 300)));
        CVolumeBarWnd bar;
        bar.m_hIconSound[0] = PanelIcon(1011);
        bar.m_hIconSound[1] = PanelIcon(1012);
        bar.m_hIconMute[0] = PanelIcon(1013);
        bar.m_hIconMute[1] = PanelIcon(1014);
        QVERIFY(bar.Create(&owner));
        bar.setGeometry(500, 300, 30, 90);
        bar.SetVolume(50);
        QCOMPARE(bar.m_rcTrack.top, 24);
        QCOMPARE(bar.m_rcTrack.bottom, 78);
        QCOMPARE(bar.m_rcLevel.bottom, 51);
        QCOMPARE(bar.m_rcThumb.top, 48);
        QCOMPARE(bar.m_rcThumb.bottom, 54);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto volumes = [&] {
            std::vector<std::pair<UINT, WPARAM>> out;
            for (const auto &n : owner.notes)
                out.emplace_back(n.msg, n.wParam);
            owner.notes.clear();
            return out;
        };
        auto at = [&](int y) { return bar.mapToGlobal(QPoint(15, y)); };
        // The track's top row is the minimum; below the track the maximum, above it the minimum
        // (each move handled before the next: Qt merges queued moves).
        QVERIFY(Press(at(24)));
        Settle();
        QVERIFY(MoveTo(at(200)));
        Settle();
        QVERIFY(MoveTo(at(-10)));
        Settle();
        QVERIFY(Release(at(51)));  // a move there (every move reports), then the release
        QTRY_COMPARE_WITH_TIMEOUT(owner.notes.size(), size_t(5), 10000);
        QCOMPARE(volumes(), (std::vector<std::pair<UINT, WPARAM>>{
                                {0x87D7, 0}, {0x87D7, 100}, {0x87D7, 0}, {0x87D7, 50}, {0x87D7, 50}}));
        // A press while muted turns the sound on before the volume.
        bar.m_bSoundOn = false;
        QVERIFY(Click(at(65)));
        QTRY_COMPARE_WITH_TIMEOUT(owner.notes.size(), size_t(3), 10000);
        QCOMPARE(volumes(), (std::vector<std::pair<UINT, WPARAM>>{{0x87D8, 1}, {0x87D7, 75}, {0x87D7, 75}}));
        // The icon: released off it nothing, on it the other sound state.
        QVERIFY(Press(at(10)) && Release(at(85)) && Click(at(11)));
        QTRY_COMPARE_WITH_TIMEOUT(owner.notes.size(), size_t(1), 10000);
        Settle();
        QCOMPARE(volumes(), (std::vector<std::pair<UINT, WPARAM>>{{0x87D8, 0}}));
        QVERIFY(!bar.m_bSoundOn);
        // Escape hides it; so does a click elsewhere.
        QTest::keyClick(&bar, Qt::Key_Escape);
        QVERIFY(!bar.isVisible());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(Click(QPoint(1000, 800)));
        QTRY_VERIFY_WITH_TIMEOUT(!bar.isVisible(), 10000);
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
        TstViewPanelDecorations test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_decorations");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_decorations.moc"
