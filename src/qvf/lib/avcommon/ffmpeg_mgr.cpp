/*
 * Hands out one process-wide manager and passes codec opens and closes through its mutex. The
 * pointer is read without a lock once it is set; only the first use takes the global lock. The
 * mutex covers just the FFmpeg call, so encoding and decoding on open contexts run in parallel.
 */
#include "qvf/lib/avcommon/ffmpeg_mgr.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "orx/base/orx_global_lock.h"

namespace {
std::atomic<CFFmpegMgr *> s_mgr{nullptr};
}

CFFmpegMgr *CFFmpegMgr::create()
{
    CFFmpegMgr *mgr = s_mgr.load(std::memory_order_acquire);
    if (mgr)
        return mgr;
    Lock();
    // Another thread may have made the manager while this one waited for the lock.
    mgr = s_mgr.load(std::memory_order_acquire);
    if (!mgr) {
        mgr = new CFFmpegMgr;  // lives as long as the process
        s_mgr.store(mgr, std::memory_order_release);
    }
    UnLock();
    return mgr;
}

CFFmpegMgr *CFFmpegMgr::instance() { return create(); }

CFFmpegMgr *CFFmpegMgr::instance(CFFmpegMgr *mgr)
{
    if (mgr)
        s_mgr.store(mgr, std::memory_order_release);
    return create();
}

void CFFmpegMgr::AvRegisterAll() { m_bRegistered.store(true); }

int CFFmpegMgr::AvCodecOpen(AVCodecContext *ctx, const AVCodec *codec, AVDictionary **options)
{
    if (!ctx)
        return AVERROR(EINVAL);
    std::lock_guard<std::mutex> g(m_codecLock);
    return avcodec_open2(ctx, codec, options);
}

int CFFmpegMgr::AvCodecClose(AVCodecContext **ctx)
{
    if (!ctx || !*ctx)
        return -1;
    std::lock_guard<std::mutex> g(m_codecLock);
    avcodec_free_context(ctx);
    return 0;
}

// Only this parameter is set to null; the caller's own pointer still holds the freed address.
int CFFmpegMgr::AvCodecClose(AVCodecContext *ctx) { return AvCodecClose(&ctx); }
