// A stand-in synth for the tests in the guest: an ALSA sequencer client that
// offers one port by name and records every message it receives, stamped by
// the kernel on arrival; optionally also a clock source on the same queue, so
// that the clocks it sends and the messages it receives share one time base.
//
//     ondulo_stand_in synth NAME FILE [--clock PORT [--plan PLAN]]
//         Runs until SIGTERM or SIGINT. FILE gets one line per message:
//         "TIME_MS STATUS DATA1 DATA2" (hex bytes), and with --clock, once a
//         port subscribes to PORT, "# clock FIRST_MS PAUSE_FROM_MS PAUSE_TO_MS
//         LAST_MS": 120 BPM for 8 s, 5 s of silence, then 120 BPM for 8 s.
//         With --plan, the clock plays PLAN instead (see ClockPlan.h), its
//         first clock a second after the subscription and a pointer 100 ms
//         before it, and the line is "# plan FIRST_MS LAST_MS PLAN"; the sink
//         then also records the clock port's own messages as they leave,
//         stamped by the kernel in the same dispatch that delivers them to
//         the subscriber.
//     ondulo_stand_in periods FILE
//         Reads such a file and prints the saw periods it received, each as
//         "period END_MS LENGTH_MS", then for the periods that begin three
//         seconds after the first clock and end by the last clock before the
//         pause, and for those that end after the pause: their
//         counts, "max-deviation-before-pause MS" and "-after-pause", the
//         largest distance of one period from the beat,
//         "mean-deviation-before-pause MS" and "-after-pause", the distance of
//         their mean from the beat, and "slowest-before-pause R" and
//         "-after-pause", the lowest speed of the saw over 150 ms of one
//         ramp, as a fraction of its speed on the beat.
//     ondulo_stand_in phase FILE --divider D --centre C [--cycles]
//         Reads a recording made with --plan of a saw at depth 1 around
//         centre C, one cycle per D beats, and prints how late its wraps were
//         against the clock's beat and against a follower that takes its
//         phase from the count of clocks (BeatOffsets.h): for the cycles from
//         the end of the first beat on, "cycles-checked N", "cycles-missing
//         N" (those where a wrap could not be told), the lateness against the
//         reference "lateness-median-ms", "-p99-ms", "-worst-ms",
//         "drift-ms-per-minute", the medians "offset-median-ms" and
//         "ideal-offset-median-ms" against the beat, for each change of tempo
//         "after-change BPM MS" two seconds after it and "worst-settling-ms"
//         within those two seconds; the cycles within them are not checked.
//         With --cycles, first a line per cycle: "cycle K GRID_MS OFFSET_MS
//         IDEAL_OFFSET_MS LATENESS_MS".

#include "BeatOffsets.h"
#include "ClockPlan.h"

#include <alsa/asoundlib.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::atomic<bool> stopRequested { false };

extern "C" void requestStop (int) { stopRequested = true; }

constexpr double bpm = 120.0;
constexpr int clocksPerRun = 24 * 16; // eight seconds at 120 BPM
constexpr double pauseMs = 5000.0;

double msOf (const snd_seq_real_time_t& t) { return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6; }

double queueNowMs (snd_seq_t* seq, int queue)
{
    snd_seq_queue_status_t* status;
    snd_seq_queue_status_alloca (&status);
    snd_seq_get_queue_status (seq, queue, status);
    return msOf (*snd_seq_queue_status_get_real_time (status));
}

/** Whether a client other than this one reads from its port. */
bool hasSubscriber (snd_seq_t* seq, int client, int port)
{
    snd_seq_query_subscribe_t* query;
    snd_seq_query_subscribe_alloca (&query);
    snd_seq_addr_t root { (unsigned char) client, (unsigned char) port };
    snd_seq_query_subscribe_set_root (query, &root);
    snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_READ);

    for (int i = 0;; ++i)
    {
        snd_seq_query_subscribe_set_index (query, i);

        if (snd_seq_query_port_subscribers (seq, query) != 0)
            return false;

        if (snd_seq_query_subscribe_get_addr (query)->client != client)
            return true;
    }
}

bool schedule (snd_seq_t* seq, int queue, int port, double atMs, snd_seq_event_type_t type = SND_SEQ_EVENT_CLOCK)
{
    const auto ns = (long long) std::llround (atMs * 1.0e6);
    snd_seq_real_time_t time { (unsigned int) (ns / 1000000000LL), (unsigned int) (ns % 1000000000LL) };
    snd_seq_event_t event;
    snd_seq_ev_clear (&event);
    event.type = type; // a Song Position Pointer's position stays 0
    snd_seq_ev_set_source (&event, (unsigned char) port);
    snd_seq_ev_set_subs (&event);
    // ALSA's macro clears the time flags with an int mask, which
    // -Wsign-conversion reports here, where the macro expands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
    snd_seq_ev_schedule_real (&event, queue, 0, &time);
#pragma GCC diagnostic pop
    return snd_seq_event_output (seq, &event) >= 0;
}

