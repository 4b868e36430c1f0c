/*
 * Turns a roff manual page into plain text lines and reads its tagged paragraphs back out. The
 * constructor splits the source into lines and fills two parallel arrays, one entry in each per
 * source line: the line's macro name (empty for plain text) and its text with quotes, font changes
 * and escapes removed. entriesOf then walks those arrays, tracking the current section, to collect
 * each tagged paragraph of the section it is asked for.
 */
#include "ManualPage.h"

namespace
{
// The line's macro arguments, each taken whole where it is quoted.
juce::StringArray argumentsOf (const juce::String& arguments)
{
    juce::StringArray words;
    // Quoted phrases stay whole, so `.B "a b" c` gives the tokens "\"a b\"" and "c"; the quotes
    // are stripped just below.
    words.addTokens (arguments, " ", "\"");
    words.removeEmptyStrings();

    for (auto& word : words)
        word = word.unquoted();

    return words;
}

juce::String withoutEscapes (juce::String text)
{
    for (const char* font : { "\\fB", "\\fI", "\\fR", "\\fP", "\\&", "\\%" })
        text = text.replace (font, "");

    return text.replace ("\\-", "-").replace ("\\(aq", "'").replace ("\\(dq", "\"").replace ("\\e", "\\");
}
} // namespace

ManualPage::ManualPage (const juce::String& fileName)
{
    juce::StringArray source;
    source.addLines (juce::File (ONDULO_LINUX_DATA_DIR).getChildFile (fileName).loadFileAsString());

    for (const auto& line : source)
    {
        juce::String macro, text = line;

        if (line.startsWith ("."))
        {
            // A line with no space, such as ".PP", gives the macro "PP" and no words, so its text
            // becomes empty.
            macro = line.substring (1).upToFirstOccurrenceOf (" ", false, false);
            const auto words = argumentsOf (line.fromFirstOccurrenceOf (" ", false, false));

            // .BR, .IR and the like alternate fonts between words that touch;
            // .B, .I and the others keep their words apart.
            const bool alternating = macro.length() == 2 && macro.containsOnly ("BIR");
            text = words.joinIntoString (alternating ? "" : " ");
        }

        macros.add (macro);
        lines.add (withoutEscapes (text));
    }
}

std::vector<ManualPage::Entry> ManualPage::entriesOf (const juce::String& section) const
{
    std::vector<Entry> entries;
    juce::String current;
    Entry* entry = nullptr;
    bool tagNext = false;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& macro = macros[i];

        // Each of these macros closes the entry being built; only a .TP inside the requested
        // section opens a new one, and the line after it becomes the tag.
        if (macro == "SH" || macro == "TP" || macro == "PP")
        {
            if (macro == "SH")
                current = lines[i];

            entry = nullptr;
            tagNext = macro == "TP" && current == section;

            if (tagNext)
                entry = &entries.emplace_back();
        }
        else if (entry != nullptr && tagNext)
        {
            entry->tag = lines[i];
            tagNext = false;
        }
        else if (entry != nullptr)
        {
            // trim removes the leading space added for the first text line, and the trailing space
            // left by an empty line.
            entry->text = (entry->text + " " + lines[i]).trim();
        }
    }

    return entries;
}
