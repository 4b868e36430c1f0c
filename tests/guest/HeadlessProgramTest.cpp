// Runs inside the test guest, against the real ALSA sequencer: the real
// ondulo-headless, with no display, driven and heard by a peer client.
// The program's path comes from the environment (ONDULO_HEADLESS).

#include "AconnectList.h"
#include "HeadlessProcess.h"
#include "SequencerPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include <alsa/asoundlib.h>
#include <sched.h>

namespace
{
std::string program()
{
    const char* path = std::getenv ("ONDULO_HEADLESS");
    return path != nullptr ? path : "ondulo-headless";
}

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

std::vector<int> valuesOf (const std::vector<SequencerPeer::Received>& messages)
{
    std::vector<int> values;

    for (const auto& m : messages)
        values.push_back (m.bytes.size() == 3 ? m.bytes[2] : -1);

    return values;
}

// The guest is ten or more times slower than a plain machine: every wait for
// the program's progress is generous. Timings that the issue names are measured
// by the kernel's clock or between arrivals, not by these bounds.
constexpr int startBoundMs = 60000;

/** A stand-in synth: one sink port, and one source for clock and transport. */
class Headless : public ::testing::Test
{
protected:
    std::unique_ptr<HeadlessProcess> run (std::vector<std::string> arguments)
    {
        auto process = std::make_unique<HeadlessProcess> (program(), arguments);
        EXPECT_TRUE (process->isStarted());
        return process;
    }

    static void expectConnected (HeadlessProcess& process, const std::string& line)
    {
        ASSERT_TRUE (process.waitForLine (line, startBoundMs)) << process.errorOutput();
    }

    /** Waits for the first message on the sink, then collects for this long. */
    std::vector<SequencerPeer::Received> firstThenFor (SequencerPeer& peer, int durationMs)
    {
        auto first = peer.receive (startBoundMs);
        auto rest = peer.receiveFor (durationMs);
        first.insert (first.end(), rest.begin(), rest.end());
        return first;
    }

    std::unique_ptr<SequencerPeer> synth = std::make_unique<SequencerPeer> ("Stand-in Synth", std::vector<std::string> { "Sequencer Out" }, "Synth In");
};
} // namespace

TEST (HeadlessList, PrintsThePortsAsTheSequencerListsThem)
{
    SequencerPeer peer ("Listing Peer", { "Clock Out" }, "Sink In");
    juce::ChildProcess list;
    ASSERT_TRUE (list.start (juce::StringArray { juce::String (program()), "--list" }, juce::ChildProcess::wantStdOut));
    const auto text = list.readAllProcessOutput();
    ASSERT_TRUE (list.waitForProcessToFinish (startBoundMs));
    EXPECT_EQ (list.getExitCode(), 0u);

    juce::StringArray outputs, inputs, *section = nullptr;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line == "Outputs:")
            section = &outputs;
        else if (line == "Inputs:")
            section = &inputs;
        else if (line.startsWith ("  ") && section != nullptr)
            section->add (line.substring (2));
    }

    EXPECT_EQ (outputs.joinIntoString ("|"), aconnectList ("-o").joinIntoString ("|")) << text;
    EXPECT_EQ (inputs.joinIntoString ("|"), aconnectList ("-i").joinIntoString ("|")) << text;
    EXPECT_TRUE (outputs.contains ("Sink In") && inputs.contains ("Clock Out")) << text;
}

TEST (HeadlessUsage, BadInputOpensNothingAndSaysWhy)
{
    HeadlessProcess outOfRange (program(), { "--output", "Midi Through Port-0", "--rate", "20" });
    EXPECT_EQ (outOfRange.waitForExit (startBoundMs), 2);
    EXPECT_EQ (outOfRange.errorOutput(), "ondulo-headless: --rate 20 is out of range (0.1 to 12)\n");

    HeadlessProcess unknownName (program(), { "--output", "No Such Synth", "--no-wait" });
    EXPECT_EQ (unknownName.waitForExit (startBoundMs), 1);
    const auto said = unknownName.errorOutput();
    EXPECT_NE (said.find ("no output port is named 'No Such Synth' (there are "), std::string::npos) << said;
    EXPECT_NE (said.find ("'Midi Through Port-0'"), std::string::npos) << said;
}

