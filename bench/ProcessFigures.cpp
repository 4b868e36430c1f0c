#include "ProcessFigures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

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
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);

    // The command's name, in parentheses, may hold spaces: count from after it.
    const auto nameEnd = text.rfind (')');

    if (nameEnd == std::string::npos)
        return -1.0;

    std::istringstream fields (text.substr (nameEnd + 2));
    std::string field;
    double utime = 0.0, stime = 0.0;

    // After the name: state (3) ... utime (14), stime (15).
    for (int number = 3; number <= 15 && fields >> field; ++number)
    {
        if (number == 14)
            utime = std::strtod (field.c_str(), nullptr);
        else if (number == 15)
            stime = std::strtod (field.c_str(), nullptr);
    }

    return (utime + stime) * 1000.0 / (double) sysconf (_SC_CLK_TCK);
}
