// CFFmpegMgr: the process's one FFmpeg manager. avcodec_open2 and the freeing of codec contexts
// are not safe to run concurrently for every codec, so every open and close goes through
// AvCodecOpen / AvCodecClose under one process-wide lock. AvRegisterAll may be called any number
// of times; FFmpeg 5 registers its codecs itself, so it only marks the manager used.
//
// Singleton: create() makes it once under the platform's global lock; instance() returns it
// (made on first use); instance(p) installs another (tests).
#ifndef QVF_LIB_AVCOMMON_FFMPEG_MGR_H_
#define QVF_LIB_AVCOMMON_FFMPEG_MGR_H_

#include <atomic>
#include <mutex>

#include "qvf/lib/avcommon/avcommon_export.h"

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

class QVF_AVCOMMON_API CFFmpegMgr {
public:
    static CFFmpegMgr *create();
    static CFFmpegMgr *instance();
    static CFFmpegMgr *instance(CFFmpegMgr *mgr);

    void AvRegisterAll();
    bool IsRegistered() const { return m_bRegistered.load(); }
    // avcodec_open2's result: below 0 on failure (the context stays the caller's either way).
    int AvCodecOpen(AVCodecContext *ctx, const AVCodec *codec, AVDictionary **options = nullptr);
    // Closes and frees the context; *ctx becomes null. 0, or -1 for a null context.
    int AvCodecClose(AVCodecContext **ctx);
    // The same for a caller that forgets its pointer itself.
    int AvCodecClose(AVCodecContext *ctx);

private:
    CFFmpegMgr() : m_bRegistered(false) {}

    std::mutex m_codecLock;
    std::atomic<bool> m_bRegistered;
};

#endif
