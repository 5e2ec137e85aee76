// CVolumeBarWnd: the volume popup a panel opens under the volume button of a player window's
// title bar: a sound on/off icon, a vertical level track (top the minimum, bottom the maximum)
// and the volume as a number. It reports every change to its owner with posted messages:
// WM_VOLUME_CHANGED (0x87D7, the volume) and WM_VOLUME_SOUND (0x87D8, 1 sound on, 0 muted);
// it never changes a play session itself. Escape, or a click elsewhere, hides it; while it is
// open, pointer moves and the closing click outside it go on to this program's window there.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_VOLUME_BAR_WND_H_
#define QVF_WIN32_VIEW_PANEL_VOLUME_BAR_WND_H_

#include "platform/wndmsg/wndmsg.h"

#include <QBrush>
#include <QEvent>
#include <QFont>
#include <QPen>
#include <QRect>

class CVolumeBarWnd : public CWndQ {
public:
    enum : UINT { WM_VOLUME_CHANGED = 0x87D7, WM_VOLUME_SOUND = 0x87D8 };
    enum { ICON_SIZE = 20 };

    CVolumeBarWnd();
    ~CVolumeBarWnd() override;

    // The popup (30 x 80), owned by owner, which gets the messages.
    bool Create(CWndQ *owner);
    void SetVolume(int volume);

    HWND m_hOwner = 0;
    HICON m_hIconSound[2] = {};  // normal, pressed; given by the owner before Create
    HICON m_hIconMute[2] = {};
    bool m_bSoundOn = true;
    int m_nMinVolume = 0;
    int m_nMaxVolume = 100;
    int m_nVolume = 100;
    // GDI rectangles (right and bottom exclusive), set at each size change.
    OrxRect m_rcIcon, m_rcTrack, m_rcLevel, m_rcThumb, m_rcText;
    int m_nPressMode = 0;  // 0 none, 1 the icon is held, 2 the track is held
    // The screen rectangle of the button that opened the bar (the owner's), and whether the
    // press that last closed the bar from outside was on it.
    QRect m_rcToggle;
    bool m_bClosedOnToggle = false;

protected:
    void OnSize(int width, int height) override;
    void OnPaint(CPaintDCQ &dc) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnMouseMove(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
    bool OnKeyDown(int key) override;
    void OnKillFocus() override;

private:
    // The level's bottom at L.
    void PlaceLevel(int level);
    // m_nVolume and the level from a vertical position.
    void VolumeAt(int y);
    void Post(UINT msg, int value);
    // Hands a pointer event at a screen point on to this program's window there (not the bar).
    void PassOn(const QPoint &global, QEvent::Type type);

    QBrush m_background{QColor(73, 73, 73)};
    QBrush m_track{QColor(40, 40, 40)};
    QBrush m_level{QColor(0, 122, 204)};
    QBrush m_thumb{QColor(200, 200, 200)};
    QPen m_border{QColor(100, 100, 100), 1};
    QFont m_font;
};

#endif  // QVF_WIN32_VIEW_PANEL_VOLUME_BAR_WND_H_
