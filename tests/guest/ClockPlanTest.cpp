/*
 * Checks ClockPlan::parse on short texts: the clock times, the tempo change and the pointer flag
 * of well-formed plans, and that malformed ones give nothing.
 */
#include "ClockPlan.h"

#include <gtest/gtest.h>

TEST (ClockPlan, ReadsAPointerAndSectionsOfBeatsAtATempo)
{
    const auto plan = ClockPlan::parse ("spp,120:2,60:1");
    ASSERT_TRUE (plan.has_value());

    EXPECT_TRUE (plan->startsWithSongPosition());
    EXPECT_EQ (plan->getText(), "spp,120:2,60:1");
    EXPECT_EQ (plan->getStartBpm(), 120.0);

    // 48 intervals of 500 / 24 ms, then 24 of 1000 / 24 ms.
    const auto& clocks = plan->getClockMs();
    // 73 = clock 0 plus 24 for each of the 2 + 1 beats; clock 48, where 60 BPM takes over, falls
    // at 2 x 500 = 1000 ms.
    ASSERT_EQ (clocks.size(), 73u);
    EXPECT_EQ (clocks[0], 0.0);
    EXPECT_NEAR (clocks[24], 500.0, 1e-9);
    EXPECT_NEAR (clocks[48], 1000.0, 1e-9);
    EXPECT_NEAR (clocks[49], 1000.0 + 1000.0 / 24.0, 1e-9);
    EXPECT_NEAR (clocks[72], 2000.0, 1e-9);

    ASSERT_EQ (plan->getTempoChanges().size(), 1u);
    EXPECT_NEAR (plan->getTempoChanges()[0].atMs, 1000.0, 1e-9);
    EXPECT_EQ (plan->getTempoChanges()[0].bpm, 60.0);
}

TEST (ClockPlan, WithoutAPointerStartsWithTheFirstClock)
{
    const auto plan = ClockPlan::parse ("90:4");
    ASSERT_TRUE (plan.has_value());
    EXPECT_FALSE (plan->startsWithSongPosition());
    EXPECT_TRUE (plan->getTempoChanges().empty());
    // 97 = 1 + 24 x 4, and four beats at 90 BPM end at 4 x 666.67 ms.
    EXPECT_EQ (plan->getClockMs().size(), 97u);
    EXPECT_NEAR (plan->getClockMs().back(), 4 * 60000.0 / 90.0, 1e-9);
}

TEST (ClockPlan, RefusesTextThatDescribesNoPlan)
{
    // Among these are a pointer after a section, a second pointer, a trailing character and an
    // empty item between commas.
    for (const auto* text : { "", "spp", "120", "120:", ":4", "120:0", "0:4", "120:4,spp", "spp,spp,120:4", "120:4x", "120;4", "120:4,,90:2" })
        EXPECT_FALSE (ClockPlan::parse (text).has_value()) << text;
}
