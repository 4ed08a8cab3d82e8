// The rate and time left over the last few seconds, on a clock the test
// moves by hand.
#include <gtest/gtest.h>

#include "app/console/transfer_rate.h"

namespace {

// Feeds `bytesPerSecond` in 200-byte chunks from `from_ms` for `ms`.
uint64_t Feed(TransferRate *rate, int64_t from_ms, int64_t ms, uint64_t bytes,
              double bytesPerSecond) {
    const int64_t step = int64_t(200 * 1000 / bytesPerSecond);
    for (int64_t t = from_ms + step; t <= from_ms + ms; t += step) {
        bytes += 200;
        rate->Update(t, bytes);
    }
    return bytes;
}

TEST(TransferRate, SteadyRateGivesRateAndTimeLeft) {
    TransferRate rate;
    rate.Start(1000);
    EXPECT_EQ(rate.Rate(1000), -1); // nothing to judge yet
    uint64_t sent = Feed(&rate, 1000, 200, 0, 10000);
    EXPECT_EQ(rate.Rate(1200), -1) << "a fifth of a second is too little";
    EXPECT_EQ(rate.SecondsLeft(1200, 40000), -1);
    // A quarter of a second is enough, over the time there is.
    sent = Feed(&rate, 1200, 300, sent, 10000);
    EXPECT_NEAR(rate.Rate(1500), 10000, 1);
    EXPECT_EQ(rate.SecondsLeft(1500, 40000), 4);

    sent = Feed(&rate, 1500, 9500, sent, 10000); // 10 s at 10 KB/s
    ASSERT_EQ(sent, 100000u);
    EXPECT_NEAR(rate.Rate(11000), 10000, 1);
    EXPECT_EQ(rate.SecondsLeft(11000, 140000), 4);
    EXPECT_EQ(rate.SecondsLeft(11000, 140001), 5) << "rounded up";
    EXPECT_EQ(rate.SecondsLeft(11000, 100000), 0);
    EXPECT_EQ(rate.ElapsedMs(11000), 10000);
    EXPECT_NEAR(rate.AverageRate(11000), 10000, 1);
}

TEST(TransferRate, RateFollowsTheLastSecondsOnly) {
    TransferRate rate;
    rate.Start(0);
    uint64_t sent = Feed(&rate, 0, 20000, 0, 20000); // fast at first
    sent = Feed(&rate, 20000, 10000, sent, 5000);    // then slow
    EXPECT_NEAR(rate.Rate(30000), 5000, 1);
    EXPECT_NEAR(rate.AverageRate(30000), (20000 * 20 + 5000 * 10) / 30.0, 1);
}

TEST(TransferRate, StallFallsToNothingAndResumeRecovers) {
    TransferRate rate;
    rate.Start(0);
    uint64_t sent = Feed(&rate, 0, 10000, 0, 10000);
    // Nothing moves from 10 s on: the rate sinks as the window passes the
    // last chunk, and the time left is unknown once it is 0.
    EXPECT_NEAR(rate.Rate(12000), 10000 * 3 / 5.0, 1);
    EXPECT_GT(rate.SecondsLeft(12000, 200000), 0);
    EXPECT_EQ(rate.Rate(15000), 0);
    EXPECT_EQ(rate.SecondsLeft(15000, 200000), -1);
    EXPECT_EQ(rate.Rate(60000), 0);

    // Resumes at 60 s: partly counted at first, whole once the window holds
    // only the new chunks.
    sent = Feed(&rate, 60000, 2000, sent, 10000);
    EXPECT_NEAR(rate.Rate(62000), 10000 * 2 / 5.0, 1);
    sent = Feed(&rate, 62000, 4000, sent, 10000);
    EXPECT_NEAR(rate.Rate(66000), 10000, 1);
    EXPECT_EQ(rate.SecondsLeft(66000, sent + 30000), 3);
}

TEST(TransferRate, StartForgetsTheLastRun) {
    TransferRate rate;
    rate.Start(0);
    Feed(&rate, 0, 5000, 0, 10000);
    rate.Start(100000);
    EXPECT_EQ(rate.Bytes(), 0u);
    EXPECT_EQ(rate.Rate(100200), -1);
    rate.Update(101000, 800);
    EXPECT_NEAR(rate.Rate(102000), 400, 1);
}

TEST(TransferRate, BytesNeverGoBack) {
    TransferRate rate;
    rate.Start(0);
    rate.Update(1000, 5000);
    rate.Update(1500, 3000); // a stale figure
    EXPECT_EQ(rate.Bytes(), 5000u);
    EXPECT_NEAR(rate.Rate(2000), 2500, 1);
}

} // namespace
