// Runs inside the test guest, against the real ALSA sequencer: the real
// ondulo-headless running a rack from a settings file, three LFOs on two
// stand-in synths, heard by peer clients whose sinks the kernel stamps on
// arrival. The program's path comes from the environment (ONDULO_HEADLESS).
//
// What is checked is what the wire carries: which controllers reach which
// synth, in which order, and how the values of one step relate to each other
// and to the kernel's stamps; never how soon anything happens (the bounds
// below are only how long to wait for progress on a slow guest).

#include "AconnectList.h"
#include "HeadlessProcess.h"
#include "SequencerPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <regex>

namespace
{
std::string program()
{
    const char* path = std::getenv ("ONDULO_HEADLESS");
    return path != nullptr ? path : "ondulo-headless";
}

constexpr int startBoundMs = 60000;

using Messages = std::vector<SequencerPeer::Received>;

int controllerOf (const SequencerPeer::Received& m)
{
    return m.bytes.size() == 3 ? m.bytes[1] : -1;
}

int valueOf (const SequencerPeer::Received& m)
{
    return m.bytes.size() == 3 ? m.bytes[2] : -1;
}

// A saw at depth 1 around 63 sends trunc (128 t) for t in [0, 1): the value
// a quarter of a cycle ahead is 32 more, around the circle of 128 values.
int quarterAheadOf (int value)
{
    return (value + 32) % 128;
}

int circularDistance (int a, int b)
{
    const int d = ((a - b) % 128 + 128) % 128;
    return std::min (d, 128 - d);
}

// The filter and the pan of synth A, a quarter of a cycle apart; synth B's
// volume as a 14-bit pair on another channel.
std::string rackText (double sawRate, const std::string& name = "rack-under-test")
{
    const auto rate = std::to_string (sawRate);
    return "name = \"" + name + "\"\n"
                                "\n"
                                "[[lfo]]\n"
                                "output = \"Synth A In\"\n"
                                "cc = 74\n"
                                "waveform = \"saw\"\n"
                                "rate = "
           + rate + "\n"
                    "\n"
                    "[[lfo]]\n"
                    "output = \"Synth A In\"\n"
                    "cc = 10\n"
                    "waveform = \"saw\"\n"
                    "rate = "
           + rate + "\n"
                    "phase = 0.25\n"
                    "\n"
                    "[[lfo]]\n"
                    "output = \"Synth B In\"\n"
                    "channel = 2\n"
                    "cc = 7\n"
                    "cc14 = true\n"
                    "waveform = \"triangle\"\n"
                    "rate = 1\n";
}

class Rack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ondulo-rack-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        directory = juce::File (pattern);
        configFile = directory.getChildFile ("rack.toml");
    }

    void TearDown() override { directory.deleteRecursively(); }

    void writeConfig (const std::string& text) { ASSERT_TRUE (configFile.replaceWithText (juce::String (text))); }

    std::unique_ptr<HeadlessProcess> runRack (std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments { "--config", configFile.getFullPathName().toStdString() };
        arguments.insert (arguments.end(), more.begin(), more.end());
        auto process = std::make_unique<HeadlessProcess> (program(), arguments);
        EXPECT_TRUE (process->isStarted());
        return process;
    }

    static void expectLine (HeadlessProcess& process, const std::string& line)
    {
        ASSERT_TRUE (process.waitForLine (line, startBoundMs)) << "no line '" << line << "' in:\n"
                                                               << process.errorOutput();
    }

    void expectBothConnected (HeadlessProcess& process)
    {
        expectLine (process, "ondulo-headless: connected to output port 'Synth A In'");
        expectLine (process, "ondulo-headless: connected to output port 'Synth B In'");
    }

    /** Waits for the first message on the sink, then collects for this long. */
    static Messages firstThenFor (SequencerPeer& peer, int durationMs)
    {
        auto first = peer.receive (startBoundMs);
        auto rest = peer.receiveFor (durationMs);
        first.insert (first.end(), rest.begin(), rest.end());
        return first;
    }

    /** Collects what synth A receives until the program has said this, and
        for durationMs more; synth B's sink is read meanwhile, so that
        neither client's buffer fills.
    */
    Messages collectAroundLine (HeadlessProcess& process, const std::string& line, int durationMs)
    {
        Messages all;
        bool said = false;

        for (int waitedMs = 0; ! said && waitedMs < startBoundMs; waitedMs += 50)
        {
            auto some = synthA->receiveFor (50);
            all.insert (all.end(), some.begin(), some.end());
            synthB->receiveFor (1);
            said = process.errorOutput().find (line) != std::string::npos;
        }

        EXPECT_TRUE (said) << "no line '" << line << "' in:\n"
                           << process.errorOutput();

        for (int waitedMs = 0; waitedMs < durationMs; waitedMs += 100)
        {
            auto some = synthA->receiveFor (100);
            all.insert (all.end(), some.begin(), some.end());
            synthB->receiveFor (1);
        }

        return all;
    }

    /** Synth A's stream as steps: the filter's value and the pan's, in the
        order the rack sends a port's messages (its LFOs in their order). Every
        message must be one of the two, alternating.
    */
    struct Step
    {
        int filter, pan;
        double stampMs; // the filter's
    };

    static std::vector<Step> stepsOf (const Messages& messages)
    {
        std::vector<Step> steps;
        size_t i = 0;

        // The first message read may be the second of its step.
        if (! messages.empty() && controllerOf (messages[0]) == 10)
            ++i;

        for (; i + 1 < messages.size(); i += 2)
        {
            EXPECT_EQ (messages[i].bytes, (std::vector<std::uint8_t> { 0xb0, 74, messages[i].bytes.back() })) << "message " << i;
            EXPECT_EQ (messages[i + 1].bytes, (std::vector<std::uint8_t> { 0xb0, 10, messages[i + 1].bytes.back() })) << "message " << i + 1;

            if (controllerOf (messages[i]) != 74 || controllerOf (messages[i + 1]) != 10)
                break;

            steps.push_back ({ valueOf (messages[i]), valueOf (messages[i + 1]), messages[i].stampMs });
        }

        return steps;
    }

    /** The steps whose pan is not a quarter of a cycle ahead of their filter
        (within one value, for the truncation of each).
    */
    static int stepsOutOfPhase (const std::vector<Step>& steps)
    {
        return (int) std::count_if (steps.begin(), steps.end(), [] (const Step& s) { return circularDistance (s.pan, quarterAheadOf (s.filter)) > 1; });
    }

    juce::File directory, configFile;
    std::unique_ptr<SequencerPeer> synthA = std::make_unique<SequencerPeer> ("Stand-in Synth A", std::vector<std::string> {}, "Synth A In");
    std::unique_ptr<SequencerPeer> synthB = std::make_unique<SequencerPeer> ("Stand-in Synth B", std::vector<std::string> {}, "Synth B In");
};
} // namespace

