/*
 * Estimates how many milliseconds of buffering hide network jitter. FrameDelayMeter turns RTP time
 * stamps and arrival times into a delay change per frame. AddFrameSample fits such delays to a
 * line, slope times size change plus offset, with a Kalman filter, and treats what the line does
 * not explain as noise. EstimateMs combines the line, the noise and, after enough nacks, the peak
 * round trip from RoundTripFilter. Frame intervals measured in UpdateNoise give the frame rate
 * that scales the result for slow streams.
 */
#include "qvf/plugin/media_source/rtcsrc/jitter_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qvf/lib/common/tbasic.h"

int64_t SystemClock::NowMicros() { return tbasic_get_system_time_micros(); }
int64_t SystemClock::NowMillis() { return tbasic_get_system_time_millis(); }

// ---------------------------------------------------------------- FrameDelayMeter

void FrameDelayMeter::ResetDelay(int64_t nowMs)
{
    *this = FrameDelayMeter();
    m_nBaseWallClock = nowMs;
}

bool FrameDelayMeter::ComputeDelay(uint32_t ts, int64_t nowMs, int64_t &delayMs)
{
    delayMs = 0;
    // A zero wall clock means no frame has been seen; the first one only sets the reference and
    // reports delay 0.
    if (m_nLastWallClock == 0) {
        m_nLastTs = ts;
        m_nLastWallClock = nowMs;
        return true;
    }
    int32_t wraps = 0;
    // The signed 32-bit difference tells a wrap from a step back. From 0xFFFFFF00 to 0x100 the
    // difference is 512, so the stamp wrapped forward; the reverse step gives -1 and counts as
    // reordered. A reordered frame leaves the stored reference untouched.
    if (ts < m_nLastTs && static_cast<int32_t>(ts - m_nLastTs) > 0)
        wraps = 1;
    else if (ts >= m_nLastTs && static_cast<int32_t>(m_nLastTs - ts) > 0)
        wraps = -1;
    if ((wraps == 0 && ts < m_nLastTs) || wraps < 0)
        return false;  // reordered
    m_nWraps += wraps;
    int64_t diff = static_cast<int64_t>(wraps) * (int64_t(1) << 32) + static_cast<int64_t>(ts) -
                   static_cast<int64_t>(m_nLastTs);
    // There are 90 ticks to a millisecond. A step of 3000 ticks gives 33 ms, so a frame arriving
    // 40 ms after the last has a delay of 7.
    m_nLastTsDiffMs = static_cast<int64_t>(diff / 90.0 + 0.5);
    delayMs = nowMs - m_nLastWallClock - m_nLastTsDiffMs;
    m_nLastTs = ts;
    m_nLastWallClock = nowMs;
    return true;
}

// ---------------------------------------------------------------- RoundTripFilter

void RoundTripFilter::Update(int64_t rtt)
{
    if (!m_bHaveSample) {
        if (rtt == 0)
            return;
        m_bHaveSample = true;
    }
    if (rtt > 3000)
        rtt = 3000;
    // The old mean's weight grows with the count: at 5 it is 0.8, at 1 it is 0 and the sample
    // replaces the mean outright.
    double f = 0;
    if (m_nWeightCount > 1)
        f = static_cast<double>(m_nWeightCount - 1) / m_nWeightCount;
    m_nWeightCount = std::min(m_nWeightCount + 1, m_nWeightCountMax);
    double oldMean = m_dMeanRtt;
    double oldVar = m_dRttVar;
    m_dMeanRtt = f * m_dMeanRtt + (1 - f) * rtt;
    m_dRttVar = f * m_dRttVar + (1 - f) * (rtt - m_dMeanRtt) * (rtt - m_dMeanRtt);
    m_nPeakRtt = std::max(m_nPeakRtt, rtt);
    // The jump test needs the updated mean and variance, so they are changed first and put back if
    // the sample is rejected. The peak is not put back.
    if (JumpDetection(rtt)) {
        DriftDetection(rtt);
    } else {
        m_dMeanRtt = oldMean;
        m_dRttVar = oldVar;
    }
}

