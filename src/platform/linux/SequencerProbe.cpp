/*
 * Opens the default ALSA sequencer without blocking and closes it at once; success means
 * reachable.
 */
#include "platform/linux/SequencerProbe.h"

#include <alsa/asoundlib.h>

bool SequencerProbe::isReachable()
{
    snd_seq_t* handle = nullptr;

    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;

    snd_seq_close (handle);
    return true;
}
