/*
 * Runs one video cell: it receives the drawer's reports, paints whatever the video does not cover
 * and turns mouse actions into messages for the parent. The drawer's messages fill the video size
 * and the video rectangle, and MapSelection later uses both to convert mouse points into picture
 * pixels. SetSessionID and SetCapturePreview decide whether the render window is in use, while the
 * draw-state message decides whether its picture shows. Create must make the render window first,
 * because its handle becomes the handle of the cell.
 */
#include "qvf/win32/view_panel/player_wnd.h"

#include "orx/log/orx_log.h"
#include "qvf/win32/view_panel/panel_shared.h"

#include <QRegion>
#include <QString>

#include <cstdlib>

namespace {

// A selection the receiver reads while it handles the message.
void FreeSelection(UINT, WPARAM, LPARAM lParam) { delete[] reinterpret_cast<int32_t *>(lParam); }

} // namespace

CPlayerWnd::CPlayerWnd()
{
    // The cell paints every pixel itself; a click gives it the focus.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    SetDoubleClicks(true);
    MapMessage(WM_PLAYER_TITLE_CMD, [this](WPARAM w, LPARAM l) {
        PostToParent(WM_PLAYER_TITLE_CMD, w, l);
        return LRESULT(0);
    });
    // Non-zero means the drawer is drawing. The repaint brings the still pictures back when it
    // stops.
    MapMessage(WM_VIDEO_DRAW_STATE, [this](WPARAM w, LPARAM) {
        m_bHasVideo = w != 0;
        m_render.SetDrawing(m_bHasVideo);
        update();
        return LRESULT(0);
    });
    MapMessage(WM_VIDEO_FRAME_SIZE_CHANGED, [this](WPARAM w, LPARAM l) {
        m_nVideoWidth = int(w);
        m_nVideoHeight = int(l);
        ORX_LOG_INFO("OnVideoFrameSizeChanged WinID[%d] SessionID[%d] Width[%d] Height[%d]", m_nWinID, m_nSessionID,
                     m_nVideoWidth, m_nVideoHeight);
        return LRESULT(0);
    });
    // Four 16-bit values packed in two parameters: left and top in the low and high half of w,
    // right and bottom in those of l. For example, w 0x000A0014 gives left 20 and top 10. The
    // halves are read as unsigned, so a coordinate cannot come out negative.
    MapMessage(WM_VIDEO_RECT_CHANGED, [this](WPARAM w, LPARAM l) {
        m_rcVideo = OrxRect{int32_t(w & 0xFFFF), int32_t((w >> 16) & 0xFFFF), int32_t(l & 0xFFFF),
                            int32_t((uintptr_t(l) >> 16) & 0xFFFF)};
        ORX_LOG_INFO("OnVideoRectChanged WinID[%d] SessionID[%d] Rect[%d,%d,%d,%d]", m_nWinID, m_nSessionID,
                     m_rcVideo.left, m_rcVideo.top, m_rcVideo.right, m_rcVideo.bottom);
        return LRESULT(0);
    });
}

CPlayerWnd::~CPlayerWnd()
{
    DestroyWindow();
    m_render.Destroy();
}

bool CPlayerWnd::Create(CWndQ *panel, const QString &name, const QRect &rect)
{
    // When this fails no window is made, and the caller gets false.
    if (!m_render.Create(this, BORDER, 0x646464))
        return false;
    // Everything that names this window names the window the drawer draws into.
    SetHandle(m_render.Handle());
    return CreateEx(panel, name, rect);
}

// The bars copy m_nWinID here, so it must be set before the window is created.
int CPlayerWnd::OnCreate()
{
    m_TitleBar.m_nIndex = m_nWinID;
    m_InfoBar.m_nIndex = m_nWinID;
    m_TitleBar.Create(this);
    m_InfoBar.Create(this);
    return 0;
}

void CPlayerWnd::OnDestroy()
{
    m_TitleBar.Show(false);
    m_InfoBar.Show(false);
    m_TitleBar.DestroyWindow();
    m_InfoBar.DestroyWindow();
}

// A real session only changes the title and puts the render window in use; -1 puts the playback
// state back to its defaults. Window 3 with session 7 is titled "KVPlayerWnd03-7", and after the
// reset "KVPlayerWnd03-". The window number and the active state survive the reset.
void CPlayerWnd::SetSessionID(int session)
{
    m_nSessionID = session;
    if (session != -1) {
        setWindowTitle(QString::asprintf("KVPlayerWnd%02d-%d", m_nWinID, session));
        // The session's drawer draws into it from now on.
        m_render.SetInUse(true);
        return;
    }
    m_bPlaying = false;
    m_nClickMode = 0;
    m_nVideoWidth = 0;
    m_nVideoHeight = 0;
    m_bMute = false;
    m_nVolume = 100;
    m_rcVideo = OrxRect();
    m_TitleBar.Show(false);
    setWindowTitle(QString::asprintf("KVPlayerWnd%02d-", m_nWinID));
    m_InfoBar.m_strText.clear();
    m_InfoBar.m_rcParent = QRect();
    m_InfoBar.update();
    m_InfoBar.Show(false);
    // No drawer draws into it any more; the pictures show again.
    m_render.SetInUse(false);
    m_render.SetDrawing(false);
    update();
}

