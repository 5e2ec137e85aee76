// Host-given URLs through the site utility's readers: the host of an RTSP URL and the task
// address in a URL's path. What they return must lie inside the input: the host a part of the
// URL's text without '/', the rest a non-empty tail of the URL.
#include "qel_util/bxn2yqd.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const COrxString url(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));
    const std::string text(url.c_str(), url.length());

    COrxString host("-");
    if (GetIpAddrByUrl(host, url) == 0) {
        const std::string h(host.c_str(), host.length());
        if (text.find(h) == std::string::npos || h.find('/') != std::string::npos)
            __builtin_trap();
    }

    COrxMsgAddr addr(0, 0, 0, 0);
    COrxString path(url);
    const std::string before(path.c_str()); // the readers stop at the first NUL
    if (GetBxnAddr(addr, path) == 0) {
        const std::string rest(path.c_str(), path.length());
        if (rest.empty() || rest.size() >= before.size() ||
            before.compare(before.size() - rest.size(), rest.size(), rest) != 0)
            __builtin_trap();
    }

    const char *cursor = before.c_str();
    const char *const end = cursor + before.size();
    while (GetBxnAddrItem(cursor) != -1)
        if (cursor < before.c_str() || cursor >= end || *cursor != '/')
            __builtin_trap();
    return 0;
}
