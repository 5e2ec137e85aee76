/*
 * Shows a block of media figures in a small popup that can be dragged and closed by mouse.
 * SetMediaInfo formats a record into m_strText and asks for a repaint, and OnPaint draws that text
 * with the close mark over it. A press either closes the popup or starts a drag, which holds the
 * capture until the release.
 */
#include "qvf/win32/view_panel/stream_info_wnd.h"

#include "qvf/message/qvf_local_msg.h"

#include <QCursor>
#include <QPainter>

namespace {

const double kOpacity = 180.0 / 255.0;

// Passing the length makes QString take that many bytes instead of stopping at the first zero
// byte.
QString Text(const COrxString &s) { return QString::fromUtf8(s.c_str() ? s.c_str() : "", int(s.length())); }

} // namespace

CStreamInfoWnd::CStreamInfoWnd()
    : m_hBkBrush(wndmsg::ColorOf(0x494949)), m_hBorderPen(Qt::white, 1), m_strText(QStringLiteral("MediaInfo"))
{
}

CStreamInfoWnd::~CStreamInfoWnd() { DestroyWindow(); }

bool CStreamInfoWnd::Create(CWndQ *owner)
{
    if (!owner || !CreatePopup(owner, QStringLiteral("KVStreamInfoWnd"), QRect(0, 0, WIDTH, HEIGHT)))
        return false;
    // The owner is kept as a handle and looked up again at closing time, so a window that can no
    // longer be found is skipped.
    m_hFocusWnd = owner->GetSafeHwnd();
    setWindowOpacity(kOpacity);
    return true;
}

void CStreamInfoWnd::SetMediaInfo(const CGetMediaInfoRsp &info)
{
    // The casts give the variable arguments the types that %d and %f expect. The toUtf8()
    // temporaries live until the whole statement ends, so their constData() pointers hold while
    // asprintf reads them.
    m_strText = QString::asprintf(" FPS: %d\n Bitrate: %dKbps\n Video: %s\n W x H: %dx%d\n Sample: %d\n Audio: %s, "
                                  "ch: %d\n Sample: %d\n CacheTime: %d\n RealCache: A%d V%d\n Late: A %d, V %d\n "
                                  "Receive: %.3fM\n LostNum: %d\n LostRate: %.3f",
                                  int(info.m_nFrameRate), int(info.m_nBitRate),
                                  Text(info.m_strVideoType).toUtf8().constData(), info.m_nVideoWidth,
                                  info.m_nVideoHeight, int(info.m_nVSample),
                                  Text(info.m_strAudioType).toUtf8().constData(), int(info.m_nChannels),
                                  int(info.m_nASample), int(info.m_nCacheTime), info.m_nAudioRealCacheTime,
                                  info.m_nVideoRealCacheTime, info.m_nAudioLateTime, info.m_nVideoLateTime,
                                  double(info.m_fTotalFlow), int(info.m_nLostPacketNum), double(info.m_fLostPacketRate));
    update();
}

QRect CStreamInfoWnd::CloseMark() const { return QRect(width() - CLOSE_SIZE, 0, CLOSE_SIZE, CLOSE_SIZE); }

void CStreamInfoWnd::OnPaint(CPaintDCQ &dc)
{
    dc.FillRect(rect(), m_hBkBrush);
    dc.FrameRect(rect(), m_hBorderPen);
    QPainter &p = dc.Painter();
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_strText);
    p.drawText(CloseMark(), Qt::AlignCenter, QStringLiteral("X"));
}

void CStreamInfoWnd::OnLButtonDown(const QPoint &point)
{
    if (CloseMark().contains(point)) {
        hide();
        if (CWndQ *focus = wndmsg::FromHandle(m_hFocusWnd))
            focus->setFocus(Qt::OtherFocusReason);
        // Returns before a drag begins, so closing takes no capture and the release that follows
        // finds nothing to undo.
        return;
    }
    // The caption drag of a window without caption: it follows the pointer until release.
    m_bDragging = true;
    m_dragOffset = point;
    SetCapture();
}

void CStreamInfoWnd::OnMouseMove(const QPoint &)
{
    // The screen position is used because client coordinates shift as the window moves. Grabbed at
    // (30, 50), with the pointer now at (430, 250), the window goes to (400, 200).
    if (m_bDragging)
        move(QCursor::pos() - m_dragOffset);
}

void CStreamInfoWnd::OnLButtonUp(const QPoint &)
{
    if (!m_bDragging)
        return;
    m_bDragging = false;
    ReleaseCapture();
}
