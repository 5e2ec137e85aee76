// The software device's session keys: apply and release key, and the offline talk between the
// two devices of a call (X25519, both ends deriving the session key with HKDF-SHA256 salted
// with the session id). Runs under the device's lock (CmDevice::Process).
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>

#include "platform/vdcs_intf/cm_device.h"

namespace cmsim {
namespace {

uint32_t Get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void Append32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

bool Hkdf(const uint8_t *ikm, size_t n, uint32_t sessionId, const char *info, uint8_t *out)
{
    const uint8_t salt[4] = {static_cast<uint8_t>(sessionId >> 24), static_cast<uint8_t>(sessionId >> 16),
                             static_cast<uint8_t>(sessionId >> 8), static_cast<uint8_t>(sessionId)};
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t len = kKeyBytes;
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, sizeof salt) > 0 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm, static_cast<int>(n)) > 0 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char *>(info),
                                                static_cast<int>(std::strlen(info))) > 0 &&
                    EVP_PKEY_derive(ctx, out, &len) > 0 && len == kKeyBytes;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// A fresh X25519 key: its private and public halves.
bool NewX25519(uint8_t *priv, uint8_t *pub)
{
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    size_t a = kKeyBytes, b = kKeyBytes;
    const bool ok = ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_keygen(ctx, &key) > 0 &&
                    EVP_PKEY_get_raw_private_key(key, priv, &a) > 0 && EVP_PKEY_get_raw_public_key(key, pub, &b) > 0 &&
                    a == kKeyBytes && b == kKeyBytes;
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// The session key from our private half and the peer's public half.
bool Agree(const uint8_t *priv, const uint8_t *peerPub, uint32_t sessionId, uint8_t *out)
{
    EVP_PKEY *mine = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv, kKeyBytes);
    EVP_PKEY *theirs = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPub, kKeyBytes);
    EVP_PKEY_CTX *ctx = mine ? EVP_PKEY_CTX_new(mine, nullptr) : nullptr;
    uint8_t shared[kKeyBytes];
    size_t len = sizeof shared;
    bool ok = ctx && theirs && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, theirs) > 0 &&
              EVP_PKEY_derive(ctx, shared, &len) > 0 && len == sizeof shared;
    if (ok)
        ok = Hkdf(shared, sizeof shared, sessionId, "offline talk", out);
    OPENSSL_cleanse(shared, sizeof shared);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(mine);
    EVP_PKEY_free(theirs);
    return ok;
}

} // namespace

const uint8_t *CmDevice::KeyFor(uint32_t sessionId) const
{
    auto it = m_sessionKeys.find(sessionId);
    return it == m_sessionKeys.end() ? m_state.key : it->second.data();
}

// Command: 0, call type, 0, 0, user id (20), session id (4), time (4).
uint8_t CmDevice::ApplyKey(const uint8_t *p, size_t n, std::vector<uint8_t> &out)
{
    out.assign(2, 0);
    Append32(out, n >= 28 ? Get32(p + 24) : 0);
    if (n < 32)
        return kBadParam;
    if (m_user.empty())
        return kNotLoggedIn;
    const uint32_t session = Get32(p + 24);
    Key key;
    if (!Hkdf(m_state.key, sizeof m_state.key, session, "apply key", key.data()))
        return kDenied;
    m_sessionKeys[session] = key;
    return kOk;
}

// Command: time (4), user id (20), session id (4).
uint8_t CmDevice::ReleaseKey(const uint8_t *p, size_t n)
{
    if (n < 28)
        return kBadParam;
    if (m_user.empty())
        return kNotLoggedIn;
    auto it = m_sessionKeys.find(Get32(p + 24));
    if (it != m_sessionKeys.end()) {
        OPENSSL_cleanse(it->second.data(), it->second.size());
        m_sessionKeys.erase(it);
    }
    return kOk;
}

// 0xCC01 (invite: 0, peer id (20), session id), 0xCC11 (the invite's data: session id, public
// key), 0xCC21 (the accept's data: the same), 0xCC12 (the confirmation: session id). The
// answer's data begins with the session id, then a public key where the peer needs one.
uint8_t CmDevice::OfflineTalk(uint16_t code, const uint8_t *p, size_t n, std::vector<uint8_t> &out)
{
    const size_t need = code == 0xCC01 ? 25 : code == 0xCC12 ? 4 : 4 + kKeyBytes;
    const uint32_t session = n < need ? 0 : Get32(code == 0xCC01 ? p + 21 : p);
    out.clear();
    Append32(out, session);
    if (n < need)
        return kBadParam;
    if (m_user.empty())
        return kNotLoggedIn;
    Key priv, pub, key;
    switch (code) {
    case 0xCC01:
        if (!NewX25519(priv.data(), pub.data()))
            return kDenied;
        m_offlinePrivate[session] = priv;
        out.insert(out.end(), pub.begin(), pub.end());
        break;
    case 0xCC11:
        if (!NewX25519(priv.data(), pub.data()) || !Agree(priv.data(), p + 4, session, key.data()))
            return kDenied;
        m_sessionKeys[session] = key;
        out.insert(out.end(), pub.begin(), pub.end());
        break;
    case 0xCC21: {
        auto it = m_offlinePrivate.find(session);
        if (it == m_offlinePrivate.end())
            return kDenied;
        const bool ok = Agree(it->second.data(), p + 4, session, key.data());
        OPENSSL_cleanse(it->second.data(), it->second.size());
        m_offlinePrivate.erase(it);
        if (!ok)
            return kDenied;
        m_sessionKeys[session] = key;
        break;
    }
    default:  // 0xCC12: the peer's key is in place when its accept went out
        if (!m_sessionKeys.count(session))
            return kDenied;
        break;
    }
    OPENSSL_cleanse(priv.data(), priv.size());
    OPENSSL_cleanse(key.data(), key.size());
    return kOk;
}

} // namespace cmsim