TEST_F (Rack, EachSynthGetsItsOwnLfosAndTheSecondItsFourteenBitPairs)
{
    writeConfig (rackText (0.5));
    auto rack = runRack();
    expectBothConnected (*rack);

    const auto onA = firstThenFor (*synthA, 2000);
    const auto steps = stepsOf (onA);
    EXPECT_GE (steps.size(), 20u);

    // Synth B: controller 7 on channel 2, its MSB, then 39, its LSB, in each step.
    auto onB = firstThenFor (*synthB, 2000);

    if (! onB.empty() && controllerOf (onB.front()) == 39)
        onB.erase (onB.begin());

    ASSERT_GE (onB.size(), 40u);
    std::vector<int> fourteenBit;

    for (size_t i = 0; i + 1 < onB.size(); i += 2)
    {
        ASSERT_EQ (onB[i].bytes, (std::vector<std::uint8_t> { 0xb1, 7, onB[i].bytes.back() })) << "message " << i;
        ASSERT_EQ (onB[i + 1].bytes, (std::vector<std::uint8_t> { 0xb1, 39, onB[i + 1].bytes.back() })) << "message " << i + 1;
        fourteenBit.push_back (valueOf (onB[i]) * 128 + valueOf (onB[i + 1]));
    }

    // A triangle at 1 Hz over two seconds passes through most of the range,
    // with values between the 7-bit steps: the LSB is not always 0.
    const auto [lowest, highest] = std::minmax_element (fourteenBit.begin(), fourteenBit.end());
    EXPECT_GT (*highest - *lowest, 8192) << testing::PrintToString (fourteenBit);
    EXPECT_TRUE (std::any_of (fourteenBit.begin(), fourteenBit.end(), [] (int v) { return v % 128 != 0; }));

    rack->signal (SIGINT);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}

