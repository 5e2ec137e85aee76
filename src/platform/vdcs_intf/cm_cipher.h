// The software crypto device's block cipher, behind an interface since the real device's
// algorithm is not known. The one we have: AES-256-GCM through OpenSSL's EVP, output =
// 12-byte nonce (random per thread, then counted), ciphertext, 16-byte tag (kOverhead bytes more than the input).
#ifndef PLATFORM_VDCS_INTF_CM_CIPHER_H_
#define PLATFORM_VDCS_INTF_CM_CIPHER_H_

#include <cstddef>
#include <cstdint>

namespace cmsim {

enum { kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16, kOverhead = kNonceBytes + kTagBytes };

class CmBlockCipher {
public:
    virtual ~CmBlockCipher() {}
    // Seals n bytes into out (n + kOverhead bytes). false on failure.
    virtual bool Seal(const uint8_t *key, const uint8_t *aad, size_t aadLen, const uint8_t *in, size_t n,
                      uint8_t *out) = 0;
    // Opens n sealed bytes into out (n - kOverhead bytes). false when n is too short or the
    // tag does not match.
    virtual bool Open(const uint8_t *key, const uint8_t *aad, size_t aadLen, const uint8_t *in, size_t n,
                      uint8_t *out) = 0;
};

CmBlockCipher &AesGcmCipher();

// Fills out with n random bytes; false when the generator fails.
bool RandomBytes(uint8_t *out, size_t n);

} // namespace cmsim

#endif
