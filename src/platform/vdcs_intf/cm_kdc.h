// What the software device and the key-server stand-in say to each other (the data the
// device hands out in its 0xBB16 answers and takes in with the 0xBB06 command), and the
// stand-in itself. No real key server exists here: this one keeps a user table of its own
// (each user's 32-byte authentication key, which the user's device holds too) and the session
// keys it hands out.
//
// Request:  kind (1 network authentication, 2 session key), user id (20), nonce (16),
//           [kind 2: session id (4), call type (1)], HMAC-SHA256 of the bytes before it under
//           the user's authentication key (32).
// Answer:   kind | 0x80, result (0, or a refusal below), the request's nonce (16),
//           [kind 2 with result 0: session id (4), the session key sealed with AES-256-GCM
//           (12-byte nonce, key, 16-byte tag) under HKDF-SHA256 of the authentication key,
//           salted with the session id, the answer's first 18 bytes and the session id as
//           additional data], HMAC-SHA256 of the bytes before it (32). An unknown user gets
//           an answer without it.
// Integers are big-endian. Every length is checked before anything is read.
#ifndef PLATFORM_VDCS_INTF_CM_KDC_H_
#define PLATFORM_VDCS_INTF_CM_KDC_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vdcs_intf/cm_cipher.h"

namespace cmsim {

enum {
    kKdcAuth = 1,
    kKdcKey = 2,
    kKdcAnswerBit = 0x80,
    kKdcNonceBytes = 16,
    kKdcMacBytes = 32,
    kKdcUserBytes = 20,
    kKdcAuthRequestBytes = 1 + kKdcUserBytes + kKdcNonceBytes + kKdcMacBytes,
    kKdcKeyRequestBytes = kKdcAuthRequestBytes + 5,
    kKdcSealedKeyBytes = kKeyBytes + kOverhead,
    kKdcMaxSessions = 4096,
    kKdcMaxUsers = 1024
};

// Results in an answer (the device passes them on as its own result byte).
enum { kKdcOk = 0, kKdcDenied = 1, kKdcBadRequest = 4 };

// HMAC-SHA256 of data under key into out (32 bytes).
bool KdcMac(const uint8_t *key, const uint8_t *data, size_t n, uint8_t *out);
// The key that seals a session key for one user: HKDF-SHA256 of the authentication key.
bool KdcWrapKey(const uint8_t *authKey, uint32_t sessionId, uint8_t *out);

class CmKdc {
public:
    // Adds the user or replaces its key. false for an id outside 1..20 bytes or a full table.
    bool AddUser(const std::string &id, const uint8_t *authKey);
    void Reset();
    // Answers one request into out (capacity bytes): the answer's length, or -1 for a request
    // that is not one (too short, unknown kind).
    int Process(const uint8_t *in, size_t length, uint8_t *out, size_t capacity);

private:
    // The key of a session: the one handed out before, else a fresh one (the oldest forgotten
    // once kKdcMaxSessions are kept).
    bool SessionKey(uint32_t sessionId, uint8_t *key);

    std::mutex m_lock;
    std::map<std::string, std::vector<uint8_t>> m_users;
    std::map<uint32_t, std::vector<uint8_t>> m_sessions;
    std::deque<uint32_t> m_sessionOrder;
};

// The process's one key server (what cmkdc_* of vdcs_intf.h serve).
CmKdc &TheKdc();

} // namespace cmsim

#endif