TEST_F (Rack, TheFilterAndThePanStayAQuarterCycleApartForAMinute)
{
    writeConfig (rackText (0.5));
    auto rack = runRack();
    expectBothConnected (*rack);

    Messages onA;

    for (int second = 0; second < 60; ++second)
    {
        auto some = second == 0 ? firstThenFor (*synthA, 1000) : synthA->receiveFor (1000);
        onA.insert (onA.end(), some.begin(), some.end());
        synthB->receiveFor (1);
    }

    const auto steps = stepsOf (onA);
    ASSERT_GE (steps.size(), 600u);
    const double spanMs = steps.back().stampMs - steps.front().stampMs;
    std::cout << "[ figure   ] " << steps.size() << " steps over " << spanMs / 1000.0 << " s by the kernel's stamps\n";
    EXPECT_GE (spanMs, 55000.0) << "the steps checked span the minute";

    // Thirty cycles of the saw: every step's pan a quarter of a cycle ahead of its filter.
    EXPECT_EQ (stepsOutOfPhase (steps), 0);

    rack->signal (SIGTERM);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}

TEST_F (Rack, SighupWithANewRateTakesItAtThePhaseItHasReached)
{
    writeConfig (rackText (0.5));
    auto rack = runRack();
    expectBothConnected (*rack);
    auto onA = firstThenFor (*synthA, 3000);

    writeConfig (rackText (1.0));
    rack->signal (SIGHUP);
    const auto after = collectAroundLine (*rack, "again: 2 changed, 0 added, 0 removed", 3000);
    onA.insert (onA.end(), after.begin(), after.end());

    const auto steps = stepsOf (onA);
    ASSERT_GE (steps.size(), 60u);
    EXPECT_EQ (stepsOutOfPhase (steps), 0) << "the two LFOs changed together";

    // From one step to the next the filter moves by 128 values a cycle at
    // 0.5 or 1 cycle a second, by the kernel's stamps, give or take what the
    // stamps and the truncation blur; a phase that jumped (a wave started
    // again, or placed by the new rate times the whole run) moves otherwise.
    int checked = 0;

    for (size_t i = 1; i < steps.size(); ++i)
    {
        const double seconds = (steps[i].stampMs - steps[i - 1].stampMs) / 1000.0;

        if (seconds <= 0.0 || seconds > 0.2)
            continue; // a stall: the value may have gone round

        const int moved = ((steps[i].filter - steps[i - 1].filter) % 128 + 128) % 128;
        const double slowest = 128.0 * 0.5 * seconds, fastest = 128.0 * 1.0 * seconds;
        const double slack = 6.0;
        EXPECT_GE (moved, slowest - slack) << "step " << i << " after " << seconds * 1000.0 << " ms";
        EXPECT_LE (moved, fastest + slack) << "step " << i << " after " << seconds * 1000.0 << " ms";
        ++checked;
    }

    EXPECT_GE (checked, 50);

    // The speed over the first second and the last, in values a second: 64 at 0.5 Hz, 128 at 1 Hz.
    const auto speedOver = [&steps] (size_t from, size_t to) {
        double moved = 0.0;

        for (size_t i = from + 1; i < to; ++i)
            moved += ((steps[i].filter - steps[i - 1].filter) % 128 + 128) % 128;

        return moved * 1000.0 / (steps[to - 1].stampMs - steps[from].stampMs);
    };

    const auto firstSecond = (size_t) (std::find_if (steps.begin(), steps.end(), [&] (const Step& s) { return s.stampMs > steps.front().stampMs + 1000.0; }) - steps.begin());
    const auto lastSecond = (size_t) (std::find_if (steps.begin(), steps.end(), [&] (const Step& s) { return s.stampMs > steps.back().stampMs - 1000.0; }) - steps.begin());
    std::cout << "[ figure   ] " << speedOver (0, firstSecond) << " values/s before, " << speedOver (lastSecond, steps.size()) << " after\n";
    EXPECT_LT (speedOver (0, firstSecond), 96.0) << "the old rate";
    EXPECT_GT (speedOver (lastSecond, steps.size()), 96.0) << "the new rate was taken";

    rack->signal (SIGINT);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}