TEST_F (Headless, SendsTheChosenChannelControllerAndWaveformByName)
{
    auto lfo = run ({ "--output", "Synth In", "--channel", "5", "--cc", "74", "--waveform", "square", "--rate", "12" });
    expectConnected (*lfo, "ondulo-headless: connected to output port 'Synth In'");

    const auto received = firstThenFor (*synth, 2000);
    ASSERT_GE (received.size(), 20u);

    for (const auto& m : received)
        ASSERT_EQ (m.bytes, (std::vector<std::uint8_t> { 0xb4, 74, m.bytes.back() }));

    // A square at full depth around 63 is 0 or 127, and at 12 Hz both come within two seconds.
    const auto values = valuesOf (received);
    EXPECT_TRUE (std::all_of (values.begin(), values.end(), [] (int v) { return v == 0 || v == 127; }));
    EXPECT_NE (std::find (values.begin(), values.end(), 0), values.end());
    EXPECT_NE (std::find (values.begin(), values.end(), 127), values.end());

    lfo->signal (SIGINT);
    EXPECT_EQ (lfo->waitForExit (startBoundMs), 0) << lfo->errorOutput();
}

namespace
{
/** A saw on a 120 BPM clock: how its options show on the wire. */
struct ClockedSaw
{
    const char* what;
    std::vector<std::string> options; // after --output, --sync-input, --external and --waveform saw
    double periodMs;
    int lowest, highest; // the values at the bottom and the top of its cycle
};

void PrintTo (const ClockedSaw& c, std::ostream* os)
{
    *os << c.what;
}

class HeadlessClockedSaw : public Headless, public ::testing::WithParamInterface<ClockedSaw>
{
};
} // namespace

TEST_P (HeadlessClockedSaw, FollowsA120BpmClockOnTheSyncInputByName)
{
    const auto& c = GetParam();
    std::vector<std::string> arguments { "--output", "Synth In", "--sync-input", "Sequencer Out", "--external", "--waveform", "saw" };
    arguments.insert (arguments.end(), c.options.begin(), c.options.end());
    auto lfo = run (arguments);
    expectConnected (*lfo, "ondulo-headless: connected to sync input port 'Sequencer Out'");

    // The tempo's first measurements, then ten cycles, and clock to spare.
    const int windowMs = (int) (10.0 * c.periodMs);
    synth->scheduleClock (0, 120.0, 24 * 2 * (3 + windowMs / 1000 + 4));
    synth->receiveFor (3000);

    // Each wrap from the top to the bottom begins a cycle, one per divider
    // beats, every 500 ms a beat at 120 BPM.
    const auto received = synth->receiveFor (windowMs);
    const auto values = valuesOf (received);
    std::vector<double> wraps;

    for (size_t i = 1; i < received.size(); ++i)
        if (values[i - 1] - values[i] > (c.highest - c.lowest) / 2)
            wraps.push_back (received[i].timeMs);

    ASSERT_GE (wraps.size(), 4u) << "values: " << testing::PrintToString (values);
    const double period = (wraps.back() - wraps.front()) / (double) (wraps.size() - 1);
    EXPECT_NEAR (period, c.periodMs, c.periodMs / 10.0);

    // Depth and centre: the bottom and the top of the cycle; a step of the
    // generator that comes late on a starved guest may jump past a few values.
    EXPECT_NEAR (*std::min_element (values.begin(), values.end()), c.lowest, 8) << testing::PrintToString (values);
    EXPECT_NEAR (*std::max_element (values.begin(), values.end()), c.highest, 8) << testing::PrintToString (values);

    synth->cancelClock();
}

