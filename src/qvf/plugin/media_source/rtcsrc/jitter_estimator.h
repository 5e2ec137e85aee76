// The video jitter estimator of the RTC source: how much play delay a meeting stream needs.
//
// FrameDelayMeter turns each whole frame's RTP time stamp (90 kHz) and arrival time into a frame
// delay: how much later (or earlier) it arrived than its time stamp difference says.
// VCMJitterEstimator is a two-state Kalman filter over (frame size difference, frame delay): the
// line (slope, offset) explains delay caused by frame size, the noise variance around it is the
// network jitter; EstimateMs turns both into milliseconds, scaled down at low frame rates.
// RoundTripFilter keeps a filtered maximum round-trip time with jump and drift detection;
// FrameIntervalWindow the frame rate of the last 30 noise updates.
//
// Time comes from a Clock (SystemClock reads the common library's clock source, which tests
// replace). Everything here runs on the owning service's thread; nothing is locked.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_JITTER_ESTIMATOR_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_JITTER_ESTIMATOR_H_

#include <cstdint>

#include "qvf/plugin/media_source/rtcsrc/rtcsrc_export.h"

class RTCSRC_API Clock {
public:
    virtual ~Clock() {}
    virtual int64_t NowMicros() = 0;
    virtual int64_t NowMillis() = 0;
};

class RTCSRC_API SystemClock : public Clock {
public:
    int64_t NowMicros() override;
    int64_t NowMillis() override;
};

struct RTCSRC_API FrameDelayMeter {
    int64_t m_nBaseWallClock = 0;
    int32_t m_nWraps = 0;
    uint32_t m_nLastTs = 0;
    int64_t m_nLastWallClock = 0;  // 0 = no frame yet
    int64_t m_nLastTsDiffMs = 0;

    void ResetDelay(int64_t nowMs);
    // False for a reordered frame (older time stamp without a wrap): nothing is stored.
    bool ComputeDelay(uint32_t ts, int64_t nowMs, int64_t &delayMs);
};

class RTCSRC_API RoundTripFilter {
public:
    enum { kRunThreshold = 5 };
    void Update(int64_t rttMs);
    int64_t PeakRtt() const { return m_nPeakRtt; }
    double MeanRtt() const { return m_dMeanRtt; }
    void Reset() { *this = RoundTripFilter(); }

private:
    bool JumpDetection(int64_t rtt);
    void DriftDetection(int64_t rtt);
    void ShortRttFilter(const int64_t *samples, int count);

    bool m_bHaveSample = false;
    double m_dMeanRtt = 0;
    double m_dRttVar = 0;
    int64_t m_nPeakRtt = 0;
    uint32_t m_nWeightCount = 1;
    uint32_t m_nWeightCountMax = 35;
    double m_dJumpSigmas = 2.5;
    double m_dDriftSigmas = 3.5;
    int32_t m_nJumpRun = 0;
    int32_t m_nDriftRun = 0;
    int64_t m_nJumpSamples[kRunThreshold] = {};
    int64_t m_nDriftSamples[kRunThreshold] = {};
};

class RTCSRC_API FrameIntervalWindow {
public:
    enum { kSize = 30 };
    void Add(uint64_t micros);
    double MeanMicros() const { return m_nCount ? m_dSum / m_nCount : 0.0; }
    uint32_t Count() const { return m_nCount; }
    void Reset() { *this = FrameIntervalWindow(); }

private:
    uint64_t m_samples[kSize] = {};
    uint32_t m_nCount = 0;
    uint32_t m_nNext = 0;
    double m_dSum = 0;
};

class RTCSRC_API VCMJitterEstimator {
public:
    explicit VCMJitterEstimator(Clock *clock);
    virtual ~VCMJitterEstimator() {}
    virtual int EstimateMs(double rttMultiplier);
    virtual bool LowRateScaling() { return true; }

    void ResetEstimate();
    void AddFrameSample(int64_t delayMs, uint32_t size);
    void AddRttSample(int64_t rttMs) { m_rtt.Update(rttMs); }
    // The estimate before the low-frame-rate rules (ms, 11 to 10010 without the round-trip share).
    double UnscaledMs();
    // Frames per second from the interval window (0 when empty), at most 200.
    double FrameRate() const;

    // Read access for tests and logs.
    double Slope() const { return m_dSlope; }
    double Offset() const { return m_dOffset; }
    double NoiseVar() const { return m_dNoiseVar; }
    double MeanFrameSize() const { return m_dMeanFrameSize; }
    double PeakFrameSize() const { return m_dPeakFrameSize; }
    const RoundTripFilter &Rtt() const { return m_rtt; }

private:
    void UpdateNoise(double deviation);
    void KalmanUpdate(double delay, int32_t deltaFS);
    double ComputeEstimate();

    double m_dSlope;
    double m_dOffset;
    double m_dNoiseVar;
    double m_dSizeSmoothing;
    double m_dPeakDecay;
    uint32_t m_nNoiseCountMax;
    double m_dMinSlope;
    uint32_t m_nNackThreshold;
    int32_t m_nDelayOutlierSigmas;
    int32_t m_nSizeOutlierSigmas;
    double m_dNoiseSigmas;
    double m_dNoiseOffsetMs;
    double m_dLineCov[2][2];
    double m_dProcessNoise[2][2];
    double m_dMeanFrameSize;
    double m_dFrameSizeVar;
    double m_dPeakFrameSize;
    uint32_t m_nStartSizeSum;
    uint32_t m_nStartSizeCount;
    int64_t m_nLastNoiseMicros;
    double m_dLastEstimate;
    uint32_t m_nLastFrameSize;
    double m_dNoiseMean;
    uint32_t m_nNoiseCount;
    double m_dPostEstimate;
    uint32_t m_nWarmupFrames;
    uint32_t m_nNackTotal;
    RoundTripFilter m_rtt;
    FrameIntervalWindow m_intervals;
    Clock *m_pClock;
};

#endif  // QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_JITTER_ESTIMATOR_H_
