#pragma once

#include <cstdlib>
#include <string>

/** A whole number from the environment, for the length of the long-running
    tests: the fallback when the variable is not set or not a number.
*/
inline long long numberFromEnvironment (const char* name, long long fallback)
{
    const char* text = std::getenv (name);

    if (text == nullptr || *text == '\0')
        return fallback;

    char* end = nullptr;
    const auto value = std::strtoll (text, &end, 10);
    return *end == '\0' ? value : fallback;
}
