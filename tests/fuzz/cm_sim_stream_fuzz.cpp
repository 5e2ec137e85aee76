// The network device simulator's side of the link: random bytes cut at random points into
// reads, cut into command frames and each frame answered by the software device. The first
// bytes of the input choose the cuts.
#include <cstdint>
#include <vector>

#include "platform/vdcs_intf/cm_device.h"
#include "platform/vdcs_intf/cm_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const unsigned cuts = data[0] % 8 + 1;
    const unsigned step = (data[1] << 8 | data[2]) % 4096 + 1;
    data += 3;
    size -= 3;
    static cmsim::CmState state = [] {
        cmsim::CmState s;
        s.Fresh();
        cmsim::CmUser u;
        u.id = "alice";
        u.salt.assign(16, 7);
        u.rounds = 1;  // logins come often: keep them cheap
        cmsim::HashPassword("pw", u.salt, 1, u.hash);
        u.initialHash = u.hash;
        s.users.push_back(u);
        return s;
    }();
    cmsim::CmDevice device("", state);
    cmsim::CmStreamCutter cutter;
    std::vector<uint8_t> frame;
    static uint8_t answer[cmsim::kMaxFrame];
    size_t at = 0;
    for (unsigned i = 0; at < size; ++i) {
        const size_t n = i + 1 < cuts ? step * (i + 1) % (size - at) + 1 : size - at;
        cutter.Push(data + at, n);
        at += n;
        while (cutter.Next(frame)) {
            if (frame.size() > cmsim::kStreamMaxFrame || frame.size() < 4)
                __builtin_trap();
            device.Process(frame.data(), frame.size(), answer, sizeof answer);
        }
        // Never more than one frame short of a whole one plus the last read.
        if (cutter.Held() > cmsim::kStreamMaxFrame + n)
            __builtin_trap();
    }
    return 0;
}
