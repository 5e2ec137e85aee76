/*
 * Collects socket bytes in one heap block and lets a cutter split them into frames in place. The
 * caller reads into the free space behind the held bytes and passes the count to Process, which
 * walks the frames from the front. An incomplete last frame goes to KeepPartial, which moves it to
 * the start or into a larger block, so the next read continues right behind it. Block pointer,
 * size and held count change together: without a block the size is 0, and the held count stays
 * within the size.
 */
#include "orx/protocol/long_connect/frame_read_buffer.h"

#include <cstdlib>
#include <cstring>

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"

CFrameReadBuffer::CFrameReadBuffer()
    : m_pBuffer(static_cast<char *>(std::malloc(INITIAL_SIZE))), m_nSize(INITIAL_SIZE), m_nHeld(0),
      m_nMaxFrame(MAX_SIZE)
{
    if (!m_pBuffer)
        m_nSize = 0;
}

CFrameReadBuffer::~CFrameReadBuffer() { Release(); }

void CFrameReadBuffer::SetMaxFrame(int bytes)
{
    m_nMaxFrame = bytes > 0 && bytes < MAX_SIZE ? bytes : static_cast<int>(MAX_SIZE);
    // Shrinks only while nothing is held, since a smaller block could cut held bytes. If realloc
    // fails, the old block stays valid and in use.
    if (m_pBuffer && m_nHeld == 0 && m_nSize > m_nMaxFrame) {
        if (char *small = static_cast<char *>(std::realloc(m_pBuffer, static_cast<size_t>(m_nMaxFrame)))) {
            m_pBuffer = small;
            m_nSize = m_nMaxFrame;
        }
    }
}

void CFrameReadBuffer::Release()
{
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nSize = 0;
    m_nHeld = 0;
}

bool CFrameReadBuffer::Reserve()
{
    if (m_pBuffer)
        return true;
    const int size = m_nMaxFrame < INITIAL_SIZE ? m_nMaxFrame : static_cast<int>(INITIAL_SIZE);
    m_pBuffer = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    m_nSize = m_pBuffer ? size : 0;
    m_nHeld = 0;
    return m_pBuffer != nullptr;
}

int CFrameReadBuffer::Process(int bytesRead, IFrameCutter &cutter)
{
    // The new bytes must fit the free space: with a size of 102400 and 100000 held, 2400 is
    // accepted and 2401 is an error.
    if (!m_pBuffer || bytesRead < 0 || bytesRead > m_nSize - m_nHeld) {
        m_nHeld = 0;
        return FRAMES_ERROR;
    }
    m_nHeld += bytesRead;
    int pos = 0;
    while (pos < m_nHeld) {
        const int left = m_nHeld - pos;
        int count = 0;
        const int rc = cutter.OnGetMessage(m_pBuffer + pos, left, count);
        // The cutter may have cleared or released this buffer during the call, so no member is
        // written on the stopped paths.
        if (cutter.IsFrameCutterGone())
            return FRAMES_STOPPED;
        if (rc == -2)
            return FRAMES_STOPPED;
        if (rc == -1) {
            ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to handle message");
            m_nHeld = 0;
            return FRAMES_ERROR;
        }
        if (rc != 0) {
            // Offered again after the next read rather than spun on here.
            ORX_LOG_PEER(ORX_LOG_WARNING, "Invalid nProcRet  rValue");
            if (pos > 0)
                std::memmove(m_pBuffer, m_pBuffer + pos, static_cast<size_t>(left));
            m_nHeld = left;
            return FRAMES_DONE;
        }
        if (count == 0 || count > left) {
            ORX_LOG_PEER(ORX_LOG_WARNING, "Invalid nBits  rValue");
            m_nHeld = 0;
            return FRAMES_ERROR;
        }
        if (count > 0) {
            pos += count;
            continue;
        }
        // Negating the smallest int would overflow, so a count below -16777216 becomes a need of
        // 16777217, which KeepPartial refuses under any cap.
        const int need = count < -static_cast<int>(MAX_SIZE) ? static_cast<int>(MAX_SIZE) + 1 : -count;
        return KeepPartial(pos, left, need) == 0 ? FRAMES_DONE : FRAMES_ERROR;
    }
    m_nHeld = 0;
    return FRAMES_DONE;
}

int CFrameReadBuffer::KeepPartial(int from, int n, int need)
{
    const long long want = static_cast<long long>(n) + static_cast<long long>(need);
    if (want > m_nMaxFrame) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "frame of %lld bytes is above the limit of %d", want, m_nMaxFrame);
        m_nHeld = 0;
        return -1;
    }
    if (want <= m_nSize) {
        if (from > 0)
            std::memmove(m_pBuffer, m_pBuffer + from, static_cast<size_t>(n));
        m_nHeld = n;
        return 0;
    }
    // Rounds up to the next multiple of 2048: 102401 becomes (102401 + 2047) / 2048 * 2048 = 51 *
    // 2048 = 104448.
    const long long rounded = (want + GROW_ALIGN - 1) / GROW_ALIGN * GROW_ALIGN;
    if (rounded > MAX_SIZE) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "frame of %lld bytes is above the limit of %d", want, static_cast<int>(MAX_SIZE));
        m_nHeld = 0;
        return -1;
    }
    char *grown = static_cast<char *>(std::malloc(static_cast<size_t>(rounded)));
    if (!grown) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to malloc memory length:%d", static_cast<int>(rounded));
        m_nHeld = 0;
        return -1;
    }
    // Copies just the partial frame; the bytes before from belong to frames already consumed.
    std::memcpy(grown, m_pBuffer + from, static_cast<size_t>(n));
    std::free(m_pBuffer);
    m_pBuffer = grown;
    m_nSize = static_cast<int>(rounded);
    m_nHeld = n;
    return 0;
}
