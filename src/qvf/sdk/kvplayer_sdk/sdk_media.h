// The SDK's media work that needs the codec libraries (the capture chain, PCM resampling, the
// overlay's filter text) lives in a module of its own, libkvplayer_sdk_media.so beside the SDK,
// loaded at its first use: a program that links the SDK does not load the codec libraries (about
// a hundred shared objects) before its main, only when it first captures or converts.
//
// MediaModule(): the module's table, loaded once (any thread; later callers wait for the first);
// nullptr, with an error line, when the module or its table is missing. The module stays loaded
// for the life of the process.
#ifndef QVF_SDK_KVPLAYER_SDK_SDK_MEDIA_H_
#define QVF_SDK_KVPLAYER_SDK_SDK_MEDIA_H_

#include <cstddef>
#include <cstdint>
#include <string>

class CStartAVCaptureReq;
class IOrxTask;

struct SKvSdkMedia {
    std::size_t size;  // sizeof(SKvSdkMedia) of the module's build: a stale module is refused
    // A capture chain's task: stopped and waited for; true also when the task is not a chain.
    bool (*stopChain)(IOrxTask *task);
    // False when the task is not a chain or the chain refused.
    bool (*setChainProperty)(IOrxTask *task, uint32_t property, uint32_t value, uint32_t parameter);
    // A new capture chain for the request, registered with the node.
    bool (*registerChain)(const CStartAVCaptureReq &req, short replyTask);
    // 16-bit PCM between rates and channel counts; *out is malloc'ed (the caller frees it).
    int (*resamplePcm)(int inChannels, int inRate, const char *in, int inBytes, int outChannels, int outRate,
                       char **out, int *outBytes);
    // The overlay's filter text for an OSD description.
    std::string (*osdFilter)(const std::string &osd);
};

#define KVSDK_MEDIA_MODULE_FILE "libkvplayer_sdk_media.so"
#define KVSDK_MEDIA_TABLE_SYMBOL "KvSdkMediaTable"

namespace kvsdk {

const SKvSdkMedia *MediaModule();

} // namespace kvsdk

#endif // QVF_SDK_KVPLAYER_SDK_SDK_MEDIA_H_
