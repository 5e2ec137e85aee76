/*
 * Turns mouse movement into a playback position and draws that position as a bar with a time text.
 * TrackRect is the base geometry: PositionAt maps a client x to a second on it, and PlayedRight
 * maps m_dPos back to an x for painting and for the thumb. A press takes the capture and starts a
 * drag, moves update m_dPos and the tip, and the release posts the final second to m_hNotifyWnd.
 * Painting, dragging and the tip share m_dPos and m_nTotal, both in seconds.
 */
#include "qvf/win32/view_panel/progress_control.h"

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

CProgressControl::CProgressControl()
    : m_background(QColor(73, 73, 73)), m_thumb(QStringLiteral(":/view_panel/bitmaps/1036.png")),
      m_played(QStringLiteral(":/view_panel/bitmaps/1037.png")), m_track(QStringLiteral(":/view_panel/bitmaps/1038.png"))
{
    m_font.setFamily(QStringLiteral("Tahoma"));
    m_font.setPixelSize(13);
    m_font.setWeight(QFont::Thin);
    // The time text is drawn with characters 4 pixels wide on average, so that
    // "00:00:00 / 00:00:00" fits the 96 pixels it is given; the font found here is wider.
    const int average = QFontMetrics(m_font).averageCharWidth();
    // The stretch is a percentage: an average width of 7 gives 400 / 7 = 57, so about 4 pixels.
    // The lower bound of 1 keeps the integer division from yielding 0.
    if (average > 4)
        m_font.setStretch(std::max(1, 400 / average));
}

CProgressControl::~CProgressControl() { DestroyWindow(); }

bool CProgressControl::Create(CWndQ *owner, HWND notify)
{
    if (!owner || !CreateEx(owner, QStringLiteral("CProgressControl"), QRect(0, 0, 10, 10)))
        return false;
    m_hOwner = owner->GetSafeHwnd();
    m_hNotifyWnd = notify;
    return true;
}

QString CProgressControl::TimeText(int s)
{
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
}

QRect CProgressControl::TrackRect() const
{
    // The integer division keeps the bar centred and 5 or 6 pixels high: height 20 gives t = 7 and
    // 6 pixels, height 21 gives t = 8 and 5. At width 300 the track covers x 5 to 199, clear of
    // the text that starts at 204.
    const int t = (height() - 5) / 2;
    return QRect(5, t, width() - 101 - 5, height() - 2 * t);
}

int CProgressControl::PositionAt(int x) const
{
    const QRect track = TrackRect();
    if (track.width() <= 0)
        return 0;
    // The product is taken in 64 bits, as pixels times seconds can pass the int range. On a 194
    // pixel track with a total of 3600, x = 102 gives 97 * 3600 / 194 = 1800. The clamp matters in
    // a drag, where x may lie beyond either end.
    const int pos = int(int64_t(x - track.left()) * m_nTotal / track.width());
    return std::max(0, std::min(pos, m_nTotal));
}

int CProgressControl::PlayedRight() const
{
    const QRect track = TrackRect();
    // Without a total there is no scale to divide by, so the played part is empty.
    if (m_nTotal == 0)
        return track.left();
    const double pos = std::max(m_dPos, 0.0);
    const int right = track.left() + int(std::floor(track.width() * pos / m_nTotal));
    return std::min(right, track.left() + track.width());
}

QRect CProgressControl::ThumbRect() const
{
    const QRect track = TrackRect();
    // Centres the 16 pixel thumb on the played edge, then pushes it back inside the track at
    // either end.
    int left = std::max(PlayedRight() - 8, track.left());
    const int top = (track.top() + track.top() + track.height()) / 2 - 8;
    if (left + 16 > track.left() + track.width())
        left = track.left() + track.width() - 16;
    return QRect(left, top, 16, 16);
}

void CProgressControl::OnPaint(CPaintDCQ &dc)
{
    if (m_nTotal != 0)
        m_dPos = std::max(m_dPos, 0.0);
    dc.FillRect(rect(), m_background);
    const QRect track = TrackRect();
    dc.DrawImage(track, m_track);
    const int played = PlayedRight();
    if (played > track.left())
        dc.DrawImage(QRect(track.left(), track.top(), played - track.left(), track.height()), m_played);
    QPainter &p = dc.Painter();
    if (!m_bMouseOutside)
        p.drawImage(ThumbRect().topLeft(), m_thumb);
    p.setFont(m_font);
    p.setPen(QColor(250, 250, 250));
    p.drawText(QRect(width() - 96, 0, 96, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               TimeText(int(m_dPos)) + QStringLiteral(" / ") + TimeText(m_nTotal));
}

void CProgressControl::OnSize(int, int) { m_Tip.HideTip(); }

void CProgressControl::OnLButtonDown(const QPoint &point)
{
    if (!TrackRect().contains(point))
        return;
    m_bDragging = true;
    SetCapture();
    if (m_nTotal > 0)
        m_dPos = PositionAt(point.x());
    repaint();
}

void CProgressControl::OnMouseMove(const QPoint &point)
{
    // A drag moves m_dPos and pins the tip to the thumb; plain hovering shows the time under the
    // pointer and leaves m_dPos alone.
    if (m_bDragging) {
        if (m_nTotal > 0)
            m_dPos = PositionAt(point.x());
        const QRect thumb = ThumbRect();
        m_Tip.ShowTip(TimeText(int(m_dPos)), mapToGlobal(QPoint(thumb.center().x(), thumb.top())));
        repaint();
    } else if (TrackRect().contains(point)) {
        m_bHover = true;
        if (m_nTotal > 0)
            m_Tip.ShowTip(TimeText(PositionAt(point.x())), mapToGlobal(point));
    } else {
        m_bHover = false;
        m_Tip.HideTip();
    }
    // The first move after the mouse was outside repaints once, so that the thumb appears.
    if (m_bMouseOutside) {
        m_bMouseOutside = false;
        repaint();
    }
    setCursor(m_bDragging || m_bHover ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CProgressControl::OnLButtonUp(const QPoint &point)
{
    if (!m_bDragging)
        return;
    m_bDragging = false;
    ReleaseCapture();
    if (m_nNotifyMsg > 0 && m_nTotal > 0) {
        // The position is taken again from the release point, so letting go left of the track
        // seeks to 0 and right of it to the total.
        m_dPos = PositionAt(point.x());
        m_Tip.HideTip();
        repaint();
        wndmsg::PostMessage(m_hNotifyWnd, UINT(m_nNotifyMsg), WPARAM(int(m_dPos)), 0);
    }
}

void CProgressControl::OnMouseLeave()
{
    m_bMouseOutside = true;
    m_Tip.HideTip();
    repaint();
}
