#include "headless/RackConfig.h"

#include "headless/HeadlessOptions.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

using Argument = HeadlessOptions::Argument;
using Option = HeadlessOptions::Option;
using Scope = HeadlessOptions::Scope;

namespace
{
// A mistake found at a place of the file.
struct Mistake
{
    toml::source_position where;
    juce::String what;
};

// A key and its value, in the order they are written in the file (a toml++
// table keeps its keys sorted, and the first mistake told is the first one
// written).
struct Entry
{
    const toml::key* key;
    const toml::node* value;
};

std::vector<Entry> inFileOrder (const toml::table& table)
{
    std::vector<Entry> entries;

    for (const auto& [key, value] : table)
        entries.push_back ({ &key, &value });

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        const auto& x = a.key->source().begin;
        const auto& y = b.key->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });

    return entries;
}

juce::String typeOf (const toml::node& value)
{
    switch (value.type())
    {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "a whole number";
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date and time";
        case toml::node_type::none:
            break;
    }

    return "nothing";
}

// What a value of this option must be, in the file's terms.
juce::String wantedFor (const Option& option)
{
    switch (option.argument)
    {
        case Argument::none:
            return "true or false";
        case Argument::portName:
        case Argument::clientName:
        case Argument::fileName:
        case Argument::waveform:
            return "a string";
        case Argument::number:
            return option.range->isWhole() ? "a whole number" : "a number";
        case Argument::optionalNumber:
            return "true, false or a number of milliseconds";
    }

    return {};
}

// A number as the command line would have it written, for the option's own
// checks and messages.
template <typename Number>
std::string textOf (Number number)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), number);
    return std::string (text, result.ptr);
}

/** Reads one file into a rack through the option table's takes. */
class Reader
{
public:
    explicit Reader (const toml::table& fileToRead)
        : file (fileToRead)
    {
        parser.inFile = true;
        parser.rack.lfos.clear();
    }

    std::optional<Mistake> read()
    {
        for (const auto& entry : inFileOrder (file))
        {
            if (entry.key->str() == "lfo")
            {
                if (auto mistake = readLfos (*entry.key, *entry.value))
                    return mistake;

                continue;
            }

            if (auto mistake = readKey (entry, Scope::rack, "the top level takes " + keysOf ({ Scope::rack }) + " and [[lfo]] tables"))
                return mistake;
        }

        if (parser.rack.lfos.empty())
            return Mistake { {}, "no [[lfo]] table: a rack needs at least one LFO, with its output" };

        return findFights();
    }

    RackSettings& rack() { return parser.rack; }

private:
    std::optional<Mistake> readLfos (const toml::key& key, const toml::node& value)
    {
        if (! value.is_array_of_tables())
            return Mistake { key.source().begin, "key 'lfo' needs [[lfo]] tables, one for each LFO, not " + typeOf (value) };

        for (const auto& element : *value.as_array())
        {
            const auto& table = *element.as_table();
            const auto where = table.source().begin;

            if (parser.rack.lfos.size() == (size_t) RackSettings::maxLfos)
                return Mistake { where, "one [[lfo]] too many (a rack runs at most " + juce::String (RackSettings::maxLfos) + " LFOs)" };

            parser.rack.lfos.emplace_back();
            places.push_back (where);
            const toml::key* controllerKey = nullptr;

            for (const auto& entry : inFileOrder (table))
            {
                if (auto mistake = readKey (entry, Scope::lfo, "an [[lfo]] takes " + keysOf ({ Scope::lfo, Scope::fileLfo })))
                    return mistake;

                if (entry.key->str() == "cc")
                    controllerKey = entry.key;
            }

            if (parser.lfo().outputName.isEmpty())
                return Mistake { where, "[[lfo]] needs the key 'output', the name of the port it sends to (ondulo-headless --list shows them)" };

            if (! parser.checkPair())
                return Mistake { controllerKey != nullptr ? controllerKey->source().begin : where, parser.error };
        }

        return std::nullopt;
    }

    // One key of the top level (scope rack) or of an [[lfo]] (scope lfo,
    // with the file's own keys of an LFO).
    std::optional<Mistake> readKey (const Entry& entry, Scope scope, const juce::String& whatIsTaken)
    {
        const auto name = std::string (entry.key->str());
        const auto* option = HeadlessOptions::optionNamed (name);
        const auto where = entry.key->source().begin;
        const bool fits = option != nullptr
                          && (option->scope == scope || (scope == Scope::lfo && option->scope == Scope::fileLfo));

        if (! fits)
            return Mistake { where, "unknown key '" + juce::String::fromUTF8 (name.c_str()) + "' (" + whatIsTaken + ")" };

        if (! take (*option, *entry.value))
            return Mistake { where, parser.error };

        return std::nullopt;
    }

