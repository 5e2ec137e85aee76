// The host callback of the SDK's tests: every call recorded into the std::vector<HostCall> the
// test passes as the callback's user pointer.
#ifndef TESTS_QVF_SDK_KVPLAYER_SDK_SDK_HOST_CALLS_H_
#define TESTS_QVF_SDK_KVPLAYER_SDK_SDK_HOST_CALLS_H_

#include <string>
#include <vector>

namespace {

struct HostCall {
    long type;
    long seq;
    std::string json;
    void *user = nullptr;
};

inline void RecordHost(long type, long seq, char *json, void *user)
{
    static_cast<std::vector<HostCall> *>(user)->push_back({type, seq, json, user});
}

} // namespace

#endif // TESTS_QVF_SDK_KVPLAYER_SDK_SDK_HOST_CALLS_H_
