// Feeds a multi-playback request's segment texts to the panel's reader: lines taken in pairs as
// one sub video's segments (begin, end). An answer is all or nothing: segments for every pair,
// the first beginning at 0, or none at all.
#include "qvf/win32/view_panel/multiplay_segments.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    for (const std::string &line : lines) {
        int64_t seconds = 0;
        multiplay::ParseSegmentTime(line.data(), line.size(), seconds);
    }
    std::vector<std::pair<std::string, std::string>> segments;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        segments.emplace_back(lines[i], lines[i + 1]);
    std::vector<std::pair<int, int>> out;
    if (multiplay::SegmentTimes(segments, out)) {
        if (out.size() != segments.size() || (!out.empty() && out[0].first != 0))
            std::abort();
    } else if (!out.empty()) {
        std::abort();
    }
    return 0;
}
