/*
 * Checks RackDiff::between, which compares an old and a new RackSettings and reports, for each
 * LFO, whether it stayed, changed, was added or was removed. It also reports which output ports to
 * close and open, and whether the sync input, restart-on-start flag and name changed. Every case
 * edits a copy of the same three-LFO rack once and compares the whole diff, so an edit must touch
 * nothing else. The cases show that editing an LFO's output, controller or channel shows as a
 * removal plus an addition, while other members show as a change and a move in the list is
 * matched. isEmpty and outputsOf are checked after.
 */
#include "headless/RackDiff.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Only output, controller and channel are set, the rest left at the defaults of RackSettings::Lfo,
// so two calls that differ only in controller give two LFOs on one port.
RackSettings::Lfo lfoOn (const char* output, int controller, int channel = 1)
{
    RackSettings::Lfo lfo;
    lfo.outputName = output;
    lfo.controller = controller;
    lfo.channel = channel;
    return lfo;
}

// A filter and a pan on one synth, a volume on another.
RackSettings threeLfos()
{
    RackSettings rack;
    rack.syncInputName = "Clock Box";
    // Two LFOs share Synth A, so moving one leaves that port in use; Synth B has only one, so
    // moving or removing it closes the port.
    rack.lfos = { lfoOn ("Synth A", 74), lfoOn ("Synth A", 10), lfoOn ("Synth B", 7) };
    // LFO 1 starts off the default phase, so the phase case moves it from 0.25 to 0.5.
    rack.lfos[1].phase = 0.25;
    return rack;
}

// Each LFO of the diff as "old=new" (unchanged), "old~new" (changed), "+new" or "-old".
juce::StringArray lfosOf (const RackDiff& diff)
{
    juce::StringArray result;

    // Entries are listed as the diff holds them, so the expected arrays also check its order: in
    // every case the new rack's entries come first in its order, then the removed ones.
    for (const auto& lfo : diff.lfos)
    {
        switch (lfo.change)
        {
            case RackDiff::Change::unchanged:
                result.add (juce::String (lfo.before) + "=" + juce::String (lfo.after));
                break;
            case RackDiff::Change::changed:
                result.add (juce::String (lfo.before) + "~" + juce::String (lfo.after));
                break;
            case RackDiff::Change::added:
                result.add ("+" + juce::String (lfo.after));
                break;
            case RackDiff::Change::removed:
                result.add ("-" + juce::String (lfo.before));
                break;
        }
    }

    return result;
}
} // namespace

