#include "headless/RackConfig.h"

#include <toml++/toml.h>

RackConfig::Outcome RackConfig::parse (std::string_view text, const juce::String& fileName)
{
    const auto table = toml::parse (text, std::string_view (fileName.toRawUTF8()));
    juce::ignoreUnused (table);
    return { std::nullopt, fileName + ": the settings file is not read yet" };
}

RackConfig::Outcome RackConfig::load (const juce::File& file)
{
    if (! file.existsAsFile())
        return { std::nullopt, file.getFullPathName() + ": no such file" };

    return parse (file.loadFileAsString().toStdString(), file.getFullPathName());
}
