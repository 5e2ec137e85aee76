// The reordering histogram: bucket counts over a ring of the last values, clamping to the last
// bucket, and the bucket count that covers a probability.
#include "qvf/rtc_common/histogram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Histogram, RingOverwritesClampAndProbabilityBuckets)
{
    struct Case {
        const char *name;
        std::vector<size_t> values;  // added in order to a 10-bucket, 3-value histogram
        size_t count;
        size_t forHalf, forAll;
    };
    const std::vector<Case> cases = {
        {"one value", {0}, 1, 1, 1},
        {"two of three in bucket 1", {1, 1, 2}, 3, 2, 3},
        {"the ring replaces the oldest value and its count", {1, 1, 2, 9}, 3, 3, 10},
        {"values above the last bucket count in it", {1, 1, 2, 50}, 3, 3, 10},
        {"a ring of clamped values", {1, 1, 2, 50, 4000}, 3, 10, 10},
        {"a full turn of the ring forgets every earlier value", {9, 9, 9, 0, 0, 0}, 3, 1, 1},
    };
    for (const Case &c : cases) {
        Histogram h(10, 3);
        for (size_t v : c.values)
            h.AddValue(v);
        EXPECT_EQ(h.ValueCount(), c.count) << c.name;
        EXPECT_EQ(h.BucketForProbability(0.5f), c.forHalf) << c.name;
        EXPECT_EQ(h.BucketForProbability(1.0f), c.forAll) << c.name;
    }
}

}  // namespace
