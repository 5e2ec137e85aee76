#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

namespace {
// The process-wide play-session counter.
std::atomic<int32_t> g_playSessionId{0};
} // namespace

int CKvPlayerSdk::GetPlaySession()
{
    int32_t cur = g_playSessionId.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = static_cast<int32_t>(static_cast<uint32_t>(cur) + 1u);
        if (next < 1)
            next = 1;
    } while (!g_playSessionId.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return next;
}
