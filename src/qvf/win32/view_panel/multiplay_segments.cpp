/*
 * Turns the begin and end texts of play segments, read as local time, into second offsets from the
 * first segment's begin, and leaves the list empty when a text or an offset is unusable.
 */
#include "qvf/win32/view_panel/multiplay_segments.h"

#include <climits>
#include <cstdio>
#include <ctime>

namespace multiplay {

bool ParseSegmentTime(const char *text, size_t length, int64_t &seconds)
{
    if (!text || length == 0 || length > kMaxTimeText)
        return false;
    const std::string copy(text, length);  // sscanf needs the terminating zero
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    // Days are checked only against 31; mktime carries 2023-02-30 over to 2 March.
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;  // the system decides daylight saving
    const std::time_t t = std::mktime(&tm);
    // -1 is mktime's error value but also the true result for 1969-12-31 23:59:59 UTC, so that
    // date is let through.
    if (t == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31))
        return false;
    seconds = static_cast<int64_t>(t);
    return true;
}

bool SegmentTimes(const std::vector<std::pair<std::string, std::string>> &segments,
                  std::vector<std::pair<int, int>> &out)
{
    out.clear();
    int64_t base = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        int64_t begin = 0, end = 0;
        if (!ParseSegmentTime(segments[i].first.data(), segments[i].first.size(), begin) ||
            !ParseSegmentTime(segments[i].second.data(), segments[i].second.size(), end)) {
            out.clear();
            return false;
        }
        // Segments 10:00:00-10:05:00 and 10:10:00-10:20:00 of one day give (0, 300) and (600,
        // 1200); a later segment that begins before the first gets a negative offset.
        if (i == 0)
            base = begin;
        const int64_t b = begin - base, e = end - base;
        if (b < INT_MIN || b > INT_MAX || e < INT_MIN || e > INT_MAX) {
            out.clear();
            return false;
        }
        out.emplace_back(static_cast<int>(b), static_cast<int>(e));
    }
    return true;
}

} // namespace multiplay
