#pragma once

#include <sys/types.h>
#include <vector>

/** Processes that do nothing but spin, with ordinary scheduling, for as long
    as the object lives: the load of a busy desktop (a build, a browser) that
    a thread without a real-time policy has to share the CPUs with.
*/
class CpuHogs
{
public:
    explicit CpuHogs (int count);
    ~CpuHogs();

    int running() const noexcept { return (int) pids.size(); }

private:
    std::vector<pid_t> pids;

    CpuHogs (const CpuHogs&) = delete;
    CpuHogs& operator= (const CpuHogs&) = delete;
};
