/*
 * Lays out, paints and drives a small popup whose vertical track picks a volume. OnSize derives
 * the rectangles that painting and hit testing share, and PlaceLevel moves the level and thumb to
 * match the volume. A press records in m_nPressMode what is held; moves and the release act on
 * that mode, and the user's changes go to the owner as posted messages. SetVolume works the other
 * way and posts nothing, so a volume set by the owner does not echo back.
 */
#include "qvf/win32/view_panel/volume_bar_wnd.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace {

const double kOpacity = 180.0 / 255.0;

QRect Q(const OrxRect &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

bool Contains(const OrxRect &r, const QPoint &p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

} // namespace

CVolumeBarWnd::CVolumeBarWnd()
{
    m_font.setFamily(QStringLiteral("Tahoma"));
    m_font.setPixelSize(10);
    m_font.setWeight(QFont::Thin);
}

CVolumeBarWnd::~CVolumeBarWnd() { DestroyWindow(); }

bool CVolumeBarWnd::Create(CWndQ *owner)
{
    if (!owner || !CreatePopup(owner, QStringLiteral("KVVolumeBarWnd"), QRect(0, 0, 30, 80), POPUP_TAKES_FOCUS))
        return false;
    m_hOwner = owner->GetSafeHwnd();
    setWindowOpacity(kOpacity);
    return true;
}

void CVolumeBarWnd::PlaceLevel(int level)
{
    m_rcLevel = m_rcTrack;
    m_rcLevel.bottom = level;
    // The thumb reaches 3 pixels past the level on each side, so at either end of the track half
    // of it lies outside; OnLButtonDown therefore tests it separately.
    m_rcThumb = OrxRect{m_rcLevel.left - 3, level - 3, m_rcLevel.right + 3, level + 3};
}

// At the 30 x 80 size given by Create the track spans y 24 to 68. With the range 0 to 100, volume
// 50 puts the level at 44 * 50 / 100 + 24 = 46.
void CVolumeBarWnd::OnSize(int w, int h)
{
    m_rcIcon = OrxRect{(w - ICON_SIZE) / 2, 2, (w - ICON_SIZE) / 2 + ICON_SIZE, 2 + ICON_SIZE};
    m_rcTrack = OrxRect{(w - 6) / 2, 24, (w - 6) / 2 + 6, h - 12};
    m_rcText = OrxRect{0, h - 10, w, h};
    const int range = m_nMaxVolume - m_nMinVolume;
    PlaceLevel(range > 0 ? (m_rcTrack.bottom - 24) * m_nVolume / range + 24 : 24);
}

void CVolumeBarWnd::SetVolume(int volume)
{
    // A hidden window hears of its size only when shown: the rectangles follow it here too.
    if (m_rcText.right != width() || m_rcText.bottom != height())
        OnSize(width(), height());
    m_nVolume = volume;
    const int range = m_nMaxVolume - m_nMinVolume;
    // An empty range would divide by zero, so the level then sits at the track's top.
    PlaceLevel(range > 0 ? (m_rcTrack.bottom - m_rcTrack.top) * volume / range + m_rcTrack.top : m_rcTrack.top);
    repaint();
}

void CVolumeBarWnd::VolumeAt(int y)
{
    if (y <= m_rcTrack.top) {
        m_nVolume = m_nMinVolume;
        PlaceLevel(m_rcTrack.top);
    } else if (y >= m_rcTrack.bottom) {
        m_nVolume = m_nMaxVolume;
        PlaceLevel(m_rcTrack.bottom);
    } else {
        // With a track from 24 to 68 and the range 0 to 100, y = 35 gives 11 * 100 / 44 = 25. The
        // branches above leave y strictly inside the track, so the divisor is not zero. Rounding
        // is downward: volume 51 is drawn at 46, which reads back as 50.
        m_nVolume = (y - m_rcTrack.top) * (m_nMaxVolume - m_nMinVolume) / (m_rcTrack.bottom - m_rcTrack.top) +
                    m_nMinVolume;
        PlaceLevel(y);
    }
}

void CVolumeBarWnd::Post(UINT msg, int value) { wndmsg::PostMessage(m_hOwner, msg, WPARAM(value), 0); }

void CVolumeBarWnd::OnPaint(CPaintDCQ &dc)
{
    dc.FillRect(rect(), m_background);
    dc.FrameRect(rect(), m_border);
    HICON icon = (m_bSoundOn ? m_hIconSound : m_hIconMute)[m_nPressMode == 1 ? 1 : 0];
    if (icon)
        dc.Painter().drawPixmap(Q(m_rcIcon).topLeft(), icon->pixmap(ICON_SIZE, ICON_SIZE));
    dc.FillRect(Q(m_rcTrack), m_track);
    dc.FillRect(Q(m_rcLevel), m_level);
    dc.FillRect(Q(m_rcThumb), m_thumb);
    QPainter &p = dc.Painter();
    p.setFont(m_font);
    p.setPen(Qt::white);
    p.drawText(Q(m_rcText), Qt::AlignCenter, QString::number(m_nVolume));
}

void CVolumeBarWnd::PassOn(const QPoint &global, QEvent::Type type)
{
    CWndQ *under = dynamic_cast<CWndQ *>(QApplication::widgetAt(global));
    // Skips widgets of other kinds and the bar's own window, which would otherwise get its own
    // events back.
    if (!under || under->window() == window())
        return;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(under, new QMouseEvent(type, under->mapFromGlobal(global), global, button,
                                                       type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                       Qt::NoModifier));
}

void CVolumeBarWnd::OnLButtonDown(const QPoint &point)
{
    if (!rect().contains(point)) {
        // A press outside closes the popup, and X gives it to no other window: a window of this
        // program under it gets the click handed on, so that a button there still works (the
        // release comes to it without its press). One on the button that opened the bar is that
        // button's second click, read as "close".
        const QPoint global = mapToGlobal(point);
        m_bClosedOnToggle = m_rcToggle.contains(global);
        PassOn(global, QEvent::MouseButtonPress);
        PassOn(global, QEvent::MouseButtonRelease);
    }
    SetCapture();
    m_nPressMode = 0;
    if (Contains(m_rcIcon, point)) {
        m_nPressMode = 1;
        repaint();
        return;
    }
    const bool onThumb = Contains(m_rcThumb, point);
    // A press outside the bar also ends here, captured but in mode 0, so later moves out there
    // still go through PassOn.
    if (!onThumb && !Contains(m_rcTrack, point))
        return;
    m_nPressMode = 2;
    if (!m_bSoundOn) {
        m_bSoundOn = true;
        Post(WM_VOLUME_SOUND, 1);
    }
    // A press on the thumb keeps the volume until the next move or the release; a press on the
    // bare track jumps to the pointer at once.
    if (!onThumb) {
        VolumeAt(point.y());
        Post(WM_VOLUME_CHANGED, m_nVolume);
        repaint();
    }
}

void CVolumeBarWnd::OnMouseMove(const QPoint &point)
{
    // While open the bar holds the pointer: moves outside it go on to the window under the
    // pointer (a player window shows its title bar on them).
    if (m_nPressMode == 0 && !rect().contains(point))
        PassOn(mapToGlobal(point), QEvent::MouseMove);
    if (m_nPressMode != 2)
        return;
    VolumeAt(point.y());
    Post(WM_VOLUME_CHANGED, m_nVolume);
    repaint();
}

void CVolumeBarWnd::OnLButtonUp(const QPoint &point)
{
    ReleaseCapture();
    const bool onIcon = Contains(m_rcIcon, point);
    // The sound toggles when press and release are both on the icon; sliding off first leaves it
    // alone. A drag released over the icon keeps the volume of its last move.
    if (onIcon && m_nPressMode == 1) {
        m_bSoundOn = !m_bSoundOn;
        Post(WM_VOLUME_SOUND, m_bSoundOn ? 1 : 0);
    } else if (!onIcon && m_nPressMode == 2) {
        VolumeAt(point.y());
        Post(WM_VOLUME_CHANGED, m_nVolume);
    }
    m_nPressMode = 0;
    repaint();
}

bool CVolumeBarWnd::OnKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    hide();
    return true;
}

void CVolumeBarWnd::OnKillFocus() { hide(); }