/** Puts a plan's clocks on the queue as their time comes near: the kernel
    holds no more than 2000 events for a client, fewer than a long plan has.
*/
class PlanPlayer
{
public:
    PlanPlayer (const ClockPlan& planToPlay, double firstMs) : plan (planToPlay), first (firstMs) {}

    /** Schedules the clocks due within leadMs of nowMs; false when one of
        them was late already or did not fit.
    */
    bool scheduleUpTo (snd_seq_t* seq, int queue, int port, double nowMs)
    {
        const auto& clocks = plan.getClockMs();
        bool inTime = true;

        for (; next < clocks.size() && first + clocks[next] < nowMs + leadMs; ++next)
        {
            const bool ahead = first + clocks[next] > nowMs;
            const bool fits = schedule (seq, queue, port, first + clocks[next]);
            inTime = inTime && ahead && fits;
        }

        return snd_seq_drain_output (seq) == 0 && inTime;
    }

    double getLastMs() const noexcept { return first + plan.getClockMs().back(); }

    static constexpr double leadMs = 10000.0;
    static constexpr int pool = 1000; // 10 s at 300 BPM is 1000 clocks

private:
    const ClockPlan& plan;
    const double first;
    size_t next = 0;
};

int runSynth (const std::string& name, const std::string& path, const std::string& clockName, const std::optional<ClockPlan>& plan)
{
    snd_seq_t* seq = nullptr;

    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
    {
        std::cerr << "stand-in: no sequencer\n";
        return 1;
    }

    snd_seq_set_client_name (seq, name.c_str());

    // Every clock of the run goes onto the queue at once (a plan's as their
    // time comes near); the kernel's pool holds 500 events unless asked for
    // more, and would drop the rest. What arrives waits in the input pool
    // while the stand-in is not reading: a plan's clocks and a program's
    // messages, 150 a second, for seconds on a starved machine.
    if (snd_seq_set_client_pool_output (seq, plan ? PlanPlayer::pool + 16 : 2 * clocksPerRun + 16) < 0
        || (plan && snd_seq_set_client_pool_input (seq, 2000) < 0))
    {
        std::cerr << "stand-in: cannot make room for the clock\n";
        return 1;
    }
    const int client = snd_seq_client_id (seq);
    const int queue = snd_seq_alloc_named_queue (seq, "stand-in");

    // The sink stamps what arrives with the queue's real time.
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca (&info);
    snd_seq_port_info_set_name (info, name.c_str());
    snd_seq_port_info_set_capability (info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type (info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_timestamping (info, 1);
    snd_seq_port_info_set_timestamp_real (info, 1);
    snd_seq_port_info_set_timestamp_queue (info, queue);

    if (snd_seq_create_port (seq, info) < 0)
    {
        std::cerr << "stand-in: cannot create the port\n";
        return 1;
    }

    const int sink = snd_seq_port_info_get_port (info);
    const int source = clockName.empty() ? -1
                                         : snd_seq_create_simple_port (seq, clockName.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (plan && snd_seq_connect_from (seq, sink, client, source) < 0)
    {
        std::cerr << "stand-in: cannot record the clock\n";
        return 1;
    }

    snd_seq_start_queue (seq, queue, nullptr);
    snd_seq_drain_output (seq);

    std::ofstream out (path);
    out << "# client " << client << "\n"
        << std::flush;

    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_new (256, &decoder);
    snd_midi_event_no_status (decoder, 1);
    snd_seq_nonblock (seq, 1);

    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    const auto count = snd_seq_poll_descriptors_count (seq, POLLIN);
    std::vector<pollfd> fds ((size_t) count);
    snd_seq_poll_descriptors (seq, fds.data(), (unsigned int) count, POLLIN);
    bool clockScheduled = source < 0;
    std::optional<PlanPlayer> player;

    while (! stopRequested)
    {
        poll (fds.data(), (nfds_t) count, 50);

        if (player && ! player->scheduleUpTo (seq, queue, source, queueNowMs (seq, queue)))
        {
            out << "# late: a clock was not on the queue before it was due\n";
            player.reset();
        }

        if (! clockScheduled && plan && hasSubscriber (seq, client, source))
        {
            // A second ahead of now, which the program's first handling of
            // the pointer may take on a starved machine.
            const double first = queueNowMs (seq, queue) + 1000.0;
            player.emplace (*plan, first);

            if (plan->startsWithSongPosition() && ! schedule (seq, queue, source, first - 100.0, SND_SEQ_EVENT_SONGPOS))
                out << "# late: the pointer did not fit on the queue\n";

            out << "# plan " << first << ' ' << player->getLastMs() << ' ' << plan->getText() << "\n"
                << std::flush;
            clockScheduled = true;
        }

        if (! clockScheduled && hasSubscriber (seq, client, source))
        {
            // Ahead of now, so that the first clocks are not late already.
            const double first = queueNowMs (seq, queue) + 200.0;
            const double interval = 60000.0 / bpm / 24.0;
            const double lastBefore = first + (clocksPerRun - 1) * interval;
            const double firstAfter = lastBefore + pauseMs;

            bool scheduled = true;

            for (int i = 0; i < clocksPerRun; ++i)
                scheduled = schedule (seq, queue, source, first + i * interval) && scheduled;

            for (int i = 0; i < clocksPerRun; ++i)
                scheduled = schedule (seq, queue, source, firstAfter + i * interval) && scheduled;

            if (! scheduled || snd_seq_drain_output (seq) != 0)
            {
                std::cerr << "stand-in: the clock did not fit on the queue\n";
                return 1;
            }

            out << "# clock " << first << ' ' << lastBefore << ' ' << firstAfter << ' ' << firstAfter + (clocksPerRun - 1) * interval << "\n"
                << std::flush;
            clockScheduled = true;
        }

        snd_seq_event_t* event = nullptr;
        int got = 0;

        while ((got = snd_seq_event_input (seq, &event)) >= 0 && event != nullptr)
        {
            if (event->dest.port != sink)
                continue;

            unsigned char bytes[256];
            const auto size = snd_midi_event_decode (decoder, bytes, sizeof (bytes), event);
            snd_midi_event_reset_decode (decoder);

            if (size <= 0)
                continue;

            char line[64];
            std::snprintf (line, sizeof (line), "%.3f", msOf (event->time.time));
            out << line;

            for (long i = 0; i < size && i < 3; ++i)
            {
                std::snprintf (line, sizeof (line), " %02x", bytes[i]);
                out << line;
            }

            out << '\n';
        }

        if (got == -ENOSPC)
            out << "# overrun: messages were lost while the stand-in did not read\n";

        out.flush();
    }

    snd_midi_event_free (decoder);
    snd_seq_close (seq);
    return 0;
}

struct Sample
{
    double timeMs;
    int value;
};

/** The time at which a least-squares line through the samples reaches `level`. */
double crossing (const std::vector<Sample>& ramp, double level)
{
    double st = 0, sv = 0, stt = 0, stv = 0;
    const auto n = (double) ramp.size();

    for (const auto& s : ramp)
    {
        st += s.timeMs;
        sv += s.value;
        stt += s.timeMs * s.timeMs;
        stv += s.timeMs * s.value;
    }

    const double slope = (n * stv - st * sv) / (n * stt - st * st);
    const double offset = (sv - slope * st) / n;
    return (level - offset) / slope;
}

/** The speed (values per ms, unsigned) of the samples from `begin` to `end`:
    the median of the slopes between pairs of them at least `spanMs` apart
    (Theil and Sen's estimator), or NaN when no pair is. A message that the
    program sent late, after a stall between reading its clock and sending,
    carries an older value: it would tilt a least-squares line, while it
    moves the median of the pairs by little.
*/
template <typename Iterator>
double medianSpeed (Iterator begin, Iterator end, double spanMs)
{
    std::vector<double> slopes;

    for (auto a = begin; a != end; ++a)
        for (auto b = std::next (a); b != end; ++b)
            if (b->timeMs - a->timeMs >= spanMs)
                slopes.push_back (std::abs ((b->value - a->value) / (b->timeMs - a->timeMs)));

    if (slopes.empty())
        return NAN;

    auto middle = slopes.begin() + (std::ptrdiff_t) slopes.size() / 2;
    std::nth_element (slopes.begin(), middle, slopes.end());
    return *middle;
}

/** The lowest speed (values per ms, unsigned) of the ramp over any `windowMs`
    in which it sent at least a few messages; infinity when there is none.
*/
double slowest (const std::vector<Sample>& ramp, double windowMs)
{
    double lowest = INFINITY;

    for (auto first = ramp.begin(); first != ramp.end(); ++first)
    {
        auto last = first;

        while (last != ramp.end() && last->timeMs < first->timeMs + windowMs)
            ++last;

        // A window cut by the end of the ramp, or one that a pause in the
        // program's sending left with a few messages only, says little.
        if (last == ramp.end() || std::distance (first, last) < 6 || (last - 1)->timeMs - first->timeMs < windowMs / 2)
            continue;

        // Pairs a third of the window apart: the values' whole steps then
        // change a slope by a few per cent at most.
        const auto speed = medianSpeed (first, last, windowMs / 3);

        if (! std::isnan (speed))
            lowest = std::min (lowest, speed);
    }

    return lowest;
}

int runPeriods (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    std::vector<Sample> samples;
    double first = 0, pauseFrom = 0, pauseTo = 0, last = 0;
    bool haveClock = false;

    while (std::getline (in, line))
    {
        std::istringstream fields (line);

        if (line.rfind ("# clock ", 0) == 0)
        {
            std::string hash, word;
            fields >> hash >> word >> first >> pauseFrom >> pauseTo >> last;
            haveClock = true;
            continue;
        }

        if (line.empty() || line[0] == '#')
            continue;

        double time;
        unsigned status, data1, data2;
        fields >> time >> std::hex >> status >> data1 >> data2;

        if (fields && (status & 0xf0) == 0xb0)
            samples.push_back ({ time, (int) data2 });
    }

    if (! haveClock || samples.size() < 10)
    {
        std::cerr << "periods: no clock or too few control changes in " << path << "\n";
        return 1;
    }

    // A saw climbs (or falls) steadily and jumps back once a cycle: the ramps
    // between jumps are fitted with a line each, and a period is the time
    // between two ramps crossing the middle value, which a late message or
    // the step of the values does not shift.
    std::vector<std::vector<Sample>> ramps (1);

    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (i > 0 && std::abs (samples[i].value - samples[i - 1].value) > 64)
            ramps.emplace_back();

        ramps.back().push_back (samples[i]);
    }

    const double beatMs = 60000.0 / bpm;

    // The first reports of the tempo can be far off: the program's input
    // starts while the first clocks are on their way, and a burst of them
    // makes one beat short (a period of 246 ms, then one of 852 ms, were seen
    // at the start). Six reports in, three seconds, the tempo has settled.
    constexpr double lockInMs = 3000.0;
    const auto meanDeviation = [beatMs] (double sum, int count) { return count > 0 ? std::abs (sum / count - beatMs) : NAN; };
    double worstBefore = 0, worstAfter = 0, sumBefore = 0, sumAfter = 0, previous = NAN;
    double slowestBefore = INFINITY, slowestAfter = INFINITY;
    int before = 0, after = 0;

    for (const auto& ramp : ramps)
    {
        std::vector<Sample> inner;

        for (const auto& s : ramp)
            if (s.value > 8 && s.value < 119)
                inner.push_back (s);

        // Only whole ramps: one cut by the start or the end of the recording is left out.
        if (inner.size() < 10 || ramp.size() < 20)
        {
            previous = NAN;
            continue;
        }

        const double at = crossing (inner, 63.5);

        if (ramp.front().timeMs > first + lockInMs && at <= pauseFrom)
        {
            slowestBefore = std::min (slowestBefore, slowest (inner, 150.0));
        }
        else if (at > pauseTo && at <= last)
        {
            slowestAfter = std::min (slowestAfter, slowest (inner, 150.0));
        }

        if (! std::isnan (previous))
        {
            const double length = at - previous;
            std::cout << "period " << at << ' ' << length << "\n";
            const double deviation = std::abs (length - beatMs);

            if (previous > first + lockInMs && at <= pauseFrom)
            {
                worstBefore = std::max (worstBefore, deviation);
                sumBefore += length;
                ++before;
            }
            else if (at > pauseTo && at <= last)
            {
                worstAfter = std::max (worstAfter, deviation);
                sumAfter += length;
                ++after;
            }
        }

        previous = at;
    }

    std::cout << "periods-before-pause " << before << "\nperiods-after-pause " << after << "\n"
              << "max-deviation-before-pause " << worstBefore << "\nmax-deviation-after-pause " << worstAfter << "\n"
              << "mean-deviation-before-pause " << meanDeviation (sumBefore, before) << "\n"
              << "mean-deviation-after-pause " << meanDeviation (sumAfter, after) << "\n";

    // The saw's speed on the beat: the range of its values in one beat.
    const auto [lowest, highest] = std::minmax_element (samples.begin(), samples.end(), [] (const Sample& a, const Sample& b) {
        return a.value < b.value;
    });
    const double beatSpeed = (highest->value - lowest->value) / beatMs;

    // Only a ramp with a window of its own has a speed to show.
    if (std::isfinite (slowestBefore))
        std::cout << "slowest-before-pause " << slowestBefore / beatSpeed << "\n";

    if (std::isfinite (slowestAfter))
        std::cout << "slowest-after-pause " << slowestAfter / beatSpeed << "\n";

    return 0;
}

int runPhase (const std::string& path, int divider, int centre, bool eachCycle)
{
    std::ifstream in (path);
    std::string line;
    std::optional<ClockPlan> plan;
    double first = 0.0;
    std::vector<BeatOffsets::Sample> saw;
    std::vector<double> arrivals;

    while (std::getline (in, line))
    {
        std::istringstream fields (line);

        if (line.rfind ("# plan ", 0) == 0)
        {
            std::string hash, word, text;
            double last = 0.0;
            fields >> hash >> word >> first >> last >> text;
            plan = ClockPlan::parse (text);
            continue;
        }

        if (line.rfind ("# late", 0) == 0 || line.rfind ("# overrun", 0) == 0)
        {
            std::cerr << "phase: the recording is not whole: " << line << "\n";
            return 1;
        }

        if (line.empty() || line[0] == '#')
            continue;

        double time;
        unsigned status = 0, data1 = 0, data2 = 0;
        fields >> time >> std::hex >> status >> data1 >> data2;

        // The clocks that count are those after the last pointer.
        if (status == 0xf2)
            arrivals.clear();
        else if (status == 0xf8)
            arrivals.push_back (time);
        else if ((status & 0xf0) == 0xb0 && fields)
            saw.push_back ({ time, (int) data2 });
    }

    if (! plan)
    {
        std::cerr << "phase: no clock plan in " << path << "\n";
        return 1;
    }

    std::vector<double> due;

    for (const auto ms : plan->getClockMs())
        due.push_back (first + ms);

    if (arrivals.size() != due.size())
    {
        std::cerr << "phase: " << arrivals.size() << " of the plan's " << due.size() << " clocks arrived after its pointer\n";
        return 1;
    }

    const auto cycles = BeatOffsets::cyclesOf (saw, due, arrivals, divider, centre);
    std::vector<double> changes;

    for (const auto& change : plan->getTempoChanges())
        changes.push_back (first + change.atMs);

    constexpr double settleMs = 2000.0;
    const auto f = BeatOffsets::figuresOf (cycles, due.at (24), changes, settleMs);

    if (eachCycle)
        for (const auto& c : cycles)
            std::cout << "cycle " << c.number << ' ' << c.gridMs << ' ' << c.offsetMs() << ' ' << c.idealOffsetMs << ' ' << c.latenessMs << "\n";

    std::cout << "cycles-checked " << f.checked << "\ncycles-missing " << f.missing << "\n"
              << "lateness-median-ms " << f.medianMs << "\nlateness-p99-ms " << f.p99Ms << "\nlateness-worst-ms " << f.worstMs << "\n"
              << "drift-ms-per-minute " << f.driftMsPerMinute << "\n"
              << "offset-median-ms " << f.offsetMedianMs << "\nideal-offset-median-ms " << f.idealOffsetMedianMs << "\n";

    for (size_t i = 0; i < f.afterChangeMs.size(); ++i)
        std::cout << "after-change " << plan->getTempoChanges()[i].bpm << ' ' << f.afterChangeMs[i] << "\n";

    std::cout << "worst-settling-ms " << f.worstSettlingMs << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() >= 3 && args[0] == "synth")
    {
        const bool clock = args.size() >= 5 && args[3] == "--clock";
        const bool planned = clock && args.size() == 7 && args[5] == "--plan";
        const auto plan = planned ? ClockPlan::parse (args[6]) : std::nullopt;

        if (planned && ! plan)
        {
            std::cerr << "stand-in: '" << args[6] << "' is no clock plan\n";
            return 2;
        }

        return runSynth (args[1], args[2], clock ? args[4] : std::string(), plan);
    }

    if (args.size() == 2 && args[0] == "periods")
        return runPeriods (args[1]);

    if ((args.size() == 6 || args.size() == 7) && args[0] == "phase" && args[2] == "--divider" && args[4] == "--centre")
        return runPhase (args[1], std::stoi (args[3]), std::stoi (args[5]), args.size() == 7 && args[6] == "--cycles");

    std::cerr << "usage: ondulo_stand_in synth NAME FILE [--clock PORT [--plan PLAN]] | periods FILE\n"
                 "       | phase FILE --divider D --centre C [--cycles]\n";
    return 2;
}