TEST (RackDiff, TouchesOnlyWhatTheNewSettingsChange)
{
    // The three flags default to false, so only the cases that set one list them, in the order
    // sync input, restart on start, name.
    struct Case
    {
        const char* what;
        std::function<void (RackSettings&)> edit;
        juce::StringArray lfos, portsToClose, portsToOpen;
        bool syncInputChanged = false, restartOnStartChanged = false, nameChanged = false;
    };

    // A changed controller, channel or output gives "+i" and "-i" rather than "i~i", and a moved
    // LFO gives "old=new": inserting at the front gives "+0", "0=1", "1=2", "2=3". A port closes
    // only when no LFO is left on it and opens only when none was there before.
    const Case cases[] = {
        { "nothing", [] (RackSettings&) {}, { "0=0", "1=1", "2=2" }, {}, {} },
        { "a rate", [] (RackSettings& r) { r.lfos[1].rate = 2.5; }, { "0=0", "1~1", "2=2" }, {}, {} },
        { "a depth", [] (RackSettings& r) { r.lfos[0].depth = 0.5; }, { "0~0", "1=1", "2=2" }, {}, {} },
        { "a centre", [] (RackSettings& r) { r.lfos[2].centre = 20; }, { "0=0", "1=1", "2~2" }, {}, {} },
        { "a waveform", [] (RackSettings& r) { r.lfos[0].waveform = Waveform::saw; }, { "0~0", "1=1", "2=2" }, {}, {} },
        { "a phase", [] (RackSettings& r) { r.lfos[1].phase = 0.5; }, { "0=0", "1~1", "2=2" }, {}, {} },
        { "the sync mode and divider",
          [] (RackSettings& r) {
        r.lfos[2].syncMode = SyncMode::external;
        r.lfos[2].divider = 4;
         },
          { "0=0", "1=1", "2~2" },
          {},
          {} },
        { "send on change", [] (RackSettings& r) { r.lfos[0].resendMs = 500; }, { "0~0", "1=1", "2=2" }, {}, {} },
        { "on", [] (RackSettings& r) { r.lfos[0].on = false; }, { "0~0", "1=1", "2=2" }, {}, {} },
        { "14 bits", [] (RackSettings& r) { r.lfos[2].cc14 = true; }, { "0=0", "1=1", "2~2" }, {}, {} },
        { "a controller", [] (RackSettings& r) { r.lfos[1].controller = 11; }, { "0=0", "+1", "2=2", "-1" }, {}, {} },
        { "a channel", [] (RackSettings& r) { r.lfos[0].channel = 2; }, { "+0", "1=1", "2=2", "-0" }, {}, {} },
        { "an output to a port that others still use",
          [] (RackSettings& r) { r.lfos[2].outputName = "Synth A"; },
          { "0=0", "1=1", "+2", "-2" },
          { "Synth B" },
          {} },
        { "an output to a new port, the old still used",
          [] (RackSettings& r) { r.lfos[1].outputName = "Synth C"; },
          { "0=0", "+1", "2=2", "-1" },
          {},
          { "Synth C" } },
        { "the only LFO of a port to another",
          [] (RackSettings& r) { r.lfos[2].outputName = "Synth C"; },
          { "0=0", "1=1", "+2", "-2" },
          { "Synth B" },
          { "Synth C" } },
        { "a port renamed for all its LFOs",
          [] (RackSettings& r) { r.lfos[0].outputName = r.lfos[1].outputName = "Synth C"; },
          { "+0", "+1", "2=2", "-0", "-1" },
          { "Synth A" },
          { "Synth C" } },
        { "an LFO added on a port in use",
          [] (RackSettings& r) { r.lfos.push_back (lfoOn ("Synth B", 1)); },
          { "0=0", "1=1", "2=2", "+3" },
          {},
          {} },
        { "an LFO added on a new port",
          [] (RackSettings& r) { r.lfos.push_back (lfoOn ("Synth C", 1)); },
          { "0=0", "1=1", "2=2", "+3" },
          {},
          { "Synth C" } },
        { "an LFO added first", [] (RackSettings& r) { r.lfos.insert (r.lfos.begin(), lfoOn ("Synth B", 1)); }, { "+0", "0=1", "1=2", "2=3" }, {}, {} },
        { "an LFO removed from the middle",
          [] (RackSettings& r) { r.lfos.erase (r.lfos.begin() + 1); },
          { "0=0", "2=1", "-1" },
          {},
          {} },
        { "the last LFO of a port removed", [] (RackSettings& r) { r.lfos.pop_back(); }, { "0=0", "1=1", "-2" }, { "Synth B" }, {} },
        { "every LFO removed", [] (RackSettings& r) { r.lfos.clear(); }, { "-0", "-1", "-2" }, { "Synth A", "Synth B" }, {} },
        { "the LFOs reordered",
          [] (RackSettings& r) { std::swap (r.lfos[0], r.lfos[2]); },
          { "2=0", "1=1", "0=2" },
          {},
          {} },
        { "one removed and another added in its place",
          [] (RackSettings& r) { r.lfos[1] = lfoOn ("Synth A", 1); },
          { "0=0", "+1", "2=2", "-1" },
          {},
          {} },
        { "the sync input", [] (RackSettings& r) { r.syncInputName = "Other Clock"; }, { "0=0", "1=1", "2=2" }, {}, {}, true },
        { "restart on start", [] (RackSettings& r) { r.restartOnStart = true; }, { "0=0", "1=1", "2=2" }, {}, {}, false, true },
        { "the client's name", [] (RackSettings& r) { r.name = "rack 2"; }, { "0=0", "1=1", "2=2" }, {}, {}, false, false, true },
    };

    // Each case edits a fresh copy of the same rack, so no edit leaks into the next, and
    // SCOPED_TRACE names the case in any failure.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = threeLfos();
        auto after = before;
        c.edit (after);

        const auto diff = RackDiff::between (before, after);

        EXPECT_EQ (lfosOf (diff), c.lfos);
        EXPECT_EQ (diff.portsToClose, c.portsToClose);
        EXPECT_EQ (diff.portsToOpen, c.portsToOpen);
        // The flags are checked in every case, so an LFO edit that also set one of them fails.
        EXPECT_EQ (diff.syncInputChanged, c.syncInputChanged);
        EXPECT_EQ (diff.restartOnStartChanged, c.restartOnStartChanged);
        EXPECT_EQ (diff.nameChanged, c.nameChanged);
    }
}

TEST (RackDiff, IsEmptyWhenTheRunningRackHasNothingToDo)
{
    // Swapping two LFOs matches each to itself, so the running rack has nothing to do, while one
    // new rate is work to do.
    auto reordered = threeLfos();
    std::swap (reordered.lfos[0], reordered.lfos[1]);
    auto changed = threeLfos();
    changed.lfos[2].rate = 3.0;

    EXPECT_TRUE (RackDiff::between (threeLfos(), threeLfos()).isEmpty());
    EXPECT_TRUE (RackDiff::between (threeLfos(), reordered).isEmpty());
    EXPECT_FALSE (RackDiff::between (threeLfos(), changed).isEmpty());
}

TEST (RackDiff, AFirstRackAddsEveryLfoAndOpensEveryPort)
{
    // From an empty rack every LFO is added and every port named in the new rack opens, none
    // closes, and the sync input counts as changed.
    const auto diff = RackDiff::between ({}, threeLfos());

    EXPECT_EQ (lfosOf (diff), juce::StringArray ({ "+0", "+1", "+2" }));
    EXPECT_EQ (diff.portsToOpen, juce::StringArray ({ "Synth A", "Synth B" }));
    EXPECT_TRUE (diff.portsToClose.isEmpty());
    EXPECT_TRUE (diff.syncInputChanged);
}

TEST (RackDiff, TheOutputsOfARackAreEachNamedOnceInTheirOrder)
{
    auto rack = threeLfos();
    rack.lfos.push_back (lfoOn ("Synth A", 1));
    rack.lfos.push_back (lfoOn ("synth a", 1)); // names match exactly, as ports do

    // Synth A is listed once though three LFOs use it, each name in the order it first appears,
    // and the lower-case name is a separate output.
    EXPECT_EQ (RackDiff::outputsOf (rack), juce::StringArray ({ "Synth A", "Synth B", "synth a" }));
}
