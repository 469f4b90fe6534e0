#pragma once

#include <QString>

// Root is not stopped by file modes, so a test that needs a refused read or write must not
// run as root. When this process is root, runAsUser() runs the current test function again in
// a child process as the unprivileged user "nobody" (a copy of the test program in a directory
// that user can reach) and fails the test when the child fails.
class Unprivileged
{
public:
    // true: the caller goes on and runs its checks here (not root, or already the child);
    // false: the checks ran in the child and the caller returns at once.
    static bool runHere();
};

// Use at the top of a test function that needs file modes to be obeyed.
#define KESTRUM_RUN_UNPRIVILEGED() \
    do { if (!Unprivileged::runHere()) return; } while (false)
