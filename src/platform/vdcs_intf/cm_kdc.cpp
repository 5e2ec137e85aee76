// The key-server stand-in (cm_kdc.h): checks a request's HMAC under the user's authentication
// key and answers network authentication and session-key requests.
#include "platform/vdcs_intf/cm_kdc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <cstring>

namespace cmsim {
namespace {

// Big-endian, as integers are in the request. Each byte is widened before its shift, so a top byte
// of 0x80 or more doesn't shift into the sign bit of an int.
uint32_t Get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// The user id in its 20-byte field: from the first non-zero byte to the next zero byte.
std::string FieldId(const uint8_t *field)
{
    // A field of only zero bytes gives an empty id, which matches no user because AddUser refuses
    // empty ids.
    size_t i = 0;
    while (i < kKdcUserBytes && field[i] == 0)
        ++i;
    size_t end = i;
    while (end < kKdcUserBytes && field[end] != 0)
        ++end;
    return std::string(reinterpret_cast<const char *>(field + i), end - i);
}

} // namespace

bool KdcMac(const uint8_t *key, const uint8_t *data, size_t n, uint8_t *out)
{
    unsigned int len = 0;
    return HMAC(EVP_sha256(), key, kKeyBytes, data, n, out, &len) != nullptr && len == kKdcMacBytes;
}

// Both ends call this with the same authentication key and session id, so the wrapping key itself
// never travels. The salt is the id in big-endian order, and the info text goes in without its
// terminating zero.
bool KdcWrapKey(const uint8_t *authKey, uint32_t sessionId, uint8_t *out)
{
    const uint8_t salt[4] = {static_cast<uint8_t>(sessionId >> 24), static_cast<uint8_t>(sessionId >> 16),
                             static_cast<uint8_t>(sessionId >> 8), static_cast<uint8_t>(sessionId)};
    static const char kInfo[] = "key server wrap";
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t len = kKeyBytes;
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, sizeof salt) > 0 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, authKey, kKeyBytes) > 0 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char *>(kInfo),
                                                sizeof kInfo - 1) > 0 &&
                    EVP_PKEY_derive(ctx, out, &len) > 0 && len == kKeyBytes;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

bool CmKdc::AddUser(const std::string &id, const uint8_t *authKey)
{
    if (id.empty() || id.size() > kKdcUserBytes || !authKey)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    // The limit applies to new ids only; a known user's key can still be replaced when the table
    // is full.
    if (!m_users.count(id) && m_users.size() >= kKdcMaxUsers)
        return false;
    m_users[id].assign(authKey, authKey + kKeyBytes);
    return true;
}

void CmKdc::Reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Keys are wiped before the maps are cleared, since clearing frees their memory without
    // erasing it.
    for (auto &u : m_users)
        OPENSSL_cleanse(u.second.data(), u.second.size());
    for (auto &s : m_sessions)
        OPENSSL_cleanse(s.second.data(), s.second.size());
    m_users.clear();
    m_sessions.clear();
    m_sessionOrder.clear();
}

// The caller must hold m_lock, as Process does. Asking again for a session returns the same key,
// which is how both ends of a call come to share one.
bool CmKdc::SessionKey(uint32_t sessionId, uint8_t *key)
{
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end()) {
        std::vector<uint8_t> fresh(kKeyBytes);
        // Drawn before anything is evicted, so a failure leaves the kept sessions as they were.
        if (!RandomBytes(fresh.data(), fresh.size()))
            return false;
        // Oldest means first created: a later lookup doesn't move a session back in the queue. An
        // evicted id that is asked for again gets a different key.
        if (m_sessionOrder.size() >= kKdcMaxSessions) {
            auto old = m_sessions.find(m_sessionOrder.front());
            if (old != m_sessions.end()) {
                OPENSSL_cleanse(old->second.data(), old->second.size());
                m_sessions.erase(old);
            }
            m_sessionOrder.pop_front();
        }
        it = m_sessions.emplace(sessionId, fresh).first;
        m_sessionOrder.push_back(sessionId);
    }
    std::memcpy(key, it->second.data(), kKeyBytes);
    return true;
}

int CmKdc::Process(const uint8_t *in, size_t length, uint8_t *out, size_t capacity)
{
    if (!in || !out || length < 1)
        return -1;
    const uint8_t kind = in[0];
    const size_t need = kind == kKdcAuth ? kKdcAuthRequestBytes : kind == kKdcKey ? kKdcKeyRequestBytes : 0;
    // The shorter request length is enough to read the user id and nonce. A key request of 69 to
    // 73 bytes therefore gets past here and is answered with kKdcBadRequest below.
    if (need == 0 || length < kKdcAuthRequestBytes)
        return -1;
    // The longest answer is 2 + 16 + 4 + 60 + 32 = 114 bytes. Checking for it once covers every
    // write below, even when the answer turns out shorter.
    const size_t longest = 2 + kKdcNonceBytes + 4 + kKdcSealedKeyBytes + kKdcMacBytes;
    if (capacity < longest)
        return -1;
    const uint8_t *nonce = in + 1 + kKdcUserBytes;
    // Zeroing also sets the result byte to kKdcOk, which stands unless a branch below changes it.
    std::memset(out, 0, longest);
    out[0] = static_cast<uint8_t>(kind | kKdcAnswerBit);
    std::memcpy(out + 2, nonce, kKdcNonceBytes);
    size_t n = 2 + kKdcNonceBytes;

    // Held to the end, because authKey points into m_users and SessionKey changes the session
    // tables.
    std::lock_guard<std::mutex> g(m_lock);
    auto user = m_users.find(FieldId(in + 1));
    if (user == m_users.end()) {
        out[1] = kKdcDenied;
        return static_cast<int>(n);  // nothing to sign with
    }
    const uint8_t *authKey = user->second.data();
    uint8_t mac[kKdcMacBytes];
    if (length != need) {
        out[1] = kKdcBadRequest;
    } else if (!KdcMac(authKey, in, need - kKdcMacBytes, mac) ||
               CRYPTO_memcmp(mac, in + need - kKdcMacBytes, kKdcMacBytes) != 0) {
        out[1] = kKdcDenied;
    } else if (kind == kKdcKey) {
        const uint32_t session = Get32(in + 1 + kKdcUserBytes + kKdcNonceBytes);
        std::memcpy(out + n, in + 1 + kKdcUserBytes + kKdcNonceBytes, 4);
        n += 4;
        uint8_t key[kKeyBytes], wrap[kKeyBytes];
        // The additional data is the first 22 bytes of the answer: kind, result, nonce and session
        // id. They must be final before sealing, or the device can't open the key.
        const bool ok = SessionKey(session, key) && KdcWrapKey(authKey, session, wrap) &&
                        AesGcmCipher().Seal(wrap, out, n, key, kKeyBytes, out + n);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(wrap, sizeof wrap);
        if (ok) {
            n += kKdcSealedKeyBytes;
        } else {
            out[1] = kKdcDenied;
            // Takes the session id back out, so a refusal is just the 18-byte head and its HMAC.
            n -= 4;
        }
    }
    // Signed last, over the final result byte, so a known user's refusals are authenticated too.
    if (!KdcMac(authKey, out, n, out + n))
        return -1;
    return static_cast<int>(n + kKdcMacBytes);
}

CmKdc &TheKdc()
{
    static CmKdc kdc;
    return kdc;
}

} // namespace cmsim
