// WWW-Authenticate values from a server: the challenge parser, then a Digest value that must
// stay one header line.
#include "qvf/lib/rtspcred/rtspcred.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    COrxString challenge(text.data(), static_cast<unsigned>(text.size()));
    CRtspAuthorizeSession s;
    s.m_strUserName = "user";
    s.m_strPassword = "pass";
    s.m_strUrl = "rtsp://127.0.0.1/x";
    s.m_strCnonce = "0a4f113b";
    if (s.ParseAuthenticate(challenge) == 0) {
        COrxString out;
        if (s.GetAuthorization(out, COrxString("DESCRIBE")) != 0)
            __builtin_trap();
        if (std::strpbrk(out.c_str(), "\r\n") || std::strlen(out.c_str()) != out.length())
            __builtin_trap();
    }
    return 0;
}
