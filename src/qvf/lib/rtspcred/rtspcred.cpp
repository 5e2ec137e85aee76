// Challenge grammar (RFC 2617 §1.2, several challenges in one value): a scheme token starts a
// challenge, "name=value" pairs (token or quoted-string) belong to the latest one, commas and
// blanks separate. Quoted values are unescaped when read and escaped again when written.
#include "qvf/lib/rtspcred/rtspcred.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orx/base64.h"
#include "orx/log/orx_log.h"

namespace {

// Both limits are inclusive: a challenge of exactly 8192 bytes is still split, one of 8193 is
// refused. The value limit counts a parameter's bytes after unescaping, so escape backslashes
// don't use it up.
const size_t kMaxChallengeBytes = 8192;
const size_t kMaxValueBytes = 1024;

// Parameter names keep the server's spelling, so Get compares without case and takes the first of
// any duplicates. The pointer it returns points into params and is good only while the Challenge
// lives and params isn't changed.
struct Challenge {
    std::string scheme;
    std::vector<std::pair<std::string, std::string>> params;
    const std::string *Get(const char *name) const
    {
        for (const auto &p : params)
            if (strcasecmp(p.first.c_str(), name) == 0)
                return &p.second;
        return nullptr;
    }
};

bool IsTokenChar(char c)
{
    // The range test has to come before strchr, which also finds the terminating NUL and would
    // otherwise be asked about a zero byte. The cast keeps bytes from 0x80 up out of the negative
    // range where char is signed.
    unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool HasControl(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Tab passes because the grammar uses it as a blank. NUL is refused, so strings that
        // passed can later go through c_str() without being cut.
        unsigned char u = static_cast<unsigned char>(s[i]);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

// Splits a WWW-Authenticate value into challenges; false on a malformed or oversized value.
bool SplitChallenges(const std::string &s, std::vector<Challenge> &out)
{
    if (s.size() > kMaxChallengeBytes || HasControl(s.data(), s.size()))
        return false;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == ','))
            ++i;
        if (i >= n)
            break;
        size_t b = i;
        while (i < n && IsTokenChar(s[i]))
            ++i;
        // A character that is neither separator nor token, such as a stray '=' or '"', would leave
        // i where it is and loop forever, so it makes the whole value malformed.
        if (i == b)
            return false;
        std::string token = s.substr(b, i - b);
        size_t j = i;
        while (j < n && (s[j] == ' ' || s[j] == '\t'))
            ++j;
        // What follows the token decides its role. In 'Digest realm="a", Basic realm="b"',
        // "Digest" and "Basic" are followed by 'r' and open challenges, while each "realm" is
        // followed by '=' and joins the latest one. i stays just behind a scheme token, and the
        // outer loop skips the blanks.
        if (j >= n || s[j] != '=') {
            out.push_back(Challenge{token, {}});
            continue;
        }
        if (out.empty())
            return false; // a parameter before any scheme
        i = j + 1;
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::string value;
        if (i < n && s[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken literally, so an escaped quote doesn't
                // close the string: "a\"b" yields a"b. A backslash at the very end has nothing to
                // escape and is malformed.
                if (c == '\\') {
                    if (i >= n)
                        return false;
                    c = s[i++];
                }
                value += c;
            }
            if (!closed)
                return false;
        } else {
            size_t vb = i;
            while (i < n && s[i] != ',' && s[i] != ' ' && s[i] != '\t')
                ++i;
            value = s.substr(vb, i - vb);
        }
        if (value.size() > kMaxValueBytes)
            return false;
        out.back().params.emplace_back(token, value);
    }
    return true;
}

// Compares whole list items, so "auth-int" alone doesn't count, while "auth-int, auth" does once
// the blank is trimmed. An empty list gives one empty item and false.
bool OffersAuth(const std::string &qop)
{
    size_t b = 0;
    while (b <= qop.size()) {
        size_t e = qop.find(',', b);
        if (e == std::string::npos)
            e = qop.size();
        std::string item = qop.substr(b, e - b);
        size_t f = item.find_first_not_of(" \t"), l = item.find_last_not_of(" \t");
        if (f != std::string::npos && strcasecmp(item.substr(f, l - f + 1).c_str(), "auth") == 0)
            return true;
        // After the last item e is qop.size(), so b goes one past it and ends the loop.
        b = e + 1;
    }
    return false;
}

// Appends name="value" with '"' and '\' escaped.
void AppendQuoted(std::string &out, const char *name, const char *value)
{
    // 7 is the length of "Digest ", which the caller puts in first: the first parameter gets no
    // comma, later ones do. Another prefix would need another number here.
    if (out.size() > 7)
        out += ", ";
    out += name;
    out += "=\"";
    for (const char *p = value; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    out += '"';
}

std::string Md5Hex(const std::string &s)
{
    char hex[33];
    RtspCredMd5Hex(s.data(), static_cast<unsigned>(s.size()), hex);
    return hex;
}

bool Clean(const COrxString &s)
{
    return !HasControl(s.c_str(), s.length()) && std::strlen(s.c_str()) == s.length();
}

} // namespace

void RtspCredMd5Hex(const void *data, unsigned length, char hex[33])
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    if (EVP_Digest(data, length, md, &mdLen, EVP_md5(), nullptr) != 1 || mdLen != 16) {
        hex[0] = '\0';
        return;
    }
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands in
    // hex[32].
    for (unsigned i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
}

