// Loads the SDK's media module from the SDK's own folder (sdk_media.h).
#include "qvf/sdk/kvplayer_sdk/sdk_media.h"

#include "orx/log/orx_log.h"

#include <dlfcn.h>

namespace kvsdk {

namespace {

// The module's path: beside the shared object this function is in.
std::string ModulePath()
{
    Dl_info info{};
    // Looks up the object that holds MediaModule's own address, so the folder is the SDK's and not
    // that of the host program.
    if (::dladdr(reinterpret_cast<void *>(&MediaModule), &info) && info.dli_fname) {
        const std::string self = info.dli_fname;
        const std::size_t slash = self.rfind('/');
        // "/opt/app/libx.so" has its last slash at 8, so substr(0, 9) keeps "/opt/app/". Without a
        // slash the bare file name is used and dlopen searches its usual library paths.
        if (slash != std::string::npos)
            return self.substr(0, slash + 1) + KVSDK_MEDIA_MODULE_FILE;
    }
    return KVSDK_MEDIA_MODULE_FILE;
}

const SKvSdkMedia *Load()
{
    const std::string path = ModulePath();
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the module's symbols from resolving those of objects loaded later.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        ORX_LOG_ERROR("the SDK's media module did not load: %s", why ? why : path.c_str());
        return nullptr;
    }
    using Table = const SKvSdkMedia *(*)();
    const auto table = reinterpret_cast<Table>(::dlsym(handle, KVSDK_MEDIA_TABLE_SYMBOL));
    const SKvSdkMedia *media = table ? table() : nullptr;
    // The size is compared before any function pointer of the table is used, since a different
    // size means a different layout.
    if (!media || media->size != sizeof(SKvSdkMedia)) {
        ORX_LOG_ERROR("the SDK's media module %s has no table of this build", path.c_str());
        return nullptr;
    }
    return media;
}

} // namespace

const SKvSdkMedia *MediaModule()
{
    // The initialiser runs once, and a null result is kept too: a failed load is not tried again
    // in this process.
    static const SKvSdkMedia *const s_media = Load();
    return s_media;
}

} // namespace kvsdk
