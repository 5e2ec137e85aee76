// The host's side of the SDK callback in tests that run a real chain: every call kept, from the
// SDK task's thread, for the test thread to look through.
#ifndef TESTS_QVF_SDK_KVPLAYER_SDK_SDK_HOST_LOG_H_
#define TESTS_QVF_SDK_KVPLAYER_SDK_SDK_HOST_LOG_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace sdktest {

struct HostCall {
    long type, seq;
    std::string json;
};

struct Host {
    std::mutex mutex;
    std::vector<HostCall> calls;
    size_t Count(long type)
    {
        std::lock_guard<std::mutex> g(mutex);
        size_t n = 0;
        for (const HostCall &c : calls)
            n += c.type == type ? 1 : 0;
        return n;
    }
    std::vector<HostCall> Of(long type)
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<HostCall> out;
        for (const HostCall &c : calls)
            if (c.type == type)
                out.push_back(c);
        return out;
    }
};

// The callback to hand SetCBFunc with a Host as its user pointer.
inline void HostCallback(long type, long seq, char *json, void *user)
{
    Host *host = static_cast<Host *>(user);
    std::lock_guard<std::mutex> g(host->mutex);
    host->calls.push_back({type, seq, json ? json : ""});
}

} // namespace sdktest

#endif // TESTS_QVF_SDK_KVPLAYER_SDK_SDK_HOST_LOG_H_