void CPlayerWnd::SetCapturePreview(bool on)
{
    if (on) {
        m_render.SetInUse(true);
        return;
    }
    // A play session still needs the render window, so the end of a preview leaves everything as
    // it is.
    if (m_nSessionID != -1)
        return;
    m_bHasVideo = false;
    m_render.SetInUse(false);
    m_render.SetDrawing(false);
    update();
}

void CPlayerWnd::SetActive(bool active)
{
    if (m_bActive == active)
        return;
    m_bActive = active;
    repaint();
}

void CPlayerWnd::SetPlaying(bool playing)
{
    m_bPlaying = playing;
    update();
}

// A null text counts as empty. The text is stored at any time, but the bar is brought up here only
// during playback and only when there is something to show.
void CPlayerWnd::SetOverlayText(const char *text)
{
    m_InfoBar.m_strText = QString::fromUtf8(text ? text : "");
    m_InfoBar.m_rcParent = QRect();
    m_InfoBar.update();
    m_bHasOverlayText = !m_InfoBar.m_strText.isEmpty();
    if (m_bPlaying && m_bHasOverlayText)
        m_InfoBar.Show(true);
}

void CPlayerWnd::SetOverlayTextFont(const char *face, int size, int colour)
{
    m_InfoBar.m_strFontName = QString::fromUtf8(face ? face : "");
    m_InfoBar.m_nFontHeight = size;
    m_InfoBar.m_rcParent = QRect();
    m_InfoBar.update();
    // Drops the top byte, then swaps red and blue for the bar: 0x112233 becomes 0x332211.
    const uint32_t rgb = uint32_t(colour) & 0xFFFFFF;
    // White is the bar's colour key: the nearest colour that shows.
    m_InfoBar.m_clrText = rgb == 0xFFFFFF ? 0xFEFEFE : ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
    m_InfoBar.update();
}

void CPlayerWnd::SetCutOutRegion(const std::vector<QRect> &rects)
{
    if (rects.empty())
        return;
    // Starting from the full rectangle makes each call replace the earlier cut-outs instead of
    // adding to them.
    QRegion region(rect());
    for (const QRect &r : rects)
        region -= r;
    SetWindowRgn(region);
    // The render window is a window of its own, so it needs the same shape as the widget.
    m_render.SetShape(region);
    update();
}

void CPlayerWnd::RemoveCutOutRegion()
{
    // An empty region stands for no shape at all, not for a window with nothing visible.
    SetWindowRgn(QRegion());
    m_render.SetShape(QRegion());
    update();
}

void CPlayerWnd::OnPaint(CPaintDCQ &dc)
{
    const CPanelShared &shared = PanelShared();
    const QRect client = rect();
    // Under drawn video nothing is painted: the render window covers it.
    if (!(m_bHasVideo && m_render.IsShown())) {
        // The audio-only picture comes first during playback, then the background picture, then a
        // plain fill, which is black when the shared brushes are not there.
        if (m_bPlaying && !shared.m_audioOnly.isNull())
            dc.DrawImage(client, shared.m_audioOnly);
        else if (!shared.m_background.isNull())
            dc.DrawImage(client, shared.m_background);
        else
            dc.FillRect(client, shared.m_bBrushes ? shared.m_playerBackground : QBrush(Qt::black));
    }
    // The border is drawn over video too, since the render window leaves that one-pixel edge free.
    if (m_bActive ? shared.m_bActivePen : shared.m_bBorderPen)
        dc.FrameRect(client, m_bActive ? shared.m_activeBorder : shared.m_border);
}

void CPlayerWnd::PostToParent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (CWndQ *parent = dynamic_cast<CWndQ *>(parentWidget()))
        wndmsg::PostMessage(parent->GetSafeHwnd(), msg, wParam, lParam);
}

// The message is handled later, when m_rcSelect may already hold another selection, so it carries
// a heap copy. Once posted, the copy belongs to the message and FreeSelection deletes it; if
// posting fails, it is deleted here.
void CPlayerWnd::PostSelection(UINT msg)
{
    CWndQ *parent = dynamic_cast<CWndQ *>(parentWidget());
    if (!parent)
        return;
    auto *copy = new int32_t[4];
    std::copy(m_rcSelect, m_rcSelect + 4, copy);
    if (!wndmsg::PostMessageHeld(parent->GetSafeHwnd(), msg, WPARAM(m_nWinID), reinterpret_cast<LPARAM>(copy),
                                 &FreeSelection))
        delete[] copy;
}