// A saw at depth d around centre c runs from c - 63d to c + 65d: at the
// default depth 1 and centre 63 from 0 to 127; at depth 0.5 around 40 from 8 to 72.
INSTANTIATE_TEST_SUITE_P (Headless,
                          HeadlessClockedSaw,
                          ::testing::Values (ClockedSaw { "the defaults: a cycle a beat over the whole range", {}, 500.0, 0, 127 },
                                             ClockedSaw { "divider 2, depth 0.5 around 40", { "--divider", "2", "--depth", "0.5", "--centre", "40" }, 1000.0, 8, 72 }),
                          [] (const auto& paramInfo) { return paramInfo.index == 0 ? "Defaults" : "Divider2Depth05Centre40"; });

TEST_F (Headless, NoWaitRunsOnWithASyncInputThatIsListed)
{
    auto lfo = run ({ "--output", "Synth In", "--sync-input", "Sequencer Out", "--no-wait" });
    expectConnected (*lfo, "ondulo-headless: connected to sync input port 'Sequencer Out'");
    ASSERT_FALSE (synth->receive (startBoundMs).empty()) << lfo->errorOutput();
    EXPECT_EQ (lfo->waitForExit (0), -1) << "it runs on";

    lfo->signal (SIGINT);
    EXPECT_EQ (lfo->waitForExit (startBoundMs), 0) << lfo->errorOutput();
}

TEST_F (Headless, AconnectShowsTheSyncInputOnAClientNamedAfterTheProgram)
{
    auto lfo = run ({ "--output", "Synth In", "--sync-input", "Sequencer Out", "--external" });
    expectConnected (*lfo, "ondulo-headless: connected to sync input port 'Sequencer Out'");

    // A port named after the port it listens to, on a client named after
    // the program, as the framework names its own ports and client.
    const auto all = aconnectPorts();
    const auto from = juce::String (synth->getClientId()) + ":0";
    const auto syncInput = std::find_if (all.begin(), all.end(), [&] (const AconnectPort& p) {
        return p.clientName == "ondulo-headless" && p.name == "Sequencer Out" && p.connectedFrom.contains (from);
    });
    EXPECT_NE (syncInput, all.end()) << "no port 'Sequencer Out' of a client 'ondulo-headless' connected from " << from;

    lfo->signal (SIGINT);
    EXPECT_EQ (lfo->waitForExit (startBoundMs), 0) << lfo->errorOutput();
}

TEST_F (Headless, TheSyncInputIsReadOnARealTimeThreadAsTheGeneratorRuns)
{
    auto lfo = run ({ "--output", "Synth In", "--sync-input", "Sequencer Out", "--external" });
    expectConnected (*lfo, "ondulo-headless: connected to sync input port 'Sequencer Out'");
    expectConnected (*lfo, "ondulo-headless: connected to output port 'Synth In'");
    ASSERT_FALSE (synth->receive (startBoundMs).empty());

    // As root the framework's real-time start is granted directly: both
    // threads are SCHED_RR, as ps shows them.
    const auto policyOf = [&] (const juce::String& name) {
        const auto tasks = juce::File ("/proc/" + juce::String (lfo->getPid()) + "/task").findChildFiles (juce::File::findDirectories, false);

        for (const auto& task : tasks)
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                return sched_getscheduler ((pid_t) task.getFileName().getIntValue()) & ~SCHED_RESET_ON_FORK;

        return -1;
    };

    EXPECT_EQ (policyOf ("Sequencer"), SCHED_RR);
    EXPECT_EQ (policyOf ("Sync Input"), SCHED_RR);

    lfo->signal (SIGINT);
    EXPECT_EQ (lfo->waitForExit (startBoundMs), 0) << lfo->errorOutput();
}

TEST_F (Headless, NoWaitWithASyncInputThatIsNotListedEndsWithStatus1NamingTheInputs)
{
    auto lfo = run ({ "--output", "Synth In", "--sync-input", "No Such Clock", "--no-wait" });
    EXPECT_EQ (lfo->waitForExit (startBoundMs), 1);

    // The stand-in synth's source is an input only, its sink an output only.
    const auto said = lfo->errorOutput();
    EXPECT_NE (said.find ("no input port is named 'No Such Clock' (there are "), std::string::npos) << said;
    EXPECT_NE (said.find ("'Sequencer Out'"), std::string::npos) << said;
    EXPECT_EQ (said.find ("'Synth In'"), std::string::npos) << said;
}

