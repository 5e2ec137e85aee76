// Random bytes through the single-instance peer's frame reader: it never reads past the data,
// never takes a text above the cap, and a frame it made reads back whole.
#include "platform/localpeer/localpeer_frame.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 2 * LOCALPEER_MAX_TEXT)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    std::string text;
    size_t used = 0;
    if (PeerFrameParse(bytes, size, &text, &used) == PeerFrameStatus::Done &&
        (used > size || text.size() > LOCALPEER_MAX_TEXT || used != text.size() + 4))
        std::abort();
    const std::string frame = PeerFrameMake(std::string(bytes, size));
    if (size <= LOCALPEER_MAX_TEXT) {
        if (PeerFrameParse(frame.data(), frame.size(), &text, &used) != PeerFrameStatus::Done ||
            text != std::string(bytes, size) || used != frame.size())
            std::abort();
    } else if (!frame.empty()) {
        std::abort();
    }
    return 0;
}
