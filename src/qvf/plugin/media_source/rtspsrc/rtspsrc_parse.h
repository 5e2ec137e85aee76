// Readers of what an RTSP server hands the RTSP source, beyond those it shares with the
// download service (qvf/rtsp_session/rtsp_session_parse.h): the server ports of a UDP SETUP
// answer and the schemes of a WWW-Authenticate value. Plain functions; every read stops at the text's end.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_PARSE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_PARSE_H_

#include <cstdint>

#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"

namespace rtspsrc {

// The two ports of "server_port=a-b"; false when absent, when the "-" or a number is missing,
// or when a number is 0 or above 65535.
RTSPSRC_API bool TransportServerPorts(const char *transport, uint16_t &rtp, uint16_t &rtcp);

// True when one of the challenges of a WWW-Authenticate value has that scheme (case-blind):
// only a challenge's first token counts, never a word inside a quoted or plain parameter.
RTSPSRC_API bool ChallengeOffers(const char *value, const char *scheme);

} // namespace rtspsrc

#endif
