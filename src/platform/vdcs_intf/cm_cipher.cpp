#include "platform/vdcs_intf/cm_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

namespace cmsim {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CtxFree> Ctx;

// Bumped in a forked child, so a copied nonce sequence is never continued there.
std::atomic<unsigned> g_forkGeneration{0};
void OnFork() { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }

// The cipher fetched once: an implicit fetch by name on every block costs more than a 4000-byte block.
const EVP_CIPHER *Gcm()
{
    static const EVP_CIPHER *gcm = [] {
        pthread_atfork(nullptr, nullptr, OnFork);
        return EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    }();
    return gcm;
}

// One context per thread and direction, keyed for the last key it saw (the key schedule is
// only redone when the key changes). Nonces: 12 random bytes drawn per thread, then the low
// 64 bits counted up, redrawn every 2^20 blocks and after a fork; as unique as a random nonce
// per block, without a trip through the generator (and its fork check) per block.
struct ThreadCipher {
    struct Side {
        Ctx ctx;
        uint8_t key[kKeyBytes];
        bool keyed = false;
        ~Side() { OPENSSL_cleanse(key, sizeof key); }
        // Ready for a block under key with the nonce iv.
        bool Start(const uint8_t *k, const uint8_t *iv, bool encrypt)
        {
            if (!ctx) {
                ctx.reset(EVP_CIPHER_CTX_new());
                if (!ctx)
                    return false;
            }
            const bool same = keyed && CRYPTO_memcmp(key, k, kKeyBytes) == 0;
            const int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), same ? nullptr : Gcm(), nullptr, same ? nullptr : k, iv)
                                   : EVP_DecryptInit_ex(ctx.get(), same ? nullptr : Gcm(), nullptr, same ? nullptr : k, iv);
            if (ok != 1) {
                keyed = false;
                return false;
            }
            if (!same) {
                std::memcpy(key, k, kKeyBytes);
                keyed = true;
            }
            return true;
        }
    };
    Side seal, open;
    uint8_t nonce[kNonceBytes];
    uint32_t left = 0;
    unsigned generation = 0;

    bool NextNonce(uint8_t *out)
    {
        const unsigned gen = g_forkGeneration.load(std::memory_order_relaxed);
        if (left == 0 || gen != generation) {
            if (!RandomBytes(nonce, sizeof nonce))
                return false;
            left = 1u << 20;
            generation = gen;
        }
        --left;
        std::memcpy(out, nonce, kNonceBytes);
        for (int i = kNonceBytes - 1; i >= kNonceBytes - 8; --i)
            if (++nonce[i] != 0)
                break;
        return true;
    }
};

ThreadCipher &Mine()
{
    thread_local ThreadCipher t;
    return t;
}

class CAesGcm : public CmBlockCipher {
public:
    bool Seal(const uint8_t *key, const uint8_t *aad, size_t aadLen, const uint8_t *in, size_t n,
              uint8_t *out) override
    {
        ThreadCipher &t = Mine();
        if (n > INT_MAX - kOverhead || aadLen > INT_MAX || !Gcm() || !t.NextNonce(out) ||
            !t.seal.Start(key, out, true))
            return false;
        EVP_CIPHER_CTX *c = t.seal.ctx.get();
        int len = 0;
        if (EVP_EncryptUpdate(c, nullptr, &len, aad, static_cast<int>(aadLen)) != 1)
            return false;
        uint8_t *ct = out + kNonceBytes;
        if (n && EVP_EncryptUpdate(c, ct, &len, in, static_cast<int>(n)) != 1)
            return false;
        int tail = 0;
        return EVP_EncryptFinal_ex(c, ct + n, &tail) == 1 &&
               EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagBytes, ct + n) == 1;
    }

    bool Open(const uint8_t *key, const uint8_t *aad, size_t aadLen, const uint8_t *in, size_t n,
              uint8_t *out) override
    {
        if (n < kOverhead || n > INT_MAX || aadLen > INT_MAX || !Gcm())
            return false;
        ThreadCipher &t = Mine();
        const size_t body = n - kOverhead;
        if (!t.open.Start(key, in, false))
            return false;
        EVP_CIPHER_CTX *c = t.open.ctx.get();
        int len = 0;
        if (EVP_DecryptUpdate(c, nullptr, &len, aad, static_cast<int>(aadLen)) != 1)
            return false;
        if (body && EVP_DecryptUpdate(c, out, &len, in + kNonceBytes, static_cast<int>(body)) != 1)
            return false;
        uint8_t tag[kTagBytes];
        for (int i = 0; i < kTagBytes; ++i)
            tag[i] = in[kNonceBytes + body + i];
        int tail = 0;
        return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
               EVP_DecryptFinal_ex(c, out + body, &tail) == 1;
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
