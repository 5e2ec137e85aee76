// kvShowNotice: the client's notices that go to the system tray (the connection's states) when
// there is one, and into the client's own window when the desktop has none (openbox, kiosk and
// server desktops): a bar at the top of the meeting window when one is shown, else of the main
// window. The bar stays for the notice's time; when its window goes first (a lost connection ends
// the main window and the run loop builds a new one), it moves to the next window that shows.
// One notice at a time: a newer one replaces the older.
//
// The bar is a frameless tool-tip window of its own, its host window as parent, placed over the
// host: the tiles' render windows, which the SDK draws into, never cover it, and the host's
// children stay as they are (a native child bar turned them native and hid the pictures).
// GUI thread only.
#ifndef JURISLINE_UI_APP_KVWINDOWNOTICE_H_
#define JURISLINE_UI_APP_KVWINDOWNOTICE_H_

#include <QString>

class QWidget;

// Through the application's tray icon when a tray is there; else the window's bar.
void kvShowNotice(const QString &title, const QString &text, int msecs);

// The bar while a notice shows without a tray (tests read its text); null otherwise.
QWidget *kvWindowNoticeBar();

#endif // JURISLINE_UI_APP_KVWINDOWNOTICE_H_
