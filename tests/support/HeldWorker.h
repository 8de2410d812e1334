#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

// Stops a worker process where it stands, between two files: the next file
// it is given is in hand from the program's side, and its conversion cannot
// end, on however fast a machine, until the program kills the process. Tests
// that stop, quit or close during a file act then, not after a guessed delay.
// False where processes cannot be stopped.
inline bool holdWorker(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0;
#else
    Q_UNUSED(pid);
    return false;
#endif
}