    // The value through the option's own take, as the command line would
    // give it: a number as its text, a string as it is, a switch given or not.
    bool take (const Option& option, const toml::node& value)
    {
        const auto wrongType = [&] {
            const auto allowed = option.argument == Argument::none ? juce::String() : " " + HeadlessOptions::allowedOf (option);
            return parser.fail (parser.subject (option) + " needs " + wantedFor (option) + ", not " + typeOf (value) + allowed);
        };

        const auto takeSwitch = [&] {
            return option.take (parser, option, *value.value<bool>() ? nullptr : HeadlessOptions::setFalse);
        };

        switch (option.argument)
        {
            case Argument::none:
                return value.is_boolean() ? takeSwitch() : wrongType();
            case Argument::optionalNumber:
                if (value.is_boolean())
                    return takeSwitch();
                [[fallthrough]];
            case Argument::number:
                if (value.is_integer())
                    return option.take (parser, option, textOf (*value.value<int64_t>()).c_str());

                if (value.is_floating_point())
                    return option.take (parser, option, textOf (*value.value<double>()).c_str());

                return wrongType();
            case Argument::portName:
            case Argument::clientName:
            case Argument::fileName:
            case Argument::waveform:
            {
                if (! value.is_string())
                    return wrongType();

                const auto& text = *value.as_string();

                // The takes read C strings, which end at the first NUL.
                if (text->find ('\0') != std::string::npos)
                    return parser.fail (parser.subject (option) + " cannot hold a NUL character");

                return option.take (parser, option, text->c_str());
            }
        }

        return wrongType();
    }

    // Two LFOs that are on and send the same controller on the same channel
    // of the same port would fight over its value.
    std::optional<Mistake> findFights() const
    {
        const auto& lfos = parser.rack.lfos;

        const auto overlap = [] (const RackSettings::Lfo& a, const RackSettings::Lfo& b) {
            const auto sends = [] (const RackSettings::Lfo& lfo, int controller) {
                return controller == lfo.controller || (lfo.cc14 && controller == lfo.controller + 32);
            };

            return a.outputName == b.outputName && a.channel == b.channel
                   && (sends (b, a.controller) || (a.cc14 && sends (b, a.controller + 32)));
        };

        for (size_t later = 1; later < lfos.size(); ++later)
            for (size_t earlier = 0; earlier < later; ++earlier)
                if (lfos[later].on && lfos[earlier].on && overlap (lfos[earlier], lfos[later]))
                    return Mistake { places[later],
                                     "[[lfo]] sends to output '" + lfos[later].outputName + "', channel " + juce::String (lfos[later].channel)
                                         + ", controller " + juce::String (lfos[later].controller) + " as the [[lfo]] of line "
                                         + juce::String ((int) places[earlier].line) + " does: the two would fight over its value" };

        return std::nullopt;
    }

    // "output, channel, cc, ...": the keys of these scopes, in the table's order.
    static juce::String keysOf (std::initializer_list<Scope> scopes)
    {
        juce::StringArray names;

        for (const auto& option : HeadlessOptions::options())
            if (std::find (scopes.begin(), scopes.end(), option.scope) != scopes.end())
                names.add (option.name);

        return names.joinIntoString (", ");
    }

    const toml::table& file;
    HeadlessOptions::Parser parser;
    std::vector<toml::source_position> places; // of each [[lfo]]
};

// The place of the character at this byte, as toml++ tells places: lines
// from 1, columns in characters from 1.
toml::source_position placeOf (std::string_view text, size_t at)
{
    toml::source_position where { 1, 1 };

    for (size_t i = 0; i < at; ++i)
    {
        const auto c = (unsigned char) text[i];

        if (c == '\n')
            where = { (toml::source_index) (where.line + 1), 1 };
        else if ((c & 0xC0) != 0x80)
            ++where.column;
    }

    return where;
}

