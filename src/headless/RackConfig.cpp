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

// Debian 12's toml++ (3.3) reaches __builtin_unreachable, which is undefined
// behaviour, when its check for whitespace meets one of these characters,
// wherever it checks one: outside a string, after a multi-line string's
// line-ending backslash, along the rest of a mistaken value. This program's
// fuzzer found it; later versions of toml++ return false there. toml++ is
// given each of them as a character of the private use plane 15 instead
// (U+F0000 plus the character's number), which it takes as any other
// character, at the same line and column; each string taken from it and each
// of its messages gets the character back.
bool isHandedOver (char32_t c) noexcept
{
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) || (c >= 0xFB26 && c <= 0xFEFE);
}

constexpr char32_t standInBase = 0xF0000;

// The character of well-formed UTF-8 at this byte and its length in bytes;
// a length of 0 for none (ASCII, or bytes that toml++ refuses itself).
std::pair<char32_t, size_t> characterAt (std::string_view text, size_t at) noexcept
{
    const auto byte = [&] (size_t i) { return at + i < text.size() ? (unsigned char) text[at + i] : 0u; };
    const auto follows = [&] (size_t i) { return (byte (i) & 0xC0) == 0x80; };
    const auto lead = byte (0);

    if (lead >= 0xC2 && lead <= 0xDF && follows (1))
        return { (char32_t) (((lead & 0x1F) << 6) | (byte (1) & 0x3F)), 2 };

    if (lead >= 0xE0 && lead <= 0xEF && follows (1) && follows (2))
    {
        const auto c = (char32_t) (((lead & 0x0F) << 12) | ((byte (1) & 0x3F) << 6) | (byte (2) & 0x3F));
        return { c, c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? 3u : 0u };
    }

    if (lead >= 0xF0 && lead <= 0xF4 && follows (1) && follows (2) && follows (3))
    {
        const auto c = (char32_t) (((lead & 0x07) << 18) | ((byte (1) & 0x3F) << 12) | ((byte (2) & 0x3F) << 6) | (byte (3) & 0x3F));
        return { c, c >= 0x10000 && c <= 0x10FFFF ? 4u : 0u };
    }

    return { 0, 0 };
}

void appendUtf8 (std::string& text, char32_t c)
{
    if (c < 0x800)
    {
        text += (char) (0xC0 | (c >> 6));
    }
    else if (c < 0x10000)
    {
        text += (char) (0xE0 | (c >> 12));
        text += (char) (0x80 | ((c >> 6) & 0x3F));
    }
    else
    {
        text += (char) (0xF0 | (c >> 18));
        text += (char) (0x80 | ((c >> 12) & 0x3F));
        text += (char) (0x80 | ((c >> 6) & 0x3F));
    }

    text += (char) (0x80 | (c & 0x3F));
}

// The text with the characters above swapped: to (true) or from (false) their
// stand-ins.
std::string swapped (std::string_view text, bool toStandIns)
{
    std::string result;
    result.reserve (text.size() + text.size() / 2);

    for (size_t i = 0; i < text.size();)
    {
        const auto [c, length] = characterAt (text, i);
        const auto original = toStandIns ? c : c - standInBase;

        if (length > 0 && (toStandIns || c >= standInBase) && isHandedOver (original))
        {
            appendUtf8 (result, toStandIns ? c + standInBase : original);
            i += length;
        }
        else
        {
            result += text[i++];
        }
    }

    return result;
}

// A stand-in written in the file itself would come back as another
// character: such a file is refused.
std::optional<Mistake> standInWritten (std::string_view text)
{
    toml::source_position where { 1, 1 };

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto [c, length] = characterAt (text, i);

        if (length > 0 && c >= standInBase && isHandedOver (c - standInBase))
            return Mistake { where, "a character of the private use plane 15, which this reader keeps for its own use" };

        if (text[i] == '\n')
            where = { (toml::source_index) (where.line + 1), 1 };
        else if (((unsigned char) text[i] & 0xC0) != 0x80)
            ++where.column;
    }

    return std::nullopt;
}

