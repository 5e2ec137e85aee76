// The level meter: the peak of a frame on the 100 scale from -60 dBFS to full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/levelmeter/level_meter.h"

namespace {

TEST(LevelMeter, PeakMapsFromMinusSixtyDecibelsToFullScale)
{
    struct Case {
        double peakDb;  // below -200: silence
        int level;
    };
    const Case cases[] = {{-300, 0}, {-70, 0}, {-60, 0}, {-30, 50}, {-20, 67}, {-6, 90}, {0, 100}};
    CAmplicuteAnalyser meter;
    for (const Case &c : cases) {
        std::vector<int16_t> frame(320, 0);
        const int16_t peak = c.peakDb < -200 ? 0 : static_cast<int16_t>(std::lround(std::min(32767.0, 32768.0 * std::pow(10.0, c.peakDb / 20))));
        frame[100] = peak;
        frame[101] = static_cast<int16_t>(-peak / 2);
        EXPECT_EQ(c.level, meter.GetAudioAmplicute(frame.data(), 640, 1, 2)) << c.peakDb;
    }
    const int16_t stereo[4] = {0, 0, 0, -32768};  // any channel's peak counts
    EXPECT_EQ(100, meter.GetAudioAmplicute(stereo, sizeof stereo, 2, 2));
    EXPECT_EQ(0, meter.GetAudioAmplicute(stereo, sizeof stereo, 2, 3));
    EXPECT_EQ(0, meter.GetAudioAmplicute(nullptr, 8, 1, 2));
}

}  // namespace
