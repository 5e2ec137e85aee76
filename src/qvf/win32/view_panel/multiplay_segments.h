// The segment times of a multi-playback's sub video: texts "%d-%d-%d %d:%d:%d" (local time) read
// into seconds, and a sub video's segments as (begin, end) seconds after its first segment's
// begin. Plain C++ without the panel's windows (the fuzz target builds it alone).
// Threads: any (mktime reads the process's time zone).
#ifndef QVF_WIN32_VIEW_PANEL_MULTIPLAY_SEGMENTS_H_
#define QVF_WIN32_VIEW_PANEL_MULTIPLAY_SEGMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace multiplay {

// Texts longer than this are refused unread.
constexpr size_t kMaxTimeText = 64;

// Seconds since the epoch of a local date-time text; false when it does not parse, a field is
// out of range (year before 1900 or after 9999, month 1-12, day 1-31, hour 0-23, minute and
// second 0-59) or the text is too long.
bool ParseSegmentTime(const char *text, size_t length, int64_t &seconds);

// (begin, end) of each segment after the first segment's begin; false, and out empty, when any
// text is invalid or a difference does not fit an int.
bool SegmentTimes(const std::vector<std::pair<std::string, std::string>> &segments,
                  std::vector<std::pair<int, int>> &out);

} // namespace multiplay

#endif // QVF_WIN32_VIEW_PANEL_MULTIPLAY_SEGMENTS_H_
