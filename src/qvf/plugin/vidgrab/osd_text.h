// The OSD text of the video capture service: a libavfilter graph description that comes from the
// host, checked before it is built, and the speaking tip written into its text value.
//
// libavfilter would run any description: a `movie=` source, a `textfile=` that reads a file, a
// chain of filters. Only one `drawtext` filter is built, every option named (key=value, so no
// value lands in a positional option such as textfile), none of them `textfile`.
//
// Three levels read the text value: the graph's quoting ('...' and \), the filter's option list
// (':' separates, \ and '...' quote) and drawtext's own expansion (\ and %{...}). The tip is
// escaped for all three so that it is shown as it stands and can never end the value.
//
// Plain functions of their arguments; any thread.
#ifndef QVF_PLUGIN_VIDGRAB_OSD_TEXT_H_
#define QVF_PLUGIN_VIDGRAB_OSD_TEXT_H_

#include <string>

#include "qvf/plugin/vidgrab/vidgrab_export.h"

namespace QVF_OSD {

enum { MAX_DESCRIPTION = 4096 };

// true for a lone drawtext filter whose options are all key=value and none is textfile.
QVF_VIDGRAB_API bool IsAcceptedDescription(const std::string &description);

// The tip escaped for the inside of a quoted drawtext text value.
QVF_VIDGRAB_API std::string EscapeTip(const std::string &tip);

// The text with escapedTip written just before the closing quote of its first "text='" value;
// unchanged without "text='" or without a closing quote.
QVF_VIDGRAB_API std::string InsertTip(const std::string &text, const std::string &escapedTip);

}  // namespace QVF_OSD

#endif  // QVF_PLUGIN_VIDGRAB_OSD_TEXT_H_
