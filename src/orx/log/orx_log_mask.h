// How a secret shows in a log line, a message dump or an error text: a user's login token or
// token id (the RTC "UUID"), a session id or cookie, an X-Token, a key, a password or its
// digest. Every statement of the platform, the SDK and the client that names one prints
// LogMaskedSecret of it, and the message catalogue's JSON masking (QVF_MSG::RedactJsonText,
// which the client's log masking is) writes the same for every secret member.
#ifndef ORX_LOG_ORX_LOG_MASK_H_
#define ORX_LOG_ORX_LOG_MASK_H_

#include "orx/base/orx_export.h"

#include <cstddef>

// "***" when a secret was given (length > 0), "" when none: nothing of the value, not even its
// length. Any thread.
ORX_API const char *LogMaskedSecret(const char *secret, std::size_t length);
// The same for a NUL-ended secret (null: none).
inline const char *LogMaskedSecret(const char *secret) { return LogMaskedSecret(secret, secret && *secret ? 1 : 0); }

#endif // ORX_LOG_ORX_LOG_MASK_H_
