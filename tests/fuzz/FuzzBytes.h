#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

/** The fuzzers' input, read a byte at a time; past its end every byte reads 0. */
class FuzzBytes
{
public:
    FuzzBytes (const std::uint8_t* dataToUse, size_t sizeToUse) : data (dataToUse), size (sizeToUse) {}

    bool isEmpty() const noexcept { return position >= size; }

    std::uint8_t next() noexcept { return position < size ? data[position++] : 0; }

    /** The next two or four bytes, the first the most significant. */
    std::uint32_t next16() noexcept { return (std::uint32_t) (next() << 8) | next(); }
    std::uint32_t next32() noexcept { return (next16() << 16) | next16(); }

    /** A fault: says what, and ends the run so that libFuzzer keeps the input. */
    [[noreturn]] static void fail (const std::string& what)
    {
        std::fprintf (stderr, "\nFault: %s\n", what.c_str());
        std::fflush (stderr);
        std::abort();
    }

private:
    const std::uint8_t* data;
    size_t size;
    size_t position = 0;
};

inline void expect (bool condition, const std::string& what)
{
    if (! condition)
        FuzzBytes::fail (what);
}

/** As expect, with the text written only when it is needed: for the checks
    made many times a message.
*/
template <typename Describe>
void expectThat (bool condition, Describe&& describe)
{
    if (! condition)
        FuzzBytes::fail (describe());
}
