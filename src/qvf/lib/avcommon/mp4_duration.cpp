// CPublicFunction::GetMp4Duration: a file's duration as libavformat reads it.
#include "qvf/lib/common/public_function.h"

extern "C" {
#include <libavformat/avformat.h>
}

int64_t CPublicFunction::GetMp4Duration(const char *path)
{
    if (!path)
        return -1;
    AVFormatContext *ctx = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close.
    if (avformat_open_input(&ctx, path, nullptr, nullptr) < 0)
        return -1;
    int64_t ms = -1;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
            // The container's duration counts microseconds: 2500000 becomes 2500 ms.
            ms = av_rescale(ctx->duration, 1000, AV_TIME_BASE);
        } else {
            // Without a container duration the longest stream counts: 90000 ticks of 1/30000 s
            // give 3000 ms. If no stream has one either, the result stays -1.
            for (unsigned i = 0; i < ctx->nb_streams; ++i) {
                AVStream *st = ctx->streams[i];
                if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
                    int64_t d = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
                    if (d > ms)
                        ms = d;
                }
            }
        }
    }
    avformat_close_input(&ctx);
    return ms;
}
