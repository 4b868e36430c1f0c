#pragma once

/** Whether the ALSA sequencer can be opened at all. The framework's port
    lists are merely empty when it cannot, which would look like a system
    with no ports.
*/
class SequencerProbe
{
public:
    static bool isReachable();

    static constexpr const char* unreachable = "cannot open the ALSA sequencer (is the snd-seq module loaded, and /dev/snd/seq open to this user?)";
};
