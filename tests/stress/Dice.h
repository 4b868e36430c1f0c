#pragma once

#include <cstdint>
#include <iterator>
#include <random>

/** The random choices of one thread of a stress test, from a seed of its own,
    so that a run can be told apart (and its seed printed) by the numbers alone.
*/
class Dice
{
public:
    explicit Dice (std::uint64_t seed) : random (seed) {}

    /** A whole number from lowest to highest, both included. */
    int between (int lowest, int highest)
    {
        return std::uniform_int_distribution<int> (lowest, highest) (random);
    }

    double between (double lowest, double highest)
    {
        return std::uniform_real_distribution<double> (lowest, highest) (random);
    }

    bool chance (double probability)
    {
        return std::bernoulli_distribution (probability) (random);
    }

    template <typename Value, size_t size>
    const Value& pick (const Value (&values)[size])
    {
        return values[(size_t) between (0, (int) size - 1)];
    }

private:
    std::mt19937_64 random;
};
