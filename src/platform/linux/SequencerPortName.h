#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

/** A port's name as the ALSA sequencer holds it: bytes, UTF-8 by the
    convention every client follows, at most 63 of them (a name of more is
    cut there, which may cut a character).

    JUCE 7.0.5's ALSA code (juce_audio_devices/native/juce_linux_Midi.cpp,
    iterateMidiClient) makes each port's name with
    `String portName (snd_seq_port_info_get_name (portInfo))`, which reads the
    bytes as if each were a character of its own (Latin-1): "Ü" (c3 9c)
    becomes "Ã\x9c". Each byte of the name is then one character of 0 to 255,
    so the framework's string gives the bytes back exactly, and they are
    decoded here as they are meant.

    Bytes that are not UTF-8 (a driver may put anything there) become U+FFFD,
    one for each maximal ill-formed part, as Unicode recommends; the name so
    decoded is what the programs show, and what a user gives back to name the
    port. Pure.
*/
class SequencerPortName
{
public:
    /** The name of these bytes, decoded as UTF-8. */
    static juce::String fromBytes (std::string_view bytes);

    /** The bytes of a name as the framework read it, each character one byte
        (characters above 255, which the framework's reading never makes,
        become '?').
    */
    static std::string bytesOfFrameworkName (const juce::String& frameworkName);

    /** The name the sequencer meant by a name as the framework read it. */
    static juce::String fromFrameworkName (const juce::String& frameworkName)
    {
        return fromBytes (bytesOfFrameworkName (frameworkName));
    }

    static constexpr juce::juce_wchar replacement = 0xfffd;
};