TEST_F (Headless, SendOnChangeAtDepthZeroSendsTwiceASecond)
{
    auto lfo = run ({ "--output", "Synth In", "--depth", "0", "--send-on-change=500" });
    expectConnected (*lfo, "ondulo-headless: connected to output port 'Synth In'");

    synth->receive (startBoundMs);
    const auto received = synth->receiveFor (5000);

    // Ten in five seconds, against about five hundred without the option. A
    // resend waits for the generator's next step after 500 ms, later on a
    // starved guest: never sooner, and at least one a second even then.
    std::cout << "[ figure   ] " << received.size() << " messages in 5 s\n";
    EXPECT_GE (received.size(), 5u);
    EXPECT_LE (received.size(), 11u);

    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_GE (received[i].timeMs - received[i - 1].timeMs, 400.0) << "message " << i;

    for (const auto& m : received)
        EXPECT_EQ (m.bytes, (std::vector<std::uint8_t> { 0xb0, 0, 63 }));
}

namespace
{
class HeadlessStart : public Headless, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P (HeadlessStart, StartRestartsTheWaveOnlyWithRestartOnStart)
{
    // A saw at 0.1 Hz climbs by about 13 a second from 0.
    std::vector<std::string> arguments { "--output", "Synth In", "--sync-input", "Sequencer Out", "--waveform", "saw" };

    if (GetParam())
        arguments.push_back ("--restart-on-start");

    auto lfo = run (arguments);
    expectConnected (*lfo, "ondulo-headless: connected to sync input port 'Sequencer Out'");
    expectConnected (*lfo, "ondulo-headless: connected to output port 'Synth In'");

    const auto before = valuesOf (firstThenFor (*synth, 3000));
    ASSERT_FALSE (before.empty());
    const int reached = *std::max_element (before.begin(), before.end());
    ASSERT_GE (reached, 20) << testing::PrintToString (before);

    synth->sendNow (0, { 0xfa });
    const auto after = valuesOf (synth->receiveFor (1000));
    ASSERT_FALSE (after.empty());
    const int lowest = *std::min_element (after.begin(), after.end());

    if (GetParam())
        EXPECT_EQ (lowest, 0) << "the first entry of the saw is 0: " << testing::PrintToString (after);
    else
        EXPECT_GE (lowest, reached) << testing::PrintToString (after);
}

INSTANTIATE_TEST_SUITE_P (WithAndWithout, HeadlessStart, ::testing::Bool(), [] (const auto& paramInfo) {
    return paramInfo.param ? "restartOnStart" : "plain";
});

TEST_F (Headless, AStandInSynthThatExitsAndReturnsIsReconnectedWithinTwoSeconds)
{
    auto lfo = run ({ "--output", "Synth In" });
    expectConnected (*lfo, "ondulo-headless: connected to output port 'Synth In'");
    ASSERT_FALSE (synth->receive (startBoundMs).empty());

    synth = nullptr;
    ASSERT_TRUE (lfo->waitForLine ("ondulo-headless: output port 'Synth In' has gone; waiting for it to return", startBoundMs))
        << lfo->errorOutput();

    const double returned = nowMs();
    synth = std::make_unique<SequencerPeer> ("Stand-in Synth", std::vector<std::string> {}, "Synth In");
    const auto received = synth->receive (startBoundMs);
    ASSERT_FALSE (received.empty()) << lfo->errorOutput();

    const double reconnectMs = received.front().timeMs - returned;
    std::cout << "[ figure   ] reconnected " << reconnectMs << " ms after the synth returned\n";
    EXPECT_LT (reconnectMs, 2000.0);
    const auto said = lfo->errorOutput();
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 3) << said; // connected, gone, connected
}

