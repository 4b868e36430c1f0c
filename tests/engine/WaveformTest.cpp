/*
 * Checks the text names and fixed numbers of the waveforms and sync modes, and the manual pages.
 * Each name maps to its waveform and back, and any other text gives no value. The numbers the
 * generator uses are pinned. Wherever a manual page names the first waveform, it must list them
 * all in order.
 */
#include "engine/Waveform.h"
#include "engine/SyncMode.h"

#include "ManualPage.h"

#include <gtest/gtest.h>

TEST (Waveform, EachNameStandsForItsWaveformAndNoOtherTextDoes)
{
    const std::pair<const char*, Waveform> names[] = {
        { "sine", Waveform::sine },
        { "square", Waveform::square },
        { "saw", Waveform::saw },
        { "triangle", Waveform::triangle },
    };

    // The table must cover every waveform, so one added without a name fails here.
    ASSERT_EQ (std::size (names), (size_t) waveformCount);

    for (const auto& [name, waveform] : names)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (waveformNamed (name), waveform);
        EXPECT_STREQ (nameOf (waveform), name);
    }

    // Matching is exact: a change of case, a trailing space and the empty string all give no
    // waveform.
    for (const char* other : { "", "Sine", "sine ", "noise", "count" })
        EXPECT_FALSE (waveformNamed (other).has_value()) << other;
}

TEST (Waveform, TheGeneratorNumbersAreFixed)
{
    EXPECT_EQ (toIndex (Waveform::sine), 0);
    EXPECT_EQ (toIndex (Waveform::square), 1);
    EXPECT_EQ (toIndex (Waveform::saw), 2);
    EXPECT_EQ (toIndex (Waveform::triangle), 3);
    EXPECT_EQ (toIndex (SyncMode::internal), 0);
    EXPECT_EQ (toIndex (SyncMode::external), 1);
    EXPECT_STREQ (nameOf (SyncMode::internal), "internal");
    EXPECT_STREQ (nameOf (SyncMode::external), "external");
}

// Wherever a manual page names the first waveform, it lists them all, in order.
TEST (Waveform, TheManualPagesListEveryWaveform)
{
    for (const char* page : { "ondulo.1.in", "ondulo-headless.1.in" })
    {
        SCOPED_TRACE (page);
        const ManualPage manualPage (page);
        int lists = 0;

        for (const auto& line : manualPage.getLines())
        {
            // Only lines that mention the first waveform count as lists; other lines are skipped.
            if (! line.containsIgnoreCase (waveformNames[0]))
                continue;

            ++lists;
            int from = 0;

            for (const char* name : waveformNames)
            {
                // Each search starts at the previous name's position, so the names must appear in
                // waveformNames order. A name missing after the previous one gives a negative
                // index.
                from = line.indexOfIgnoreCase (from, name);
                EXPECT_GE (from, 0) << "no " << name << " in: " << line;
            }
        }

        // Each page must hold at least one such list.
        EXPECT_GE (lists, 1);
    }
}
