/*
 * Collects rows of four tab-separated text columns and writes them to a file, one row per line.
 * addRatio formats two measured numbers with their unit and adds their quotient as the ratio
 * column.
 */
#include "ResultTable.h"

#include <cmath>

void ResultTable::add (const juce::String& figure, const juce::String& ondulo, const juce::String& reference, const juce::String& ratioText)
{
    lines.add (figure + "\t" + ondulo + "\t" + reference + "\t" + ratioText);
}

void ResultTable::addRatio (const juce::String& figure, double ondulo, double reference, int decimals, const juce::String& unit)
{
    add (figure, format (ondulo, decimals, unit), format (reference, decimals, unit), ratio (ondulo, reference));
}

bool ResultTable::writeTo (const juce::File& file) const
{
    // Each row ends in a newline, the last included, and the file is replaced as a whole.
    return file.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
}

juce::String ResultTable::format (double value, int decimals, const juce::String& unit)
{
    // Values that are not finite, such as NaN or infinity, print as n/a.
    if (! std::isfinite (value))
        return "n/a";

    // The framework reads 0 decimals as "as many as it takes".
    const auto number = decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
    return number + (unit.isEmpty() ? "" : " " + unit);
}

juce::String ResultTable::ratio (double ondulo, double reference)
{
    if (! std::isfinite (ondulo) || ! std::isfinite (reference) || reference == 0.0)
        return "n/a";

    // Near 1 the digits that matter are the small ones.
    const auto r = std::abs (ondulo / reference);
    // The decimals follow the size of |ratio|, though the printed value keeps its sign: r = 1.004
    // gives 5 decimals, r = 250 gives 0, r = 25 gives 1, r = 0.5 gives 3 and r = 0.05 gives 5.
    const int decimals = (r >= 0.99 && r <= 1.01) ? 5 : (r >= 100.0 ? 0 : (r >= 10.0 ? 1 : (r >= 0.1 ? 3 : 5)));
    return juce::String (ondulo / reference, decimals);
}
