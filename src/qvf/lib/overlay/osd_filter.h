// The OSD filter text that a capture's drawtext band runs: the host's drawtext option list with
// its font file found among the installed fonts and written as a filter value. The player SDK
// and the panel library both build it here.
// Threads: any (fontconfig is initialised once per process).
#ifndef QVF_LIB_OVERLAY_OSD_FILTER_H_
#define QVF_LIB_OVERLAY_OSD_FILTER_H_

#include "qvf/lib/overlay/ffmpeg_draw_text.h"

#include <string>

namespace QVF_OVERLAY {

// "" for "", else "drawtext=" + the options, their "fontfile=" value (up to the next ':')
// replaced by the font found, or ":fontfile=<font>" appended when there is none. The font is the
// installed file named like the host's (any case), else the first of the usual faces that is
// installed, else fontconfig's best match for sans-serif.
QVF_OVERLAY_API std::string MakeOsdFilter(const std::string &osd);

// The installed font file whose file name is name (case-insensitive, folders ignored); "" when
// none.
QVF_OVERLAY_API std::string FindFontFile(const std::string &name);

// A path as a value inside a filter description: the option level and the graph level each
// take one level of backslashes.
QVF_OVERLAY_API std::string EscapeFilterValue(const std::string &path);

} // namespace QVF_OVERLAY

#endif // QVF_LIB_OVERLAY_OSD_FILTER_H_
