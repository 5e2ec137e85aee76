/*
 * Keeps a text popup aligned with its owner through one placement routine, Show(true), run on
 * request and again from the timer. A changed owner rectangle leads to measuring the text, cutting
 * the window mask and moving the popup, in that order; an unchanged one skips the measuring.
 * Create must succeed first, because without a window Show only hides the bar and stops the timer.
 */
#include "qvf/win32/view_panel/info_bar_wnd.h"

#include "qvf/win32/view_panel/panel_shared.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

const double kOpacity = 180.0 / 255.0;
const int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QRect ScreenRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

} // namespace

CInfoBarWnd::CInfoBarWnd() : m_strFontName(QString::fromUtf8("宋体")) {}

CInfoBarWnd::~CInfoBarWnd() { DestroyWindow(); }

bool CInfoBarWnd::Create(CWndQ *owner)
{
    if (!owner)
        return false;
    m_pParent = owner;
    m_hParentWnd = owner->GetSafeHwnd();
    if (!CreatePopup(owner, QString::asprintf("KVInfoBarWnd%02d", m_nIndex), QRect(0, 0, 10, 10),
                     POPUP_TRANSPARENT_FOR_INPUT))
        return false;
    setWindowOpacity(kOpacity);
    return true;
}

QFont CInfoBarWnd::Font() const
{
    QFont font;
    font.setFamily(m_strFontName.left(32));
    font.setPixelSize(m_nFontHeight > 0 ? m_nFontHeight : 12);
    return font;
}

void CInfoBarWnd::MeasureText(int w, int h)
{
    if (m_strText.isEmpty() || w <= 0 || h <= 0) {
        m_rcText = QRect(0, 0, 0, 0);
        return;
    }
    // The height 1 << 20 is in effect unlimited, so the wrapping depends on the width alone; the
    // result is then cut to w by h.
    const QRect extent = QFontMetrics(Font()).boundingRect(QRect(0, 0, w, 1 << 20), kTextFlags, m_strText);
    m_rcText = QRect(0, 0, std::min(w, extent.width()), std::min(h, extent.height()));
}

void CInfoBarWnd::Show(bool visible)
{
    CWndQ *parent = m_pParent;
    if (!visible || !parent || !IsWindow()) {
        hide();
        KillTimer(FOLLOW_TIMER);
        return;
    }
    // A timer already running is not stopped here, so a later tick shows the bar again once the
    // owner is visible.
    if (!parent->isVisible()) {
        hide();
        return;
    }
    const QRect r = ScreenRect(parent);
    if (r != m_rcParent) {
        MeasureText(r.width(), r.height() - 20);
        UpdateMask();
    }
    // Two pixels in from the left and bottom edges: an owner with top 100 and height 360 and a
    // text 30 high give top 428.
    const QRect place(r.left() + 2, r.top() + r.height() - 2 - m_rcText.height(), m_rcText.width(), m_rcText.height());
    // Nothing may cover the corner; the timer keeps running, so the bar comes back.
    const bool uncovered = !place.isEmpty() &&
                           wndmsg::WindowFromPoint(QPoint(place.left() + 1, place.top() + 1)) == parent &&
                           wndmsg::WindowFromPoint(QPoint(place.right(), place.bottom())) == parent &&
                           wndmsg::WindowFromPoint(place.center()) == parent;
    if (!uncovered) {
        hide();
        return;
    }
    if (isVisible() && r == m_rcParent)
        return;
    // Recorded only when the bar is really placed, so clearing m_rcParent makes the next tick
    // measure and mask again.
    m_rcParent = r;
    setGeometry(place);
    // Changing a window flag hides the widget in Qt, so show() has to come after it.
    if (m_bTopMost != bool(windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, m_bTopMost);
    show();
    SetTimer(FOLLOW_TIMER, FOLLOW_MS);
}

void CInfoBarWnd::OnTimer(UINT id)
{
    if (id == FOLLOW_TIMER)
        Show(true);
}

void CInfoBarWnd::UpdateMask()
{
    if (m_rcText.isEmpty())
        return;
    QImage text(m_rcText.size(), QImage::Format_ARGB32);
    // On a transparent ground the alpha channel is the shape of the glyphs; font and flags must
    // match OnPaint, or mask and text drift apart.
    text.fill(Qt::transparent);
    {
        QPainter p(&text);
        p.setFont(Font());
        p.setPen(Qt::black);
        p.drawText(QRect(QPoint(0, 0), m_rcText.size()), kTextFlags, m_strText);
    }
    const QRegion shown(QBitmap::fromImage(text.createAlphaMask()));
    // A mask without pixels would show the whole window: one pixel stays, keyed white.
    setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
}

void CInfoBarWnd::OnPaint(CPaintDCQ &dc)
{
    // White is the colour key: only the text shows through the mask.
    dc.FillRect(rect(), PanelShared().m_infoBar);
    QPainter &p = dc.Painter();
    p.setFont(Font());
    p.setPen(wndmsg::ColorOf(m_clrText));
    p.drawText(rect(), kTextFlags, m_strText);
}
