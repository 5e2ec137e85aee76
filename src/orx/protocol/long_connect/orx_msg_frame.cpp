/*
 * Cuts one length-prefixed message from the front of the received bytes and holds the process-wide
 * cap on its size. A reader offers its buffer, and the return value, count and msg tell it whether
 * to wait, take the message or give up. The cap is one atomic read afresh for each length check,
 * so a change applies from the next cut.
 */
#include "orx/protocol/long_connect/orx_msg_frame.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_msg.h"

namespace {

int32_t ReadBe32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<int32_t>((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) |
                                uint32_t(u[3]));
}

std::atomic<int> g_maxFrameLen{ORX::ORX_MSG_MAX_FRAME_LEN};

} // namespace

void ORX::OrxSetMaxMsgFrameLen(int bytes)
{
    // Zero must be replaced before the lower clamp, or it would become 24 instead of the default.
    if (bytes <= 0)
        bytes = ORX_MSG_MAX_FRAME_LEN;
    if (bytes < ORX_MSG_WIRE_HEADER_LEN)
        bytes = ORX_MSG_WIRE_HEADER_LEN;
    if (bytes > ORX_MSG_MAX_FRAME_CAP)
        bytes = ORX_MSG_MAX_FRAME_CAP;
    g_maxFrameLen.store(bytes, std::memory_order_relaxed);
}

int ORX::OrxGetMaxMsgFrameLen() { return g_maxFrameLen.load(std::memory_order_relaxed); }

int ORX::OrxCutMsgFrame(const char *buffer, int length, int &count, COrxMsg *&msg)
{
    msg = nullptr;
    if (length < 4) {
        count = -1024;
        return 0;
    }
    const int32_t total = ReadBe32(buffer);
    // A length with its top bit set reads as negative and fails the lower bound.
    if (total < ORX_MSG_WIRE_HEADER_LEN || total > OrxGetMaxMsgFrameLen()) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to read orx length[%d].", total);
        return -1;
    }
    if (length < total) {
        // With 100 of 300 bytes offered, count becomes -200.
        count = length - total;
        return 0;
    }
    COrxMsg *m = ORX::NewOrxMsg(static_cast<unsigned>(total - ORX_MSG_WIRE_HEADER_LEN));
    if (!m) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to alloc orx message[msgtype:%08x].", static_cast<unsigned>(ReadBe32(buffer + 4)));
        return -1;
    }
    std::memcpy(m->GetWirePtr(), buffer, static_cast<size_t>(total));
    m->NtohHeader();
    msg = m;
    count = total;
    return 0;
}
