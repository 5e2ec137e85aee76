// RTSP authorisation of one challenged session: the Basic value (RFC 7617) and per-request
// Digest values (RFC 2617: MD5 or MD5-sess, with qop=auth when the server offers it, else
// the RFC 2069 form). The owner writes user name, password, scheme and request URI, then
// calls ParseAuthenticate with a challenge and GetAuthorization for each request.
//
// One object belongs to one session and is used on its owner's thread only. The values made
// here are credentials: they go into the request header and nowhere else (no log line).
#ifndef QVF_LIB_RTSPCRED_RTSPCRED_H_
#define QVF_LIB_RTSPCRED_RTSPCRED_H_

#include <cstdint>

#include "orx/base/orx_string.h"

enum { RTSP_AUTH_BASIC = 1, RTSP_AUTH_DIGEST = 2 };

class CRtspAuthorizeSession {
public:
    CRtspAuthorizeSession() = default;
    CRtspAuthorizeSession(const CRtspAuthorizeSession &) = delete;
    CRtspAuthorizeSession &operator=(const CRtspAuthorizeSession &) = delete;

    // Takes the first usable Digest challenge of a WWW-Authenticate value (it may hold several
    // challenges of any scheme): realm and nonce present, algorithm absent, MD5 or MD5-sess,
    // qop absent or offering "auth". 0 on success; -1, the state unchanged, otherwise.
    int ParseAuthenticate(COrxString &challenge);

    // "Basic " and Base64 of user:password, kept in m_strBasicValue. -1 (out untouched) when
    // the user name holds a ':' the scheme cannot carry.
    int GetAuthorization(COrxString &out);

    // The Digest value for method over m_strUrl. With qop=auth each call counts nc up and uses
    // m_strCnonce (made from random bytes when empty). -1 (out untouched) without a parsed
    // challenge or when a value would break the header (control characters, a bad method).
    int GetAuthorization(COrxString &out, const COrxString &method);

    // Written by the owner.
    COrxString m_strUserName;
    COrxString m_strPassword;
    int32_t m_nScheme = 0;     // RTSP_AUTH_BASIC or RTSP_AUTH_DIGEST
    COrxString m_strUrl;       // request URI of the Digest computation
    COrxString m_strBasicValue;

    // The accepted challenge.
    COrxString m_strRealm;
    COrxString m_strNonce;
    COrxString m_strOpaque;
    COrxString m_strAlgorithm; // as the server wrote it; empty when absent
    bool m_bQopAuth = false;
    uint32_t m_nNonceCount = 0;
    COrxString m_strCnonce;
};

// Lowercase hex MD5 of data (32 characters and a NUL into hex).
void RtspCredMd5Hex(const void *data, unsigned length, char hex[33]);

#endif // QVF_LIB_RTSPCRED_RTSPCRED_H_
