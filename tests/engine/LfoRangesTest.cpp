/*
 * Checks the shared LFO ranges: the generator's atomics begin at each range's start, each listed
 * range is ordered with its start inside it and a whole number of intervals above its minimum, and
 * the manual page quotes the minimum and maximum of four of them as text.
 */
#include "engine/LfoRanges.h"
#include "engine/MyThread.h"

#include "ManualPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST (LfoRanges, TheGeneratorStartsAtTheStartValues)
{
    const auto generator = std::make_unique<MyThread>();
    EXPECT_EQ (generator->rate.load(), LfoRanges::rate.start);
    EXPECT_EQ (generator->depth.load(), LfoRanges::depth.start);
    EXPECT_EQ (generator->centerValue.load(), LfoRanges::centre.start);
    EXPECT_EQ (generator->midiChannel.load(), LfoRanges::channel.start);
    EXPECT_EQ (generator->ccNumber.load(), LfoRanges::controller.start);
    EXPECT_EQ (generator->divider.load(), LfoRanges::divider.start);
}

TEST (LfoRanges, EachStartsWithinItselfOnAStep)
{
    const std::pair<const char*, LfoRanges::Range> ranges[] = {
        { "rate", LfoRanges::rate },
        { "depth", LfoRanges::depth },
        { "centre", LfoRanges::centre },
        { "channel", LfoRanges::channel },
        { "controller", LfoRanges::controller },
        { "divider", LfoRanges::divider },
        { "resendInterval", LfoRanges::resendInterval },
        { "phase", LfoRanges::phase },
        { "pairedController", LfoRanges::pairedController },
    };

    for (const auto& [name, range] : ranges)
    {
        // Names the range in any failure below, which the loop would otherwise leave anonymous.
        SCOPED_TRACE (name);
        EXPECT_LT (range.minimum, range.maximum);
        EXPECT_GE (range.start, range.minimum);
        EXPECT_LE (range.start, range.maximum);
        // For example, a start of 1.0 over a minimum of 0.1 with interval 0.1 divides to
        // 9.000000000000002; the 1e-9 tolerance absorbs that rounding.
        const double steps = (range.start - range.minimum) / range.interval;
        EXPECT_NEAR (steps, std::round (steps), 1e-9);
    }
}

// The window's manual page tells these ranges in its words ("from 0.1 to 12",
// "per 1 to 4 beats", "(1 to 16)"); each must be the one the controls have.
TEST (LfoRanges, TheWindowsManualPageTellsTheRanges)
{
    const auto page = ManualPage ("ondulo.1.in").getText();

    const std::pair<const char*, LfoRanges::Range> told[] = {
        { "rate", LfoRanges::rate },
        { "divider", LfoRanges::divider },
        { "channel", LfoRanges::channel },
        { "controller", LfoRanges::controller },
    };

    for (const auto& [name, range] : told)
    {
        // The phrase is built from the range's own numbers, so a range changed without the page
        // fails here, showing the missing phrase.
        const auto text = juce::String (range.minimum) + " to " + juce::String (range.maximum);
        EXPECT_TRUE (page.contains (text)) << name << ": " << text;
    }
}