TEST_F (Headless, AStandInSynthRestartedAtOnceIsReconnectedWithinTwoSeconds)
{
    auto lfo = run ({ "--output", "Synth In" });
    expectConnected (*lfo, "ondulo-headless: connected to output port 'Synth In'");
    ASSERT_FALSE (synth->receive (startBoundMs).empty());
    const int oldClient = synth->getClientId();

    // Gone and back at once: the sequencer often hands out the same client
    // number, so the port's identifier is the old one's. Whether a rescan
    // falls into the gap is up to the machine; the follower's own tests pin
    // the case where none does.
    synth = nullptr;
    synth = std::make_unique<SequencerPeer> ("Stand-in Synth", std::vector<std::string> {}, "Synth In");
    const double returned = nowMs();
    std::cout << "[ figure   ] client " << oldClient << " came back as " << synth->getClientId() << "\n";

    const auto received = synth->receive (startBoundMs);
    ASSERT_FALSE (received.empty()) << lfo->errorOutput();
    const double reconnectMs = received.front().timeMs - returned;
    std::cout << "[ figure   ] reconnected " << reconnectMs << " ms after the synth returned at once\n";
    EXPECT_LT (reconnectMs, 2000.0);
}

TEST_F (Headless, SigtermWhileClockAndSongPositionsArriveEndsWithStatus0WithinASecond)
{
    auto lfo = run ({ "--output", "Synth In", "--sync-input", "Sequencer Out", "--external" });
    expectConnected (*lfo, "ondulo-headless: connected to sync input port 'Sequencer Out'");
    synth->scheduleClock (0, 120.0, 24 * 2 * 60);
    ASSERT_FALSE (synth->receive (startBoundMs).empty());

    // Song Position Pointers every 20 ms, before and after the signal.
    const auto sendPointersFor = [this] (double ms) {
        for (const double end = nowMs() + ms; nowMs() < end;)
        {
            synth->sendNow (0, { 0xf2, 0, 0 });
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    };

    sendPointersFor (1000);
    lfo->signal (SIGTERM);
    const double signalled = nowMs();
    int status = -1;

    while ((status = lfo->waitForExit (0)) == -1 && nowMs() - signalled < startBoundMs)
        sendPointersFor (20);

    const double endedMs = nowMs() - signalled;
    std::cout << "[ figure   ] ended " << endedMs << " ms after SIGTERM\n";
    EXPECT_EQ (status, 0) << lfo->errorOutput();
    EXPECT_LT (endedMs, 1000.0);
    synth->cancelClock();
}

TEST_F (Headless, ANameThatAppearsThreeSecondsAfterTheStartIsPickedUp)
{
    synth = nullptr;
    auto lfo = run ({ "--output", "Late Synth" });
    ASSERT_TRUE (lfo->waitForLine ("ondulo-headless: waiting for output port 'Late Synth'", startBoundMs)) << lfo->errorOutput();

    std::this_thread::sleep_for (std::chrono::seconds (3)); // the scenario's delay, not a wait for progress
    SequencerPeer late ("Late Peer", {}, "Late Synth");
    const double appeared = nowMs();
    const auto received = late.receive (startBoundMs);
    ASSERT_FALSE (received.empty()) << lfo->errorOutput();
    std::cout << "[ figure   ] first value " << received.front().timeMs - appeared << " ms after the name appeared\n";
    EXPECT_TRUE (lfo->waitForLine ("ondulo-headless: connected to output port 'Late Synth'", startBoundMs));
}

namespace
{
// Names as the sequencer holds them, bytes; and as the program shows them.
struct StandInNames
{
    const char* what;
    std::string sink, source; // the synth's input (Ondulo's output) and its clock's port
    std::string sinkShown, sourceShown; // as --list prints them
};

const StandInNames standInNames[] = {
    { "accents", "Synth 'Ü' #2", "Takt Ü", "Synth 'Ü' #2", "Takt Ü" },
    { "Cyrillic", "Синтезатор №5", "Часы №1", "Синтезатор №5", "Часы №1" },
    { "CJK", "シンセサイザー", "クロック", "シンセサイザー", "クロック" },
    { "bytes that are not UTF-8", "Caf\xe9 \xff Synth", "Bad\xc3 Clock", "Caf\xef\xbf\xbd \xef\xbf\xbd Synth", "Bad\xef\xbf\xbd Clock" },
};

/** What a command prints on standard output, byte for byte. */
std::string outputOf (const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);

    if (pipe == nullptr)
        return text;

    char buffer[4096];

    for (size_t n; (n = fread (buffer, 1, sizeof (buffer), pipe.get())) > 0;)
        text.append (buffer, n);

    return text;
}

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;

    for (size_t end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back (text.substr (start, end - start));

    return lines;
}

// Between the first and the last quote of the line, without the blanks
// that aconnect pads a short name with.
std::string quotedIn (const std::string& line)
{
    const auto first = line.find ('\'');
    auto name = line.substr (first + 1, line.rfind ('\'') - first - 1);
    return name.substr (0, name.find_last_not_of (' ') + 1);
}

/** (client name, port name) of every port `aconnect` lists with these
    options, bytes as it prints them, without the System client.
*/
std::vector<std::pair<std::string, std::string>> aconnectBytes (const std::string& options)
{
    std::vector<std::pair<std::string, std::string>> ports;
    std::string client;
    bool systemClient = false;

    for (const auto& line : linesOf (outputOf ("aconnect " + options)))
    {
        if (line.rfind ("client ", 0) == 0)
        {
            systemClient = line.rfind ("client 0:", 0) == 0;
            client = quotedIn (line.substr (0, line.find ('[')));
        }
        else if (! systemClient && line.size() > 1 && line[0] == ' ' && line.find ('\'') != std::string::npos)
        {
            ports.emplace_back (client, quotedIn (line));
        }
    }

    return ports;
}

std::vector<std::string> portNamesOf (const std::vector<std::pair<std::string, std::string>>& ports)
{
    std::vector<std::string> names;

    for (const auto& port : ports)
        names.push_back (port.second);

    return names;
}

class HeadlessNames : public ::testing::Test
{
protected:
    HeadlessNames()
    {
        for (const auto& names : standInNames)
            synths.push_back (std::make_unique<SequencerPeer> (std::string ("Stand-in ") + names.what, std::vector<std::string> { names.source }, names.sink));
    }

    std::vector<std::unique_ptr<SequencerPeer>> synths;
};
} // namespace