TEST_F (Rack, SighupWithABrokenFileChangesNothingAndSaysWhy)
{
    writeConfig (rackText (0.5));
    auto rack = runRack();
    expectBothConnected (*rack);
    firstThenFor (*synthA, 500);

    writeConfig ("[[lfo]]\noutput = \"Synth A In\"\nrate = 99\n");
    rack->signal (SIGHUP);
    const auto after = collectAroundLine (*rack, "nothing changed, the rack runs on as it was", 2000);

    // The file, its line and why, on one line.
    const auto said = rack->errorOutput();
    const std::regex why ("ondulo-headless: " + configFile.getFullPathName().toStdString() + ":3:[^\n]*rate[^\n]*; nothing changed");
    EXPECT_TRUE (std::regex_search (said, why)) << said;

    const auto steps = stepsOf (after);
    EXPECT_GE (steps.size(), 20u) << "synth A still receives the rack as it was";
    EXPECT_EQ (stepsOutOfPhase (steps), 0);
    EXPECT_FALSE (synthB->receive (startBoundMs).empty()) << "so does synth B";
    EXPECT_EQ (rack->waitForExit (0), -1) << "it runs on";

    rack->signal (SIGINT);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}

TEST_F (Rack, OneSynthRestartingLeavesTheOtherReceiving)
{
    writeConfig (rackText (0.5));
    auto rack = runRack();
    expectBothConnected (*rack);
    ASSERT_FALSE (synthB->receive (startBoundMs).empty());

    synthB = nullptr;
    expectLine (*rack, "ondulo-headless: output port 'Synth B In' has gone; waiting for it to return");

    // Synth A is fed on, a quarter of a cycle apart, while B is away.
    synthA->receiveFor (100);
    const auto steps = stepsOf (firstThenFor (*synthA, 1000));
    EXPECT_GE (steps.size(), 10u);
    EXPECT_EQ (stepsOutOfPhase (steps), 0);

    synthB = std::make_unique<SequencerPeer> ("Stand-in Synth B", std::vector<std::string> {}, "Synth B In");
    const auto returned = synthB->receive (startBoundMs);
    ASSERT_FALSE (returned.empty()) << rack->errorOutput();
    EXPECT_EQ (returned.front().bytes[0], 0xb1);

    const auto said = rack->errorOutput();
    size_t connectedB = 0;

    for (auto at = said.find ("connected to output port 'Synth B In'"); at != std::string::npos; at = said.find ("connected to output port 'Synth B In'", at + 1))
        ++connectedB;

    EXPECT_EQ (connectedB, 2u) << said;
    EXPECT_EQ (said.find ("'Synth A In' has gone"), std::string::npos) << said;

    rack->signal (SIGINT);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}

namespace
{
/** Whether aconnect -l shows the named synth's port connected from a port of a client of this name. */
bool aconnectShowsFeeding (const juce::String& clientName, const juce::String& synthPort)
{
    const auto all = aconnectPorts();
    juce::StringArray ours;

    for (const auto& port : all)
        if (port.clientName == clientName)
            ours.add (juce::String (port.client) + ":" + juce::String (port.port));

    return std::any_of (all.begin(), all.end(), [&] (const AconnectPort& port) {
        if (port.name != synthPort)
            return false;

        for (const auto& from : port.connectedFrom)
            if (ours.contains (from.upToFirstOccurrenceOf ("[", false, false).trim()))
                return true;

        return false;
    });
}
} // namespace

