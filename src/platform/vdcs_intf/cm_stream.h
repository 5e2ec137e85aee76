// Cuts a byte stream of command frames (the network device's side of a TCP link) into whole
// frames: a frame takes 8 + the 16-bit big-endian word at offset 2 bytes, so none exceeds
// 65,543 and nothing held ever grows beyond that. A frame's content is the device's business.
#ifndef PLATFORM_VDCS_INTF_CM_STREAM_H_
#define PLATFORM_VDCS_INTF_CM_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cmsim {

enum { kStreamMaxFrame = 8 + 0xFFFF };

class CmStreamCutter {
public:
    // Appends bytes received.
    void Push(const uint8_t *data, size_t length);
    // The next whole frame into frame (true), or false until more bytes come.
    bool Next(std::vector<uint8_t> &frame);
    size_t Held() const { return m_buf.size() - m_nAt; }

private:
    std::vector<uint8_t> m_buf;
    size_t m_nAt = 0;  // start of the bytes not yet cut
};

}  // namespace cmsim

#endif  // PLATFORM_VDCS_INTF_CM_STREAM_H_
