// The export face of the download library (librtspfetch.so): RTSPFETCH_API marks what the
// play-chain manager and the tests call; everything else stays internal (hidden visibility).
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSPFETCH_EXPORT_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSPFETCH_EXPORT_H_

#define RTSPFETCH_API __attribute__((visibility("default")))

#endif
