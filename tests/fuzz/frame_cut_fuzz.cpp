// Feeds arbitrary byte streams, cut into arbitrary reads, to the framed connection's read
// buffer with the Kvp and the platform-message frame rules. Whatever the reads, the frames
// delivered and the verdict must be those of cutting the whole stream at once, and the buffer
// never grows past its cap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orx/msg/orx_msg.h"
#include "orx/protocol/kvp/kvp_frame.h"
#include "orx/protocol/long_connect/frame_read_buffer.h"
#include "orx/protocol/long_connect/orx_msg_frame.h"

namespace {

typedef std::vector<std::pair<uint32_t, std::string>> Frames;

// One cut by the chosen rule: the contract's result and count; a whole frame is recorded.
int Cut(bool kvp, const char *buf, int len, int &count, Frames &out)
{
    if (kvp) {
        uint32_t type = 0, bodyLen = 0;
        const char *body = nullptr;
        int rc = KvpCutFrame(buf, len, count, type, body, bodyLen);
        if (rc == 0 && count > 0)
            out.emplace_back(type, std::string(body, bodyLen));
        return rc;
    }
    COrxMsg *msg = nullptr;
    int rc = ORX::OrxCutMsgFrame(buf, len, count, msg);
    if (msg) {
        out.emplace_back(static_cast<uint32_t>(msg->GetMsgType()),
                         std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen()));
        ORX::FreeOrxMsg(msg);
    }
    return rc;
}

class Cutter : public IFrameCutter {
public:
    explicit Cutter(bool kvp) : m_bKvp(kvp) {}
    int OnGetMessage(char *buffer, int length, int &count) override { return Cut(m_bKvp, buffer, length, count, frames); }
    Frames frames;

private:
    bool m_bKvp;
};

// The whole stream at once: frames and whether it ended in a bad frame.
bool Reference(bool kvp, const std::string &s, Frames &out)
{
    size_t pos = 0;
    while (pos < s.size()) {
        int count = 0;
        if (Cut(kvp, s.data() + pos, static_cast<int>(s.size() - pos), count, out) != 0)
            return true;
        if (count == 0)
            return true;
        if (count < 0)
            return false;
        pos += static_cast<size_t>(count);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const bool kvp = (data[0] & 1) == 0;
    uint32_t seed = (uint32_t(data[1]) << 8) | data[2];
    const std::string stream(reinterpret_cast<const char *>(data + 3), size - 3);

    Frames expected;
    const bool expectError = Reference(kvp, stream, expected);

    CFrameReadBuffer buffer;
    Cutter cutter(kvp);
    bool error = false;
    size_t pos = 0;
    while (pos < stream.size() && !error) {
        seed = seed * 1103515245u + 12345u;
        size_t chunk = 1 + (seed >> 16) % 97;
        if ((seed & 7) == 0)
            chunk = 1 + (seed >> 8) % 70000;
        size_t room = static_cast<size_t>(buffer.FreeSize());
        if (room == 0)
            std::abort();  // a cutter that wants more always gets room
        size_t n = std::min(std::min(chunk, room), stream.size() - pos);
        std::memcpy(buffer.FreeSpace(), stream.data() + pos, n);
        pos += n;
        error = buffer.Process(static_cast<int>(n), cutter) == CFrameReadBuffer::FRAMES_ERROR;
        if (buffer.GetSize() > CFrameReadBuffer::MAX_SIZE)
            std::abort();
    }
    if (error != expectError || cutter.frames != expected)
        std::abort();
    return 0;
}