void RoundTripFilter::ShortRttFilter(const int64_t *samples, int count)
{
    if (count <= 0)
        return;
    double sum = 0;
    int64_t peak = 0;
    for (int i = 0; i < count; ++i) {
        sum += samples[i];
        peak = std::max(peak, samples[i]);
    }
    // Restarts the mean and peak from the recent samples alone, which lets the peak fall again.
    // The variance is kept.
    m_dMeanRtt = sum / count;
    m_nPeakRtt = peak;
}

// Returns false for a lone outlier. The run's sign holds the side, positive for samples below the
// mean, and its size counts them. A sample on the other side restarts the run; kRunThreshold in a
// row on one side are accepted as the new level.
bool RoundTripFilter::JumpDetection(int64_t rtt)
{
    double diff = m_dMeanRtt - rtt;
    if (std::fabs(diff) <= m_dJumpSigmas * std::sqrt(m_dRttVar)) {
        m_nJumpRun = 0;
        return true;
    }
    int sign = diff >= 0 ? 1 : -1;
    int runSign = m_nJumpRun >= 0 ? 1 : -1;
    if (sign != runSign)
        m_nJumpRun = 0;
    if (std::abs(m_nJumpRun) < kRunThreshold) {
        m_nJumpSamples[std::abs(m_nJumpRun)] = rtt;
        m_nJumpRun += sign;
    }
    if (std::abs(m_nJumpRun) >= kRunThreshold) {
        ShortRttFilter(m_nJumpSamples, kRunThreshold);
        // The restarted mean then weighs as much as the kRunThreshold samples it came from.
        m_nWeightCount = kRunThreshold + 1;
        m_nJumpRun = 0;
        return true;
    }
    return false;
}

// Catches a peak that has become stale: when it stays far above the mean for kRunThreshold
// accepted samples in a row, both are rebuilt from those samples.
void RoundTripFilter::DriftDetection(int64_t rtt)
{
    if (m_nPeakRtt - m_dMeanRtt > m_dDriftSigmas * std::sqrt(m_dRttVar)) {
        if (m_nDriftRun < kRunThreshold)
            m_nDriftSamples[m_nDriftRun++] = rtt;
        if (m_nDriftRun >= kRunThreshold) {
            ShortRttFilter(m_nDriftSamples, kRunThreshold);
            m_nWeightCount = kRunThreshold + 1;
            m_nDriftRun = 0;
        }
    } else {
        m_nDriftRun = 0;
    }
}

// ---------------------------------------------------------------- FrameIntervalWindow

void FrameIntervalWindow::Add(uint64_t micros)
{
    // When the ring is full, m_nNext is the oldest slot, so its value leaves the running sum
    // before being overwritten.
    if (m_nCount == kSize)
        m_dSum -= static_cast<double>(m_samples[m_nNext]);
    else
        ++m_nCount;
    m_samples[m_nNext] = micros;
    m_dSum += static_cast<double>(micros);
    m_nNext = (m_nNext + 1) % kSize;
}

// ---------------------------------------------------------------- VCMJitterEstimator

VCMJitterEstimator::VCMJitterEstimator(Clock *clock) : m_pClock(clock) { ResetEstimate(); }

void VCMJitterEstimator::ResetEstimate()
{
    m_dSlope = 1.0 / 64000.0;
    m_dOffset = 0;
    m_dNoiseVar = 4.0;
    m_dSizeSmoothing = 0.97;
    m_dPeakDecay = 0.9999;
    m_nNoiseCountMax = 400;
    m_dMinSlope = 0.000001;
    m_nNackThreshold = 3;
    m_nDelayOutlierSigmas = 15;
    // The 0, -1 and count values below are markers as well: last size 0 means no frame yet, last
    // time -1 means no interval yet, and noise count 1 makes the first noise sample replace the
    // starting values.
    m_nSizeOutlierSigmas = 3;
    m_dNoiseSigmas = 2.33;
    m_dNoiseOffsetMs = 30.0;
    m_dLineCov[0][0] = 0.0001;
    m_dLineCov[0][1] = 0;
    m_dLineCov[1][0] = 0;
    m_dLineCov[1][1] = 100;
    m_dProcessNoise[0][0] = 2.5e-10;
    m_dProcessNoise[0][1] = 0;
    m_dProcessNoise[1][0] = 0;
    m_dProcessNoise[1][1] = 1e-10;
    m_dMeanFrameSize = 500;
    m_dFrameSizeVar = 100;
    m_dPeakFrameSize = 500;
    m_nStartSizeSum = 0;
    m_nStartSizeCount = 0;
    m_nLastNoiseMicros = -1;
    m_dLastEstimate = -1.0;
    m_nLastFrameSize = 0;
    m_dNoiseMean = 0.0;
    m_nNoiseCount = 1;
    m_dPostEstimate = 0.0;
    m_nWarmupFrames = 0;
    m_nNackTotal = 0;
    m_rtt.Reset();
    m_intervals.Reset();
}

