// What the panel's window tests on a private Xvfb share: a window that records what is posted to
// it, real pointer input through xdotool (XTEST, which reaches windows behind render windows as
// a user's pointer does), screen pixels and screenshots, and a window of another X client.
// Include after Qt's headers: Xlib's macros clash with Qt's names.
#ifndef TESTS_QVF_WIN32_VIEW_PANEL_PANEL_GUI_SUPPORT_H_
#define TESTS_QVF_WIN32_VIEW_PANEL_PANEL_GUI_SUPPORT_H_

#include "platform/wndmsg/wndmsg.h"
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"
#include "support/orx_test_paths.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <vector>

#include <X11/Xlib.h>

namespace paneltest {

} // namespace paneltest

// The panel object behind an exported CViewPanel.
class CViewPanelInternals {
public:
    static CPanelWnd *Panel(CViewPanel &view) { return view.m_pPanelWnd; }
};

namespace paneltest {

// Records what is posted or sent to it.
class RecordingWnd : public CWndQ {
public:
    struct Note {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Note> notes;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        notes.push_back({msg, wParam, lParam});
        return 0;
    }
    std::vector<Note> Of(UINT msg) const
    {
        std::vector<Note> out;
        for (const Note &n : notes)
            if (n.msg == msg)
                out.push_back(n);
        return out;
    }
};

// xdotool on this program's display.
inline bool Xdo(const QStringList &args)
{
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), args);
    const bool ok = xdo.waitForFinished(10000) && xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
    if (!ok)
        qWarning("xdotool %s: %s", qPrintable(args.join(' ')), xdo.readAllStandardError().constData());
    return ok;
}

// A move there; --sync waits for the pointer to arrive (and for ever when it is there already).
inline QStringList At(const QPoint &p)
{
    if (QCursor::pos() == p)
        return {"mousemove", QString::number(p.x()), QString::number(p.y())};
    return {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())};
}

inline bool MoveTo(const QPoint &p) { return Xdo(At(p)); }

inline bool Click(const QPoint &p, int button = 1) { return Xdo(At(p) + QStringList{"click", QString::number(button)}); }

inline bool DoubleClick(const QPoint &p) { return Xdo(At(p) + QStringList{"click", "--repeat", "2", "--delay", "60", "1"}); }

inline bool Press(const QPoint &p) { return Xdo(At(p) + QStringList{"mousedown", "1"}); }

inline bool Release(const QPoint &p) { return Xdo(At(p) + QStringList{"mouseup", "1"}); }

inline bool Drag(const QPoint &from, const QPoint &to) { return Press(from) && Release(to); }

// Lets the X server, Qt and the panel catch up: a few turns of the event loop.
inline void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
}

// The screen's pixel there (what the X server shows, drawers' pictures included).
inline QRgb ScreenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0) &
           0xFFFFFF;
}

inline bool Near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The whole screen as test-artefacts/screenshots/<name> of the build tree.
inline void Screenshot(const char *name)
{
    const QString dir = QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots"));
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name);
}

// A host window of w x h at (40, 40), shown, with a panel filling it in the given layout.
struct PanelHost {
    std::unique_ptr<RecordingWnd> host;
    std::unique_ptr<CViewPanel> view;

    bool Make(int w, int h, int layout)
    {
        view.reset();
        host.reset(new RecordingWnd);
        if (!host->CreateEx(HWND(0), "host", QRect(40, 40, w, h)))
            return false;
        view.reset(new CViewPanel);
        if (view->CreatePanel(host->GetSafeHwnd()) == 0)
            return false;
        wndmsg::FromHandle(view->GetPanelWnd())->setGeometry(0, 0, w, h);
        view->SetLayout(layout);
        if (!QTest::qWaitForWindowExposed(host.get()))
            return false;
        Settle();
        return true;
    }
    void Reset()
    {
        view.reset();
        host.reset();
    }
    CPanelWnd *Panel() { return CViewPanelInternals::Panel(*view); }
    CPlayerWnd *Player(int id) { return Panel()->PlayerOf(id); }
    QPoint Global(int id, const QPoint &local) { return Player(id)->mapToGlobal(local); }
    // A session for the window, its start confirmed.
    void Playing(int id)
    {
        Panel()->SetWndSession(id, 100 + id);
        Player(id)->SetPlaying(true);
    }
};

// A window of another X client over whatever lies there, while it lives.
class ForeignWindow {
public:
    explicit ForeignWindow(const QRect &r)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), r.x(), r.y(), r.width(), r.height(),
                                       0, 0, 0x303030);
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        XChangeWindowAttributes(m_display, m_window, CWOverrideRedirect, &attrs);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~ForeignWindow()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    ForeignWindow(const ForeignWindow &) = delete;
    ForeignWindow &operator=(const ForeignWindow &) = delete;

private:
    Display *m_display = nullptr;
    Window m_window = 0;
};

} // namespace paneltest

#endif // TESTS_QVF_WIN32_VIEW_PANEL_PANEL_GUI_SUPPORT_H_
