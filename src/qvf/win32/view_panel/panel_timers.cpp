// The panel's watch timers: Escape held in full screen (1001, every 20 ms) leaves full screen on
// the primary monitor; during a camera capture the desktop lock (1002, every second) switches the
// captured video off and on after an unlock, and the microphone watch (1004, every second) waits
// for a microphone to appear and switches the capture to it. The microphone source's notice that
// no audio came (WM_AUDIO_CAPTURE_LOST) starts the watch again once the last microphone is gone.
// These are polls: X11's key state, logind's lock hint and the count of capture devices tell
// nobody when they change.
// Threads: the GUI thread (the timers and the notice, which the window layer hands over there).
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "platform/desklock/desk_lock.h"
#include "platform/pcmin/pcm_in.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/tbasic.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

enum { WATCH_MS = 1000, PROPERTY_VIDEO = 5 };

} // namespace

void CPanelWnd::ArmCaptureWatch()
{
    SetTimer(TIMER_DESKTOP_LOCK, WATCH_MS);
    m_nAudioDeviceCount = PcmInCountCaptureDevices();
    if (m_nAudioDeviceCount == 0)
        SetTimer(TIMER_AUDIO_DEVICE, WATCH_MS);
}

void CPanelWnd::StopCaptureWatch()
{
    KillTimer(TIMER_DESKTOP_LOCK);
    KillTimer(TIMER_AUDIO_DEVICE);
}

void CPanelWnd::OnWatchTimer(UINT id)
{
    switch (id) {
    case TIMER_FULLSCREEN_ESC:
        if (orxwin::IsKeyDown(orxwin::KEYSYM_ESCAPE))
            OnEscapeInFullScreen();
        break;
    case TIMER_DESKTOP_LOCK:
        WatchDesktopLock();
        break;
    case TIMER_AUDIO_DEVICE:
        WatchAudioDevice();
        break;
    default:
        break;
    }
}

void CPanelWnd::OnEscapeInFullScreen()
{
    QScreen *screen = NearestScreen(GetWindowRect());
    ORX_LOG_INFO("GetMonitorInfo.%d", static_cast<int>(QGuiApplication::screens().indexOf(screen)));
    if (!screen) {
        SetFullScreen(false, true);
        return;
    }
    const bool primary = screen == QGuiApplication::primaryScreen();
    const QRect monitor = screen->geometry(), work = screen->availableGeometry();
    ORX_LOG_INFO("ESC: GetMonitorInfo Success.%d-%d-%d-%d||%d-%d-%d-%d||%d", monitor.left(), monitor.top(),
                 monitor.right() + 1, monitor.bottom() + 1, work.left(), work.top(), work.right() + 1,
                 work.bottom() + 1, primary ? 1 : 0);
    // On another monitor Escape may belong to what runs there: the panel stays.
    if (primary)
        SetFullScreen(false, true);
}

void CPanelWnd::WatchDesktopLock()
{
    const bool locked = DeskLockIsLocked() == 1;
    if (locked == m_bDesktopLocked)
        return;
    ORX_LOG_INFO("Desktop lock state %d", locked ? 1 : 0);
    // Back from the lock screen the camera's picture may be stale: off and on again restarts it
    // (the capture controller does nothing without a chain).
    if (m_bDesktopLocked) {
        m_KvPlayer.SetCaptureProperty(PROPERTY_VIDEO, 0, 0);
        m_KvPlayer.SetCaptureProperty(PROPERTY_VIDEO, 1, 0);
    }
    m_bDesktopLocked = locked;
}

void CPanelWnd::WatchAudioDevice()
{
    if (m_nAudioDeviceCount != 0)
        return;
    const int count = PcmInCountCaptureDevices();
    // A failed switch is tried again at the next tick.
    if (count > 0 && m_KvPlayer.SwitchMicID(GetSafeHwnd())) {
        m_nAudioDeviceCount = count;
        KillTimer(TIMER_AUDIO_DEVICE);
        ORX_LOG_INFO("SwitchMicID 0, audio capture device plug");
    }
}

void CPanelWnd::OnAudioCaptureLost()
{
    // The notice repeats every 500 ms without audio; only the loss of the last microphone
    // during a capture that had one starts the watch.
    if (m_nAudioDeviceCount == 0 || PcmInCountCaptureDevices() != 0)
        return;
    tbaisc_printf(TBASIC_TRACE_LEVEL, "OnAudioCaptureLostNotifyMsg audio capture device lost");
    ORX_LOG_INFO("OnAudioCaptureLostNotifyMsg audio capture device lost");
    m_nAudioDeviceCount = 0;
    SetTimer(TIMER_AUDIO_DEVICE, WATCH_MS);
}
