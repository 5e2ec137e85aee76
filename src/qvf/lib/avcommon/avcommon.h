// The common library's FFmpeg part (libqvfavcommon.so): what calls FFmpeg, apart from the rest
// of the common library so that a process maps FFmpeg only when one of its libraries calls it.
// One shared library per process, so the FFmpeg lock exists once. It stands on libqvfcommon.
//
//   ffmpeg_mgr.h       CFFmpegMgr (the process-wide codec open/close lock)
//   resample.h         CResample (libswresample)
//   public_function.h  of the common library: CPublicFunction::GetMp4Duration (libavformat) and
//                      CPublicFunction::SaveYUVFrame2JPG (libswscale, libavcodec's MJPEG encoder)
//                      are declared with the class there and defined here; a caller links
//                      qvfavcommon.
#ifndef QVF_LIB_AVCOMMON_AVCOMMON_H_
#define QVF_LIB_AVCOMMON_AVCOMMON_H_

#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/avcommon/resample.h"
#include "qvf/lib/common/public_function.h"

#endif
