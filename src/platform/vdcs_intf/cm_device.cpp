/*
 * Runs the command side of a software crypto device: Process checks a frame, takes the lock, picks
 * a handler by command code and lets Answer build the reply. Handlers report through a result
 * byte, while -1 from Process means there is no reply at all. Login sets m_user, which block
 * encryption, password change, binding and self destruct need; low-power mode and the destroyed
 * flag also stop block work. Handlers here that change users or the binding call Save, which
 * writes the state out when a path is set.
 */
#include "platform/vdcs_intf/cm_device.h"
#include "platform/vdcs_intf/cm_kdc.h"

#include <openssl/crypto.h>

#include <cstring>

namespace cmsim {
namespace {

uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
void Put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

bool SameHash(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Two empty hashes do not match, so a user without a hash cannot log in. CRYPTO_memcmp takes
    // the same time wherever the bytes differ.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool Verify(const CmUser &user, const std::string &password)
{
    std::vector<uint8_t> h;
    return HashPassword(password, user.salt, user.rounds, h) && SameHash(h, user.hash);
}

// Largest plaintext of one block: the service cuts frames into blocks of at most 10000 bytes.
const size_t kMaxBlock = kMaxFrame - 64 - kOverhead;

} // namespace

// Ids sit at the end of the field behind zero bytes; one as long as the field or longer is cut to
// its first kUserIdBytes bytes.
void PutUserId(uint8_t *field, const std::string &id)
{
    std::memset(field, 0, kUserIdBytes);
    if (id.size() >= kUserIdBytes)
        std::memcpy(field, id.data(), kUserIdBytes);
    else
        std::memcpy(field + kUserIdBytes - id.size(), id.data(), id.size());
}

// Skips leading zeros and stops at the next zero, so ids aligned to either end read the same; an
// all-zero field gives an empty id.
std::string GetUserId(const uint8_t *field)
{
    size_t i = 0;
    while (i < kUserIdBytes && field[i] == 0)
        ++i;
    size_t end = i;
    while (end < kUserIdBytes && field[end] != 0)
        ++end;
    return std::string(reinterpret_cast<const char *>(field + i), end - i);
}

CmUser *CmState::Find(const std::string &id)
{
    for (CmUser &u : users)
        if (u.id == id)
            return &u;
    return nullptr;
}

bool CmState::Fresh()
{
    *this = CmState();
    return RandomBytes(key, sizeof key);
}

// Builds the reply from header, payload and zero padding. placed counts bytes the caller has
// already written right behind the payload: they go into the lengths but are not copied. len is
// the total less 8, rounded up to a multiple of 4: a body of 1 gives len 8 and 16 bytes, a body of
// 14 gives 20 and 28. Returns -1 when the reply does not fit, before anything is written.
int CmDevice::Answer(uint16_t seq, uint16_t code, const uint8_t *payload, size_t n, uint8_t *answer, size_t limit,
                     size_t placed)
{
    const size_t body = n + placed;
    const size_t len = (body + 4 + 3) & ~size_t(3);
    const size_t total = len + 8;
    if (total > limit || total > kMaxFrame)
        return -1;
    std::memset(answer, 0, kHeaderBytes);
    Put16(answer, kMagic);
    Put16(answer + 2, static_cast<uint32_t>(len));
    Put16(answer + 6, seq);
    Put16(answer + 8, code);
    Put16(answer + 10, static_cast<uint32_t>(body));
    if (n)
        std::memcpy(answer + kHeaderBytes, payload, n);
    std::memset(answer + kHeaderBytes + body, 0, total - kHeaderBytes - body);
    return static_cast<int>(total);
}

int CmDevice::Login(const uint8_t *p, size_t n, uint8_t &result)
{
    // Byte 24 is the password length and the password starts at 25. A malformed request leaves the
    // current login alone, whereas a failed login below ends it.
    if (n < 37 || p[24] == 0 || p[24] > kMaxPassword) {
        result = kBadParam;
        return 0;
    }
    const std::string id = GetUserId(p + 4);
    const std::string password(reinterpret_cast<const char *>(p + 25), p[24]);
    CmUser *user = m_state.destroyed ? nullptr : m_state.Find(id);
    // One answer for an unknown user and a wrong password.
    if (!user || !Verify(*user, password)) {
        m_user.clear();
        result = kDenied;
        return 0;
    }
    m_user = id;
    result = kOk;
    return 0;
}

int CmDevice::ChangePassword(const uint8_t *p, size_t n, uint8_t &result)
{
    if (n < 6) {
        result = kBadParam;
        return 0;
    }
    const size_t a = p[4], b = p[5];
    // The passwords lie back to back from byte 6, so lengths 6 and 8 need 20 bytes.
    if (a == 0 || b == 0 || a > kMaxPassword || b > kMaxPassword || 6 + a + b > n) {
        result = kBadParam;
        return 0;
    }
    CmUser *user = m_user.empty() ? nullptr : m_state.Find(m_user);
    if (!user) {
        result = kNotLoggedIn;
        return 0;
    }
    const std::string oldPassword(reinterpret_cast<const char *>(p + 6), a);
    const std::string newPassword(reinterpret_cast<const char *>(p + 6 + a), b);
    if (!Verify(*user, oldPassword)) {
        result = kDenied;
        return 0;
    }
    result = SetPassword(*user, newPassword, false) ? kOk : kBadParam;
    if (result == kOk)
        Save();
    return 0;
}


// Payload: network mode, kind, time (4), session id (4), block length n (2), the n bytes.
int CmDevice::Block(bool encrypt, const uint8_t *p, size_t n, uint8_t *out, size_t room, size_t &outLen)
{
    if (n < 12)
        return kBlockRefused;
    const size_t len = Get16(p + 10);
    if (12 + len > n || len > kMaxBlock + (encrypt ? 0 : kOverhead))
        return kBlockRefused;
    if (m_user.empty() || m_bLowPower || m_state.destroyed)
        return kBlockRefused;
    // The id is authenticated with the block and also selects the key, so a sealed block presented
    // under another session id fails the tag check.
    const uint8_t *aad = p + 6;  // the session id as it travels
    const uint8_t *key = KeyFor(Get32(aad));
    CmBlockCipher &cipher = AesGcmCipher();
    if (encrypt) {
        // Set before the room test because Process tells a reply that cannot fit from a plain
        // refusal by outLen being larger than room. 100 bytes in make 128 out.
        outLen = len + kOverhead;
        if (outLen > room)
            return kBlockRefused;
        return cipher.Seal(key, aad, 4, p + 12, len, out) ? kOk : kBlockRefused;
    }
    // Too short to hold nonce and tag; returning here also keeps the subtraction below from
    // wrapping.
    if (len < kOverhead)
        return kBlockCorrupt;
    outLen = len - kOverhead;
    if (outLen > room)
        return kBlockRefused;
    return cipher.Open(key, aad, 4, p + 12, len, out) ? kOk : kBlockCorrupt;
}

void CmDevice::Save()
{
    if (!m_path.empty())
        SaveState(m_path, m_state);
}

int CmDevice::Process(const uint8_t *frame, size_t length, uint8_t *answer, size_t limit)
{
    if (!frame || !answer || length < kHeaderBytes || length > kMaxFrame || Get16(frame) != kMagic)
        return -1;
    const uint16_t seq = Get16(frame + 6);
    const uint16_t code = Get16(frame + 8);
    const size_t n = Get16(frame + 10);
    // The payload length comes from the header, so it is checked against the bytes received; extra
    // bytes behind it are ignored.
    if (kHeaderBytes + n > length)
        return -1;
    const uint8_t *p = frame + kHeaderBytes;
    // Held to the end of the command, so login, state changes and saving cannot interleave between
    // threads.
    std::lock_guard<std::mutex> guard(m_lock);
    uint8_t r = kOk;
    switch (code) {
    case 0xCE02: {  // login
        Login(p, n, r);
        return Answer(seq, 0xCE12, &r, 1, answer, limit);
    }
    case 0xCE01: {  // wake-up: result at 12, the figure at 21, the result again at 25
        if (n < 24)
            r = kBadParam;
        else
            m_bLowPower = false;
        uint8_t out[14] = {};
        out[0] = r;
        Put32(out + 9, m_state.wakeUp);
        out[13] = r;
        return Answer(seq, 0xCE11, out, sizeof out, answer, limit);
    }
    case 0xCE03: {  // change password: result, then a further byte
        ChangePassword(p, n, r);
        const uint8_t out[2] = {r, 0};
        return Answer(seq, 0xCE13, out, sizeof out, answer, limit);
    }
    case 0xCE05:  // enter low-power mode
        if (m_user.empty())
            r = kNotLoggedIn;
        else
            m_bLowPower = true;
        return Answer(seq, 0xCE15, &r, 1, answer, limit);
    case 0xCE0F: {  // reset password to the enrolled one
        CmUser *user = n < 24 ? nullptr : m_state.Find(GetUserId(p + 4));
        if (n < 24)
            r = kBadParam;
        else if (!user || user->initialHash.empty())
            r = kDenied;
        else {
            // An empty initial hash was refused above, as SameHash would never match it and the
            // user would be locked out.
            user->hash = user->initialHash;
            Save();
        }
        return Answer(seq, 0xCE1F, &r, 1, answer, limit);
    }
    case 0xDD04:    // bind user
    case 0xDD05: {  // unbind user
        const std::string id = n < kUserIdBytes ? std::string() : GetUserId(p);
        if (n < kUserIdBytes || id.empty())
            r = kBadParam;
        else if (m_user.empty())
            r = kNotLoggedIn;
        else if (code == 0xDD05 && m_state.bound != id)
            r = kDenied;
        else {
            m_state.bound = code == 0xDD04 ? id : std::string();
            Save();
        }
        return Answer(seq, static_cast<uint16_t>(code + 0x10), &r, 1, answer, limit);
    }
    case 0xDD06: {  // query the bound user
        uint8_t out[1 + kUserIdBytes] = {};
        if (m_user.empty())
            out[0] = kNotLoggedIn;
        else
            PutUserId(out + 1, m_state.bound);
        return Answer(seq, 0xDD16, out, sizeof out, answer, limit);
    }
    case 0xEE00: {  // network authentication: the key server's, or the device's own when set so
        // kOk from KdcRequest means out is a message sent on as 0xBB16, and the outcome follows
        // when the server's data comes in as 0xBB06. Other results are answered at once, except
        // kKdcNotEnrolled, which gets no reply.
        std::vector<uint8_t> out;
        if (m_state.netAuth)
            r = m_user.empty() ? kNotLoggedIn : kOk;
        else if ((r = KdcRequest(kKdcAuth, 0, 0, out)) == kOk)
            return Answer(seq, 0xBB16, out.data(), out.size(), answer, limit);
        if (r == kKdcNotEnrolled)
            return -1;
        return Answer(seq, 0xEE12, &r, 1, answer, limit);
    }
    case 0xEE01: {  // apply key: from the key server, or derived here when set so
        std::vector<uint8_t> out;
        if (m_state.netAuth) {
            r = ApplyKey(p, n, out);
        } else {
            // Read from 28 bytes on, though 32 are required, so the refusal of a slightly short
            // request can still name its session.
            const uint32_t session = n >= 28 ? Get32(p + 24) : 0;
            r = n < 32 ? static_cast<uint8_t>(kBadParam) : KdcRequest(kKdcKey, session, p[1], out);
            if (r == kOk)
                return Answer(seq, 0xBB16, out.data(), out.size(), answer, limit);
            if (r == kKdcNotEnrolled)
                return -1;
            // With r put in front below, a refusal for session 0x01020304 carries r, 0, 0, 1, 2,
            // 3, 4.
            out.assign(2, 0);
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<uint8_t>(session >> shift));
        }
        out.insert(out.begin(), r);
        return Answer(seq, 0xEE14, out.data(), out.size(), answer, limit);
    }
    case 0xBB06: {  // the key server's data: it finishes what waits on it
        std::vector<uint8_t> out;
        uint16_t result = 0;
        if (!ServerData(p, n, &result, out))
            return -1;
        return Answer(seq, result, out.data(), out.size(), answer, limit);
    }
    case 0xCE04:  // release key
        r = ReleaseKey(p, n);
        return Answer(seq, 0xCE14, &r, 1, answer, limit);
    case 0xCC01:
    case 0xCC11:
    case 0xCC21:
    case 0xCC12: {  // offline talk: the answers are 0xCC11, 0xCC21, 0xCC12 and 0xCC22
        static const uint16_t kAnswers[] = {0xCC11, 0xCC21, 0xCC12, 0xCC22};
        // Three of these codes are both command and answer, so the reply is looked up instead of
        // adding 0x10: 0xCC21 is answered with 0xCC12.
        const size_t i = code == 0xCC01 ? 0 : code == 0xCC11 ? 1 : code == 0xCC21 ? 2 : 3;
        std::vector<uint8_t> out;
        r = OfflineTalk(code, p, n, out);
        out.insert(out.begin(), r);
        return Answer(seq, kAnswers[i], out.data(), out.size(), answer, limit);
    }
    case 0xBB05:  // self destruct: the key and the users are gone for good
        if (m_user.empty()) {
            r = kNotLoggedIn;
        } else {
            // OPENSSL_cleanse is not optimized away as a plain memset might be. Saving comes last,
            // so SaveState receives the wiped key, no users and the destroyed flag, which later
            // logins and blocks test.
            OPENSSL_cleanse(m_state.key, sizeof m_state.key);
            m_state.users.clear();
            m_state.bound.clear();
            m_state.destroyed = true;
            m_user.clear();
            Save();
        }
        return Answer(seq, 0xBB15, &r, 1, answer, limit);
    case 0xFF01:
    case 0xFF02: {
        // The output is written in place behind the answer's header and its 4 leading bytes
        // (result, 0, the decrypted length).
        const bool encrypt = code == 0xFF01;
        const size_t lead = kHeaderBytes + 4;
        const size_t cap = limit < kMaxFrame ? limit : static_cast<size_t>(kMaxFrame);
        // The comparison keeps the unsigned subtraction from wrapping when limit is tiny.
        const size_t room = cap > lead ? cap - lead : 0;
        size_t outLen = 0;
        r = static_cast<uint8_t>(Block(encrypt, p, n, answer + lead, room, outLen));
        if (outLen > room)
            return -1;  // the answer would not fit
        if (r != kOk)
            outLen = 0;
        uint8_t head[4] = {r, 0, 0, 0};
        if (!encrypt)
            Put16(head + 2, static_cast<uint32_t>(outLen));
        // Sealing 100 bytes places 128 behind the 4 of head: body 132, len 136, 144 bytes in all.
        return Answer(seq, static_cast<uint16_t>(code + 0x10), head, 4, answer, limit, outLen);
    }
    default:
        return -1;
    }
}

} // namespace cmsim
