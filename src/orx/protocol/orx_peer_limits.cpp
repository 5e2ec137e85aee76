/*
 * Holds the limits as separate atomics that start at their defaults and are overlaid from the
 * node's parameter table. Getters and setters both go through ReadOnce, which checks for an open
 * table on each call and loads the five keys a single time. Each value stands alone, so relaxed
 * ordering is enough.
 */
#include "orx/protocol/orx_peer_limits.h"

#include <atomic>
#include <mutex>

#include "orx/base/orx_node_state.h"
#include "orx/configure/orx_configure.h"

namespace {

std::atomic<uint32_t> g_maxPending{COrxPeerLimits::DEFAULT_MAX_PENDING};
std::atomic<uint32_t> g_headTimeout{COrxPeerLimits::DEFAULT_HEAD_TIMEOUT};
std::atomic<uint32_t> g_rtspIdle{COrxPeerLimits::DEFAULT_RTSP_IDLE};
std::atomic<uint64_t> g_maxHeldBody{COrxPeerLimits::DEFAULT_MAX_HELD_BODY};
std::atomic<uint32_t> g_maxPeerTypes{COrxPeerLimits::DEFAULT_MAX_PEER_TYPES};

// A key that fails to read or is not positive leaves the atomic as it was. The value passes
// through an int, which bounds what the table can set even for the 64-bit limit.
template <class T>
void ReadKey(COrxConfigure *conf, const char *key, std::atomic<T> &into)
{
    int value = 0;
    if (conf->GetOrxProfileInt(key, value) == 0 && value > 0)
        into.store(static_cast<T>(value), std::memory_order_relaxed);
}

// The parameter table is read once, the first time a limit is asked for with a node open.
void ReadOnce()
{
    static std::once_flag once;
    // The early returns stay outside call_once so the flag is not used up: a call made too soon
    // keeps the current values and a later one tries again.
    if (COrxNodeState::WorkRoot().empty())
        return;  // no node: nothing to read yet
    COrxConfigure *conf = COrxConfigure::LazyInstance();
    if (!conf || !conf->IsDatabaseOpen())
        return;
    // Threads that arrive during the load wait here until all five keys are done.
    std::call_once(once, [conf] {
        ReadKey(conf, "ORX_MAX_PENDING_CONNECTIONS", g_maxPending);
        ReadKey(conf, "ORX_HEAD_TIMEOUT", g_headTimeout);
        ReadKey(conf, "ORX_RTSP_IDLE_TIMEOUT", g_rtspIdle);
        ReadKey(conf, "ORX_MAX_HELD_BODY_BYTES", g_maxHeldBody);
        ReadKey(conf, "ORX_MAX_PEER_MSG_TYPES", g_maxPeerTypes);
    });
}

template <class T>
T Get(const std::atomic<T> &v)
{
    ReadOnce();
    return v.load(std::memory_order_relaxed);
}

template <class T>
void Set(std::atomic<T> &v, T value, T fallback)
{
    ReadOnce();  // a later first read must not overwrite what a test set
    v.store(value ? value : fallback, std::memory_order_relaxed);
}

} // namespace

uint32_t COrxPeerLimits::MaxPendingConnections() { return Get(g_maxPending); }
uint32_t COrxPeerLimits::HeadTimeout() { return Get(g_headTimeout); }
uint32_t COrxPeerLimits::RtspIdleTimeout() { return Get(g_rtspIdle); }
uint64_t COrxPeerLimits::MaxHeldBodyBytes() { return Get(g_maxHeldBody); }
uint32_t COrxPeerLimits::MaxPeerMsgTypes() { return Get(g_maxPeerTypes); }

// The type is spelled out because the default is an enumerator, which would make the deduction of
// T conflict.
void COrxPeerLimits::SetMaxPendingConnections(uint32_t n) { Set<uint32_t>(g_maxPending, n, DEFAULT_MAX_PENDING); }
void COrxPeerLimits::SetHeadTimeout(uint32_t s) { Set<uint32_t>(g_headTimeout, s, DEFAULT_HEAD_TIMEOUT); }
void COrxPeerLimits::SetRtspIdleTimeout(uint32_t s) { Set<uint32_t>(g_rtspIdle, s, DEFAULT_RTSP_IDLE); }
void COrxPeerLimits::SetMaxHeldBodyBytes(uint64_t b) { Set<uint64_t>(g_maxHeldBody, b, DEFAULT_MAX_HELD_BODY); }
void COrxPeerLimits::SetMaxPeerMsgTypes(uint32_t n) { Set<uint32_t>(g_maxPeerTypes, n, DEFAULT_MAX_PEER_TYPES); }
