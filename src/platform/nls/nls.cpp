#include "platform/nls/nls.h"

#include <mutex>

namespace AlibabaNls {
namespace {
std::mutex g_lock;
NlsClient *g_instance = nullptr;
}  // namespace

NlsClient *NlsClient::getInstance(bool)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_instance)
        g_instance = new NlsClient();
    return g_instance;
}

void NlsClient::releaseInstance()
{
    std::lock_guard<std::mutex> g(g_lock);
    delete g_instance;
    g_instance = nullptr;
}

bool NlsClient::hasInstance()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_instance != nullptr;
}

}  // namespace AlibabaNls
