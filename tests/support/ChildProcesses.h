// Finding the test's own child processes, so that a test fails when one outlives its owner.
#pragma once

#include <QList>

#include <sys/types.h>

namespace test {

// Every process whose parent is this one, zombies included: a child that was never collected is
// as much a leak as one still running.
QList<pid_t> childProcesses();
// The same for another process: every process whose parent is parent.
QList<pid_t> childrenOf(pid_t parent);

// Whether a process of that id exists (and is not a zombie).
bool isProcessAlive(pid_t pid);
// Whether it is stopped by a signal (SIGSTOP, SIGTSTP), as the kernel says of it.
bool isProcessStopped(pid_t pid);

// Whether a thread of pid waits in the kernel for a writer to open a pipe: a source replaced by a
// FIFO, which stands in for a file on a stalled network share, is being read.
bool waitsToOpenAPipe(pid_t pid);

// Ends a process this test caused but does not own (a grandchild left behind on purpose).
void killStray(pid_t pid);

} // namespace test