// Debian 12's toml++ (3.3) reaches __builtin_unreachable, which is undefined
// behaviour, when its check for whitespace meets some characters beyond
// ASCII (U+00A1 to U+0499 among them; this program's fuzzer found it, and
// later versions of toml++ return false there). The check meets them outside
// strings and comments, where TOML takes no such character anyway, and after
// the line-ending backslash of a multi-line string. This scan finds the first
// of those before toml++ reads the text: a string or comment is skipped as
// TOML writes them.
std::optional<Mistake> characterTomlCannotRead (std::string_view text)
{
    enum class In
    {
        nothing,
        comment,
        basicString,
        literalString,
        multiLineBasicString,
        multiLineLiteralString
    };

    auto in = In::nothing;
    const auto startsAt = [text] (size_t i, std::string_view what) { return text.substr (i, what.size()) == what; };
    const auto isBlank = [text] (size_t i) { return i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'); };

    // A multi-line string's closing quotes may follow up to two of its own.
    const auto closeAfter = [&] (size_t& i, char quote) {
        i += 2;

        for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == quote; ++extra)
            ++i;

        in = In::nothing;
    };

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = (unsigned char) text[i];
        const bool inString = in == In::basicString || in == In::multiLineBasicString;

        // No escape of TOML starts with such a character, but toml++ may
        // check it for whitespace first.
        if (inString && c == '\\' && i + 1 < text.size() && (unsigned char) text[i + 1] >= 0x80)
            return Mistake { placeOf (text, i + 1), "a character beyond ASCII after a backslash, which escapes none" };

        switch (in)
        {
            case In::nothing:
                if (c == '#')
                {
                    in = In::comment;
                }
                else if (startsAt (i, "\"\"\""))
                {
                    in = In::multiLineBasicString;
                    i += 2;
                }
                else if (startsAt (i, "'''"))
                {
                    in = In::multiLineLiteralString;
                    i += 2;
                }
                else if (c == '"')
                {
                    in = In::basicString;
                }
                else if (c == '\'')
                {
                    in = In::literalString;
                }
                else if (c >= 0x80)
                {
                    return Mistake { placeOf (text, i), "a character beyond ASCII outside a string or comment" };
                }
                break;
            case In::comment:
                if (c == '\n')
                    in = In::nothing;
                break;
            case In::basicString:
                if (c == '\\')
                    ++i;
                else if (c == '"' || c == '\n')
                    in = In::nothing;
                break;
            case In::literalString:
                if (c == '\'' || c == '\n')
                    in = In::nothing;
                break;
            case In::multiLineBasicString:
                if (c == '\\')
                {
                    auto next = i + 1;

                    while (isBlank (next))
                        ++next;

                    if (next < text.size() && text[next] == '\n')
                    {
                        while (isBlank (next) || (next < text.size() && text[next] == '\n'))
                            ++next;

                        if (next < text.size() && (unsigned char) text[next] >= 0x80)
                            return Mistake { placeOf (text, next), "a character beyond ASCII after a line-ending backslash (write it on the backslash's line)" };
                    }

                    ++i;
                }
                else if (startsAt (i, "\"\"\""))
                {
                    closeAfter (i, '"');
                }
                break;
            case In::multiLineLiteralString:
                if (startsAt (i, "'''"))
                    closeAfter (i, '\'');
                break;
        }
    }

    return std::nullopt;
}

juce::String placed (const juce::String& fileName, const toml::source_position& where, const juce::String& what)
{
    if (! where)
        return fileName + ": " + what;

    return fileName + ":" + juce::String ((int) where.line) + ":" + juce::String ((int) where.column) + ": " + what;
}
} // namespace

RackConfig::Outcome RackConfig::parse (std::string_view text, const juce::String& fileName)
{
    if (const auto mistake = characterTomlCannotRead (text))
        return { std::nullopt, placed (fileName, mistake->where, mistake->what) };

    toml::table file;

    try
    {
        file = toml::parse (text, std::string_view (fileName.toRawUTF8()));
    }
    catch (const toml::parse_error& error)
    {
        return { std::nullopt, placed (fileName, error.source().begin, juce::String::fromUTF8 (std::string (error.description()).c_str())) };
    }

    Reader reader (file);

    if (const auto mistake = reader.read())
        return { std::nullopt, placed (fileName, mistake->where, mistake->what) };

    return { std::move (reader.rack()), {} };
}

RackConfig::Outcome RackConfig::load (const juce::File& file)
{
    const auto name = file.getFullPathName();
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return { std::nullopt, name + ": cannot be read (" + stream.getStatus().getErrorMessage() + ")" };

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);

    if (stream.getStatus().failed())
        return { std::nullopt, name + ": cannot be read (" + stream.getStatus().getErrorMessage() + ")" };

    return parse (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()), name);
}
