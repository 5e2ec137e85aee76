// Helpers of a gateway between node kinds: the host of an RTSP URL, a platform task address
// carried in a URL's path, the current time as text, and the translation of 16-bit service
// types between the media-transfer node (BXN), the device-management gateway (GZR) and the
// device-control gateway (YQD). They keep no state and may run on any thread.
//
// URLs come from hosts and devices: every read stays inside the given text, and a URL that
// reaches a log line has its "user:password@" part masked.
#ifndef QEL_UTIL_BXN2YQD_H_
#define QEL_UTIL_BXN2YQD_H_

#include "qel_util/qel_util_export.h"

#include "orx/base/orx_string.h"
#include "orx/msg/orx_msg.h"

#include <cstdint>

// The YQD type of a GZR type, the GZR type of a YQD type, the BXN type of a GZR or YQD type;
// 0 when the table has none (and for 0).
QEL_UTIL_API int16_t findYQDServiceType(int16_t type);
QEL_UTIL_API int16_t findGZRServiceType(int16_t type);
QEL_UTIL_API int16_t findBxnServiceType(int16_t type);

// The host of "...rtsp://[user[:password]@]host[:port][/path]": 0, or -1 (logged) when the URL
// has no "rtsp://", nothing behind it, or neither a port nor a path behind the host. A URL
// that embeds a second "rtsp://" keeps any '@' as part of the host text.
QEL_UTIL_API int GetIpAddrByUrl(COrxString &host, const COrxString &url);

// Reads "scheme//host/<node type>/<node id>/<task type>/<task id>/rest" into addr (each item
// stored as soon as it is read, as int16) and replaces url with rest: 0, or -1 (logged).
QEL_UTIL_API int GetBxnAddr(COrxMsgAddr &addr, COrxString &url);

// One item of such a path: cursor on the '/' before it. The item's decimal value (leading
// digits after an optional sign; 0 without digits) with the cursor moved to the '/' behind
// it, or -1 with the cursor left when the text ends or no '/' follows the item.
QEL_UTIL_API int GetBxnAddrItem(const char *&cursor);

// The log's cached current time as local "YYYY-MM-DD hh:mm:ss".
QEL_UTIL_API void GetNowTimeToString(COrxString &text);

#endif
