// The millisecond clock the RTC stream classes read. RtcTickClock reads the common library's
// clock source, which tests replace (TuSetClockSource) to move time by hand.
#ifndef QVF_RTC_COMMON_RTC_CLOCK_H_
#define QVF_RTC_COMMON_RTC_CLOCK_H_

#include <cstdint>

#include "qvf/lib/common/tbasic.h"

class RtcClock {
public:
    virtual ~RtcClock() {}
    virtual int64_t TimeInMilliseconds() = 0;
};

class RtcTickClock : public RtcClock {
public:
    int64_t TimeInMilliseconds() override { return TuGetTickCount64(); }
};

#endif