juce::String fromToml (std::string_view text)
{
    const auto back = swapped (text, false);
    return juce::String::fromUTF8 (back.data(), (int) back.size());
}

/** Reads one file into a rack through the option table's takes. */
class Reader
{
public:
    Reader (const toml::table& fileToRead, bool syncInputBesideToUse)
        : file (fileToRead), syncInputBeside (syncInputBesideToUse)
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

        if (auto mistake = findClockWithoutInput())
            return mistake;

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
            externalPlaces.emplace_back();
            const toml::key* controllerKey = nullptr;

            for (const auto& entry : inFileOrder (table))
            {
                if (auto mistake = readKey (entry, Scope::lfo, "an [[lfo]] takes " + keysOf ({ Scope::lfo, Scope::fileLfo })))
                    return mistake;

                if (entry.key->str() == "cc")
                    controllerKey = entry.key;

                if (entry.key->str() == "external")
                    externalPlaces.back() = entry.key->source().begin;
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
            return Mistake { where, "unknown key '" + fromToml (name) + "' (" + whatIsTaken + ")" };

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

                return option.take (parser, option, swapped (*text, false).c_str());
            }
        }

        return wrongType();
    }

    // An LFO in external sync follows the clock of the one sync input, which
    // the top level names unless the command line does (sync-input may come
    // after the LFOs, with inline tables, so this is looked at last).
    std::optional<Mistake> findClockWithoutInput()
    {
        if (syncInputBeside || parser.rack.syncInputName.isNotEmpty())
            return std::nullopt;

        const auto& lfos = parser.rack.lfos;

        for (size_t i = 0; i < lfos.size(); ++i)
            if (lfos[i].syncMode == SyncMode::external)
                return Mistake { externalPlaces[i],
                                 parser.subject (*HeadlessOptions::optionNamed ("external"))
                                     + " needs the top-level key 'sync-input' (or --sync-input NAME), the port whose MIDI clock it follows"
                                       " (ondulo-headless --list shows the names)" };

        return std::nullopt;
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
    const bool syncInputBeside; // the command line names the sync input
    HeadlessOptions::Parser parser;
    std::vector<toml::source_position> places; // of each [[lfo]]
    std::vector<toml::source_position> externalPlaces; // of each [[lfo]]'s key 'external', where it has one
};

juce::String placed (const juce::String& fileName, const toml::source_position& where, const juce::String& what)
{
    if (! where)
        return fileName + ": " + what;

    return fileName + ":" + juce::String ((int) where.line) + ":" + juce::String ((int) where.column) + ": " + what;
}
} // namespace

RackConfig::Outcome RackConfig::parse (std::string_view text, const juce::String& fileName, bool syncInputBeside)
{
    if (const auto mistake = standInWritten (text))
        return { std::nullopt, placed (fileName, mistake->where, mistake->what) };

    toml::table file;

    try
    {
        file = toml::parse (swapped (text, true), std::string_view (fileName.toRawUTF8()));
    }
    catch (const toml::parse_error& error)
    {
        return { std::nullopt, placed (fileName, error.source().begin, fromToml (error.description())) };
    }

    Reader reader (file, syncInputBeside);

    if (const auto mistake = reader.read())
        return { std::nullopt, placed (fileName, mistake->where, mistake->what) };

    return { std::move (reader.rack()), {} };
}

RackConfig::Outcome RackConfig::load (const juce::File& file, bool syncInputBeside)
{
    const auto name = file.getFullPathName();
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return { std::nullopt, name + ": cannot be read (" + stream.getStatus().getErrorMessage() + ")" };

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);

    if (stream.getStatus().failed())
        return { std::nullopt, name + ": cannot be read (" + stream.getStatus().getErrorMessage() + ")" };

    return parse (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()), name, syncInputBeside);
}
