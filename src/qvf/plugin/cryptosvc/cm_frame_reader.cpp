/*
 * Collects stream bytes in one buffer and hands out complete frames in place. Push grows the
 * buffer to what Needed asks, copies what fits, delivers, moves the rest to the front and repeats
 * until the input is used up.
 */
#include "qvf/plugin/cryptosvc/cm_frame_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qvf/plugin/cryptosvc/cm_manager.h"

size_t CCmFrameReader::Needed() const
{
    if (m_nUsed < CM_HEADER_BYTES)
        return m_nUsed + CM_FRAME_READER_STEP;
    return 8u + (static_cast<size_t>(m_buf[2]) << 8 | m_buf[3]);
}

int CCmFrameReader::Grow(size_t needed)
{
    if (needed <= m_buf.size())
        return 0;
    // Whole steps: 100 bytes needed gives 128.
    size_t size = (needed + CM_FRAME_READER_STEP - 1) / CM_FRAME_READER_STEP * CM_FRAME_READER_STEP;
    try {
        m_buf.resize(size);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int CCmFrameReader::Push(const unsigned char *data, size_t length, const Deliver &deliver)
{
    while (length > 0) {
        if (Grow(Needed()) != 0)
            return -1;
        // The rest kept is shorter than its frame, so each pass has room for at least one byte.
        const size_t take = std::min(length, m_buf.size() - m_nUsed);
        std::memcpy(&m_buf[m_nUsed], data, take);
        m_nUsed += take;
        data += take;
        length -= take;
        // Every complete frame, then the rest moves to the front.
        size_t at = 0;
        while (m_nUsed - at >= CM_HEADER_BYTES) {
            const size_t frame = 8u + (static_cast<size_t>(m_buf[at + 2]) << 8 | m_buf[at + 3]);
            if (m_nUsed - at < frame)
                break;
            // The frame pointer lies in m_buf and is good only during the call.
            if (!deliver(&m_buf[at], static_cast<unsigned int>(frame)))
                return 0;
            at += frame;
        }
        if (at > 0) {
            std::memmove(&m_buf[0], &m_buf[at], m_nUsed - at);
            m_nUsed -= at;
        }
    }
    return Grow(Needed());
}
