/*
 * Builds one generator on in-memory ports and provides static helpers for the benches: pre-writing
 * the recorder's storage, reading a thread's processor time, waiting, and extracting one port's
 * controller messages. The constructor wires the engine, opens the first output and fills the
 * recorder once. startAndWaitForFirstMessage and recordingOf both read the same shared record of
 * sent messages on the ports.
 */
#include "LfoRig.h"

#include "WaitFor.h"

#include <cmath>
#include <ctime>
#include <pthread.h>

LfoRig::LfoRig (size_t expectedMessages)
    : ports ({ inputName }, { outputName, referenceOutputName }),
      engine (ports),
      device (engine.getMidiDevice()),
      core (&engine.getProcessingCore())
{
    // Index 0 of the outputs passed to ports, which is outputName.
    device.setMidiOutput (0);
    writeRecorderRoom (ports, 1, expectedMessages);
}

void LfoRig::writeRecorderRoom (InMemoryMidiPortSystem& ports, int output, size_t messages)
{
    // Written once before the run: a page written for the first time can
    // stall its writer for milliseconds on a virtual machine, and the
    // recorder's lock passes the stall on to every thread that sends.
    ports.reserveSent (messages);

    {
        // The port is scoped so that it closes before clearSent.
        auto port = ports.openOutput (ports.getOutputs()[output].identifier);
        const auto message = juce::MidiMessage::controllerEvent (1, 0, 0);

        for (size_t i = 0; i < messages; ++i)
            port->sendMessageNow (message);
    }

    // Only the sent messages are forgotten; the point is that the memory has already been written
    // once.
    ports.clearSent();
}

double LfoRig::threadCpuMs (juce::Thread& thread)
{
    clockid_t clock {};

    // If the thread's clock cannot be obtained, for instance because the thread is not running,
    // the result is NaN.
    if (pthread_getcpuclockid ((pthread_t) thread.getThreadId(), &clock) != 0)
        return NAN;

    timespec time {};
    clock_gettime (clock, &time);
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec / 1.0e6;
}

void LfoRig::waitSeconds (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (50);
}

void LfoRig::openSyncInput()
{
    device.setMidiInputSync (0);
}

bool LfoRig::startAndWaitForFirstMessage()
{
    // Compared against the count before start, so that messages left over from an earlier start do
    // not count as the first one.
    const auto before = ports.getSentCount();
    core->start();
    return waitFor ([&] { return ports.getSentCount() > before; },
                    5000);
}

LfoRig::Recording LfoRig::recordingOf (const juce::String& portName) const
{
    Recording recording;

    // Messages stay in the recorder's order; those that are not controller messages are skipped.
    for (const auto& sent : ports.getSent())
    {
        if (sent.port == portName && sent.message.isController())
        {
            recording.stampsMs.push_back (sent.timeMs);
            recording.values.push_back (sent.message.getControllerValue());
        }
    }

    return recording;
}
