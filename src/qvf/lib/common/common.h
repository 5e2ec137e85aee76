// The common library (libqvfcommon.so): the face that media libraries, plug-ins and the SDK
// include. One shared library per process, so its process-wide state (system properties, the
// clock source, the trace sink, the audio processor) exists once. It links no FFmpeg: what calls
// FFmpeg (CFFmpegMgr, CResample, two CPublicFunction members) is libqvfavcommon
// (qvf/lib/avcommon/avcommon.h).
//
//   tbasic.h           ticks, system time, the replaceable clock source, properties, trace
//   rc_alloc.h         Rc blocks, RcObject, CMemoryMgr, CMediaClock
//   spin_lock.h        CSpinLock, CSpinLockGuard
//   service_base.h     CServiceBase (message-queue task with an idle step)
//   stream_clock.h     CStreamClock, CRtcStreamClock, CSharedTimingInfo and their rules
//   g711.h             G711Transcode
//   bit_vector.h       BitVector
//   public_function.h  CPublicFunction (SPS, volume, durations, record repair, adapters, Sleep)
//   record_file.h      the recorder's record file layout, its checks and its record walk
//   apm_wrapper.h      CApmWrapper, CVadDetect
#ifndef QVF_LIB_COMMON_COMMON_H_
#define QVF_LIB_COMMON_COMMON_H_

#include "qvf/lib/common/apm_wrapper.h"
#include "qvf/lib/common/bit_vector.h"
#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/record_file.h"
#include "qvf/lib/common/service_base.h"
#include "qvf/lib/common/spin_lock.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/common/tbasic.h"

#endif
