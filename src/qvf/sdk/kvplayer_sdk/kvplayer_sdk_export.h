// The export face of the SDK (libkvplayer_sdk.so): KVP_SDK_API marks what its host and its
// tests call; the rest stays internal to the library.
#ifndef QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_EXPORT_H_
#define QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_EXPORT_H_

#define KVP_SDK_API __attribute__((visibility("default")))

#endif // QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_EXPORT_H_
