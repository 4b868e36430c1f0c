#pragma once

#include <sys/types.h>

/** What /proc tells of a running process, for the start-up benchmarks. */
class ProcessFigures
{
public:
    /** Its resident memory in KiB; -1 when it cannot be read. */
    static long residentKiB (pid_t pid);

    /** The processor time its threads now running have used, in milliseconds; -1 when it cannot be read. */
    static double cpuMs (pid_t pid);
};