double VCMJitterEstimator::FrameRate() const
{
    double mean = m_intervals.MeanMicros();
    if (m_intervals.Count() == 0 || mean <= 0)
        return 0;
    return std::min(1000000.0 / mean, 200.0);
}

void VCMJitterEstimator::AddFrameSample(int64_t delayMs, uint32_t size)
{
    if (size == 0)
        return;
    int32_t deltaFS = static_cast<int32_t>(size - m_nLastFrameSize);
    // The first five sizes are summed, and the sixth frame replaces the guessed mean with their
    // average.
    if (m_nStartSizeCount < 5) {
        m_nStartSizeSum += size;
        ++m_nStartSizeCount;
    } else if (m_nStartSizeCount == 5) {
        m_dMeanFrameSize = m_nStartSizeSum / 5.0;
        m_nStartSizeCount = 6;
    }
    double phi = m_dSizeSmoothing;
    double avg = phi * m_dMeanFrameSize + (1 - phi) * size;
    // An unusually large frame, such as a key frame, does not raise the mean but does widen the
    // variance. With mean 500 and variance 100 the bound is 520; a size of 600 leaves the mean and
    // lifts the variance to about 379.
    if (size < m_dMeanFrameSize + 2 * std::sqrt(m_dFrameSizeVar))
        m_dMeanFrameSize = avg;
    m_dFrameSizeVar = std::max(phi * m_dFrameSizeVar + (1 - phi) * (size - avg) * (size - avg), 1.0);
    m_dPeakFrameSize = std::max(m_dPeakDecay * m_dPeakFrameSize, static_cast<double>(size));
    bool first = m_nLastFrameSize == 0;
    m_nLastFrameSize = size;
    // Without an earlier frame there is no size change to fit, so the first frame only feeds the
    // size statistics.
    if (first)
        return;
    double delay = static_cast<double>(delayMs);
    double deviation = delay - (m_dSlope * deltaFS + m_dOffset);
    double limit = m_nDelayOutlierSigmas * std::sqrt(m_dNoiseVar);
    // With the starting variance of 4 the limit is 15 * 2 = 30 ms. Beyond it a sample is an
    // outlier, clamped to the limit and kept from the line, unless the frame is large enough to
    // explain the delay.
    if (std::fabs(deviation) < limit ||
        size > m_dMeanFrameSize + m_nSizeOutlierSigmas * std::sqrt(m_dFrameSizeVar)) {
        UpdateNoise(deviation);
        // A sharp drop in size, as after a key frame, is kept from the line: with a peak of 40000,
        // a drop of 10000 or more.
        if (deltaFS > -0.25 * m_dPeakFrameSize)
            KalmanUpdate(delay, deltaFS);
    } else {
        UpdateNoise(deviation >= 0 ? limit : -limit);
    }
    if (m_nWarmupFrames >= 30)
        m_dPostEstimate = ComputeEstimate();
    else
        ++m_nWarmupFrames;
}

void VCMJitterEstimator::UpdateNoise(double d)
{
    int64_t now = m_pClock->NowMicros();
    if (m_nLastNoiseMicros != -1)
        m_intervals.Add(static_cast<uint64_t>(now - m_nLastNoiseMicros));
    m_nLastNoiseMicros = now;
    if (m_nNoiseCount == 0)
        return;
    double alpha = static_cast<double>(m_nNoiseCount - 1) / m_nNoiseCount;
    m_nNoiseCount = std::min(m_nNoiseCount + 1, m_nNoiseCountMax);
    if (LowRateScaling()) {
        double fps = FrameRate();
        if (fps > 0) {
            double scale = 30.0 / fps;
            // Slow streams bring fewer samples per second, so each must forget more: at 10 fps the
            // scale is 3 and 0.99 becomes about 0.97. Below 30 samples the scale is blended in
            // from 1; at count 15 it is 2.
            if (m_nNoiseCount < 30)
                scale = (m_nNoiseCount * scale + (30.0 - m_nNoiseCount)) / 30.0;
            alpha = std::pow(alpha, scale);
        }
    }
    double mean = m_dNoiseMean;
    m_dNoiseVar = alpha * m_dNoiseVar + (1 - alpha) * (d - mean) * (d - mean);
    m_dNoiseMean = alpha * mean + (1 - alpha) * d;
    if (m_dNoiseVar < 1.0)
        m_dNoiseVar = 1.0;
}

