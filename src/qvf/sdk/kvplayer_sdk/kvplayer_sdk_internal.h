// What the facade's source files share and the host never sees.
#ifndef QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_INTERNAL_H_
#define QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_INTERNAL_H_

#include "orx/base/orx_string.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <cstdint>
#include <string>

struct CStartAVCaptureReq;

struct CKvPlayerSdk::SHostMsg {
    long type;
    long seq;
    std::string json;
};

namespace kvsdk {

// Result codes of the replies the SDK makes up.
const int kCodeJsonConvert = 1780900001;
const int kCodeModuleCommunicate = 1780900002;
const int kCodeCaptureStart = 1780900004;
const int kCodeMediaAddr = 1780900005;
const int kCodeNoRightEncrypted = 1780900050;
const int kCodeUrlReply = 1780900051;
const int kCodeDecryptSession = 1780900052;
const int kCodeCmSend = 1780900100;
const int kCodeCmBound = 1780900101;

// A text as a log line may show it: JSON secrets masked, every address masked (LogMaskedUrl:
// no user part, nothing behind its first path segment, so no play key and no encrypted-media
// value), length capped.
COrxString SafeLogText(const char *text);

// The start reply the SDK makes up for a play session that ended before its chain answered.
std::string MadeUpStartPlayRsp(int session, int code, const char *text);

// What the facade asks of the running node (sdk_node_face.cpp; the fuzz target has its own):
// the capture chains (15258, id), the capture notice in a chain's name, and the SDK task's end.
bool CaptureChainRuns(int captureId);
// The chain's SyncExit: true when it answered 0.
bool StopCaptureChain(int captureId);
// The chain's SetProperty: true when it took the property.
bool SetCaptureChainProperty(int captureId, uint32_t property, uint32_t value, uint32_t parameter);
// Makes and registers a chain for the start request: true when registered.
bool RegisterCaptureChain(const CStartAVCaptureReq &req, short replyTask);
void SendCaptureNotice(void *pointer, int chainId);
void StopSdkTask(CTTask *task);

} // namespace kvsdk

#endif // QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_INTERNAL_H_
