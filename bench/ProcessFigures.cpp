#include "ProcessFigures.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

long ProcessFigures::residentKiB (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);

    return -1;
}

double ProcessFigures::cpuMs (pid_t pid)
{
    // The sum over its threads of the time on a processor, in nanoseconds
    // (the first field of each thread's schedstat): /proc/PID/stat counts in
    // clock ticks of 10 ms, too coarse for a program that mostly sleeps.
    const auto tasks = "/proc/" + std::to_string (pid) + "/task";
    DIR* directory = opendir (tasks.c_str());

    if (directory == nullptr)
        return -1.0;

    double totalNs = 0.0;

    while (const auto* entry = readdir (directory))
    {
        if (entry->d_name[0] == '.')
            continue;

        std::ifstream schedstat (tasks + "/" + entry->d_name + "/schedstat");
        double onCpuNs = 0.0;

        if (schedstat >> onCpuNs)
            totalNs += onCpuNs;
    }

    closedir (directory);
    return totalNs / 1.0e6;
}
