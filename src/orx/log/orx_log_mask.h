// How a secret shows in a log line, a message dump or an error text: a user's login token or
// token id (the RTC "UUID"), a session id or cookie, an X-Token, a key, a password or its
// digest. Every statement of the platform, the SDK and the client that names one prints
// LogMaskedSecret of it, and the message catalogue's JSON masking (QVF_MSG::RedactJsonText,
// which the client's log masking is) writes the same for every secret member.
//
// A play, record or download address is a capability too (a recording's address names the
// key that grants playing it), so every statement that names an address prints LogMaskedUrl
// of it, and the JSON masking writes every string member holding one the same way.
#ifndef ORX_LOG_ORX_LOG_MASK_H_
#define ORX_LOG_ORX_LOG_MASK_H_

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"

#include <cstddef>

// "***" when a secret was given (length > 0), "" when none: nothing of the value, not even its
// length. Any thread.
ORX_API const char *LogMaskedSecret(const char *secret, std::size_t length);
// The same for a NUL-ended secret (null: none).
inline const char *LogMaskedSecret(const char *secret) { return LogMaskedSecret(secret, secret && *secret ? 1 : 0); }

// Text read by LogMaskedUrl; what lies beyond is left out and shown as "...".
const std::size_t kLogUrlTextCap = 4096;

// text (an address, or a line naming addresses) with every address masked: an address keeps its
// scheme, host and port and its first path segment (what kind of play it is); its
// "user:password@" shows as "***@", and everything behind the first segment (later segments,
// parameters, query, fragment) as one "***" behind the separator that starts it:
//   "rtsp://u:p@127.0.0.1:8554/records/KEY/trackID=0?x=1" -> "rtsp://***@127.0.0.1:8554/records/***".
// An address is "scheme://..." anywhere in the text, or a path ("/...") that starts the text or
// follows a blank, '=', ':', ',', '(', '[' or '<'; a text that is one word without a scheme
// ("127.0.0.1:8554/records/KEY", "[::1]:8554/...") is read as host and path. An address ends at
// a blank, a control byte, a quote, '<' or '>'; closing ")]}" and ".,;" at its very end stay
// shown. Reads at most kLogUrlTextCap bytes. Any thread.
ORX_API COrxString LogMaskedUrl(const char *text, std::size_t length);
// The same for a NUL-ended text (null: empty).
inline COrxString LogMaskedUrl(const char *text) { return LogMaskedUrl(text, text ? std::strlen(text) : 0); }
inline COrxString LogMaskedUrl(const COrxString &text) { return LogMaskedUrl(text.c_str(), text.length()); }

#endif // ORX_LOG_ORX_LOG_MASK_H_
