/*
 * Tells the input format from its first bytes and cuts a program stream into whole units. Append
 * adds bytes to m_buf and moves m_nWhole over each unit UnitLength finds complete, or has
 * SkipToPackHeader erase what starts no unit. TakeUnits hands out the front m_nWhole bytes and
 * leaves a partial unit for the next Append.
 */
#include "qvf/lib/playctrl/playctrl_stream.h"

#include <algorithm>
#include <cstdint>

namespace playctrl {

namespace {

const size_t kNeedMore = SIZE_MAX;

bool StartCode(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

}  // namespace

StreamFormat DetectFormat(const uint8_t *data, size_t size)
{
    // Five bytes reach the NAL header behind a four-byte start code, as in 00 00 00 01 67.
    if (size < 5)
        return FORMAT_UNKNOWN;
    if (StartCode(data) && data[3] == 0xBA)
        return FORMAT_PS;
    // Annex-B: a three- or four-byte start code and a NAL header whose forbidden bit is clear.
    size_t nal = StartCode(data) ? 3 : (data[0] == 0 && StartCode(data + 1)) ? 4 : 0;
    if (nal && (data[nal] & 0x80) == 0)
        return FORMAT_ANNEXB;
    return FORMAT_UNSUPPORTED;
}

void CPsFramer::Append(const uint8_t *data, size_t size)
{
    if (!data || size == 0)
        return;
    m_buf.insert(m_buf.end(), data, data + size);
    // Each pass moves m_nWhole forward, erases at least one byte or returns, so the loop ends.
    for (;;) {
        size_t len = UnitLength(m_nWhole);
        if (len == kNeedMore)
            return;
        if (len == 0) {
            SkipToPackHeader(m_nWhole + 1);
            continue;
        }
        if (m_buf.size() - m_nWhole < len)
            return;
        m_nWhole += len;
    }
}

size_t CPsFramer::UnitLength(size_t at) const
{
    size_t left = m_buf.size() - at;
    const uint8_t *p = m_buf.data() + at;
    if (left < 4)
        return left < 3 || StartCode(p) ? kNeedMore : 0;
    if (!StartCode(p) || p[3] < 0xB9)
        return 0;
    if (p[3] == 0xB9)
        return 4;
    if (p[3] == 0xBA) {
        if (left < 5)
            return kNeedMore;
        if ((p[4] & 0xC0) == 0x40) {  // MPEG-2: stuffing count in byte 13
            if (left < 14)
                return kNeedMore;
            return 14 + (p[13] & 7);
        }
        return (p[4] & 0xF0) == 0x20 ? 12 : 0;
    }
    if (left < 6)
        return kNeedMore;
    // Length bytes 07 EC give 6 + 2028 = 2034.
    return 6 + ((size_t(p[4]) << 8) | p[5]);
}

void CPsFramer::SkipToPackHeader(size_t from)
{
    size_t at = from;
    while (at + 4 <= m_buf.size() && !(StartCode(&m_buf[at]) && m_buf[at + 3] == 0xBA))
        ++at;
    if (at + 4 > m_buf.size())  // keep a possible start of a pack header
        at = m_buf.size() >= 3 ? std::max(from, m_buf.size() - 3) : from;
    // Starting at from, one past m_nWhole, makes sure that something is erased even when no header
    // is found.
    m_nSkipped += at - m_nWhole;
    m_buf.erase(m_buf.begin() + static_cast<std::ptrdiff_t>(m_nWhole), m_buf.begin() + static_cast<std::ptrdiff_t>(at));
}

bool CPsFramer::TakeUnits(std::vector<uint8_t> &out)
{
    out.clear();
    if (m_nWhole == 0)
        return false;
    out.assign(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nWhole));
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nWhole));
    // The partial unit now sits at the front, where the next Append measures it from its start
    // code again.
    m_nWhole = 0;
    return true;
}

void CPsFramer::Reset()
{
    m_buf.clear();
    m_nWhole = 0;
}

}  // namespace playctrl
