// What outside peers may cost the node: the node settings that bound the connections, time,
// memory and type lists of every listener and server, read once from the node's parameter
// table (a missing or non-positive key keeps the default). Tests set them directly.
//
//   ORX_MAX_PENDING_CONNECTIONS  connections of one listener still before their first head
//                                or shake-hand (4096); past it the oldest is closed
//   ORX_HEAD_TIMEOUT             seconds for a head or a shake-hand to arrive (10)
//   ORX_RTSP_IDLE_TIMEOUT        seconds an RTSP connection may stay silent (60)
//   ORX_MAX_HELD_BODY_BYTES      request bytes one HTTP or RTSP server holds across all its
//                                connections (64 MiB); new bodies past it are refused
//   ORX_MAX_PEER_MSG_TYPES       message types all peers together may bind (262144)
//
// Any thread may read; the values are plain atomics.
#ifndef ORX_PROTOCOL_ORX_PEER_LIMITS_H_
#define ORX_PROTOCOL_ORX_PEER_LIMITS_H_

#include <cstdint>

#include "orx/base/orx_export.h"

struct ORX_API COrxPeerLimits {
    enum {
        DEFAULT_MAX_PENDING = 4096,
        DEFAULT_HEAD_TIMEOUT = 10,
        DEFAULT_RTSP_IDLE = 60,
        DEFAULT_MAX_HELD_BODY = 64 * 1024 * 1024,
        DEFAULT_MAX_PEER_TYPES = 262144,
    };

    static uint32_t MaxPendingConnections();
    static uint32_t HeadTimeout();
    static uint32_t RtspIdleTimeout();
    static uint64_t MaxHeldBodyBytes();
    static uint32_t MaxPeerMsgTypes();

    // For tests and hosts without a parameter table: 0 restores the default.
    static void SetMaxPendingConnections(uint32_t n);
    static void SetHeadTimeout(uint32_t seconds);
    static void SetRtspIdleTimeout(uint32_t seconds);
    static void SetMaxHeldBodyBytes(uint64_t bytes);
    static void SetMaxPeerMsgTypes(uint32_t n);
};


#endif