int CRtspAuthorizeSession::ParseAuthenticate(COrxString &challenge)
{
    std::vector<Challenge> all;
    if (!SplitChallenges(std::string(challenge.c_str(), challenge.length()), all)) {
        ORX_LOG_WARNING("malformed authentication challenge (%u bytes)", challenge.length());
        return -1;
    }
    // The server's order decides: the first Digest challenge that passes every test below wins,
    // and nothing is stored before that.
    for (const Challenge &c : all) {
        if (strcasecmp(c.scheme.c_str(), "Digest") != 0)
            continue;
        const std::string *realm = c.Get("realm"), *nonce = c.Get("nonce");
        const std::string *algorithm = c.Get("algorithm"), *qop = c.Get("qop");
        const std::string *opaque = c.Get("opaque");
        // An empty realm is accepted but an empty nonce is not, because an empty m_strNonce means
        // "no challenge yet" to GetAuthorization.
        if (!realm || !nonce || nonce->empty())
            continue;
        if (algorithm && strcasecmp(algorithm->c_str(), "MD5") != 0 &&
            strcasecmp(algorithm->c_str(), "MD5-sess") != 0)
            continue;
        if (qop && !OffersAuth(*qop))
            continue;
        // nc counts the requests made with one nonce, so it restarts only when the nonce changes;
        // a repeated nonce goes on counting. The comparison must come before m_strNonce is
        // overwritten.
        if (m_strNonce != COrxString(nonce->c_str())) {
            m_nNonceCount = 0;
        }
        m_strRealm = realm->c_str();
        m_strNonce = nonce->c_str();
        // Absent parameters are stored as empty, so nothing from an earlier challenge lingers.
        m_strOpaque = opaque ? opaque->c_str() : "";
        m_strAlgorithm = algorithm ? algorithm->c_str() : "";
        m_bQopAuth = qop != nullptr;
        return 0;
    }
    ORX_LOG_WARNING("no usable Digest challenge among %u", static_cast<unsigned>(all.size()));
    return -1;
}

int CRtspAuthorizeSession::GetAuthorization(COrxString &out)
{
    // The receiver splits at the first ':', so user "a:b" with password "c" would read as user "a"
    // with password "b:c".
    if (std::strchr(m_strUserName.c_str(), ':'))
        return -1;
    std::string plain = std::string(m_strUserName.c_str(), m_strUserName.length()) + ":" +
                        std::string(m_strPassword.c_str(), m_strPassword.length());
    unsigned len = 0;
    unsigned char *b64 = COrxBase64::encode(reinterpret_cast<const unsigned char *>(plain.data()),
                                            static_cast<unsigned>(plain.size()), &len, false);
    if (!b64)
        return -1;
    m_strBasicValue = "Basic ";
    m_strBasicValue.append(reinterpret_cast<const char *>(b64), len);
    // The encoder's buffer belongs to this method and is freed once its bytes are copied into
    // m_strBasicValue.
    ACE_OS::free(b64);
    out = m_strBasicValue;
    return 0;
}

int CRtspAuthorizeSession::GetAuthorization(COrxString &out, const COrxString &method)
{
    // The password only enters a hash, so control characters are allowed in it, but a NUL is not,
    // since c_str() below would cut it there.
    if (m_strNonce.empty() || method.empty() || !Clean(m_strUserName) || !Clean(m_strUrl) ||
        std::strlen(m_strPassword.c_str()) != m_strPassword.length())
        return -1;
    for (unsigned i = 0; i < method.length(); ++i)
        if (!IsTokenChar(method[i]))
            return -1;
    const std::string user(m_strUserName.c_str()), pass(m_strPassword.c_str());
    const std::string realm(m_strRealm.c_str()), nonce(m_strNonce.c_str());
    const std::string uri(m_strUrl.c_str());
    bool sess = strcasecmp(m_strAlgorithm.c_str(), "MD5-sess") == 0;
    // The cnonce is made once and then kept across calls and challenges. A failure of the random
    // source returns before the nonce count moves.
    if ((m_bQopAuth || sess) && m_strCnonce.empty()) {
        unsigned char raw[8];
        if (RAND_bytes(raw, sizeof raw) != 1)
            return -1;
        char hex[17];
        for (unsigned i = 0; i < sizeof raw; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
        m_strCnonce = hex;
    }
    const std::string cnonce(m_strCnonce.c_str());
    std::string ha1 = Md5Hex(user + ":" + realm + ":" + pass);
    if (sess)
        ha1 = Md5Hex(ha1 + ":" + nonce + ":" + cnonce);
    std::string ha2 = Md5Hex(std::string(method.c_str()) + ":" + uri);
    char nc[9] = "";
    std::string response;
    if (m_bQopAuth) {
        // The count rises before use, so the first request with a nonce carries 00000001 and the
        // sixteenth 00000010. The same text goes into the hash and the header, and the two must
        // agree.
        std::snprintf(nc, sizeof nc, "%08x", ++m_nNonceCount);
        response = Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    } else {
        response = Md5Hex(ha1 + ":" + nonce + ":" + ha2);
    }
    std::string v = "Digest ";
    // The hashes above use the unescaped values; escaping applies to the header text alone.
    AppendQuoted(v, "username", user.c_str());
    AppendQuoted(v, "realm", realm.c_str());
    AppendQuoted(v, "nonce", nonce.c_str());
    AppendQuoted(v, "uri", uri.c_str());
    AppendQuoted(v, "response", response.c_str());
    // Sent only if the server named an algorithm, and in fixed spelling: "md5" is answered with
    // MD5.
    if (!m_strAlgorithm.empty())
        v += std::string(", algorithm=") + (sess ? "MD5-sess" : "MD5");
    if (!m_strOpaque.empty())
        AppendQuoted(v, "opaque", m_strOpaque.c_str());
    if (m_bQopAuth) {
        v += ", qop=auth, nc=";
        v += nc;
        AppendQuoted(v, "cnonce", cnonce.c_str());
    }
    out.assign(v.data(), static_cast<unsigned>(v.size()));
    return 0;
}