// Converts in place, so a selection must be mapped only once. With a video rectangle of
// 0,0,640,360 and a 1920 by 1080 picture, the point 320,90 becomes 960,270; fractions are cut off.
// The corners are not sorted, so a drag to the upper left gives an end smaller than its start.
bool CPlayerWnd::MapSelection()
{
    const OrxRect &v = m_rcVideo;
    auto inside = [&](int32_t x, int32_t y) { return x >= v.left && x < v.right && y >= v.top && y < v.bottom; };
    // Right and bottom are exclusive. A point inside also proves that the rectangle is at least
    // one pixel wide and high, so the divisions below never divide by zero.
    if (!inside(m_rcSelect[0], m_rcSelect[1]) || !inside(m_rcSelect[2], m_rcSelect[3])) {
        std::fill(m_rcSelect, m_rcSelect + 4, 0);
        return false;
    }
    for (int i = 0; i < 4; i += 2) {
        m_rcSelect[i] = (m_rcSelect[i] - v.left) * m_nVideoWidth / (v.right - v.left);
        m_rcSelect[i + 1] = (m_rcSelect[i + 1] - v.top) * m_nVideoHeight / (v.bottom - v.top);
    }
    return true;
}

void CPlayerWnd::OnLButtonDown(const QPoint &point)
{
    SetCapture();
    // The drawer reports its rectangle in render-window coordinates, so the point is shifted by
    // the border: 1,1 here is 0,0 there.
    const QPoint at = InRender(point);
    m_rcSelect[0] = at.x();
    m_rcSelect[1] = at.y();
    m_bLButtonDown = true;
    if (!m_bActive)
        PostToParent(WM_PLAYER_ACTIVATE, WPARAM(m_nWinID), 0);
}

void CPlayerWnd::OnLButtonUp(const QPoint &point)
{
    // A release without a press seen by this window is ignored.
    if (!m_bLButtonDown)
        return;
    const QPoint at = InRender(point);
    const bool sized = m_nVideoWidth >= 1 && m_nVideoHeight >= 1;
    if (m_nClickMode == 1) {
        m_rcSelect[2] = at.x();
        m_rcSelect[3] = at.y();
        // A move of 3 pixels on either axis counts as a drag: from 100,100 to 103,100 does, to
        // 102,102 does not. A plain click therefore leaves the start point unmapped, and a double
        // click can still use it.
        const bool moved = std::abs(m_rcSelect[2] - m_rcSelect[0]) >= 3 || std::abs(m_rcSelect[3] - m_rcSelect[1]) >= 3;
        if (sized && moved && MapSelection())
            PostSelection(WM_PLAYER_SELECT_RECT);
    } else if (m_nClickMode == 2) {
        // Start and end are the same point, so the receiver gets the same four-value layout as for
        // a rectangle.
        m_rcSelect[0] = m_rcSelect[2] = at.x();
        m_rcSelect[1] = m_rcSelect[3] = at.y();
        if (sized && MapSelection()) {
            PostSelection(WM_PLAYER_SELECT_POINT);
            // Point selection works once and then falls back to rectangles; a click outside the
            // video leaves mode 2 waiting for another.
            m_nClickMode = 1;
        }
    }
    // The player window under the pointer: a drop target for the panel.
    const CPlayerWnd *under = dynamic_cast<const CPlayerWnd *>(wndmsg::WindowFromPoint(wndmsg::GetCursorPos()));
    // Posted in every click mode, after any selection, so the parent handles the selection first.
    PostToParent(WM_PLAYER_BUTTON_UP, under ? WPARAM(under->GetSafeHwnd()) : 0, 0);
    m_bLButtonDown = false;
    ReleaseCapture();
}

void CPlayerWnd::OnLButtonDblClk(const QPoint &)
{
    if (m_nClickMode == 0) {
        PostToParent(WM_PLAYER_MAXIMIZE, WPARAM(m_nWinID), 0);
    } else if (m_nClickMode == 1 && m_nVideoWidth >= 1 && m_nVideoHeight >= 1) {
        // A double click in rectangle mode sends an empty rectangle, with both corners at the last
        // press.
        m_rcSelect[2] = m_rcSelect[0];
        m_rcSelect[3] = m_rcSelect[1];
        if (MapSelection())
            PostSelection(WM_PLAYER_SELECT_RECT);
    }
}

void CPlayerWnd::OnRButtonDown(const QPoint &)
{
    // On an inactive window the right click only asks for activation; the right-click message
    // needs the window to be active already.
    PostToParent(m_bActive ? WM_PLAYER_RIGHT_CLICK : WM_PLAYER_ACTIVATE, WPARAM(m_nWinID), 0);
}

void CPlayerWnd::OnMouseMove(const QPoint &)
{
    if (m_bPlaying && m_bShowTitleBar)
        m_TitleBar.Show(true);
}
