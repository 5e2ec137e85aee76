/*
 * Packs a text into a length-prefixed frame and unpacks it again; the parser keeps no state, so a
 * caller gathers the received bytes and calls again from the frame's start when more arrive.
 */
#include "platform/localpeer/localpeer_frame.h"

PeerFrameStatus PeerFrameParse(const char *data, size_t size, std::string *text, size_t *used)
{
    if (size < 4)
        return PeerFrameStatus::NeedMore;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(data);
    const uint32_t len = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    if (len > LOCALPEER_MAX_TEXT)
        return PeerFrameStatus::Bad;
    // size is at least 4 here, so the subtraction cannot wrap: 7 bytes with len 5 leave 3, too
    // few.
    if (size - 4 < len)
        return PeerFrameStatus::NeedMore;
    text->assign(data + 4, len);
    *used = 4 + size_t(len);
    return PeerFrameStatus::Done;
}

std::string PeerFrameMake(const std::string &text)
{
    if (text.size() > LOCALPEER_MAX_TEXT)
        return std::string();
    const uint32_t len = static_cast<uint32_t>(text.size());
    std::string frame;
    frame.push_back(static_cast<char>(len >> 24));
    frame.push_back(static_cast<char>(len >> 16));
    frame.push_back(static_cast<char>(len >> 8));
    frame.push_back(static_cast<char>(len));
    return frame + text;
}
