#include "LfoRig.h"

#include "WaitFor.h"

LfoRig::LfoRig (size_t expectedMessages)
    : ports ({ inputName }, { outputName, referenceOutputName }),
      engine (ports),
      device (engine.getMidiDevice()),
      core (&engine.getProcessingCore())
{
    device.setMidiOutput (0);
    ports.reserveSent (expectedMessages);

    // Write the recorder's room once before the run: a page written for the
    // first time can stall its writer for milliseconds on a virtual machine,
    // and the recorder's lock passes the stall on to every thread that sends.
    auto output = ports.openOutput (ports.getOutputs()[1].identifier);
    const auto message = juce::MidiMessage::controllerEvent (1, 0, 0);

    for (size_t i = 0; i < expectedMessages; ++i)
        output->sendMessageNow (message);

    output.reset();
    ports.clearSent();
}

void LfoRig::openSyncInput()
{
    device.setMidiInputSync (0);
}

bool LfoRig::startAndWaitForFirstMessage()
{
    const auto before = ports.getSentCount();
    core->start();
    return waitFor ([&] { return ports.getSentCount() > before; },
                    5000);
}

LfoRig::Recording LfoRig::recordingOf (const juce::String& portName) const
{
    Recording recording;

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