TEST_F (HeadlessNames, ListPrintsTheNamesAsAconnectDoesByteForByte)
{
    const auto text = outputOf (program() + " --list");
    std::vector<std::string> outputs, inputs, *section = nullptr;

    for (const auto& line : linesOf (text))
    {
        if (line == "Outputs:")
            section = &outputs;
        else if (line == "Inputs:")
            section = &inputs;
        else if (line.rfind ("  ", 0) == 0 && section != nullptr)
            section->push_back (line.substr (2));
    }

    // aconnect prints the bytes the sequencer holds; the program the same,
    // but for bytes that are not UTF-8, which it shows as U+FFFD.
    auto expectedOutputs = portNamesOf (aconnectBytes ("-o"));
    auto expectedInputs = portNamesOf (aconnectBytes ("-i"));

    for (const auto& names : standInNames)
    {
        std::replace (expectedOutputs.begin(), expectedOutputs.end(), names.sink, names.sinkShown);
        std::replace (expectedInputs.begin(), expectedInputs.end(), names.source, names.sourceShown);
        EXPECT_NE (std::find (outputs.begin(), outputs.end(), names.sinkShown), outputs.end()) << names.what << "\n"
                                                                                               << text;
        EXPECT_NE (std::find (inputs.begin(), inputs.end(), names.sourceShown), inputs.end()) << names.what << "\n"
                                                                                              << text;
    }

    EXPECT_EQ (outputs, expectedOutputs) << text;
    EXPECT_EQ (inputs, expectedInputs) << text;
}

