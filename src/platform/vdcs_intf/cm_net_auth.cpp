// The software device's side of the key server (cm_kdc.h): network authentication and session
// keys asked for with the logged-in user's authentication key. A request stays pending until
// the key server's data answers it; data that answers nothing pending (wrong nonce, no or a
// bad signature, garbage) fails a pending request instead (the authentication first, then the
// key of the lowest session id) with result 6, so the command that waits on the key server
// always ends. Runs under the device's lock (CmDevice::Process).
#include <openssl/crypto.h>

#include <cstring>

#include "platform/vdcs_intf/cm_device.h"
#include "platform/vdcs_intf/cm_kdc.h"

namespace cmsim {
namespace {

const size_t kMaxPendingKeys = 64;
// The device's result for key-server data that answers nothing it asked.
const uint8_t kBadServerData = 6;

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

// The payload of 0xEE14: result, 0, 0, session id.
void KeyResult(std::vector<uint8_t> &out, uint8_t result, uint32_t session)
{
    out.assign({result, 0, 0});
    Append32(out, session);
}

} // namespace

uint8_t CmDevice::KdcRequest(uint8_t kind, uint32_t sessionId, uint8_t callType, std::vector<uint8_t> &request)
{
    request.clear();
    if (m_user.empty())
        return kNotLoggedIn;
    const CmUser *user = m_state.Find(m_user);
    if (!user || user->authKey.size() != kKeyBytes)
        return kKdcNotEnrolled;
    if (kind == kKdcKey && !m_keyNonces.count(sessionId) && m_keyNonces.size() >= kMaxPendingKeys)
        return kBadParam;
    std::array<uint8_t, kKdcNonceBytes> nonce;
    if (!RandomBytes(nonce.data(), nonce.size()))
        return kDenied;
    request.push_back(0);  // the 0xBB16 answer's result byte
    request.push_back(kind);
    request.resize(request.size() + kKdcUserBytes);
    PutUserId(request.data() + 2, m_user);
    request.insert(request.end(), nonce.begin(), nonce.end());
    if (kind == kKdcKey) {
        Append32(request, sessionId);
        request.push_back(callType);
    }
    const size_t signedBytes = request.size() - 1;
    request.resize(request.size() + kKdcMacBytes);
    if (!KdcMac(user->authKey.data(), request.data() + 1, signedBytes, request.data() + 1 + signedBytes))
        return kDenied;
    if (kind == kKdcAuth) {
        m_bAuthPending = true;
        m_authNonce = nonce;
    } else {
        m_keyNonces[sessionId] = nonce;
    }
    return kOk;
}

bool CmDevice::ServerData(const uint8_t *p, size_t n, uint16_t *code, std::vector<uint8_t> &out)
{
    if (!m_bAuthPending && m_keyNonces.empty())
        return false;
    const CmUser *user = m_user.empty() ? nullptr : m_state.Find(m_user);
    const uint8_t *authKey = user && user->authKey.size() == kKeyBytes ? user->authKey.data() : nullptr;
    const size_t head = 2 + kKdcNonceBytes;
    // An answer signed by the key server for one of our requests: which one, and its result.
    bool signedOk = false;
    uint8_t kind = 0, result = kBadServerData;
    if (authKey && n >= head + kKdcMacBytes) {
        uint8_t mac[kKdcMacBytes];
        const size_t body = n - kKdcMacBytes;
        signedOk = KdcMac(authKey, p, body, mac) && CRYPTO_memcmp(mac, p + body, kKdcMacBytes) == 0;
        kind = static_cast<uint8_t>(p[0] & ~kKdcAnswerBit);
        result = p[1];
        if (signedOk && kind == kKdcAuth && body == head && m_bAuthPending &&
            CRYPTO_memcmp(p + 2, m_authNonce.data(), kKdcNonceBytes) == 0) {
            m_bAuthPending = false;
            *code = 0xEE12;
            out.assign(1, result);
            return true;
        }
        if (signedOk && kind == kKdcKey) {
            for (auto it = m_keyNonces.begin(); it != m_keyNonces.end(); ++it) {
                if (CRYPTO_memcmp(p + 2, it->second.data(), kKdcNonceBytes) != 0)
                    continue;
                const uint32_t session = it->first;
                m_keyNonces.erase(it);
                *code = 0xEE14;
                if (result == kKdcOk) {
                    // The session id, then the sealed key, under the answer's head as additional data.
                    uint8_t wrap[kKeyBytes];
                    Key key;
                    const bool ok = body == head + 4 + kKdcSealedKeyBytes && Get32(p + head) == session &&
                                    KdcWrapKey(authKey, session, wrap) &&
                                    AesGcmCipher().Open(wrap, p, head + 4, p + head + 4, kKdcSealedKeyBytes,
                                                        key.data());
                    OPENSSL_cleanse(wrap, sizeof wrap);
                    if (ok)
                        m_sessionKeys[session] = key;
                    OPENSSL_cleanse(key.data(), key.size());
                    result = ok ? static_cast<uint8_t>(kKdcOk) : kBadServerData;
                }
                KeyResult(out, result, session);
                return true;
            }
        }
    }
    // Nothing of ours: a request that waits fails with it.
    if (m_bAuthPending) {
        m_bAuthPending = false;
        *code = 0xEE12;
        out.assign(1, kBadServerData);
        return true;
    }
    auto it = m_keyNonces.begin();
    const uint32_t session = it->first;
    m_keyNonces.erase(it);
    *code = 0xEE14;
    KeyResult(out, kBadServerData, session);
    return true;
}

} // namespace cmsim
