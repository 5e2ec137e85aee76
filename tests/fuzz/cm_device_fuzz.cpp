// The software crypto device's command parser, as peer bytes reach it in offline calls: the
// input is a run of command frames (each behind a 16-bit length, then a 16-bit answer limit)
// fed to one in-memory device after a login, and, when the first byte is 0xFF, a state file's
// text, or when it is 0xFE, a request to the key-server stand-in. Every answer must be one
// whole frame within its limit; the key server's fits its capacity.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vdcs_intf/cm_device.h"
#include "platform/vdcs_intf/cm_kdc.h"

namespace {

cmsim::CmState MakeState()
{
    cmsim::CmState s;
    s.Fresh();
    cmsim::CmUser u;
    u.id = "alice";
    u.salt.assign(16, 7);
    u.rounds = 1;  // the fuzzer logs in once per input: keep it cheap
    cmsim::HashPassword("pw", u.salt, 1, u.hash);
    u.initialHash = u.hash;
    u.authKey.assign(cmsim::kKeyBytes, 3);  // network authentication and keys reach the key server
    s.users.push_back(u);
    return s;
}

void CheckAnswer(const std::vector<uint8_t> &out, int n, size_t limit)
{
    if (n < 0)
        return;
    if (static_cast<size_t>(n) > limit || n < 12 || out[0] != 0x06 || out[1] != 0x51)
        __builtin_trap();
    const size_t len = out[2] << 8 | out[3], payload = out[10] << 8 | out[11];
    if (len + 8 != static_cast<size_t>(n) || payload + 12 > static_cast<size_t>(n))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 1 && data[0] == 0xFF) {
        cmsim::CmState state;
        const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        if (cmsim::ParseState(text, state)) {
            cmsim::CmState again;
            if (!cmsim::ParseState(cmsim::FormatState(state), again) ||
                cmsim::FormatState(again) != cmsim::FormatState(state))
                __builtin_trap();
        }
        return 0;
    }
    if (size >= 1 && data[0] == 0xFE) {
        static cmsim::CmKdc *kdc = [] {
            auto *k = new cmsim::CmKdc;
            const std::vector<uint8_t> key(cmsim::kKeyBytes, 3);
            k->AddUser("alice", key.data());
            return k;
        }();
        const size_t capacity = size >= 2 ? data[1] : 0;
        std::vector<uint8_t> out(capacity);
        const int n = kdc->Process(size >= 2 ? data + 2 : data, size >= 2 ? size - 2 : 0, out.data(), capacity);
        if (n > static_cast<int>(capacity))
            __builtin_trap();
        return 0;
    }
    static const cmsim::CmState base = MakeState();
    cmsim::CmDevice dev(std::string(), base);
    std::vector<uint8_t> out(cmsim::kMaxFrame);
    // Logged in first, so block and state commands are reached.
    uint8_t login[12 + 40] = {0x06, 0x51, 0, 44, 0, 0, 0, 1, 0xCE, 0x02, 0, 37};
    cmsim::PutUserId(login + 16, "alice");
    login[36] = 2;
    login[37] = 'p';
    login[38] = 'w';
    CheckAnswer(out, dev.Process(login, sizeof login, out.data(), out.size()), out.size());
    size_t at = 0;
    while (at + 4 <= size) {
        const size_t len = data[at] << 8 | data[at + 1];
        const size_t limit = (data[at + 2] << 8 | data[at + 3]) % (cmsim::kMaxFrame + 1);
        at += 4;
        const size_t take = len < size - at ? len : size - at;
        std::vector<uint8_t> frame(data + at, data + at + take);  // exactly the bytes given
        at += take;
        CheckAnswer(out, dev.Process(frame.data(), frame.size(), out.data(), limit), limit);
    }
    return 0;
}