TEST_F (HeadlessNames, OutputAndSyncInputBySuchNamesConnectAndTheClockAndMessagesFlow)
{
    for (size_t i = 0; i < synths.size(); ++i)
    {
        const auto& names = standInNames[i];
        auto& synth = *synths[i];
        SCOPED_TRACE (names.what);

        // A saw, a cycle a beat: its wraps come every 500 ms only when the clock gets through.
        auto lfo = std::make_unique<HeadlessProcess> (program(), std::vector<std::string> { "--output", names.sinkShown, "--sync-input", names.sourceShown, "--external", "--waveform", "saw" });
        ASSERT_TRUE (lfo->waitForLine ("ondulo-headless: connected to output port '" + names.sinkShown + "'", startBoundMs)) << lfo->errorOutput();
        ASSERT_TRUE (lfo->waitForLine ("ondulo-headless: connected to sync input port '" + names.sourceShown + "'", startBoundMs)) << lfo->errorOutput();
        ASSERT_FALSE (synth.receive (startBoundMs).empty()) << lfo->errorOutput();

        // Ondulo's own ports, as aconnect shows them: named as the sequencer
        // names the ports they connect to (what is not UTF-8 as U+FFFD).
        const auto ports = aconnectBytes ("-l");
        const auto own = [&] (const std::string& name) {
            return std::find (ports.begin(), ports.end(), std::make_pair (std::string ("ondulo-headless"), name)) != ports.end();
        };
        EXPECT_TRUE (own (names.sinkShown)) << outputOf ("aconnect -l");
        EXPECT_TRUE (own (names.sourceShown)) << outputOf ("aconnect -l");

        synth.scheduleClock (0, 120.0, 24 * 2 * 10);
        synth.receiveFor (3000);
        const auto received = synth.receiveFor (4000);
        const auto values = valuesOf (received);
        std::vector<double> wraps;

        for (size_t k = 1; k < received.size(); ++k)
            if (values[k - 1] - values[k] > 64)
                wraps.push_back (received[k].timeMs);

        ASSERT_GE (wraps.size(), 4u) << testing::PrintToString (values);
        EXPECT_NEAR ((wraps.back() - wraps.front()) / (double) (wraps.size() - 1), 500.0, 50.0);
        synth.cancelClock();

        lfo->signal (SIGINT);
        EXPECT_EQ (lfo->waitForExit (startBoundMs), 0) << lfo->errorOutput();
    }
}

TEST (HeadlessWaiting, APortOfTheNameThatCannotServeIsSaidSoAndTheWaitGoesOn)
{
    // A port that can be written to, but that lets no other client connect
    // to it, as aconnect -l shows it; and a synth whose ports each go one way.
    snd_seq_t* opened = nullptr;
    ASSERT_GE (snd_seq_open (&opened, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    const std::unique_ptr<snd_seq_t, int (*) (snd_seq_t*)> refusing (opened, snd_seq_close);
    snd_seq_set_client_name (opened, "Refusing Peer");
    ASSERT_GE (snd_seq_create_simple_port (opened, "Private In", SND_SEQ_PORT_CAP_WRITE, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION), 0);
    SequencerPeer oneWay ("One Way Peer", { "Clock Only" }, "Sink Only");

    HeadlessProcess refused (program(), { "--output", "Private In", "--sync-input", "Sink Only" });
    EXPECT_TRUE (refused.waitForLine ("ondulo-headless: 'Private In' refuses a connection; waiting for output port 'Private In'", startBoundMs)) << refused.errorOutput();
    EXPECT_TRUE (refused.waitForLine ("ondulo-headless: 'Sink Only' cannot send, so it cannot be a sync input; waiting for sync input port 'Sink Only'", startBoundMs)) << refused.errorOutput();

    HeadlessProcess wrongWay (program(), { "--output", "Clock Only" });
    EXPECT_TRUE (wrongWay.waitForLine ("ondulo-headless: 'Clock Only' cannot receive, so it cannot be an output; waiting for output port 'Clock Only'", startBoundMs)) << wrongWay.errorOutput();

    // A port of the name that can serve is then opened.
    SequencerPeer accepting ("Accepting Peer", {}, "Private In");
    EXPECT_TRUE (refused.waitForLine ("ondulo-headless: connected to output port 'Private In'", startBoundMs)) << refused.errorOutput();
    EXPECT_FALSE (accepting.receive (startBoundMs).empty()) << refused.errorOutput();
    EXPECT_EQ (refused.waitForExit (0), -1) << "it runs on";
}