// One Kalman step for slope and offset, with the size change and 1 as the measurement row.
// AddFrameSample calls it after UpdateNoise, so the noise variance already includes this frame.
void VCMJitterEstimator::KalmanUpdate(double delay, int32_t deltaFS)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            m_dLineCov[i][j] += m_dProcessNoise[i][j];
    double mh0 = m_dLineCov[0][0] * deltaFS + m_dLineCov[0][1];
    double mh1 = m_dLineCov[1][0] * deltaFS + m_dLineCov[1][1];
    if (m_dPeakFrameSize < 1.0)
        return;
    // A small size change says little about the slope, so it gets far more measurement noise: at
    // variance 4, no change gives 602 and a change equal to the peak about 223.
    double sigma = std::max((300.0 * std::exp(-std::fabs(static_cast<double>(deltaFS)) / m_dPeakFrameSize) + 1) *
                                std::sqrt(m_dNoiseVar),
                            1.0);
    double s = deltaFS * mh0 + mh1 + sigma;
    if (std::fabs(s) < 1e-9)
        return;
    double k0 = mh0 / s;
    double k1 = mh1 / s;
    double residual = delay - (deltaFS * m_dSlope + m_dOffset);
    m_dSlope += k0 * residual;
    m_dOffset += k1 * residual;
    m_dSlope = std::max(m_dSlope, m_dMinSlope);
    // The first row is overwritten before the second is computed, and the second still needs the
    // old first row.
    double t00 = m_dLineCov[0][0];
    double t01 = m_dLineCov[0][1];
    m_dLineCov[0][0] = (1 - k0 * deltaFS) * t00 - k0 * m_dLineCov[1][0];
    m_dLineCov[0][1] = (1 - k0 * deltaFS) * t01 - k0 * m_dLineCov[1][1];
    m_dLineCov[1][0] = (1 - k1) * m_dLineCov[1][0] - k1 * deltaFS * t00;
    m_dLineCov[1][1] = (1 - k1) * m_dLineCov[1][1] - k1 * deltaFS * t01;
}

double VCMJitterEstimator::ComputeEstimate()
{
    // Noise counts only past the 30 ms offset: variance 4 gives the floor of 1, variance 400 gives
    // 46.6 - 30 = 16.6.
    double noise = std::max(m_dNoiseSigmas * std::sqrt(m_dNoiseVar) - m_dNoiseOffsetMs, 1.0);
    double e = m_dSlope * (m_dPeakFrameSize - m_dMeanFrameSize) + noise;
    // Falls back to the last usable estimate, which this method stores on every call, so reading
    // the estimate also changes state.
    if (e < 1.0)
        e = m_dLastEstimate > 0.01 ? m_dLastEstimate : 1.0;
    e = std::min(e, 10000.0);
    m_dLastEstimate = e;
    return e;
}

double VCMJitterEstimator::UnscaledMs()
{
    // 10 ms of operating-system jitter on top of the network's.
    return std::max(m_dPostEstimate, ComputeEstimate() + 10.0);
}

int VCMJitterEstimator::EstimateMs(double rttMultiplier)
{
    double j = UnscaledMs();
    if (m_nNackTotal >= m_nNackThreshold)
        j += static_cast<double>(m_rtt.PeakRtt()) * rttMultiplier;
    if (LowRateScaling()) {
        double fps = FrameRate();
        // Rate 0 means no interval has been measured yet, so no scaling is applied.
        if (fps == 0)
            return static_cast<int>(j);
        if (fps < 5)
            return 0;
        // Ramps from nothing at 5 fps to the full value at 10: at 7.5 fps, 40 ms becomes 20.
        if (fps < 10)
            j = (fps - 5) * 0.2 * j;
    }
    return static_cast<int>(j + 0.5);
}
