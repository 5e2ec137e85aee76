// The crypto module as the senders' tests see it: the one request and answer layout of
// 45437..45440 written by hand (golden bytes, independent of the catalogue's encoder), requests
// read through the catalogue's records, and an identity crypto module that "encrypts" or
// "decrypts" by copying the data behind the requested head room; each sender's harness delivers
// its answers.
#ifndef TESTS_SUPPORT_QVF_TEST_CRYPTO_H_
#define TESTS_SUPPORT_QVF_TEST_CRYPTO_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_msg_build.h"

namespace qvftest {

namespace cryptodetail {
inline void U32(std::string &b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<char>(v >> (24 - 8 * k));
}
inline void Ptr(std::string &b, size_t at, const void *p) { std::memcpy(&b[at], &p, sizeof p); }
} // namespace cryptodetail

// 45437/45439: kind, data, length, session, user pointer, head room, release (40 bytes).
inline std::string CryptoReqImage(uint32_t kind, const void *data, uint32_t length, uint32_t session,
                                  const void *user, uint32_t headRoom, const void *release)
{
    std::string b(40, '\0');
    cryptodetail::U32(b, 0, kind);
    cryptodetail::Ptr(b, 4, data);
    cryptodetail::U32(b, 12, length);
    cryptodetail::U32(b, 16, session);
    cryptodetail::Ptr(b, 20, user);
    cryptodetail::U32(b, 28, headRoom);
    cryptodetail::Ptr(b, 32, release);
    return b;
}

// 45438/45440: kind, output block, length, session, user pointer (28 bytes).
inline std::string CryptoRspImage(uint32_t kind, const void *block, uint32_t length, uint32_t session,
                                  const void *user)
{
    std::string b(28, '\0');
    cryptodetail::U32(b, 0, kind);
    cryptodetail::Ptr(b, 4, block);
    cryptodetail::U32(b, 12, length);
    cryptodetail::U32(b, 16, session);
    cryptodetail::Ptr(b, 20, user);
    return b;
}

// A request body read through the catalogue's record; false when it does not decode.
template <class Req>
bool ReadCryptoReq(const void *body, size_t length, Req &req)
{
    return QVF_MSG::DecodeBinary(req, static_cast<const char *>(body), static_cast<uint32_t>(length)) == 0;
}

// What an identity crypto module answers: a new Rc block, head room then a copy of the data;
// the session and the user pointer of the request.
template <class Rsp, class Req>
Rsp IdentityCryptoAnswer(const Req &req)
{
    Rsp rsp;
    rsp.m_nDataKind = req.m_nDataKind;
    auto *block = static_cast<char *>(RcAllocWithContext(nullptr, req.m_nHeadRoom + req.m_nDataLen + 1));
    if (block && req.m_nDataLen)
        std::memcpy(block + req.m_nHeadRoom, req.m_pData.m_ptr, req.m_nDataLen);
    rsp.m_pData.m_ptr = block;
    rsp.m_nDataLen = req.m_nDataLen;
    rsp.m_nSessionID = req.m_nCryptoSessionID;
    rsp.m_pUserData = req.m_pUserData;
    return rsp;
}

} // namespace qvftest

#endif
