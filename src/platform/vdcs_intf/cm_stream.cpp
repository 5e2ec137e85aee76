/*
 * Push appends bytes in whatever pieces they arrive and Next cuts one frame from the front, so a
 * caller repeats Next after each Push until it returns false.
 */
#include "platform/vdcs_intf/cm_stream.h"

namespace cmsim {

void CmStreamCutter::Push(const uint8_t *data, size_t length)
{
    if (m_nAt > 0 && m_nAt == m_buf.size()) {
        m_buf.clear();
        m_nAt = 0;
    }
    m_buf.insert(m_buf.end(), data, data + length);
}

bool CmStreamCutter::Next(std::vector<uint8_t> &frame)
{
    const size_t held = m_buf.size() - m_nAt;
    if (held < 4)
        return false;
    // Length bytes 00 10 give 8 + 16 = 24; with 20 bytes held, nothing is cut yet.
    const size_t len = 8u + (static_cast<size_t>(m_buf[m_nAt + 2]) << 8 | m_buf[m_nAt + 3]);
    if (held < len)
        return false;
    frame.assign(m_buf.begin() + static_cast<std::ptrdiff_t>(m_nAt),
                 m_buf.begin() + static_cast<std::ptrdiff_t>(m_nAt + len));
    m_nAt += len;
    // What is cut goes, so the buffer holds at most one frame's bytes plus one read.
    if (m_nAt == m_buf.size()) {
        m_buf.clear();
        m_nAt = 0;
    } else if (m_nAt >= kStreamMaxFrame) {
        // Moving the rest forward waits for this threshold, which spares a move per frame.
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nAt));
        m_nAt = 0;
    }
    return true;
}

}  // namespace cmsim