TEST_F (Rack, AconnectShowsTheRackUnderTheNameItWasGiven)
{
    struct Case
    {
        const char* what;
        std::string fileName; // the file's name key
        std::vector<std::string> options;
        juce::String shown;
    };

    const Case cases[] = {
        { "the file's name", "rack-under-test", {}, "rack-under-test" },
        { "--name over the file's", "rack-under-test", { "--name", "second rack" }, "second rack" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeConfig (rackText (0.5, c.fileName));
        auto rack = runRack (c.options);
        expectBothConnected (*rack);
        synthA->receive (startBoundMs);

        EXPECT_TRUE (aconnectShowsFeeding (c.shown, "Synth A In"));
        EXPECT_TRUE (aconnectShowsFeeding (c.shown, "Synth B In"));
        EXPECT_FALSE (aconnectShowsFeeding ("ondulo-headless", "Synth A In"));

        rack->signal (SIGINT);
        EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
        synthA->receiveFor (100);
        synthB->receiveFor (100);
    }
}

TEST_F (Rack, Sigusr1TellsWhatEachLfoIsDoing)
{
    writeConfig (rackText (0.5));
    auto rack = runRack();
    expectBothConnected (*rack);
    firstThenFor (*synthA, 2000);
    synthB->receiveFor (1);

    rack->signal (SIGUSR1);
    const auto number = std::string ("[0-9]+\\.[0-9]+");
    const auto figures = ": port connected, " + number + " messages/s, step lateness p50 " + number + " ms p99 " + number + " ms\n";
    const std::string lines[] = {
        "ondulo-headless: lfo 1 \\(Synth A In, channel 1, cc 74\\)" + figures,
        "ondulo-headless: lfo 2 \\(Synth A In, channel 1, cc 10\\)" + figures,
        "ondulo-headless: lfo 3 \\(Synth B In, channel 2, cc 7/39\\)" + figures,
    };

    expectLine (*rack, "ondulo-headless: lfo 3 ");
    const auto said = rack->errorOutput();

    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_search (said, std::regex (line))) << line << "\nnot in:\n"
                                                                  << said;

    EXPECT_EQ (rack->waitForExit (0), -1) << "it runs on";
    rack->signal (SIGINT);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}

TEST_F (Rack, Sigusr1TellsTheTempoAndTheOffsetAgainstTheBeatInExternalSync)
{
    SequencerPeer clock ("Clock Box", { "Clock Out" });
    writeConfig ("sync-input = \"Clock Out\"\n"
                 "\n"
                 "[[lfo]]\n"
                 "output = \"Synth A In\"\n"
                 "cc = 74\n"
                 "waveform = \"saw\"\n"
                 "external = true\n");
    auto rack = runRack();
    expectLine (*rack, "ondulo-headless: connected to sync input port 'Clock Out'");
    expectLine (*rack, "ondulo-headless: connected to output port 'Synth A In'");

    // Two seconds of a 120 BPM clock, then the report while it still plays.
    clock.scheduleClock (0, 120.0, 24 * 2 * 30);
    firstThenFor (*synthA, 3000);
    rack->signal (SIGUSR1);
    expectLine (*rack, "ondulo-headless: lfo 1 ");

    const auto said = rack->errorOutput();
    const std::regex line ("ondulo-headless: lfo 1 \\(Synth A In, channel 1, cc 74\\): port connected, [0-9.]+ messages/s, step lateness p50 [0-9.]+ ms p99 "
                           "[0-9.]+ ms, clock ([0-9.]+) bpm, -?[0-9.]+ ms behind the beat\n");
    std::smatch match;
    ASSERT_TRUE (std::regex_search (said, match, line)) << said;
    EXPECT_NEAR (std::stod (match[1].str()), 120.0, 2.0) << said;

    clock.cancelClock();
    rack->signal (SIGINT);
    EXPECT_EQ (rack->waitForExit (startBoundMs), 0) << rack->errorOutput();
}
