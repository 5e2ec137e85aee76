#include "platform/vdcs_intf/cm_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace cmsim {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CtxFree> Ctx;

class CAesGcm : public CmBlockCipher {
public:
    bool Seal(const uint8_t *key, const uint8_t *aad, size_t aadLen, const uint8_t *in, size_t n,
              uint8_t *out) override
    {
        if (n > INT_MAX - kOverhead || aadLen > INT_MAX || !RandomBytes(out, kNonceBytes))
            return false;
        Ctx c(EVP_CIPHER_CTX_new());
        int len = 0;
        if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key, out) != 1 ||
            EVP_EncryptUpdate(c.get(), nullptr, &len, aad, static_cast<int>(aadLen)) != 1)
            return false;
        uint8_t *ct = out + kNonceBytes;
        if (n && EVP_EncryptUpdate(c.get(), ct, &len, in, static_cast<int>(n)) != 1)
            return false;
        int tail = 0;
        return EVP_EncryptFinal_ex(c.get(), ct + n, &tail) == 1 &&
               EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ct + n) == 1;
    }

    bool Open(const uint8_t *key, const uint8_t *aad, size_t aadLen, const uint8_t *in, size_t n,
              uint8_t *out) override
    {
        if (n < kOverhead || n > INT_MAX || aadLen > INT_MAX)
            return false;
        const size_t body = n - kOverhead;
        Ctx c(EVP_CIPHER_CTX_new());
        int len = 0;
        if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key, in) != 1 ||
            EVP_DecryptUpdate(c.get(), nullptr, &len, aad, static_cast<int>(aadLen)) != 1)
            return false;
        if (body && EVP_DecryptUpdate(c.get(), out, &len, in + kNonceBytes, static_cast<int>(body)) != 1)
            return false;
        uint8_t tag[kTagBytes];
        for (int i = 0; i < kTagBytes; ++i)
            tag[i] = in[kNonceBytes + body + i];
        int tail = 0;
        return EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
               EVP_DecryptFinal_ex(c.get(), out + body, &tail) == 1;
    }
};

} // namespace

CmBlockCipher &AesGcmCipher()
{
    static CAesGcm cipher;
    return cipher;
}

bool RandomBytes(uint8_t *out, size_t n) { return n <= INT_MAX && RAND_bytes(out, static_cast<int>(n)) == 1; }

} // namespace cmsim
