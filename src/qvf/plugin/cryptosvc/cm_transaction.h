// One outstanding device command: free in the service's pool (one reference, the pool's), or
// registered under its sequence number (a second reference) until its answer is handled, its
// issue fails, its deadline passes or every transaction is dropped. Frame transactions
// (first != end) cover the blocks first .. end-1 of one media frame or message.
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_TRANSACTION_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_TRANSACTION_H_

#include <cstdint>
#include <vector>

#include "orx/base/orx_string.h"
#include "orx/msg/orx_msg.h"
#include "qvf/lib/common/rc_alloc.h"

class CCmTransaction : public RcObject {
public:
    typedef void (*ReleaseFn)(void *user);

    // Back to a blank transaction (a pool slot being handed out).
    void Reset()
    {
        m_nSeq = 0;
        m_nMajorType = 0;
        m_nCode = 0;
        m_nValue = 0;
        m_nSessionId = 0;
        m_nMsgValue = 0;
        m_pOutput = nullptr;
        m_nOffset = 0;
        m_nHeadroom = 0;
        m_nFirstSeq = 0;
        m_nEndSeq = 0;
        m_nKind = 0;
        m_nInputLength = 0;
        m_pUser = nullptr;
        m_pfnRelease = nullptr;
        m_nBlocks = 0;
        m_nStartTick = 0;
        m_strFirst.assign("", 0);
        m_strSecond.assign("", 0);
        m_requester = COrxMsgAddr(0, 0, 0, 0);
        m_slotStart.clear();
        m_slotLength.clear();
        m_nPacked = 0;
        m_nPackedBytes = 0;
        m_nCapacity = 0;
    }

    uint16_t m_nSeq = 0;
    int m_nMajorType = 0;
    int m_nCode = 0;
    int m_nValue = 0;  // control code, call type, or a frame's output capacity
    uint32_t m_nSessionId = 0;
    uint32_t m_nMsgValue = 0;
    void *m_pOutput = nullptr;  // Rc block of a frame transaction
    int m_nOffset = 0;
    int m_nHeadroom = 0;
    uint16_t m_nFirstSeq = 0;
    uint16_t m_nEndSeq = 0;
    int m_nKind = 0;
    int m_nInputLength = 0;
    void *m_pUser = nullptr;
    ReleaseFn m_pfnRelease = nullptr;  // the sender's release of m_pUser when no reply comes
    uint16_t m_nBlocks = 0;
    uint32_t m_nStartTick = 0;  // when it was registered (common library ticks)
    COrxString m_strFirst;   // peer id, or the old password
    COrxString m_strSecond;  // output path, or the new password
    COrxMsgAddr m_requester{0, 0, 0, 0};
    // A frame's output slots (offsets after the head room): block i's output goes to
    // m_slotStart[i] .. m_slotStart[i + 1]; m_slotLength[i] is its output length, -1 until it
    // came. The first m_nPacked blocks already stand closed up in the frame's format
    // (m_nPackedBytes bytes): an answer in order is written there at once, one that came early
    // waits in its slot and is moved up when the blocks before it are in.
    std::vector<uint32_t> m_slotStart;
    std::vector<int32_t> m_slotLength;
    uint16_t m_nPacked = 0;
    uint32_t m_nPackedBytes = 0;
    uint32_t m_nCapacity = 0;  // bytes after the head room

protected:
    ~CCmTransaction() override {}
};

#endif
