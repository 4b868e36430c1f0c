#pragma once

#include <juce_core/juce_core.h>

/** The rows that a benchmark contributes to the table that `make bench`
    prints: figure, Ondulo, reference, ratio. Written as tab-separated lines.
*/
class ResultTable
{
public:
    void add (const juce::String& figure, const juce::String& ondulo, const juce::String& reference, const juce::String& ratio);

    /** A measured figure against its reference; the ratio is Ondulo / reference. */
    void addRatio (const juce::String& figure, double ondulo, double reference, int decimals, const juce::String& unit = {});

    bool writeTo (const juce::File& file) const;

    static juce::String format (double value, int decimals, const juce::String& unit = {});
    static juce::String ratio (double ondulo, double reference);

private:
    juce::StringArray lines;
};
