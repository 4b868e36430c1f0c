#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A manual page of data/linux as its reader sees the words: roff's macro
    names, quotes, font changes and escapes gone, each line of the source one
    line of plain text. For the tests that hold the pages to the tables of
    the code that they describe.
*/
class ManualPage
{
public:
    /** Reads the page's source in data/linux, such as "ondulo.1.in"; the page
        is empty when it cannot be read.
    */
    explicit ManualPage (const juce::String& fileName);

    /** A tagged paragraph (.TP): its tag line, and its text as one line. */
    struct Entry
    {
        juce::String tag, text;
    };

    /** The tagged paragraphs of the section of this title (.SH), in order. */
    std::vector<Entry> entriesOf (const juce::String& section) const;

    const juce::StringArray& getLines() const noexcept { return lines; }

    /** The whole page, its lines joined by spaces. */
    juce::String getText() const { return lines.joinIntoString (" "); }

private:
    juce::StringArray lines, macros; // each line's text, and its macro ("" for text)
};
