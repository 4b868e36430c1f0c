#pragma once

#include <optional>
#include <string>
#include <vector>

/** What a stand-in sequencer plays on its clock port, as a musician's song
    would: optionally a Song Position Pointer first, then MIDI clock (24 a
    beat) in sections of so many beats at a tempo each, one straight after the
    other, so that each change of tempo falls on a beat.

    Written as text, for a command line: "spp,120:80,90:36,140:56" is a
    pointer, 80 beats at 120 BPM, then 36 at 90 and 56 at 140.
*/
class ClockPlan
{
public:
    struct TempoChange
    {
        double atMs; // the clock from which on the new tempo holds
        double bpm;
    };

    /** The plan this text describes; nothing for text that describes none. */
    static std::optional<ClockPlan> parse (const std::string& text);

    const std::string& getText() const noexcept { return text; }

    bool startsWithSongPosition() const noexcept { return songPosition; }

    /** When each clock is due, in milliseconds from the first one; the first
        clock is beat 0, clock n is n / 24 beats on.
    */
    const std::vector<double>& getClockMs() const noexcept { return clockMs; }

    /** Each change of tempo after the first section's. */
    const std::vector<TempoChange>& getTempoChanges() const noexcept { return changes; }

    /** The first section's tempo. */
    double getStartBpm() const noexcept { return startBpm; }

private:
    std::string text;
    bool songPosition = false;
    double startBpm = 0.0;
    std::vector<double> clockMs;
    std::vector<TempoChange> changes;
};
