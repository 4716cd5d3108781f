// How a child between fork() and exec() tells its parent which step failed.
// It may call nothing but the system there, since another thread of the
// parent may have held a lock at the fork: the report is a fixed struct
// written to a pipe, and the child ends at once.
#pragma once

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestovan::test {

// `Report` has an int `error` and a char array `step`.
template <typename Report> [[noreturn]] void failStep(int pipe, const char* step)
{
    Report failed;
    failed.error = errno;
    std::strncpy(failed.step, step, sizeof failed.step - 1);
    (void)!::write(pipe, &failed, sizeof failed);
    ::_exit(1);
}

} // namespace kestovan::test
