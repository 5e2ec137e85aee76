#include "qvf/message/qvf_media_msg.h"

#include "orx/log/orx_log.h"

#include <cstring>

namespace {

// The next '-' in [from, len), or len.
unsigned NextHyphen(const char *text, unsigned from, unsigned len)
{
    const void *at = from < len ? std::memchr(text + from, '-', len - from) : nullptr;
    return at ? static_cast<unsigned>(static_cast<const char *>(at) - text) : len;
}

} // namespace

namespace QVF_MSG {

void ParseServiceUrl(const char *text, unsigned len, CServiceUrl &url)
{
    url = CServiceUrl();
    if (!text)
        return;
    const unsigned first = NextHyphen(text, 0, len);
    if (first == len)
        return;
    url.strDomainCode.assign(text, first);
    const unsigned second = NextHyphen(text, first + 1, len);
    if (second == len) {
        ORX_LOG_ERROR("Extract device code failed.");
        return;
    }
    url.strDeviceCode.assign(text + first + 1, second - first - 1);
    // Without a third '-' the rest is still the channel: the live path needs every part.
    const unsigned third = NextHyphen(text, second + 1, len);
    url.strChannelCode.assign(text + second + 1, third - second - 1);
    if (third < len)
        url.strStreamCode.assign(text + third + 1, len - third - 1);
}

void ParseServiceUrl(const COrxString &text, CServiceUrl &url)
{
    ParseServiceUrl(text.c_str(), text.length(), url);
}

} // namespace QVF_MSG
