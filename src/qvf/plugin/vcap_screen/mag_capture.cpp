/*
 * Renders one rectangle of the screen through a CScapMagnifier that lives from Init to Uninit.
 * Init works out the rectangle once; each CaptureFrame passes on the exclusion list first and then
 * the rectangle, which brings the picture to the callback set before Init.
 */
#include "qvf/plugin/vcap_screen/mag_capture.h"

#include <new>

int CMagCapture::Init(int32_t x, int32_t y, int32_t width, int32_t height, const OrxHwnd *filterWins, int32_t count)
{
    m_nScreenWidth = m_nScreenHeight = 0;
    if (m_pScreen)
        m_pScreen->GetScreenSize(&m_nScreenWidth, &m_nScreenHeight);
    // On a 1366x768 screen a region of that full size becomes 1344x768 at x 0, while one that does
    // not fit gives 1344x768 at x 22.
    m_rcSource = vcapscreen::MagSourceRect(x, y, width, height, m_nScreenWidth, m_nScreenHeight);
    if (!m_pScreen)
        return -1;
    m_pMagnifier.reset(new (std::nothrow) CScapMagnifier(m_pScreen));
    m_bFilterSent = false;
    m_pFilterWins = filterWins;
    m_nFilterWinCount = count;
    if (!m_pMagnifier)
        return -1;
    return m_pMagnifier->SetImageScalingCallback(m_pfnImageCallback, m_pCallbackContext) ? 0 : -1;
}

bool CMagCapture::CaptureFrame()
{
    if (!m_pMagnifier)
        return false;
    // An empty list is sent only to clear one sent before: a window taken off the list shows again.
    if (m_nFilterWinCount > 0 || m_bFilterSent)
        m_pMagnifier->SetWindowFilterList(m_pFilterWins, m_nFilterWinCount);
    m_bFilterSent = m_nFilterWinCount > 0;
    const OrxRect rect{m_rcSource.x, m_rcSource.y, m_rcSource.x + m_rcSource.width, m_rcSource.y + m_rcSource.height};
    return m_pMagnifier->SetWindowSource(rect);
}

void CMagCapture::Uninit() { m_pMagnifier.reset(); }
